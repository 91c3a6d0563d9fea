#pragma once

// Butterworth magnitude curves on a grid of frequencies, for building an
// equaliser response. Each returns one channel with one value per grid
// frequency, in grid order. The order may be fractional (a slope in dB per
// octave divided by 6); the resonance raises the curve at its corner.

#include "Signals.h"

#include <vector>

namespace velt::audio
{
class Butterworth
{
public:
    Butterworth() = delete;

    // 1 / sqrt(1 + (f / cutoff)^(2 order)) at zero resonance.
    static Signal<float> evaluateLowPassFilter(const std::vector<float>& grid, float cutoffFrequency, float order,
                                               float resonance);
    // The low-pass mirrored: (cutoff / f) in place of (f / cutoff); 0 at f <= 0.
    static Signal<float> evaluateHighPassFilter(const std::vector<float>& grid, float cutoffFrequency, float order,
                                                float resonance);

    // gain dB below the frequency, 0 dB above; a cut is the reciprocal of the
    // boost of the same size, and a gain of 0 dB is exactly 1 everywhere.
    static Signal<float> evaluateLowShelfFilter(const std::vector<float>& grid, float gain, float frequency,
                                                float order, float resonance);
    // gain dB above the frequency, 0 dB below.
    static Signal<float> evaluateHighShelfFilter(const std::vector<float>& grid, float gain, float frequency,
                                                 float order, float resonance);
};
} // namespace velt::audio
