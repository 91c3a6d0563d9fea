#pragma once

// One host-visible parameter: binds a normalised 0..1 host value to one
// engine parameter id with plain values in the engine's units.

#include "dsp/BaseAudioProcessor.h"

#include <juce_core/juce_core.h>

#include <memory>

class ParameterDescription
{
public:
    // A fixed underlying type: a mode that arrives as a number outside the two
    // known ones is a defined value that the mapping refuses, not undefined behaviour.
    enum ParameterMappingMode : int
    {
        linear = 0,
        logarithmic = 1
    };

    // Takes the engine's current value of the id as the default.
    ParameterDescription(std::shared_ptr<velt::audio::BaseAudioProcessor> processor, int internalParameterId,
                         juce::String name, juce::String unit, float step, ParameterMappingMode mappingMode);
    virtual ~ParameterDescription() = default;

    // Not clamped to 0..1. Throws std::runtime_error for an unknown mapping
    // mode, and passes on the engine's std::out_of_range for an unknown id.
    virtual float getNormalizedParameterValue();
    // The engine clamps the plain value to its range.
    virtual void setNormalizedParameterValue(float value, bool effectuate);

    // A step over the whole range marks an on/off switch.
    bool isSwitch() const;

    std::shared_ptr<velt::audio::BaseAudioProcessor> processor;
    int internalParameterId;
    juce::String name;
    juce::String unit;
    float step;
    float defaultPlainValue;
    float defaultNormalizedValue;
    ParameterMappingMode mappingMode;

private:
    float normalizedWithMapping();

    JUCE_DECLARE_NON_COPYABLE(ParameterDescription)
};
