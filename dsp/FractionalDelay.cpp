#include "FractionalDelay.h"

#include "kit/KitTargets.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace velt::audio
{
namespace
{
constexpr int evenTaps = (FractionalDelay::sincLength + 1) / 2;
constexpr int oddTaps = FractionalDelay::sincLength / 2;

// The zero-stuffed stream through the interpolator without the zeros: an
// even output takes the even taps over the inputs, an odd output the odd
// ones. line holds oddTaps earlier inputs before the count new ones.
KIT_HOT void upsampleByTwo(const float* KIT_RESTRICT taps, const float* KIT_RESTRICT line, int count,
                           float* KIT_RESTRICT destination)
{
    for (int j = 0; j < count; ++j)
    {
        const float* newest = line + oddTaps + j;
        float even = 0.0f;
        for (int q = 0; q < evenTaps; ++q)
            even += taps[2 * q] * newest[-q];
        float odd = 0.0f;
        for (int q = 0; q < oddTaps; ++q)
            odd += taps[2 * q + 1] * newest[-q];
        destination[2 * j] = even;
        destination[2 * j + 1] = odd;
    }
}

// Output j reads the upsampled history between two neighbouring samples at
// ((delay + offset j) fs + j) upsamplingFactor. Comparisons, not fmax and
// fmin, clamp it: they map NaN to 0 and vectorise; lastPair keeps float
// rounding at the newest end from reading past the history.
KIT_HOT void readAtOffsets(const float* KIT_RESTRICT history, int lastPair, const float* KIT_RESTRICT offset,
                           float delay, float fs, int count, float* KIT_RESTRICT destination)
{
    const auto factor = static_cast<float>(FractionalDelay::upsamplingFactor);
    const auto newest = static_cast<float>(lastPair + 1);
    for (int j = 0; j < count; ++j)
    {
        const float unclamped = ((delay + offset[j]) * fs + static_cast<float>(j)) * factor;
        const float nonNegative = unclamped > 0.0f ? unclamped : 0.0f;
        const float position = nonNegative < newest ? nonNegative : newest;
        const int truncated = static_cast<int>(position);
        const int i = truncated < lastPair ? truncated : lastPair;
        const float f = position - static_cast<float>(i);
        destination[j] = (1.0f - f) * history[i] + f * history[i + 1];
    }
}
} // namespace

void FractionalDelay::setFormat(int numChannels_, double sampleRate_)
{
    numChannels = numChannels_;
    sampleRate = sampleRate_;
    modulationGenerator.setFormat(numChannels, sampleRate);
    // An empty history padded back to its length: silence.
    historyBuffer.assign(static_cast<std::size_t>(std::max(numChannels, 0)) * capacity, 0.0f);
    historyStart = 0;
    interpolatorInput.assign(static_cast<std::size_t>(std::max(numChannels, 0)) * interpolatorStride, 0.0f);
    updateSincFilter();
}

void FractionalDelay::updateSincFilter()
{
    // A Hann-windowed sinc for zero-stuffing by upsamplingFactor: its taps sum
    // to about upsamplingFactor, which restores the level the zeros took.
    for (int k = 0; k < sincLength; ++k)
    {
        const float x = static_cast<float>(static_cast<float>(sincLength / 2 - k) * (1.0f / upsamplingFactor) * M_PI);
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * (k + 1) / (sincLength + 1));
        taps[static_cast<std::size_t>(k)] =
            x == 0.0f ? 1.0f : static_cast<float>(std::sin(x) / static_cast<double>(x) * window);
    }
}

void FractionalDelay::setMaximumBlockLength(int maximumBlockLength)
{
    const int longest = std::max(maximumBlockLength, 0);
    if (longest + interpolatorMemory > interpolatorStride)
    {
        // Each channel keeps its interpolator memory in the wider rows.
        const int stride = longest + interpolatorMemory;
        std::vector<float> wider(static_cast<std::size_t>(std::max(numChannels, 0)) * stride, 0.0f);
        for (int c = 0; c < numChannels; ++c)
            std::copy_n(interpolatorInput.data() + static_cast<std::size_t>(c) * interpolatorStride, interpolatorMemory,
                        wider.data() + static_cast<std::size_t>(c) * stride);
        interpolatorInput.swap(wider);
        interpolatorStride = stride;
    }
    makeRoom(upsamplingFactor * longest);
}

float FractionalDelay::setDelay(float delay_, ModulationGenerator::ModulationType type, float depth_, float rate_,
                                float phaseOrSeed, float correlation_)
{
    // A non-finite or absurd value would turn into a wild read position.
    if (!std::isfinite(delay_) || !std::isfinite(depth_) || !std::isfinite(rate_))
        throw std::invalid_argument("FractionalDelay::setDelay needs a finite delay, depth and rate.");
    const double longest = (2.0 * std::max(0.0, static_cast<double>(depth_)) +
                            std::max(static_cast<double>(delay_), static_cast<double>(depth_))) *
                           (upsamplingFactor * sampleRate);
    if (!(longest < static_cast<double>(INT_MAX / 4)))
        throw std::invalid_argument("FractionalDelay::setDelay: delay too long for the history.");
    if (!(depth_ >= 0.0f))
        throw std::invalid_argument("FractionalDelay::setDelay needs a depth of at least 0.");
    checkModulation(type, rate_, phaseOrSeed);

    delay = delay_ > depth_ ? delay_ : depth_;
    modulationType = type;
    depth = depth_;
    rate = rate_;
    correlation = correlation_;

    const auto fs = static_cast<float>(sampleRate);
    const auto factor = static_cast<float>(upsamplingFactor);
    // The history never holds fewer than sincLength upsampled samples, and a
    // fixed delay shorter than that would weigh its two samples with a negative
    // fraction (extrapolating): it is raised to the shortest it can be instead.
    if (type == ModulationGenerator::none && sampleRate > 0.0)
        delay = std::max(delay, static_cast<float>(sincLength) / (factor * fs));

    const int newLength = std::max(
        sincLength, static_cast<int>(static_cast<double>(2.0f * depth + delay) * (upsamplingFactor * sampleRate)));
    if (type == ModulationGenerator::none)
    {
        // Rounding may leave the position a hair below the history's length.
        fraction = std::max(delay * fs * factor - static_cast<float>(newLength), 0.0f);
        complement = 1.0f - fraction;
    }
    else
    {
        modulationGenerator.setModulation(type, 0.0f, rate, depth, phaseOrSeed, correlation);
    }
    resizeHistory(newLength);
    return delay;
}

