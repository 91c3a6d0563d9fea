#pragma once

// When the reverberation may rest while its input is silent. The silence is
// counted; once the delay lines hold nothing but sound far below hearing they
// are dropped, and the blocks still processed after that carry what the
// later stages hold (early reflections, modulation, post filter, pre-delay)
// out to the output. Only then does the skip begin: every stage then holds
// silence, so neither the skip nor the sound that ends it has anything to
// clear, and nothing from before the skip can come back.
//
// After a restart every stage holds silence already: once one block has made
// the histories, silence rests until the first sound. Hosts run a number of
// silent blocks before it that depends on their timing (even offline, as a
// render's pre-roll); at rest none of them moves anything on.

#include <cstdint>

namespace velt::audio
{
class SilenceSkip
{
public:
    // Seconds, as the settings in force make them.
    struct Times
    {
        float dropLines; // of silence, after which the lines hold nothing worth keeping
        float flush;     // of processing after the drop, until the later stages are silent
    };

    enum class Step
    {
        process,   // run the reverberation
        dropLines, // silence the lines, then run the reverberation
        beginSkip, // the first block skipped
        skip,      // a further block skipped
        rest,      // skipped, nothing heard since the restart
    };

    // What to do with the next block of `samples` at `sampleRate`, silent or
    // not. A change of the time to drop the lines while processing counts
    // the silence afresh: the tail decays from where it is at the new rate,
    // and the old count would cut it. The flush is weighed afresh every
    // block, so its changes (modulation automated through the silence) need
    // no new count.
    Step next(bool silent, int samples, double sampleRate, const Times& times);
    // As new: no silence counted, at rest after the next block.
    void restart();

private:
    void restartCount();

    // Counted in samples: a sum of seconds in floating point stops growing
    // once a block is below half its last digit (one sample at 192 kHz
    // after 128 s in float).
    std::int64_t silentSamples = 0;
    float dropLinesInForce = 0.0f;
    bool linesDropped = false;
    std::int64_t processedSinceDrop = 0;
    bool skipping = false;
    bool resting = false;       // nothing heard since the restart
    bool historiesMade = false; // the first block after it has run
};
} // namespace velt::audio
