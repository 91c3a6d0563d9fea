#include "reverb/SilenceSkip.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace velt::audio;

namespace
{
// The lines go when the silence has lasted longer than their time, and the
// skip begins once the flush has run after that, however short the blocks
// and however long the time: hosts may send one sample at a time, and a
// long decay with a long pre-delay needs minutes at high rates.
TEST(SilenceSkip, CountsEverySampleOfLongSilenceInShortBlocks)
{
    const struct
    {
        double sampleRate;
        int blockSamples;
        SilenceSkip::Times times;
    } cases[] = {
        { 48000.0, 512, { 4.0f, 1.5f } },
        { 192000.0, 1, { 130.0f, 0.5f } },
        { 176400.0, 1, { 200.0f, 2.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sampleRate);
        SilenceSkip skip;
        std::int64_t samples = 0;
        std::int64_t dropped = -1;
        SilenceSkip::Step step = SilenceSkip::Step::process;
        const auto limit = static_cast<std::int64_t>(2.0 * (c.times.dropLines + c.times.flush) * c.sampleRate);
        while (step != SilenceSkip::Step::beginSkip && samples < limit)
        {
            step = skip.next(true, c.blockSamples, c.sampleRate, c.times);
            if (step == SilenceSkip::Step::dropLines)
                dropped = samples;
            samples += c.blockSamples;
        }
        ASSERT_EQ(step, SilenceSkip::Step::beginSkip) << "the skip never began";
        const double lines = c.times.dropLines * c.sampleRate;
        const double flush = c.times.flush * c.sampleRate;
        // The block that takes the count past the time drops the lines.
        EXPECT_LE(static_cast<double>(dropped), lines);
        EXPECT_GT(static_cast<double>(dropped + c.blockSamples), lines);
        EXPECT_GE(static_cast<double>(samples - c.blockSamples - dropped), flush);
        EXPECT_LT(static_cast<double>(samples - c.blockSamples - dropped), flush + c.blockSamples);
        EXPECT_EQ(skip.next(true, c.blockSamples, c.sampleRate, c.times), SilenceSkip::Step::skip);
    }
}
} // namespace
