#pragma once

// A delay by a fraction of a sample. The input is upsampled by two through a
// windowed-sinc interpolator, and the output is read between neighbouring
// upsampled samples: at a fixed position, or at one that a modulation
// generator moves from sample to sample.

#include "ModulationGenerator.h"
#include "Signals.h"

#include <array>
#include <vector>

namespace velt::audio
{
class FractionalDelay
{
public:
    static constexpr int upsamplingFactor = 2;
    // Taps of the interpolator; its centre tap delays by sincLength / 2 upsampled samples.
    static constexpr int sincLength = 15;

    // Empties the history and rebuilds the interpolator for the channel count;
    // the delay settings are kept. Call setDelay and reset before the first block.
    void setFormat(int numChannels, double sampleRate);
    void updateSincFilter();
    // The longest block process will get: the buffers make room for it here
    // rather than on the first block that long.
    void setMaximumBlockLength(int maximumBlockLength);

    // A nominal delay in seconds (never below depth), fixed for type none or
    // moved by up to +-depth seconds at rate Hz. phaseOrSeed and correlation go
    // to the generator unchanged. The history is resized, not cleared.
    // Returns the nominal delay in force. Throws std::invalid_argument, changing
    // nothing, for a non-finite delay, depth or rate, a negative depth, a
    // history beyond int range, a modulation rate outside [0, fs/2) (sinusoidal)
    // or (0, fs/2) (random), or a sinusoidal phase outside [0, 2 pi).
    float setDelay(float delay, ModulationGenerator::ModulationType type, float depth, float rate, float phaseOrSeed,
                   float correlation);

    // Refills the history with silence, clears the interpolator's memory and
    // restarts the modulation, so that what follows does not depend on what
    // the delay ran before.
    void reset();

    // The block upsampled to twice its length: the stream zero-stuffed and
    // interpolated, evaluated as the interpolator's two polyphase branches.
    Signal32 upsample(const Signal32& block);
    // The block must have the channel count of the format.
    Signal32 process(const Signal32& block);

private:
    // Keeps the history at bufferLength samples: zeros appended at its end
    // when it is short, the oldest samples dropped when it is long.
    void resizeHistory(int newLength);
    // Throws std::invalid_argument for a modulation the generator cannot run.
    void checkModulation(ModulationGenerator::ModulationType type, float rate, float phase) const;
    // Room behind the history for numSamples more upsampled samples: the
    // history moves to the front of its buffer, or the buffer grows.
    void makeRoom(int numSamples);
    float* historyChannel(int channel) { return historyBuffer.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(capacity); }
    // One channel of numSamples inputs upsampled into destination; the
    // interpolator keeps the channel's last inputs for the next block.
    void interpolate(int channel, const float* input, int numSamples, float* destination);
    void readFixed(const float* history, int numSamples, float* destination) const;

    // Inputs before the current one that the interpolator's taps reach.
    static constexpr int interpolatorMemory = sincLength / upsamplingFactor;

    int numChannels = 0;
    double sampleRate = 0.0;
    float delay = 0.0f;
    int bufferLength = 0; // history kept between blocks, in upsampled samples
    // Per channel capacity samples; the history is [historyStart, historyStart + bufferLength).
    std::vector<float> historyBuffer;
    int capacity = 0;
    int historyStart = 0;
    std::array<float, sincLength> taps {};
    // Per channel the interpolator's memory followed by the block's inputs.
    std::vector<float> interpolatorInput;
    int interpolatorStride = interpolatorMemory;
    float fraction = 0.0f; // fixed delay: weight of the older of two neighbouring upsampled samples
    float complement = 1.0f;
    ModulationGenerator::ModulationType modulationType = ModulationGenerator::none;
    float depth = 0.0f;
    float rate = 0.0f;
    float correlation = 0.0f;
    ModulationGenerator modulationGenerator;
};
} // namespace velt::audio
