#include "FractionalDelay.h"

#include "kit/KitResample.h"
#include "kit/KitVector.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace velt::audio
{
void FractionalDelay::setFormat(int numChannels_, double sampleRate_)
{
    numChannels = numChannels_;
    sampleRate = sampleRate_;
    modulationGenerator.setFormat(numChannels, sampleRate);
    queue.clear();
    updateSincFilter();
}

void FractionalDelay::updateSincFilter()
{
    // A Hann-windowed sinc for zero-stuffing by upsamplingFactor: its taps sum
    // to about upsamplingFactor, which restores the level the zeros took.
    Signal32 taps(numChannels, sincLength);
    for (int k = 0; k < sincLength; ++k)
    {
        const float x = static_cast<float>(static_cast<float>(sincLength / 2 - k) * (1.0f / upsamplingFactor) * M_PI);
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * (k + 1) / (sincLength + 1));
        const float tap = x == 0.0f ? 1.0f : static_cast<float>(std::sin(x) / static_cast<double>(x) * window);
        for (int c = 0; c < numChannels; ++c)
            taps.getWriteChannelPtr(c)[k] = tap;
    }
    interpolationFilter.setImpulseResponse(taps);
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

    bufferLength = std::max(
        sincLength, static_cast<int>(static_cast<double>(2.0f * depth + delay) * (upsamplingFactor * sampleRate)));
    if (type == ModulationGenerator::none)
    {
        // Rounding may leave the position a hair below the history's length.
        fraction = std::max(delay * fs * factor - static_cast<float>(bufferLength), 0.0f);
        complement = 1.0f - fraction;
    }
    else
    {
        modulationGenerator.setModulation(type, 0.0f, rate, depth, phaseOrSeed, correlation);
    }
    resizeHistory();
    return delay;
}

void FractionalDelay::resizeHistory()
{
    const auto held = static_cast<int>(queue.totalSamples);
    if (held < bufferLength)
        queue.add(Signal32(numChannels, bufferLength - held, 0.0f));
    else if (held > bufferLength)
        queue.discard(held - bufferLength);
}

void FractionalDelay::reset()
{
    if (numChannels > 0 && sampleRate > 0.0)
    {
        queue.clear();
        if (bufferLength > 0)
            queue.add(Signal32(numChannels, bufferLength, 0.0f));
    }
    interpolationFilter.reset();
}

Signal32 FractionalDelay::upsample(const Signal32& block)
{
    const int n = block.getNumSamples();
    Signal32 stuffed(numChannels, upsamplingFactor * n);
    for (int c = 0; c < numChannels; ++c)
    {
        int length = 0;
        int phase = 0;
        vo::checkStatus(ippsSampleUp_32f(block.getReadChannelPtr(c), n, stuffed.getWriteChannelPtr(c), &length,
                                         upsamplingFactor, &phase));
    }
    return interpolationFilter.process(stuffed);
}

Signal32 FractionalDelay::process(const Signal32& block)
{
    const int n = block.getNumSamples();
    const int upsampledLength = upsamplingFactor * n;
    queue.add(upsample(block));
    const Signal32 history = queue.peek(upsampledLength + bufferLength);
    queue.discard(upsampledLength);
    return modulationType == ModulationGenerator::none ? readFixed(history, n) : readModulated(history, n);
}

Signal32 FractionalDelay::readFixed(const Signal32& history, int numSamples) const
{
    const int upsampledLength = upsamplingFactor * numSamples;
    Signal32 older(numChannels, numSamples);
    Signal32 newer(numChannels, numSamples);
    Signal32 out(numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
    {
        const float* source = history.getReadChannelPtr(c);
        float* olderSamples = older.getWriteChannelPtr(c);
        float* newerSamples = newer.getWriteChannelPtr(c);
        int length = 0;
        int phase = 0;
        vo::checkStatus(ippsSampleDown_32f(source, upsampledLength, olderSamples, &length, upsamplingFactor, &phase));
        phase = 0;
        vo::checkStatus(
            ippsSampleDown_32f(source + 1, upsampledLength, newerSamples, &length, upsamplingFactor, &phase));
        vo::checkStatus(ippsMulC_32f(olderSamples, fraction, olderSamples, numSamples));
        vo::checkStatus(ippsMulC_32f(newerSamples, complement, newerSamples, numSamples));
        vo::checkStatus(ippsAdd_32f(olderSamples, newerSamples, out.getWriteChannelPtr(c), numSamples));
    }
    return out;
}

Signal32 FractionalDelay::readModulated(const Signal32& history, int numSamples)
{
    const Signal32 offsets = modulationGenerator.generate(numSamples);
    const auto fs = static_cast<float>(sampleRate);
    const auto factor = static_cast<float>(upsamplingFactor);
    // Float rounding at the newest end must not read past the history.
    const int lastPair = history.getNumSamples() - 2;
    Signal32 out(numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
    {
        const float* source = history.getReadChannelPtr(c);
        const float* offset = offsets.getReadChannelPtr(c);
        float* destination = out.getWriteChannelPtr(c);
        for (int j = 0; j < numSamples; ++j)
        {
            // fmax and fmin map a non-finite offset to a bound: NaN never reaches the index.
            const float position =
                std::fmin(std::fmax(((delay + offset[j]) * fs + static_cast<float>(j)) * factor, 0.0f),
                          static_cast<float>(lastPair + 1));
            const int i = std::min(static_cast<int>(position), lastPair);
            const float f = position - static_cast<float>(i);
            destination[j] = (1.0f - f) * source[i] + f * source[i + 1];
        }
    }
    return out;
}
} // namespace velt::audio
