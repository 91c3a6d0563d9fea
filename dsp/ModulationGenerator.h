#pragma once

// The signal that moves a modulated delay: none, a sine, or Gaussian noise
// low-passed at the modulation rate; clipped to +/- depth, plus an offset.

#include "IirFilter.h"
#include "NoiseGenerator.h"
#include "Signals.h"

namespace velt::audio
{
class ModulationGenerator
{
public:
    enum ModulationType
    {
        none = 0,
        sinusoidal = 1,
        random = 2,
    };

    ModulationGenerator() = default;

    // Stores the format only; call setModulation afterwards, since it builds
    // the noise and its low-pass for this channel count and sample rate.
    void setFormat(int numChannels, double sampleRate);

    // rate in Hz: the sine's frequency, or the low-pass cut-off of the noise.
    // phase in radians starts the sine and also seeds the noise, which
    // restarts here; the low-pass keeps its memory while the channel count
    // stays. correlation ties further channels to channel 0.
    void setModulation(ModulationType type, float offset, float rate, float depth, float phase, float correlation);

    // Back to where setModulation started it: the noise from its seed and
    // the low-pass without memory, so that what follows does not depend on
    // what was generated before. Allocates nothing.
    void restart();

    // numChannels x numSamples of offset + clip(modulation, -depth, depth).
    Signal32 generate(int numSamples);

private:
    Signal32 generateRaw(int numSamples);

    ModulationType modulationType = random;
    IirFilter64 lowPass;
    IirCoefficients lowPassCoefficients; // kept, so that a new rate allocates nothing
    NoiseGenerator noise;
    int numChannels = 0;
    double sampleRate = 0.0;
    float offset = 1.0f;
    float depth = 1.0f;
    float rate = 1.0f;
    float phase = 0.0f;
    float sigma = 1.0f;
    float correlation = 0.0f;
};
} // namespace velt::audio
