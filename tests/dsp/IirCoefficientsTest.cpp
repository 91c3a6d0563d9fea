/*
 * Checks the biquad and one-pole factories by their frequency response. A helper evaluates each
 * coefficient set's transfer function on the unit circle, and a table of cases checks the gain at
 * DC, at the corner and at Nyquist. The one-pole smoothing factory is also checked tap by tap.
 */
#include "dsp/IirCoefficients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using velt::audio::IirCoefficients;

namespace
{
// |H| at `frequency`, evaluated on the unit circle in double.
double magnitudeAt(const IirCoefficients& c, double frequency, double sampleRate)
{
    // z is e^(-jω), so the loop below sums b[k]·z^k and a[k]·z^k as polynomials in z^-1. At DC z =
    // 1, so the result is sum(b)/sum(a); at Nyquist z = -1, so the signs of the taps alternate.
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * frequency / sampleRate);
    std::complex<double> numerator = 0.0, denominator = 0.0, power = 1.0;
    // The loop indexes a by b's size, so both must have the same length; the case loop asserts
    // both sizes before calling.
    for (std::size_t k = 0; k < c.b.size(); ++k, power *= z)
    {
        numerator += c.b[k] * power;
        denominator += c.a[k] * power;
    }
    return std::abs(numerator / denominator);
}

TEST(IirCoefficients, BiquadGainsAtDcCornerAndNyquist)
{
    const double fs = 48000.0;
    struct Case
    {
        const char* name;
        IirCoefficients coefficients;
        double corner, atDc, atCorner, atNyquist;
    };
    const Case cases[] = {
        { "low-pass 1 kHz", IirCoefficients::createLowPass(1000.0, fs), 1000.0, 1.0, M_SQRT1_2, 0.0 },
        { "low-pass 0.5 Hz", IirCoefficients::createLowPass(0.5, fs), 0.5, 1.0, M_SQRT1_2, 0.0 },
        // The shelf's corner sits half-way in dB: the square root of the gain.
        { "high shelf +12 dB", IirCoefficients::createHighShelf(4000.0, 3.981071705534972, fs), 4000.0, 1.0,
          1.9952623149688795, 3.981071705534972 },
        { "high shelf -6 dB", IirCoefficients::createHighShelf(8000.0, 0.5, fs), 8000.0, 1.0, M_SQRT1_2, 0.5 },
        { "high shelf flat", IirCoefficients::createHighShelf(8000.0, 1.0, fs), 8000.0, 1.0, 1.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.coefficients.b.size(), 3u);
        ASSERT_EQ(c.coefficients.a.size(), 3u);
        EXPECT_NEAR(magnitudeAt(c.coefficients, 0.0, fs), c.atDc, 1e-7);
        EXPECT_NEAR(magnitudeAt(c.coefficients, c.corner, fs), c.atCorner, 1e-7);
        EXPECT_NEAR(magnitudeAt(c.coefficients, fs / 2.0, fs), c.atNyquist, 1e-7);
    }
}

TEST(IirCoefficients, SmoothingIsAOnePoleWithUnityDcGain)
{
    const IirCoefficients passThrough = IirCoefficients::createSmoothing(0.0);
    EXPECT_EQ(passThrough.b, (std::vector<double> { 1.0, 0.0 }));
    // -0.0 compares equal to 0.0, so this holds whichever sign the stored tap carries.
    EXPECT_EQ(passThrough.a, (std::vector<double> { 1.0, -0.0 }));

    const IirCoefficients smoothing = IirCoefficients::createSmoothing(0.99);
    EXPECT_EQ(smoothing.a, (std::vector<double> { 1.0, -0.99 }));
    // Unity DC gain with a = {1, -0.99} means the b taps must sum to 1 - 0.99 = 0.01.
    EXPECT_NEAR(magnitudeAt(smoothing, 0.0, 48000.0), 1.0, 1e-12);
}
} // namespace
