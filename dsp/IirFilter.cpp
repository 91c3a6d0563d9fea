#include "IirFilter.h"

#include "kit/KitVector.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velt::audio
{
namespace
{
// The kit's calls for each precision, chosen by overload.
int stateSize(IppsIIRState_32f*, int order)
{
    int size = 0;
    ippsIIRGetStateSize_32f(order, &size);
    return size;
}
int stateSize(IppsIIRState_64f*, int order)
{
    int size = 0;
    ippsIIRGetStateSize_64f(order, &size);
    return size;
}
void initialise(IppsIIRState_32f*& state, const float* taps, int order, const float* delayLine, Ipp8u* buffer)
{
    ippsIIRInit_32f(&state, taps, order, delayLine, buffer);
}
void initialise(IppsIIRState_64f*& state, const double* taps, int order, const double* delayLine, Ipp8u* buffer)
{
    ippsIIRInit_64f(&state, taps, order, delayLine, buffer);
}
void readDelayLine(const IppsIIRState_32f* state, float* delayLine)
{
    ippsIIRGetDlyLine_32f(state, delayLine);
}
void readDelayLine(const IppsIIRState_64f* state, double* delayLine)
{
    ippsIIRGetDlyLine_64f(state, delayLine);
}
void filter(IppsIIRState_32f* state, const float* source, float* destination, int numSamples)
{
    ippsIIR_32f(source, destination, numSamples, state);
}
void filter(IppsIIRState_64f* state, const double* source, double* destination, int numSamples)
{
    ippsIIR_64f(source, destination, numSamples, state);
}

// b0 ... bN a0 ... aN in the kit's precision into taps (2 (N + 1) values);
// a is read over b's length.
template <typename Sample> void fillIppTaps(const IirCoefficients& coefficients, std::vector<Sample>& taps)
{
    const std::size_t length = coefficients.b.size();
    for (std::size_t k = 0; k < length; ++k)
    {
        taps[k] = static_cast<Sample>(coefficients.b[k]);
        taps[length + k] = static_cast<Sample>(coefficients.a[k]);
    }
}

// Lower Cholesky factor L of the controllability Gramian P = A P A' + B B' of
// the kit's transposed direct form II of order 1 or 2 (taps divided by a0):
//     y = b0 x + d0,   d' = A d + B x,   A = [-a1 1; -a2 0],
//     B = gain (b1 - a1 b0, b2 - a2 b0).
// P is the covariance the memory d takes on for white input of unit power,
// so z = L^-1 d is the memory in units of the input, whatever the taps. A
// factor of 0 marks a direction the input cannot reach (or a filter that is
// not stable), in which the memory counts as empty.
struct MemoryScale
{
    double l11 = 0.0, l21 = 0.0, l22 = 0.0;
};

MemoryScale memoryScale(const std::vector<float>& taps, int order, double gain)
{
    MemoryScale scale;
    const auto tap = [&](int k) { return static_cast<double>(taps[static_cast<std::size_t>(k)]); };
    const double a0 = tap(order + 1);
    const double b0 = tap(0) / a0;
    const auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
    if (order == 1)
    {
        const double a1 = tap(3) / a0;
        const double b = gain * (tap(1) / a0 - a1 * b0);
        const double p = b * b / (1.0 - a1 * a1);
        if (positive(p))
            scale.l11 = std::sqrt(p);
        return scale;
    }
    const double alpha = -tap(4) / a0, beta = -tap(5) / a0;
    const double u = gain * (tap(1) / a0 + alpha * b0), v = gain * (tap(2) / a0 + beta * b0);
    // P = [p q; q r] from the three distinct equations of P = A P A' + B B'.
    const double p = (u * u + v * v + 2.0 * alpha * u * v / (1.0 - beta)) /
                     ((1.0 - alpha * alpha - beta * beta) - 2.0 * alpha * alpha * beta / (1.0 - beta));
    const double q = (alpha * beta * p + u * v) / (1.0 - beta);
    const double r = beta * beta * p + v * v;
    if (!positive(p))
        return scale;
    scale.l11 = std::sqrt(p);
    scale.l21 = q / scale.l11;
    const double rest = r - scale.l21 * scale.l21;
    if (std::isfinite(scale.l21) && positive(rest))
        scale.l22 = std::sqrt(rest);
    else
        scale.l21 = 0.0;
    return scale;
}

// The kit would reject these, leaving a channel without a usable state.
void checkCoefficients(const IirCoefficients& coefficients)
{
    if (coefficients.b.size() < 2 || coefficients.a.size() < coefficients.b.size() || coefficients.a[0] == 0.0)
        throw std::invalid_argument("IIR coefficients need an order of at least 1, as many a as b, and a0 != 0.");
}
} // namespace

template <typename Sample, typename SignalType, typename KitState>
IirFilterBase<Sample, SignalType, KitState>::~IirFilterBase()
{
    release();
}

template <typename Sample, typename SignalType, typename KitState>
void IirFilterBase<Sample, SignalType, KitState>::setFilter(int newNumChannels, const IirCoefficients& newCoefficients)
{
    checkCoefficients(newCoefficients);
    const int newOrder = static_cast<int>(newCoefficients.b.size()) - 1;
    if (newOrder != order || newNumChannels != numChannels)
    {
        allocate(newNumChannels, newCoefficients);
        return;
    }

    // Same shape: re-initialise every state in its own buffer with its own
    // delay line, so that the filter runs on without a break.
    fillIppTaps(newCoefficients, taps);
    for (int c = 0; c < numChannels; ++c)
    {
        const auto channel = static_cast<std::size_t>(c);
        readDelayLine(states[channel], delayLines.getWriteChannelPtr(c));
        initialise(states[channel], taps.data(), order, delayLines.getReadChannelPtr(c), stateBuffers[channel]);
    }
    coefficients = newCoefficients;
}

// Everything is built aside and takes over only once complete: a failed
// allocation leaves the filter as it was.
template <typename Sample, typename SignalType, typename KitState>
void IirFilterBase<Sample, SignalType, KitState>::allocate(int newNumChannels, const IirCoefficients& newCoefficients)
{
    const int newOrder = static_cast<int>(newCoefficients.b.size()) - 1;
    IirCoefficients newCopy = newCoefficients;
    SignalType newDelayLines(newNumChannels, newOrder, Sample(0));
    std::vector<KitState*> newStates(static_cast<std::size_t>(newNumChannels), nullptr);
    std::vector<Ipp8u*> newBuffers;
    newBuffers.reserve(static_cast<std::size_t>(newNumChannels));
    std::vector<Sample> newTaps(2 * newCoefficients.b.size());
    fillIppTaps(newCoefficients, newTaps);
    const int size = stateSize(static_cast<KitState*>(nullptr), newOrder);
    try
    {
        for (int c = 0; c < newNumChannels; ++c)
        {
            newBuffers.push_back(ippsMalloc_8u(size));
            initialise(newStates[static_cast<std::size_t>(c)], newTaps.data(), newOrder,
                       newDelayLines.getReadChannelPtr(c), newBuffers.back());
        }
    }
    catch (...)
    {
        for (Ipp8u* buffer : newBuffers)
            ippsFree(buffer);
        throw;
    }

    release();
    coefficients = std::move(newCopy);
    order = newOrder;
    numChannels = newNumChannels;
    delayLines = std::move(newDelayLines);
    states = std::move(newStates);
    stateBuffers = std::move(newBuffers);
    taps = std::move(newTaps);
}

template <typename Sample, typename SignalType, typename KitState>
void IirFilterBase<Sample, SignalType, KitState>::release()
{
    for (Ipp8u* buffer : stateBuffers)
        ippsFree(buffer);
    stateBuffers.clear();
    states.clear();
    order = 0;
    numChannels = 0;
}

template <typename Sample, typename SignalType, typename KitState>
void IirFilterBase<Sample, SignalType, KitState>::filterChannel(int channel, const Sample* source, Sample* destination,
                                                                int numSamples)
{
    filter(states[static_cast<std::size_t>(channel)], source, destination, numSamples);
}

template <typename Sample, typename SignalType, typename KitState>
void IirFilterBase<Sample, SignalType, KitState>::reset()
{
    // The saved delay lines serve as the zeros: no allocation, so that the
    // audio thread may clear a filter.
    for (int c = 0; c < numChannels; ++c)
    {
        const auto channel = static_cast<std::size_t>(c);
        Sample* delayLine = delayLines.getWriteChannelPtr(c);
        std::fill_n(delayLine, order, Sample(0));
        initialise(states[channel], taps.data(), order, delayLine, stateBuffers[channel]);
    }
}

template class IirFilterBase<float, Signal32, IppsIIRState_32f>;
template class IirFilterBase<double, Signal64, IppsIIRState_64f>;

void IirFilter32::retune(int newNumChannels, const IirCoefficients& newCoefficients, double newInputGain)
{
    checkCoefficients(newCoefficients);
    const int newOrder = static_cast<int>(newCoefficients.b.size()) - 1;
    if (newOrder != order || newNumChannels != numChannels || order > 2)
    {
        setFilter(newNumChannels, newCoefficients);
        inputGain = newInputGain;
        return;
    }
    const MemoryScale from = memoryScale(taps, order, inputGain);
    fillIppTaps(newCoefficients, taps);
    const MemoryScale to = memoryScale(taps, order, newInputGain);
    for (int c = 0; c < numChannels; ++c)
    {
        const auto channel = static_cast<std::size_t>(c);
        float* memory = delayLines.getWriteChannelPtr(c);
        ippsIIRGetDlyLine_32f(states[channel], memory);
        const double d0 = memory[0], d1 = order == 2 ? memory[1] : 0.0;
        const double z0 = from.l11 > 0.0 ? d0 / from.l11 : 0.0;
        const double z1 = from.l22 > 0.0 ? (d1 - from.l21 * z0) / from.l22 : 0.0;
        memory[0] = static_cast<float>(to.l11 * z0);
        if (order == 2)
            memory[1] = static_cast<float>(to.l21 * z0 + to.l22 * z1);
        ippsIIRInit_32f(&states[channel], taps.data(), order, memory, stateBuffers[channel]);
    }
    coefficients = newCoefficients;
    inputGain = newInputGain;
}

void IirFilter32::process(const Signal32& input, Signal32& output)
{
    for (int c = 0; c < numChannels; ++c)
    {
        // Read first: when output shares input's storage, the write pointer
        // makes output's private copy and input keeps the shared one.
        const float* source = input.getReadChannelPtr(c);
        float* destination = output.getWriteChannelPtr(c);
        filterChannel(c, source, destination, input.getNumSamples());
    }
}

Signal64 IirFilter64::process(const Signal64& input)
{
    Signal64 output(numChannels, input.getNumSamples());
    for (int c = 0; c < numChannels; ++c)
        filterChannel(c, input.getReadChannelPtr(c), output.getWriteChannelPtr(c), input.getNumSamples());
    return output;
}
} // namespace velt::audio
