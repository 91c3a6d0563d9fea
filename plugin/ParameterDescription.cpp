/*
 * Converts between the host's normalised value and the engine's plain value for one parameter id.
 * It reads the range and current value from the shared engine on every call, so only the two
 * defaults are stored. Linear spreads minimum..maximum over 0..1. Logarithmic maps by ratio: with
 * a range of 20..20000, a value of 200 gives log10(10) / log10(1000) = 1/3, and setting 1/3 gives
 * 20 · 1000^(1/3) = 200.
 */
#include "ParameterDescription.h"

#include <cmath>
#include <stdexcept>

ParameterDescription::ParameterDescription(std::shared_ptr<velt::audio::BaseAudioProcessor> processor_,
                                           int internalParameterId_, juce::String name_, juce::String unit_,
                                           float step_, ParameterMappingMode mappingMode_)
    : processor(std::move(processor_)), internalParameterId(internalParameterId_), name(std::move(name_)),
      unit(std::move(unit_)), step(step_), mappingMode(mappingMode_)
{
    // The default is whatever the engine holds at construction, so the engine must already have
    // its starting values.
    defaultPlainValue = processor->getParameterValue(internalParameterId);
    // The base mapping, also while a subclass is being made.
    defaultNormalizedValue = normalizedWithMapping();
}

float ParameterDescription::getNormalizedParameterValue()
{
    return normalizedWithMapping();
}

float ParameterDescription::normalizedWithMapping()
{
    float minimum = 0.0f, maximum = 0.0f;
    processor->getParameterRange(internalParameterId, minimum, maximum);
    const float value = processor->getParameterValue(internalParameterId);
    switch (mappingMode)
    {
    case linear:
        return (value - minimum) / (maximum - minimum);
    case logarithmic:
    {
        // The ratio form needs a positive minimum and a maximum above it; a value equal to the
        // minimum maps to 0.
        const float ratio = value / minimum;
        const float range = maximum / minimum;
        return static_cast<float>(std::log10(static_cast<double>(ratio)) / std::log10(static_cast<double>(range)));
    }
    }
    // Reached only when mappingMode holds a number other than the two enumerators.
    throw std::runtime_error("Unknown mapping mode");
}

void ParameterDescription::setNormalizedParameterValue(float value, bool effectuate)
{
    float minimum = 0.0f, maximum = 0.0f;
    processor->getParameterRange(internalParameterId, minimum, maximum);
    float plain = 0.0f;
    switch (mappingMode)
    {
    case linear:
        plain = (maximum - minimum) * value + minimum;
        break;
    case logarithmic:
    {
        const float range = maximum / minimum;
        plain = static_cast<float>(minimum * std::pow(static_cast<double>(range), static_cast<double>(value)));
        break;
    }
    default:
        throw std::runtime_error("Unknown mapping mode");
    }
    // effectuate is passed through unchanged; this class does nothing else with it.
    processor->setParameterValue(internalParameterId, plain, effectuate);
}

bool ParameterDescription::isSwitch() const
{
    float minimum = 0.0f, maximum = 0.0f;
    processor->getParameterRange(internalParameterId, minimum, maximum);
    // This is an exact float comparison: a 0..1 range with step 1 is a switch, while step 0.5 is
    // not.
    return step == maximum - minimum;
}
