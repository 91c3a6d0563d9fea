#include "NorvaneAudioProcessor.h"

#include "reverb/Reverberation.h"

NorvaneAudioProcessor::NorvaneAudioProcessor()
    : BasePlugInProcessor(std::make_shared<velt::audio::Reverberation>(), NorvaneConstants::bundleName,
                          NorvaneConstants::plugInName, 0x5A4D4241 /* 'ZMBA' */, NorvaneConstants::plugInVersion)
{
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new NorvaneAudioProcessor();
}
