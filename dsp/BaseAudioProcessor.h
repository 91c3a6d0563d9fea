#pragma once

// The boundary between the plug-in shell and a signal-processing engine.

#include "AudioFormat.h"
#include "Signals.h"

namespace velt::audio
{
struct ProcessingInfo
{
    int outputDelay = 0;       // samples of silence the shell puts before the engine's output
    int additionalLatency = 0; // further latency; the host is told the sum
    double factor = 1.0;
};

class BaseAudioProcessor
{
public:
    virtual ~BaseAudioProcessor() = default;

    // Returns false when the engine cannot take the pair of formats.
    virtual bool setFormat(const AudioFormat& input, const AudioFormat& output);
    virtual ProcessingInfo getProcessingInfo();
    // Seconds of output that can follow the end of the input (a reverb's
    // ring-out); hosts that suspend a plug-in on silent input ask for it.
    virtual double getTailLengthSeconds() { return 0.0; }
    // Parameters are addressed by id; an id outside the table throws
    // std::out_of_range("Parameter index").
    virtual void getParameterRange(int index, float& minimum, float& maximum);
    virtual float getParameterValue(int index);
    // With effectuate false the value is only recorded; expensive rebuilds
    // wait for effectuateParameterChanges.
    virtual void setParameterValue(int index, float value, bool effectuate);
    virtual void effectuateParameterChanges() {}
    // Clears all signal history.
    virtual void reset() {}
    // One block in inputFormat's layout → one block in outputFormat's layout.
    virtual Signal32 process(const Signal32& input, bool bypass) = 0;

    AudioFormat inputFormat;
    AudioFormat outputFormat;
    int expectedBlockSize = -1; // written by the shell before setFormat and reset
};
} // namespace velt::audio
