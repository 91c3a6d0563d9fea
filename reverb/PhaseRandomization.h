#pragma once

// Fixed random phases that decorrelate the output channels of the reverb's
// tail: per channel, the phase spectrum of an all-pass response of about
// lengthSeconds whose energy decays over that time. A magnitude curve joined
// with these phases gives each channel a response of the same magnitude but
// its own, unrelated phase.
//
// The phases are costly (128 forward and inverse transforms per channel) and
// depend only on the response length, slope, seed and channel, so they are
// computed once per process and shared by every object that asks for them.

#include "dsp/AudioFormat.h"
#include "dsp/FourierTransform.h"
#include "dsp/Signals.h"

#include <vector>

namespace velt::audio
{
class PhaseRandomization
{
public:
    PhaseRandomization() = default;
    PhaseRandomization(const PhaseRandomization&) = delete;
    PhaseRandomization& operator=(const PhaseRandomization&) = delete;

    // Phases for format's channel count and sample rate: responses of
    // trunc(lengthSeconds x sampleRate) samples on a transform of N points,
    // N the smallest power of two of at least twice that. slope shapes the
    // decay of the responses' energy (0 = flat).
    void initPhaseDistribution(const AudioFormat& format, float lengthSeconds, float slope, int seed);

    // N / 2 + 1, or 0 before initPhaseDistribution.
    int getNumOfBins() const;
    int getNumChannels() const { return static_cast<int>(phasors.size()); }
    int getImpulseResponseLength() const { return irLength; }

    // The responses for the magnitude curve in magnitude's first channel
    // (getNumOfBins() values): one channel per phase channel, each
    // getImpulseResponseLength() samples. Empty before initPhaseDistribution.
    Signal32 getCoefficients(const Signal32& magnitude);

private:
    int irLength = 0;
    FourierTransform transform;
    // One channel of N / 2 + 1 unit phasors per output channel, shared with
    // every object formatted alike and never written.
    std::vector<ComplexSignal32> phasors;
};
} // namespace velt::audio
