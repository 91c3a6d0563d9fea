#include "NorvaneAudioProcessor.h"

#include "dsp/MathEx.h"
#include "editor/NorvaneAudioProcessorEditor.h"

#include <algorithm>
#include <limits>

namespace
{
using Engine = std::shared_ptr<velt::audio::BaseAudioProcessor>;
using velt::audio::dryLevel;
using velt::audio::highCutFrequency;
using velt::audio::reverbTime;
using velt::audio::wetLevel;

// The engine ignores values that are not finite: silence is its lowest level.
float levelInDecibels(float amplitude)
{
    const float decibels = velt::MathEx::toDecibel(amplitude);
    return decibels < -std::numeric_limits<float>::max() ? -std::numeric_limits<float>::max() : decibels;
}
} // namespace

NorvaneAudioProcessor::ReverbCharacterParameterDescription::ReverbCharacterParameterDescription(Engine engine)
    : ParameterDescription(std::move(engine), reverbTime, "ReverbCharacter", "%", 0.1f, linear)
{
    // The reset value stays the engine's reverberation time (defaultPlainValue).
    defaultNormalizedValue = getNormalizedParameterValue();
}

float NorvaneAudioProcessor::ReverbCharacterParameterDescription::getNormalizedParameterValue()
{
    const float t = processor->getParameterValue(reverbTime) * 0.125f;
    return t < 0.0f ? 0.0f : std::min(t, 1.0f);
}

void NorvaneAudioProcessor::ReverbCharacterParameterDescription::setNormalizedParameterValue(float value,
                                                                                             bool effectuate)
{
    processor->setParameterValue(reverbTime, 8.0f * value, false);
    processor->setParameterValue(highCutFrequency, 500.0f / (value + 0.05f), effectuate);
}

NorvaneAudioProcessor::ReverbMixParameterDescription::ReverbMixParameterDescription(Engine engine)
    : ParameterDescription(std::move(engine), wetLevel, "ReverbMix", "%", 0.1f, linear)
{
    defaultNormalizedValue = getNormalizedParameterValue();
}

float NorvaneAudioProcessor::ReverbMixParameterDescription::getNormalizedParameterValue()
{
    // The engine takes wet levels up to +18 dB, which presets and states may
    // hold; the host gets the mix knob's end for them, the engine keeps them.
    return std::min(velt::MathEx::fromDecibel(processor->getParameterValue(wetLevel)), 1.0f);
}

void NorvaneAudioProcessor::ReverbMixParameterDescription::setNormalizedParameterValue(float value, bool effectuate)
{
    processor->setParameterValue(dryLevel, levelInDecibels(1.0f - value), false);
    processor->setParameterValue(wetLevel, levelInDecibels(value), effectuate);
}

NorvaneAudioProcessor::NorvaneAudioProcessor()
    : BasePlugInProcessor(std::make_shared<velt::audio::Reverberation>(), NorvaneConstants::bundleName,
                          NorvaneConstants::plugInName, 0x5A4D4241 /* 'ZMBA' */, NorvaneConstants::plugInVersion)
{
    const auto engine = getBaseProcessor();
    parameterDescriptions.add(new ReverbCharacterParameterDescription(engine));
    parameterDescriptions.add(new ReverbMixParameterDescription(engine));
    // Near the bottom of either knob its own engine value stops at its range
    // (0.1 s below 0.0125, -48 dB below 0.004) while the companion goes on.
    companionParameterIds.add(highCutFrequency);
    companionParameterIds.add(dryLevel);

    // Every preset of this name, in program order: the last one wins.
    for (int program = 0; program < getNumPrograms(); ++program)
        if (getProgramName(program).equalsIgnoreCase("Default hall"))
            setCurrentProgram(program);
}

juce::AudioProcessorEditor* NorvaneAudioProcessor::createEditor()
{
    return new NorvaneAudioProcessorEditor(this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new NorvaneAudioProcessor();
}
