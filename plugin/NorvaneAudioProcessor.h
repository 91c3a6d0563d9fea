#pragma once

#include "BasePluginProcessor.h"

namespace NorvaneConstants
{
inline constexpr const char* bundleName = "Norvane";
inline constexpr const char* plugInName = "Norvane";
inline constexpr const char* plugInVersion = "1.0.3";
} // namespace NorvaneConstants

// The product: the base processor with Norvane's identity and engine.
class NorvaneAudioProcessor : public BasePlugInProcessor
{
public:
    NorvaneAudioProcessor();

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NorvaneAudioProcessor)
};
