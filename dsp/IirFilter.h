#pragma once

// Recursive filters of any order over every channel of a signal. A change of
// coefficients with the same order and channel count keeps each channel's
// filter memory, so filters can be retuned while they run.

#include "IirCoefficients.h"
#include "Signals.h"
#include "kit/KitIir.h"

#include <vector>

namespace velt::audio
{
// What both precisions share: one kit state per channel and the coefficient
// changes that carry each channel's delay line across.
template <typename Sample, typename SignalType, typename KitState> class IirFilterBase
{
public:
    IirFilterBase() = default;
    IirFilterBase(const IirFilterBase&) = delete;
    IirFilterBase& operator=(const IirFilterBase&) = delete;
    ~IirFilterBase();

    // New coefficients for numChannels channels. With the order and channel
    // count unchanged every channel keeps its memory; otherwise all states are
    // built anew from rest, which allocates; a change of the same shape does
    // not. Throws std::invalid_argument for an order below 1, an `a` shorter
    // than `b` or a0 = 0.
    void setFilter(int numChannels, const IirCoefficients& coefficients);
    // Every channel's memory becomes zero; the coefficients stay. Allocates nothing.
    void reset();

protected:
    void filterChannel(int channel, const Sample* source, Sample* destination, int numSamples);

    IirCoefficients coefficients;
    std::vector<KitState*> states;
    std::vector<Ipp8u*> stateBuffers;
    int order = 0;
    int numChannels = 0;
    SignalType delayLines; // numChannels x order: each channel's memory across a change
    // The coefficients in the kit's layout, reused by every change.
    std::vector<Sample> taps;

private:
    void allocate(int numChannels, const IirCoefficients& coefficients);
    void release();
};

class IirFilter32 : public IirFilterBase<float, Signal32, IppsIIRState_32f>
{
public:
    // setFilter for a filter retuned while it runs, whose input the caller
    // scales by inputGain. With the order (1 or 2) and the channel count
    // unchanged, each channel's memory is carried in units of the unscaled
    // input (normalised by the filter's own response to white noise) rather
    // than as the old taps' partial sums, which a filter of far other gain
    // would release at the old level: after a retune the memory gives what
    // the new filter itself would. Higher orders keep their partial sums.
    // Allocates nothing when the shape is unchanged.
    void retune(int numChannels, const IirCoefficients& coefficients, double inputGain);
    // Filters the first numChannels channels of input into output, which needs
    // at least input's sample count. input and output may be one signal. A
    // filter never set leaves output untouched.
    void process(const Signal32& input, Signal32& output);

private:
    double inputGain = 1.0; // as given to the last retune
};

class IirFilter64 : public IirFilterBase<double, Signal64, IppsIIRState_64f>
{
public:
    // numChannels x input's sample count, filtered; 0 channels if never set.
    Signal64 process(const Signal64& input);
};
} // namespace velt::audio
