#include "Delay.h"

#include "SignalGenerator.h"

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
    numChannels = 0;
    currentDelay = targetDelay;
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
        numChannels = channels;
        queue.clear();
        queue.add(Signal32(channels, maximumDelay, 0.0f));
    }
    queue.add(Signal32(block));
    const Signal32 current = queue.peek(maximumDelay - currentDelay, n);
    const Signal32 target = currentDelay != targetDelay ? queue.peek(maximumDelay - targetDelay, n) : current;
    // The history is back to maximumDelay samples before anything that may
    // throw: a failed block must not leave it longer, or the delay would creep.
    queue.discard(n);

    if (currentDelay == targetDelay)
        return current;
    const Signal32 fadeOut = SignalGenerator<float>::generateSinusRamp(channels, n, 1.0f, 0.0f);
    const Signal32 fadeIn = SignalGenerator<float>::generateSinusRamp(channels, n, 0.0f, 1.0f);
    const Signal32 faded = fadeIn * target + fadeOut * current;
    currentDelay = targetDelay;
    return faded;
}
} // namespace velt::audio