void FractionalDelay::checkModulation(ModulationGenerator::ModulationType type, float rate_, float phase) const
{
    // What the generator needs on the audio thread, in its float arithmetic:
    // the sine's frequency relative to the sample rate in [0, 0.5) and its
    // phase in [0, 2 pi); the noise's low-pass cut-off above 0 and below half
    // the sample rate. Before the format is known only the lower bounds hold.
    const bool belowHalfTheRate = !(sampleRate > 0.0) || rate_ / static_cast<float>(sampleRate) < 0.5f;
    if (type == ModulationGenerator::sinusoidal &&
        !(rate_ >= 0.0f && belowHalfTheRate && phase >= 0.0f && static_cast<double>(phase) < 2.0 * M_PI))
        throw std::invalid_argument(
            "FractionalDelay::setDelay: sine rate outside [0, fs/2) or phase outside [0, 2 pi).");
    if (type == ModulationGenerator::random && !(rate_ > 0.0f && belowHalfTheRate))
        throw std::invalid_argument("FractionalDelay::setDelay: random modulation rate outside (0, fs/2).");
}

void FractionalDelay::resizeHistory(int newLength)
{
    if (newLength > bufferLength)
    {
        const int added = newLength - bufferLength;
        makeRoom(added);
        for (int c = 0; c < numChannels; ++c)
            std::fill_n(historyChannel(c) + historyStart + bufferLength, added, 0.0f);
    }
    else
    {
        historyStart += bufferLength - newLength;
    }
    bufferLength = newLength;
}

void FractionalDelay::makeRoom(int numSamples)
{
    // Twice what one step needs: the history then moves once every several
    // blocks, and copying it costs a fraction of a sample per sample.
    const int needed = bufferLength + numSamples;
    if (2 * needed > capacity)
    {
        const int grown = 2 * needed;
        std::vector<float> larger(static_cast<std::size_t>(std::max(numChannels, 0)) * grown, 0.0f);
        for (int c = 0; c < numChannels; ++c)
            std::copy_n(historyChannel(c) + historyStart, bufferLength,
                        larger.data() + static_cast<std::size_t>(c) * grown);
        historyBuffer.swap(larger);
        capacity = grown;
        historyStart = 0;
    }
    else if (historyStart + needed > capacity)
    {
        for (int c = 0; c < numChannels; ++c)
            std::memmove(historyChannel(c), historyChannel(c) + historyStart, sizeof(float) * bufferLength);
        historyStart = 0;
    }
}

void FractionalDelay::reset()
{
    std::fill(historyBuffer.begin(), historyBuffer.end(), 0.0f);
    historyStart = 0;
    std::fill(interpolatorInput.begin(), interpolatorInput.end(), 0.0f);
    modulationGenerator.restart();
}

void FractionalDelay::interpolate(int channel, const float* input, int numSamples, float* destination)
{
    if (numSamples + interpolatorMemory > interpolatorStride)
        setMaximumBlockLength(numSamples);
    float* line = interpolatorInput.data() + static_cast<std::size_t>(channel) * interpolatorStride;
    std::copy_n(input, numSamples, line + interpolatorMemory);
    upsampleByTwo(taps.data(), line, numSamples, destination);
    // The newest inputs become the memory; the ranges may overlap, the copy runs forward.
    std::copy_n(line + numSamples, interpolatorMemory, line);
}

Signal32 FractionalDelay::upsample(const Signal32& block)
{
    const int n = block.getNumSamples();
    Signal32 out(numChannels, upsamplingFactor * n);
    for (int c = 0; c < numChannels; ++c)
        interpolate(c, block.getReadChannelPtr(c), n, out.getWriteChannelPtr(c));
    return out;
}

Signal32 FractionalDelay::process(const Signal32& block)
{
    const int n = block.getNumSamples();
    const int upsampledLength = upsamplingFactor * n;
    makeRoom(upsampledLength);
    const bool modulated = modulationType != ModulationGenerator::none;
    const Signal32 offsets = modulated ? modulationGenerator.generate(n) : Signal32();
    const auto fs = static_cast<float>(sampleRate);
    Signal32 out(numChannels, n);
    for (int c = 0; c < numChannels; ++c)
    {
        // The block's upsampled samples go straight behind the history, which
        // the read then spans together with them.
        float* history = historyChannel(c) + historyStart;
        interpolate(c, block.getReadChannelPtr(c), n, history + bufferLength);
        if (modulated)
            readAtOffsets(history, bufferLength + upsampledLength - 2, offsets.getReadChannelPtr(c), delay, fs, n,
                          out.getWriteChannelPtr(c));
        else
            readFixed(history, n, out.getWriteChannelPtr(c));
    }
    historyStart += upsampledLength;
    return out;
}

void FractionalDelay::readFixed(const float* history, int numSamples, float* destination) const
{
    for (int j = 0; j < numSamples; ++j)
        destination[j] = history[2 * j] * fraction + history[2 * j + 1] * complement;
}
} // namespace velt::audio
