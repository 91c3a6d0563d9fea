#include "Delay.h"

#include "SignalGenerator.h"

#include <algorithm>

namespace velt::audio
{
void Delay<float>::setDelay(int samples)
{
    targetDelay = samples;
}

void Delay<float>::setMaximumDelay(int samples)
{
    if (samples < 0 || samples == maximumDelay)
        return;
    maximumDelay = samples;
    numChannels = 0;
    currentDelay = targetDelay;
}

void Delay<float>::reset()
{
    samplesSinceRestart = 0;
    currentDelay = targetDelay;
}

void Delay<float>::read(const Signal<float>& block, int delay, Signal<float>& out) const
{
    const int n = block.getNumSamples();
    const int fromHistory = std::min(n, delay);
    const int beforeRestart = std::clamp(delay - samplesSinceRestart, 0, fromHistory);
    const int fromRing = fromHistory - beforeRestart;
    // The sample `delay` back is the ring's oldest plus maximumDelay - delay.
    const int start = (writePosition + maximumDelay - delay + beforeRestart) % std::max(maximumDelay, 1);
    const int beforeWrap = std::min(fromRing, maximumDelay - start);
    for (int c = 0; c < numChannels; ++c)
    {
        const float* ring = historyChannel(c);
        float* destination = out.getWriteChannelPtr(c);
        std::fill_n(destination, beforeRestart, 0.0f);
        std::copy_n(ring + start, beforeWrap, destination + beforeRestart);
        std::copy_n(ring, fromRing - beforeWrap, destination + beforeRestart + beforeWrap);
        std::copy_n(block.getReadChannelPtr(c), n - fromHistory, destination + fromHistory);
    }
}

void Delay<float>::write(const Signal<float>& block)
{
    const int n = block.getNumSamples();
    const int kept = std::min(n, maximumDelay);
    if (kept == 0)
        return;
    const int beforeWrap = std::min(kept, maximumDelay - writePosition);
    for (int c = 0; c < numChannels; ++c)
    {
        const float* newest = block.getReadChannelPtr(c) + (n - kept);
        float* ring = historyChannel(c);
        std::copy_n(newest, beforeWrap, ring + writePosition);
        std::copy_n(newest + beforeWrap, kept - beforeWrap, ring);
    }
    writePosition = (writePosition + kept) % maximumDelay;
    samplesSinceRestart = std::min(maximumDelay, samplesSinceRestart + kept);
}

Signal<float> Delay<float>::process(const Signal<float>& block)
{
    const int channels = block.getNumChannels();
    const int n = block.getNumSamples();
    // Nothing to delay; a pending change waits for a block that can fade it.
    if (channels <= 0 || n <= 0)
        return block;

    if (channels != numChannels)
    {
        // Keeps its capacity: restarting with the same layout does not allocate.
        history.assign(static_cast<std::size_t>(channels) * static_cast<std::size_t>(maximumDelay), 0.0f);
        writePosition = 0;
        samplesSinceRestart = 0;
        numChannels = channels;
    }
    // A delay outside 0 ... maximum reads at the nearest end.
    const int from = std::clamp(currentDelay, 0, maximumDelay);
    const int to = std::clamp(targetDelay, 0, maximumDelay);
    Signal32 current(channels, n);
    read(block, from, current);
    if (from == to)
    {
        write(block);
        currentDelay = targetDelay;
        return current;
    }
    Signal32 target(channels, n);
    read(block, to, target);
    // The history moves on before anything that may throw: a failed block
    // must not leave it behind the stream, or the delay would creep.
    write(block);
    const Signal32 fadeOut = SignalGenerator<float>::generateSinusRamp(channels, n, 1.0f, 0.0f);
    const Signal32 fadeIn = SignalGenerator<float>::generateSinusRamp(channels, n, 0.0f, 1.0f);
    const Signal32 faded = fadeIn * target + fadeOut * current;
    currentDelay = targetDelay;
    return faded;
}
} // namespace velt::audio
