#pragma once

// The product-independent processor that hosts reach through JUCE's format
// wrappers. It owns one engine of the BaseAudioProcessor interface and turns
// the host's calls into engine calls: channel layouts, formats from the
// host's speaker names, preparing, latency and the audio road.

#include "dsp/BaseAudioProcessor.h"
#include "dsp/SignalQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace velt
{
inline constexpr const char* companyName = "Velt Digital";
}

class BasePlugInProcessor : public juce::AudioProcessor
{
public:
    BasePlugInProcessor(std::shared_ptr<velt::audio::BaseAudioProcessor> engine, const juce::String& bundleName,
                        const juce::String& plugInName, juce::uint32 plugInCode, const juce::String& plugInVersion);
    ~BasePlugInProcessor() override;

    std::shared_ptr<velt::audio::BaseAudioProcessor> getBaseProcessor() const { return baseProcessor; }

    const juce::String getName() const override;
    virtual juce::String getShortName() const { return plugInName; }

    // The channel limit of a bus in the host whose executable is at this path.
    static int channelLimitForHost(const juce::String& hostApplicationPath, int maxNumChannels);

    // Speaker abbreviation (as JUCE writes them, any letter case) → position.
    static velt::audio::SpeakerPosition speakerIdToPosition(const juce::String& id);

    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return baseProcessor->getTailLengthSeconds(); }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    const juce::String getInputChannelName(int channelIndex) const override { return juce::String(channelIndex + 1); }
    const juce::String getOutputChannelName(int channelIndex) const override { return juce::String(channelIndex + 1); }
    bool isInputChannelStereoPair(int) const override { return true; }
    bool isOutputChannelStereoPair(int) const override { return true; }
    bool silenceInProducesSilenceOut() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

protected:
    // One input and one output bus, always of the same layout, with 1 to
    // maxNumChannels channels (2 in hosts that cannot take more).
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    juce::String plugInName;
    juce::uint32 plugInCode;
    juce::String bundleName;
    juce::String plugInVersion;
    int maxNumChannels = 8;

private:
    velt::audio::AudioFormat createFormat(bool isInput, double sampleRate) const;
    void primeOutputQueue();
    void internalProcess(juce::AudioBuffer<float>& buffer, bool bypassed);
    void processSection(juce::AudioBuffer<float>& buffer, int start, int length, bool bypassed);

    std::shared_ptr<velt::audio::BaseAudioProcessor> baseProcessor;

    int outputDelaySamples = 0;
    int additionalLatencySamples = 0;
    // 0 until prepareToPlay has run: the engine has not been given formats
    // or a block length, so the block road gives silence.
    int preparedBlockSize = 0;
    int preparedInputChannels = 0;
    int preparedOutputChannels = 0;
    // After a failed preparation: the engine's formats may be half set up.
    bool formatPending = false;
    velt::audio::Signal32 inputBlock;
    velt::audio::SignalQueue<velt::audio::Signal32> outputQueue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BasePlugInProcessor)
};
