/*
 * Gives each channel and line a ring the length of its delay and a position marking its oldest
 * sample. oldest returns the n samples from that position, wrapping past the ring's end, and
 * silences those that predate a clear. advance moves every position by n at once, so a pass calls
 * oldest for each line, overwrites the span, then advances. clear only resets a counter, and the
 * zeroing happens lazily in oldest.
 */
#include "FeedbackLines.h"

#include "kit/KitVector.h"

#include <algorithm>

namespace velt::audio
{
FeedbackLines::FeedbackLines(const std::vector<std::vector<int>>& delays)
{
    for (const std::vector<int>& channelDelays : delays)
    {
        std::vector<Signal32>& channelRings = rings.emplace_back();
        for (int delay : channelDelays)
        {
            // Delays below 1 become 1, so the modulo in advance never divides by zero.
            channelRings.emplace_back(1, std::max(delay, 1), 0.0f);
            longestDelay = std::max(longestDelay, std::max(delay, 1));
        }
        positions.emplace_back(channelDelays.size(), 0);
    }
    // Rings start zeroed, so no sample counts as older than the clear.
    samplesSinceClear = longestDelay; // made silent
}

int FeedbackLines::getDelay(int channel, int line) const
{
    if (channel < 0 || channel >= getNumChannels() || line < 0 || line >= getNumLines())
        return 0;
    return rings[static_cast<std::size_t>(channel)][static_cast<std::size_t>(line)].getNumSamples();
}

FeedbackLines::Span FeedbackLines::oldest(int channel, int line, int n)
{
    Signal32& ring = rings[static_cast<std::size_t>(channel)][static_cast<std::size_t>(line)];
    const int position = positions[static_cast<std::size_t>(channel)][static_cast<std::size_t>(line)];
    // For example, ring 10, position 7, n 5: three samples at 7..9, then two at 0..1.
    const int first = std::min(n, ring.getNumSamples() - position);
    float* samples = ring.getWriteChannelPtr(0);
    const Span span { samples + position, first, samples, n - first };
    // The oldest delay - samplesSinceClear samples are from before the clear.
    const int beforeClear = std::clamp(ring.getNumSamples() - samplesSinceClear, 0, n);
    ippsZero_32f(span.first, std::min(beforeClear, span.firstCount));
    ippsZero_32f(span.second, beforeClear - std::min(beforeClear, span.firstCount));
    return span;
}

void FeedbackLines::advance(int n)
{
    for (std::size_t c = 0; c < rings.size(); ++c)
        for (std::size_t i = 0; i < rings[c].size(); ++i)
            positions[c][i] = (positions[c][i] + n) % rings[c][i].getNumSamples();
    // The cap stops the count growing, and once the longest ring has been rewritten beforeClear is
    // 0 for every ring.
    samplesSinceClear = std::min(longestDelay, samplesSinceClear + n);
}

void FeedbackLines::clear()
{
    samplesSinceClear = 0;
}
} // namespace velt::audio
