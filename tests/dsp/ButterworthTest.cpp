/*
 * Checks Butterworth's magnitude curves against closed forms at DC, the 1 kHz corner and 24 kHz.
 * values turns each one-channel result into a vector with one value per grid frequency. The tests
 * cover low- and high-pass curves of integer and fractional order, resonance as decibels added at
 * the corner, shelf end gains, cuts that are reciprocals of boosts, and flat shelves that come out
 * exactly 1.
 */
#include "dsp/Butterworth.h"
#include "dsp/MathEx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using velt::MathEx;
using velt::audio::Butterworth;
using velt::audio::Signal;

namespace
{
// DC, the corner and Nyquist at 48 kHz.
const std::vector<float> grid { 0.0f, 1000.0f, 24000.0f };

std::vector<float> values(const Signal<float>& curve)
{
    EXPECT_EQ(curve.getNumChannels(), 1);
    const float* p = curve.getReadChannelPtr(0);
    return { p, p + curve.getNumSamples() };
}

TEST(Butterworth, PassCurvesAtDcCornerAndNyquist)
{
    const float halfPower = 1.0f / std::sqrt(2.0f);
    const float ratio = 24.0f; // Nyquist / corner
    struct Case
    {
        const char* name;
        std::vector<float> curve, expected;
    };
    // The form is 1/sqrt(1+(f/fc)^(2·order)). For order 2 at 24 kHz this gives 1/sqrt(1+331776) ≈
    // 0.001736, and for order 1.5 it gives 1/sqrt(1+13824) ≈ 0.0085.
    const Case cases[] = {
        { "low-pass order 2",
          values(Butterworth::evaluateLowPassFilter(grid, 1000.0f, 2.0f, 0.0f)),
          { 1.0f, halfPower, 1.0f / std::sqrt(1.0f + std::pow(ratio, 4.0f)) } },
        { "high-pass order 2",
          values(Butterworth::evaluateHighPassFilter(grid, 1000.0f, 2.0f, 0.0f)),
          { 0.0f, halfPower, 1.0f / std::sqrt(1.0f + std::pow(1.0f / ratio, 4.0f)) } },
        // A fractional order: 9 dB per octave.
        { "low-pass order 1.5",
          values(Butterworth::evaluateLowPassFilter(grid, 1000.0f, 1.5f, 0.0f)),
          { 1.0f, halfPower, 1.0f / std::sqrt(1.0f + std::pow(ratio, 3.0f)) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.curve.size(), c.expected.size());
        for (std::size_t i = 0; i < c.curve.size(); ++i)
            EXPECT_NEAR(c.curve[i], c.expected[i], 1e-6f * std::max(1.0f, c.expected[i])) << "at " << grid[i] << " Hz";
    }
}

TEST(Butterworth, ResonanceRaisesTheCornerByItsDecibels)
{
    for (const float resonance : { -3.0f, 0.0f, 6.0f })
    {
        const auto low = values(Butterworth::evaluateLowPassFilter(grid, 1000.0f, 2.0f, resonance));
        const auto high = values(Butterworth::evaluateHighPassFilter(grid, 1000.0f, 2.0f, resonance));
        // Order 2 is 3.0103 dB down at the corner; resonance shifts that point, so 6 dB of
        // resonance gives about +2.99 dB.
        EXPECT_NEAR(MathEx::toDecibel(low[1]), resonance - 3.0103f, 1e-3f);
        EXPECT_NEAR(MathEx::toDecibel(high[1]), resonance - 3.0103f, 1e-3f);
        EXPECT_FLOAT_EQ(low[0], 1.0f);
    }
}

TEST(Butterworth, ShelvesReachTheirGainAndCutsAreReciprocalsOfBoosts)
{
    const float sixDb = MathEx::fromDecibel(6.0f);
    const auto lowBoost = values(Butterworth::evaluateLowShelfFilter(grid, 6.0f, 1000.0f, 2.0f, 0.0f));
    const auto lowCut = values(Butterworth::evaluateLowShelfFilter(grid, -6.0f, 1000.0f, 2.0f, 0.0f));
    const auto highBoost = values(Butterworth::evaluateHighShelfFilter(grid, 6.0f, 1000.0f, 2.0f, 0.0f));
    const auto highCut = values(Butterworth::evaluateHighShelfFilter(grid, -6.0f, 1000.0f, 2.0f, 0.0f));

    EXPECT_FLOAT_EQ(lowBoost[0], sixDb);
    const float farAbove = 1.0f / std::sqrt(1.0f + std::pow(24.0f, 4.0f)); // the pass curve two decades out
    // The low shelf is 1 + (g − 1) times the low-pass curve: 1 + 0.9953 · 0.001736 ≈ 1.0017 at 24
    // kHz.
    EXPECT_FLOAT_EQ(lowBoost[2], 1.0f + (sixDb - 1.0f) * farAbove);
    EXPECT_EQ(highBoost[0], 1.0f);
    EXPECT_NEAR(highBoost[2], sixDb, 1e-5f);
    // At the corner the shelf is half-way in power terms of its excess gain.
    EXPECT_FLOAT_EQ(lowBoost[1], 1.0f + (sixDb - 1.0f) / std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(highBoost[1], lowBoost[1]);
    for (std::size_t i = 0; i < grid.size(); ++i)
    {
        // The product is 1 at the corner too, where the boost is about 1.7038. A cut built as 1 +
        // (1/g − 1)/√2 ≈ 0.647 would give a product of about 1.10, so cuts must be exact inverses.
        EXPECT_FLOAT_EQ(lowCut[i] * lowBoost[i], 1.0f) << "at " << grid[i] << " Hz";
        EXPECT_FLOAT_EQ(highCut[i] * highBoost[i], 1.0f) << "at " << grid[i] << " Hz";
    }
}

TEST(Butterworth, FlatShelfIsExactlyOneWithoutDividingZeroByZero)
{
    const std::vector<float> wide { 0.0f, 20.0f, 1000.0f, 5000.0f, 24000.0f };
    // 1e-8 dB rounds to a linear gain of exactly 1, the same 0/0 as 0 dB.
    for (const float gain : { 0.0f, -0.0f, 1e-8f, -1e-8f })
        for (const float resonance : { 0.0f, 3.0f })
        {
            SCOPED_TRACE(testing::Message() << "gain " << gain << " resonance " << resonance);
            // Exact equality also catches NaN, which compares unequal to 1.
            EXPECT_EQ(values(Butterworth::evaluateLowShelfFilter(wide, gain, 1000.0f, 4.0f, resonance)),
                      std::vector<float>(wide.size(), 1.0f));
            EXPECT_EQ(values(Butterworth::evaluateHighShelfFilter(wide, gain, 1000.0f, 0.5f, resonance)),
                      std::vector<float>(wide.size(), 1.0f));
        }
}
} // namespace
