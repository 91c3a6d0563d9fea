/*
 * Table-checks the integer power-of-two helpers over the whole int range, then the decibel
 * conversions and the reverb decay gain at a few exact points.
 */
#include "dsp/MathEx.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using velt::MathEx;

namespace
{
TEST(MathEx, PowerOfTwoSearchesAndLog2CoverEveryInt)
{
    struct Case
    {
        int n, nearest, larger, log2;
    };
    // Non-positive inputs give 0 for nearest, 1 for larger and 0 for log2, and log2 is the floor,
    // so 12 gives 3. Nearest takes the lower power on ties: 3 gives 2 and 6 gives 4, while 7 gives
    // 8.
    const Case cases[] = {
        { INT_MIN, 0, 1, 0 },
        { -5, 0, 1, 0 },
        { -1, 0, 1, 0 },
        { 0, 0, 1, 0 },
        { 1, 1, 1, 0 },
        { 2, 2, 2, 1 },
        { 3, 2, 4, 1 },
        { 5, 4, 8, 2 },
        { 6, 4, 8, 2 },
        { 7, 8, 8, 2 },
        { 12, 8, 16, 3 },
        { 1024, 1024, 1024, 10 },
        { 1025, 1024, 2048, 10 },
        { 1 << 30, 1 << 30, 1 << 30, 30 },
        // Beyond 2^30 no larger int power of two exists: the searches stop there.
        { (1 << 30) + 1, 1 << 30, 1 << 30, 30 },
        { INT_MAX, 1 << 30, 1 << 30, 30 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(MathEx::findNearestPowerOfTwo(c.n), c.nearest);
        EXPECT_EQ(MathEx::findLargerPowerOfTwo(c.n), c.larger);
        EXPECT_EQ(MathEx::log2(c.n), c.log2);
    }
}

TEST(MathEx, DecibelsRoundTripAndFollowIeeeAtZero)
{
    for (const float x : { 0.5f, 1.0f, 2.0f, 1.0e-4f, 3.7f })
        EXPECT_FLOAT_EQ(MathEx::fromDecibel(MathEx::toDecibel(x)), x);
    EXPECT_EQ(MathEx::toDecibel(1.0f), 0.0f);
    // 6.0206 is 20·log10(2), so these are amplitude decibels. Zero maps to minus infinity and -1
    // to NaN, as a logarithm gives under IEEE.
    EXPECT_NEAR(MathEx::toDecibel(2.0f), 6.0206f, 1e-4f);
    EXPECT_FLOAT_EQ(MathEx::fromDecibel(-20.0f), 0.1f);
    EXPECT_TRUE(std::isinf(MathEx::toDecibel(0.0f)) && MathEx::toDecibel(0.0f) < 0.0f);
    EXPECT_TRUE(std::isnan(MathEx::toDecibel(-1.0f)));
}

TEST(MathEx, ReverbTimeToGainFallsSixtyDecibelsPerReverbTime)
{
    // The values fit gain = 10^(-3·t/T), with T the first argument and t the second. So t = T
    // gives -60 dB, t = T/2 gives -30 dB, t = 0 gives 1, and T = 0 gives 0.
    EXPECT_FLOAT_EQ(MathEx::reverbTimeToGain(2.0f, 2.0f), 0.001f);
    EXPECT_EQ(MathEx::reverbTimeToGain(2.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(MathEx::reverbTimeToGain(2.0f, 1.0f), std::sqrt(0.001f));
    EXPECT_EQ(MathEx::reverbTimeToGain(0.0f, 0.5f), 0.0f);
}
} // namespace
