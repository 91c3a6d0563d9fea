#pragma once

// Reverberation time of an impulse response, per channel: the energy decay
// curve by Schroeder's backward integration, and the time a straight line
// fitted to its fall from -5 to -35 dB takes to fall 60 dB (T30).

#include "dsp/Signals.h"

#include <cstdint>
#include <vector>

namespace velt::tools
{
class DecayAnalyser
{
public:
    DecayAnalyser(int numChannels, double sampleRate);

    // The next numFrames frames of the response.
    void add(const audio::Signal32& block, int numFrames);

    // Seconds; NaN when the decay never falls 35 dB (too short a response).
    double getT30(int channel) const;

private:
    // Energy per millisecond: fine enough for decays of 0.1 s and longer,
    // small enough for minutes of response.
    std::vector<std::vector<double>> binEnergy;
    int binFrames;
    int framesInBin = 0;
    double sampleRate;
};
} // namespace velt::tools
