#pragma once

#include "BasePluginProcessor.h"
#include "reverb/Reverberation.h"

namespace NorvaneConstants
{
inline constexpr const char* bundleName = "Norvane";
inline constexpr const char* plugInName = "Norvane";
inline constexpr const char* plugInVersion = "1.0.3";
} // namespace NorvaneConstants

// The product: the base processor with Norvane's identity, engine and two
// public parameters, each driving two engine values.
class NorvaneAudioProcessor : public BasePlugInProcessor
{
public:
    using EngineParameter = velt::audio::ReverberationParameter;

    // One knob from a small bright room to a large dark hall: 8 s × n of
    // reverberation time with a high cut of 500 / (n + 0.05) Hz.
    class ReverbCharacterParameterDescription : public ParameterDescription
    {
    public:
        explicit ReverbCharacterParameterDescription(std::shared_ptr<velt::audio::BaseAudioProcessor> engine);
        float getNormalizedParameterValue() override;
        void setNormalizedParameterValue(float value, bool effectuate) override;
    };

    // Dry and wet as 1 − n and n in amplitude.
    class ReverbMixParameterDescription : public ParameterDescription
    {
    public:
        explicit ReverbMixParameterDescription(std::shared_ptr<velt::audio::BaseAudioProcessor> engine);
        float getNormalizedParameterValue() override;
        void setNormalizedParameterValue(float value, bool effectuate) override;
    };

    NorvaneAudioProcessor();

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NorvaneAudioProcessor)
};
