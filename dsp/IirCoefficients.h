#pragma once

// Coefficients of a recursive filter
//     a0 y[n] = sum(k >= 0) bk x[n-k] - sum(k >= 1) ak y[n-k],
// not normalised: a0 need not be 1. Builders compute in double.

#include <vector>

namespace velt::audio
{
class IirCoefficients
{
public:
    IirCoefficients() = default;
    IirCoefficients(const std::vector<double>& numerator, const std::vector<double>& denominator)
        : b(numerator), a(denominator)
    {
    }

    // One-pole smoother y[n] = (1 - c) x[n] + c y[n-1].
    static IirCoefficients createSmoothing(double c);
    // Second-order high shelf of slope 1: unity at DC, `gain` (linear
    // amplitude) towards Nyquist, half-way (in dB) at `frequency`.
    static IirCoefficients createHighShelf(double frequency, double gain, double sampleRate);
    // Second-order Butterworth low-pass (quality factor 1/sqrt 2).
    static IirCoefficients createLowPass(double frequency, double sampleRate);

    // The builders' results written into this object: once it holds
    // coefficients of their order, without allocating (for retuning a
    // running filter on the audio thread).
    void assignSmoothing(double c);
    void assignHighShelf(double frequency, double gain, double sampleRate);
    void assignLowPass(double frequency, double sampleRate);

    std::vector<double> b; // b0 ... bN
    std::vector<double> a; // a0 ... aN
};
} // namespace velt::audio
