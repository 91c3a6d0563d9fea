/*
 * Checks the kit's integer-factor resamplers on small float blocks. Upsampling spreads each input
 * sample factor slots apart, starting at the phase slot, and leaves the phase unchanged.
 * Downsampling keeps the samples at phase, phase + factor and so on, and returns through the phase
 * pointer where the next block must start, so a stream cut into blocks gives the same output as
 * one call. The tests also pin the argument checks, which must fail before anything is written.
 */
#include "kit/KitResample.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(KitResample, UpsamplingPlacesEachSampleAtItsPhaseAndZerosTheRest)
{
    const std::vector<float> in { 1.0f, 2.0f, 3.0f };
    struct Case
    {
        int factor, phase;
        std::vector<float> expected;
    };
    // For factor 3, phase 2, input sample k lands at index 3k + 2: 1 at 2, 2 at 5, 3 at 8, so
    // length is 3 × 3 = 9.
    const Case cases[] = {
        { 1, 0, { 1.0f, 2.0f, 3.0f } },
        { 2, 0, { 1.0f, 0.0f, 2.0f, 0.0f, 3.0f, 0.0f } },
        { 2, 1, { 0.0f, 1.0f, 0.0f, 2.0f, 0.0f, 3.0f } },
        { 3, 2, { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 3.0f } },
    };
    for (const Case& c : cases)
    {
        // Pre-filled with -9 so any slot the call skipped would show up instead of a zero.
        std::vector<float> out(c.expected.size(), -9.0f);
        int length = -1, phase = c.phase;
        ASSERT_EQ(ippsSampleUp_32f(in.data(), 3, out.data(), &length, c.factor, &phase), ippStsNoErr);
        EXPECT_EQ(length, static_cast<int>(c.expected.size())) << c.factor << "/" << c.phase;
        EXPECT_EQ(out, c.expected) << c.factor << "/" << c.phase;
        // A block of length × factor slots is a whole number of cycles, so the phase comes back as
        // it went in.
        EXPECT_EQ(phase, c.phase);
    }
}

TEST(KitResample, DownsamplingKeepsEveryFactorthSampleFromThePhase)
{
    const std::vector<float> in { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f };
    struct Case
    {
        int factor, phase;
        std::vector<float> expected;
        int nextPhase;
    };
    // nextPhase is where the next kept sample falls in the following block. For factor 2, phase 0,
    // indices 0, 2 and 4 are kept; the next would be index 6, which is index 1 of the next
    // 5-sample block. For factor 8, phase 6, index 6 lies past the block and becomes 6 − 5 = 1.
    const Case cases[] = {
        { 1, 0, { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f }, 0 },
        { 2, 0, { 0.0f, 2.0f, 4.0f }, 1 },
        { 2, 1, { 1.0f, 3.0f }, 0 },
        { 3, 2, { 2.0f }, 0 },
        { 4, 1, { 1.0f }, 0 },
        { 8, 6, {}, 1 }, // the block ends before the phase is reached
    };
    for (const Case& c : cases)
    {
        // Six slots for at most five results, so out[length] always exists as an untouched
        // sentinel.
        std::vector<float> out(6, -9.0f);
        int length = -1, phase = c.phase;
        ASSERT_EQ(ippsSampleDown_32f(in.data(), 5, out.data(), &length, c.factor, &phase), ippStsNoErr);
        ASSERT_EQ(length, static_cast<int>(c.expected.size())) << c.factor << "/" << c.phase;
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + length), c.expected) << c.factor << "/" << c.phase;
        EXPECT_EQ(out[length], -9.0f) << "wrote past its length";
        EXPECT_EQ(phase, c.nextPhase) << c.factor << "/" << c.phase;
    }
}

TEST(KitResample, DownsamplingBlockByBlockMatchesOneCall)
{
    std::vector<float> in(50);
    for (int i = 0; i < 50; ++i)
        in[i] = static_cast<float>(i);
    std::vector<float> whole(50), pieces(50);
    int wholeLength = 0, phase = 1;
    // Reference: one call over 0..49 with factor 3 from phase 1 keeps indices 1, 4, …, 49, which
    // is 17 samples.
    ASSERT_EQ(ippsSampleDown_32f(in.data(), 50, whole.data(), &wholeLength, 3, &phase), ippStsNoErr);

    // The reference call advanced the phase, so it is reset.
    phase = 1;
    int written = 0, start = 0;
    // Uneven lengths, including 1 and 0, make the phase carry across blocks shorter than the
    // factor and through a call that consumes nothing.
    for (int blockLength : { 1, 7, 2, 0, 13, 27 })
    {
        int length = 0;
        ASSERT_EQ(ippsSampleDown_32f(in.data() + start, blockLength, pieces.data() + written, &length, 3, &phase),
                  ippStsNoErr);
        written += length;
        start += blockLength;
    }
    // Guards the test itself: the block lengths must cover all 50 inputs.
    ASSERT_EQ(start, 50);
    ASSERT_EQ(written, wholeLength);
    EXPECT_EQ(std::vector<float>(pieces.begin(), pieces.begin() + written),
              std::vector<float>(whole.begin(), whole.begin() + wholeLength));
}

TEST(KitResample, BadArgumentsAreRejectedWithoutWriting)
{
    float in[2] = { 1.0f, 2.0f }, out[4] = { -9.0f, -9.0f, -9.0f, -9.0f };
    int length = -1;
    // Both functions share one signature, so one list runs the same checks on each.
    for (auto call : { ippsSampleUp_32f, ippsSampleDown_32f })
    {
        int phase = 0;
        EXPECT_EQ(call(in, -1, out, &length, 2, &phase), ippStsSizeErr);
        EXPECT_EQ(call(nullptr, 2, out, &length, 2, &phase), ippStsNullPtrErr);
        EXPECT_EQ(call(in, 2, nullptr, &length, 2, &phase), ippStsNullPtrErr);
        EXPECT_EQ(call(in, 2, out, nullptr, 2, &phase), ippStsNullPtrErr);
        EXPECT_EQ(call(in, 2, out, &length, 2, nullptr), ippStsNullPtrErr);
        EXPECT_EQ(call(in, 2, out, &length, 0, &phase), ippStsBadArgErr);
        // The phase must lie in [0, factor), so 2 and -1 are out of range for factor 2.
        phase = 2;
        EXPECT_EQ(call(in, 2, out, &length, 2, &phase), ippStsBadArgErr);
        phase = -1;
        EXPECT_EQ(call(in, 2, out, &length, 2, &phase), ippStsBadArgErr);
        // length still -1 and out[0] still -9 after all eight rejected calls show that no error
        // path writes either.
        EXPECT_EQ(length, -1);
        EXPECT_EQ(out[0], -9.0f);

        phase = 1;
        // With zero length both data pointers may be null; the call succeeds, sets length to 0 and
        // keeps the phase.
        EXPECT_EQ(call(nullptr, 0, nullptr, &length, 2, &phase), ippStsNoErr);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(phase, 1);
        // Restores the sentinel so the next function's checks start from -1 again.
        length = -1;
    }
}

TEST(KitResample, UpsamplingPastTheLargestLengthIsASizeError)
{
    float in = 1.0f, out = 0.0f;
    int length = -1, phase = 0;
    // 2^30 inputs times factor 4 is 2^32 outputs, more than an int length can hold, so the call
    // must refuse before writing length.
    EXPECT_EQ(ippsSampleUp_32f(&in, 1 << 30, &out, &length, 4, &phase), ippStsSizeErr);
    EXPECT_EQ(length, -1);
}
} // namespace
