/*
 * The coefficient formulas for a one-pole smoother, a second-order high shelf and a Butterworth
 * low-pass. Each create builder fills a fresh object through its assign counterpart, and assign
 * replaces b and a in place.
 */
#include "IirCoefficients.h"

#include <cmath>

namespace velt::audio
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2 = 1.4142135623730951;

// The bandwidth term of a second-order section with a quality factor of 1/sqrt 2.
double butterworthAlpha(double w0)
{
    return std::sin(w0) * kSqrt2 * 0.5;
}
} // namespace

IirCoefficients IirCoefficients::createSmoothing(double c)
{
    IirCoefficients coefficients;
    coefficients.assignSmoothing(c);
    return coefficients;
}

IirCoefficients IirCoefficients::createHighShelf(double frequency, double gain, double sampleRate)
{
    IirCoefficients coefficients;
    coefficients.assignHighShelf(frequency, gain, sampleRate);
    return coefficients;
}

void IirCoefficients::assignSmoothing(double c)
{
    // The zero b1 keeps two taps per side, so the smoother has order 1, the lowest order IirFilter
    // accepts.
    b.assign({ 1.0 - c, 0.0 });
    a.assign({ 1.0, -c });
}

void IirCoefficients::assignHighShelf(double frequency, double gain, double sampleRate)
{
    const double w0 = kTwoPi * frequency / sampleRate;
    const double amplitude = std::sqrt(gain);
    const double c = std::cos(w0);
    // With amplitude = sqrt(gain), the sums of b and of a are both 4 amplitude (1 - c), giving
    // unity at DC. At Nyquist (z = -1), the b taps' alternating sum is gain times that of a.
    const double s = 2.0 * std::sqrt(amplitude) * butterworthAlpha(w0);
    const double plus = amplitude + 1.0;
    const double minus = amplitude - 1.0;

    b.assign({ amplitude * (plus + minus * c + s), -2.0 * amplitude * (minus + plus * c),
               amplitude * (plus + minus * c - s) });
    a.assign({ plus - minus * c + s, 2.0 * (minus - plus * c), plus - minus * c - s });
}

IirCoefficients IirCoefficients::createLowPass(double frequency, double sampleRate)
{
    IirCoefficients coefficients;
    coefficients.assignLowPass(frequency, sampleRate);
    return coefficients;
}

void IirCoefficients::assignLowPass(double frequency, double sampleRate)
{
    const double w0 = kTwoPi * frequency / sampleRate;
    const double alpha = butterworthAlpha(w0);
    const double c = std::cos(w0);
    // Example: frequency = sampleRate / 4 gives c = 0 and alpha ≈ 0.7071, so b = {0.5, 1, 0.5} and
    // a = {1.7071, 0, 0.2929}. Both sum to 2, so DC passes at unity.
    b.assign({ (1.0 - c) * 0.5, 1.0 - c, (1.0 - c) * 0.5 });
    a.assign({ 1.0 + alpha, -2.0 * c, 1.0 - alpha });
}
} // namespace velt::audio
