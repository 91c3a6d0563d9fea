#pragma once

// What a host hears from a processor it listens to, one word per call, in
// order: "begin 0", "value 0", "end 0"; and the last value of each parameter.
// Calls may come from any thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <utility>

struct HostSide : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        const juce::ScopedLock lock(heardLock);
        heard.add("value " + juce::String(index));
        lastValue[index] = value;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        const juce::ScopedLock lock(heardLock);
        heard.add("begin " + juce::String(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        const juce::ScopedLock lock(heardLock);
        heard.add("end " + juce::String(index));
    }
    // What was heard since the last take.
    juce::StringArray take()
    {
        const juce::ScopedLock lock(heardLock);
        return std::exchange(heard, {});
    }
    juce::CriticalSection heardLock;
    juce::StringArray heard;
    std::map<int, float> lastValue;
};
