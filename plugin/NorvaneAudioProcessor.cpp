#include "NorvaneAudioProcessor.h"

#include "editor/NorvaneAudioProcessorEditor.h"

namespace
{
// Stands in for the reverberation engine: hands every block back unchanged.
class PassThroughEngine : public velt::audio::BaseAudioProcessor
{
public:
    velt::audio::Signal32 process(const velt::audio::Signal32& input, bool) override { return input; }
};
} // namespace

NorvaneAudioProcessor::NorvaneAudioProcessor()
    : BasePlugInProcessor(std::make_shared<PassThroughEngine>(), NorvaneConstants::bundleName,
                          NorvaneConstants::plugInName, 0x5A4D4241 /* 'ZMBA' */, NorvaneConstants::plugInVersion)
{
}

juce::AudioProcessorEditor* NorvaneAudioProcessor::createEditor()
{
    return new NorvaneAudioProcessorEditor(this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new NorvaneAudioProcessor();
}
