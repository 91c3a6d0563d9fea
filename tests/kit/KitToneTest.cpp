/*
 * Checks the kit's cosine generator, which writes magnitude × cos(2π·frequency·n + phase) and
 * hands back the phase for the sample after the block, reduced to [0, 2π), so consecutive calls
 * continue one tone. Frequency is in cycles per sample and is accepted in [0, 0.5), and the phase
 * in [0, 2π). Out-of-range or NaN values fail before anything is written.
 */
#include "kit/KitTone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// 2π as a double, so the reference values are computed more precisely than the float output.
constexpr double kTwoPi = 6.283185307179586;

TEST(KitTone, FollowsTheCosineDefinitionAndContinuesAcrossCalls)
{
    const float magnitude = 0.75f, frequency = 0.0371f;
    float phase = 5.9f, splitPhase = 5.9f;
    std::vector<float> whole(300), split(300);
    ASSERT_EQ(ippsTone_32f(whole.data(), 300, magnitude, frequency, &phase, ippAlgHintFast), ippStsNoErr);
    ASSERT_EQ(ippsTone_32f(split.data(), 137, magnitude, frequency, &splitPhase, ippAlgHintFast), ippStsNoErr);
    // 137 + 163 = 300, so the two calls must rebuild the single 300-sample call.
    ASSERT_EQ(ippsTone_32f(split.data() + 137, 163, magnitude, frequency, &splitPhase, ippAlgHintFast), ippStsNoErr);

    for (int n = 0; n < 300; ++n)
    {
        const double expected = magnitude * std::cos(kTwoPi * double(frequency) * n + double(5.9f));
        EXPECT_NEAR(whole[n], expected, 1e-6) << n;
        // The split run is held only to 1e-5 against the single run, allowing for the rounding of
        // the float phase handed between the two calls.
        EXPECT_NEAR(split[n], whole[n], 1e-5) << n;
    }
    EXPECT_GE(phase, 0.0f);
    EXPECT_LT(phase, kTwoPi);
    EXPECT_NEAR(phase, splitPhase, 1e-5);
    // Expected final phase: 5.9 + 2π × 0.0371 × 300, folded into [0, 2π).
    EXPECT_NEAR(phase, std::fmod(double(5.9f) + kTwoPi * double(frequency) * 300, kTwoPi), 1e-5);
}

TEST(KitTone, RejectsFrequencyOrPhaseOutOfRangeAndWritesNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float frequency, phase;
    };
    const Case cases[] = { { -0.01f, 0.0f }, { 0.5f, 0.0f },          { nan, 0.0f },
                           { 0.1f, -0.01f }, { 0.1f, float(kTwoPi) }, { 0.1f, nan } };
    for (const auto& c : cases)
    {
        float out = 42.0f, phase = c.phase;
        EXPECT_EQ(ippsTone_32f(&out, 1, 1.0f, c.frequency, &phase, ippAlgHintFast), ippStsRangeErr);
        EXPECT_EQ(out, 42.0f);
    }
    float out = 0.0f, phase = 0.0f;
    EXPECT_EQ(ippsTone_32f(&out, 0, 1.0f, 0.1f, &phase, ippAlgHintFast), ippStsNoErr);
    EXPECT_EQ(ippsTone_32f(&out, -1, 1.0f, 0.1f, &phase, ippAlgHintFast), ippStsSizeErr);
    EXPECT_EQ(ippsTone_32f(nullptr, 1, 1.0f, 0.1f, &phase, ippAlgHintFast), ippStsNullPtrErr);
    EXPECT_EQ(ippsTone_32f(&out, 1, 1.0f, 0.1f, nullptr, ippAlgHintFast), ippStsNullPtrErr);
    // A zero-length call succeeds even with null pointers and a frequency of 0.7, so these checks
    // are not applied when there is nothing to write.
    EXPECT_EQ(ippsTone_32f(nullptr, 0, 1.0f, 0.7f, nullptr, ippAlgHintFast), ippStsNoErr);
}

TEST(KitTone, ReturnedPhaseThatRoundsUpToTwoPiWrapsToZero)
{
    // The largest float below 2 pi, advanced by a step that leaves the double
    // phase just short of 2 pi: as a float that would be 2 pi, out of range.
    float phase = std::nextafter(float(kTwoPi), 0.0f);
    // A step of 3e-7 radians per sample.
    const auto frequency = static_cast<float>(3.0e-7 / kTwoPi);
    float out[2];
    ASSERT_EQ(ippsTone_32f(out, 1, 1.0f, frequency, &phase, ippAlgHintFast), ippStsNoErr);
    EXPECT_EQ(phase, 0.0f);
    // The wrapped phase must be accepted as input again; 2π itself would be rejected as a range
    // error.
    EXPECT_EQ(ippsTone_32f(out + 1, 1, 1.0f, frequency, &phase, ippAlgHintFast), ippStsNoErr);
}
} // namespace
