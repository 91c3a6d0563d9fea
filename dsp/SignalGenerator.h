#pragma once

// Deterministic signal sources: raised-cosine gain ramps, across which gain
// and delay changes are faded, and tones that keep their phase across calls.
// Every channel of a result holds the same curve.

#include "Signals.h"

namespace velt::vo
{
// destination[n] = magnitude * cos(2 pi relativeFrequency n + phase), and
// phase advanced to the sample after the last. A magnitude <= 0 writes zeros
// and leaves phase unchanged; nothing happens for count <= 0. The frequency
// must lie in [0, 0.5) and the phase in [0, 2 pi), else the kit's error throws.
void generateSinusoidal(float magnitude, float relativeFrequency, float& phase, float* destination, int count);
} // namespace velt::vo

namespace velt::audio
{
template <typename T> class SignalGenerator
{
public:
    SignalGenerator() = delete;

    // start + (end - start)/2 (1 - cos(pi n / numSamples)), n = 0 ... numSamples - 1:
    // exactly start at n = 0, one step short of end at the last sample.
    static Signal<T> generateSinusRamp(int numChannels, int numSamples, T start, T end);

    // magnitude * cos(2 pi frequency / sampleRate n + phase); phase runs on,
    // so successive calls with the same variable continue the tone.
    static Signal<T> generateTone(int numChannels, int numSamples, T sampleRate, T magnitude, T frequency, T& phase);
};
} // namespace velt::audio
