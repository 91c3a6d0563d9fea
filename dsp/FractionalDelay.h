#pragma once

// A delay by a fraction of a sample. The input is upsampled by two through a
// windowed-sinc interpolator, and the output is read between neighbouring
// upsampled samples: at a fixed position, or at one that a modulation
// generator moves from sample to sample.

#include "FirFilter.h"
#include "ModulationGenerator.h"
#include "SignalQueue.h"
#include "Signals.h"

namespace velt::audio
{
class FractionalDelay
{
public:
    // Empties the history and rebuilds the interpolator for the channel count;
    // the delay settings are kept. Call setDelay and reset before the first block.
    void setFormat(int numChannels, double sampleRate);
    void updateSincFilter();

    // A nominal delay in seconds (never below depth), fixed for type none or
    // moved by up to +-depth seconds at rate Hz. phaseOrSeed and correlation go
    // to the generator unchanged. The history is resized, not cleared.
    // Returns the nominal delay in force. Throws std::invalid_argument, changing
    // nothing, for a non-finite delay, depth or rate or a history beyond int range.
    float setDelay(float delay, ModulationGenerator::ModulationType type, float depth, float rate, float phaseOrSeed,
                   float correlation);

    // Refills the history with silence and clears the interpolator's memory.
    void reset();

    // The block zero-stuffed to twice its length and interpolated.
    Signal32 upsample(const Signal32& block);
    // The block must have the channel count of the format.
    Signal32 process(const Signal32& block);

private:
    // Keeps the history at bufferLength samples: zeros appended at its end
    // when it is short, the oldest samples dropped when it is long.
    void resizeHistory();
    Signal32 readFixed(const Signal32& history, int numSamples) const;
    Signal32 readModulated(const Signal32& history, int numSamples);

    static constexpr int upsamplingFactor = 2;
    // Taps of the interpolator; its centre tap delays by sincLength / 2 upsampled samples.
    static constexpr int sincLength = 15;

    int numChannels = 0;
    double sampleRate = 0.0;
    float delay = 0.0f;
    int bufferLength = 0; // history kept between blocks, in upsampled samples
    SignalQueue<Signal32> queue;
    FirFilter interpolationFilter;
    float fraction = 0.0f; // fixed delay: weight of the older of two neighbouring upsampled samples
    float complement = 1.0f;
    ModulationGenerator::ModulationType modulationType = ModulationGenerator::none;
    float depth = 0.0f;
    float rate = 0.0f;
    float correlation = 0.0f;
    ModulationGenerator modulationGenerator;
};
} // namespace velt::audio
