/*
 * Tests the static generators of SignalGenerator. Raised-cosine ramps between two values are
 * checked against hand-worked samples and, over a long ramp, against the formula. Tones take their
 * phase by reference and update it, so successive calls continue one waveform.
 */
#include "dsp/SignalGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

using velt::audio::Signal;
using velt::audio::SignalGenerator;

namespace
{
std::vector<float> channel(const Signal<float>& signal, int c)
{
    const float* p = signal.getReadChannelPtr(c);
    return { p, p + signal.getNumSamples() };
}

TEST(SignalGenerator, SinusRampsStartExactlyAndApproachTheirEnd)
{
    struct Case
    {
        int numChannels, numSamples;
        float start, end;
        std::vector<float> expected;
    };
    // Expected values follow start + (end − start)/2 × (1 − cos(π i / n)). For n = 4 from 0 to 1,
    // sample 1 is 0.5 × (1 − cos(π/4)) ≈ 0.1464466. The last sample stays short of the end value,
    // and a flat ramp stays constant.
    const Case cases[] = {
        { 2, 4, 0.0f, 1.0f, { 0.0f, 0.1464466f, 0.5f, 0.8535534f } },
        { 1, 4, 1.0f, 0.0f, { 1.0f, 0.8535534f, 0.5f, 0.1464466f } },
        { 3, 3, 0.25f, 0.25f, { 0.25f, 0.25f, 0.25f } },
        // One sample: the curve's start, not the silence of a rejected tone.
        { 2, 1, 0.3f, 0.9f, { 0.3f } },
        { 1, 1, 0.9f, 0.3f, { 0.9f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.numSamples << " samples from " << c.start << " to " << c.end);
        const Signal<float> ramp =
            SignalGenerator<float>::generateSinusRamp(c.numChannels, c.numSamples, c.start, c.end);
        ASSERT_EQ(ramp.getNumChannels(), c.numChannels);
        ASSERT_EQ(ramp.getNumSamples(), c.numSamples);
        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            // The first sample must equal the start exactly, not merely within tolerance.
            EXPECT_EQ(channel(ramp, ch)[0], c.start);
            for (std::size_t n = 0; n < c.expected.size(); ++n)
                EXPECT_NEAR(channel(ramp, ch)[n], c.expected[n], 1e-6f) << "channel " << ch << " sample " << n;
        }
    }
}

TEST(SignalGenerator, LongRampFollowsTheRaisedCosine)
{
    const int n = 480;
    const Signal<float> ramp = SignalGenerator<float>::generateSinusRamp(1, n, -2.0f, 3.0f);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(ramp.getReadChannelPtr(0)[i], -2.0 + 2.5 * (1.0 - std::cos(M_PI * i / n)), 2e-6) << i;
}

TEST(SignalGenerator, TonesContinueAcrossCallsAndFillEveryChannel)
{
    float phase = 0.25f, splitPhase = 0.25f;
    // The 128-sample block and the two 64-sample blocks all start from the same phase, 0.25.
    const auto whole = SignalGenerator<float>::generateTone(2, 128, 48000.0f, 0.5f, 997.0f, phase);
    const auto first = SignalGenerator<float>::generateTone(2, 64, 48000.0f, 0.5f, 997.0f, splitPhase);
    const auto second = SignalGenerator<float>::generateTone(2, 64, 48000.0f, 0.5f, 997.0f, splitPhase);
    for (int i = 0; i < 64; ++i)
    {
        // Channel 1 of the split blocks is compared with channel 0 of the whole block, which also
        // checks that every channel carries the same tone.
        EXPECT_NEAR(first.getReadChannelPtr(1)[i], whole.getReadChannelPtr(0)[i], 1e-6f);
        // The second half allows 1e-5 because its phase was carried across a call rather than
        // accumulated in one run.
        EXPECT_NEAR(second.getReadChannelPtr(1)[i], whole.getReadChannelPtr(0)[64 + i], 1e-5f);
    }
    EXPECT_NEAR(splitPhase, phase, 1e-5f);
}

TEST(SignalGenerator, SilentToneKeepsThePhaseAndBadFrequencyThrows)
{
    float phase = 1.5f;
    // Zero amplitude gives silence and leaves the phase where it was.
    const auto silent = SignalGenerator<float>::generateTone(2, 16, 48000.0f, 0.0f, 440.0f, phase);
    EXPECT_EQ(channel(silent, 1), std::vector<float>(16, 0.0f));
    EXPECT_EQ(phase, 1.5f);

    // A frequency of half the sample rate is rejected with runtime_error, and the failed call
    // leaves the phase unchanged.
    EXPECT_THROW(SignalGenerator<float>::generateTone(1, 16, 48000.0f, 1.0f, 24000.0f, phase), std::runtime_error);
    EXPECT_EQ(phase, 1.5f);
}
} // namespace
