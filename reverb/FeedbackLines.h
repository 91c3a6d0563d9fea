#pragma once

// The delay lines of a feedback network: for every channel and line a ring
// that holds exactly that line's delay. A pass reads the oldest n samples of
// every line and writes n new ones in their place, so each line keeps its
// length; then all lines advance by n together.

#include "dsp/Signals.h"

#include <vector>

namespace velt::audio
{
class FeedbackLines
{
public:
    // The n oldest samples of one line: first, then (past the ring's end) second.
    struct Span
    {
        float* first;
        int firstCount;
        float* second;
        int secondCount;
    };

    FeedbackLines() = default;
    // delays[c][i] samples for channel c and line i, each at least 1; silent.
    explicit FeedbackLines(const std::vector<std::vector<int>>& delays);

    int getNumChannels() const { return static_cast<int>(rings.size()); }
    int getNumLines() const { return rings.empty() ? 0 : static_cast<int>(rings.front().size()); }
    // 0 for a channel or line that does not exist.
    int getDelay(int channel, int line) const;

    // n <= the line's delay. Samples written before the last clear read as silence.
    Span oldest(int channel, int line, int n);
    // The pass is done: every line moves on by n samples.
    void advance(int n);
    // Silence in every line; lengths stay. Costs the same whatever the
    // lengths: the samples are not cleared here but counted out, and each
    // pass silences the ones it reads until new ones have replaced them.
    void clear();

private:
    std::vector<std::vector<Signal32>> rings; // [channel][line], one channel each
    std::vector<std::vector<int>> positions;  // oldest sample of each ring
    int longestDelay = 0;
    int samplesSinceClear = 0; // samples written to every line since, at most longestDelay
};
} // namespace velt::audio
