#pragma once

// The reverb's equaliser: a low cut, a low shelf, a high shelf and a high cut
// that exist only as a magnitude curve on the bins of a Fourier transform.
// The curve reaches the early reflections as a linear-phase response whose
// delay is taken out again after filtering, and the tail as one response per
// output channel that joins the curve with that channel's random phase.

#include "dsp/Signals.h"

namespace velt::audio
{
class PhaseRandomization;

// The ten equaliser values in the order of the engine's parameters
// (lowCutFrequency ... highCutSlope); slopes in dB per octave, so that
// 6 dB per octave is a first-order section.
struct EqualizerSettings
{
    float lowCutFrequency = 10.0f; // Hz
    float lowCutSlope = 24.0f;
    float lowShelfFrequency = 200.0f; // Hz
    float lowShelfGain = 0.0f;        // dB
    float lowShelfSlope = 12.0f;
    float highShelfFrequency = 2000.0f; // Hz
    float highShelfGain = 0.0f;         // dB
    float highShelfSlope = 12.0f;
    float highCutFrequency = 8000.0f; // Hz
    float highCutSlope = 6.0f;
};

class Equalizer
{
public:
    Equalizer(const EqualizerSettings& settings, double sampleRate);

    // One channel of numBins (>= 2) values on the bins of a real transform of
    // 2 numBins - 2 points: value i belongs to i x sampleRate / (2 numBins - 2).
    Signal32 getFrequencyResponse(int numBins) const;

    // The curve as a linear-phase response of an even length, symmetric about
    // its peak at length / 2 and unwindowed, copied into numChannels channels.
    Signal32 createImpulseResponse(int numChannels, int length) const;

    // One response per channel of the phases: the curve on their bins with
    // each channel's own random phase (the tail's post filter).
    Signal32 createDecorrelatedResponses(PhaseRandomization& phases) const;

    // signal convolved channel by channel with filter (at least signal's
    // channel count, an even length, peak at its middle), in signal's shape:
    // the filter's delay is removed, leaving the result one sample late.
    static Signal32 applyFilter(const Signal32& signal, const Signal32& filter);

private:
    EqualizerSettings settings;
    double sampleRate;
};
} // namespace velt::audio
