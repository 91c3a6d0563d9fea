#pragma once

// The responses of the reverb's early reflections: one response per output
// channel with one channel per input channel, ready for the summed (matrix)
// form of FirFilter. Each is a sum of short enveloped noise bursts, one per
// row of the chosen reflection pattern, stretched by the room size, later and
// weaker for output speakers further to the front or rear of the input
// speaker, spread by the row's pan, decaying with the reverberation time,
// tilted by the level, equalised without a time shift and scaled by the level.
// A pure function of its settings and formats: the noise restarts from the
// same seed on every build.

#include "Equalizer.h"
#include "dsp/AudioFormat.h"
#include "dsp/NoiseGenerator.h"
#include "dsp/Signals.h"

#include <vector>

namespace velt::audio
{
struct EarlyReflectionSettings
{
    int pattern = 2;         // index of the reflection pattern, 0 ... 10
    float roomSize = 30.0f;  // %: stretches delays and bursts by 1 ... 5
    float reverbTime = 2.0f; // s: decay of the reflections
    float level = 0.0f;      // dB: overall level, and tilt over the pattern
    EqualizerSettings equalizer;
};

class EarlyReflectionBuilder
{
public:
    // Speaker positions and the sample rate come from the formats; the
    // sample rate is the input's.
    EarlyReflectionBuilder(const AudioFormat& input, const AudioFormat& output);

    // One response per output channel, each input channels x length samples.
    // Empty (nothing to install) for a pattern outside 0 ... 10 or a format
    // without channels.
    std::vector<Signal32> createResponses(const EarlyReflectionSettings& settings) const;

    // The same before equalising and level scaling: the raw bursts.
    std::vector<Signal32> renderReflections(const EarlyReflectionSettings& settings) const;

    // The length every response of these settings gets; 0 for a pattern
    // outside 0 ... 10.
    int getResponseLength(const EarlyReflectionSettings& settings) const;

    // One burst of trunc(attackSeconds x fs) + trunc(decaySeconds x fs)
    // samples of the noise's next values, one channel per output channel:
    // an exponential rise from -24 dB and fall to -24 dB, and per output
    // speaker a gain from its distance to input speaker sourceChannel and pan
    // (+1 favours the source's side, -1 the opposite one, 0 neither).
    Signal32 createEnvelopedNoise(int sourceChannel, float attackSeconds, float decaySeconds, float pan,
                                  NoiseGenerator& noise) const;

private:
    AudioFormat input;
    AudioFormat output;
};
} // namespace velt::audio
