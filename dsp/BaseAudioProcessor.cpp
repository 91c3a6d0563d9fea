/*
 * Engine defaults: setFormat stores and accepts any pair of formats, processing info has no delay
 * and a factor of 1, and each parameter call throws for every index.
 */
#include "BaseAudioProcessor.h"

#include <stdexcept>

namespace velt::audio
{
bool BaseAudioProcessor::setFormat(const AudioFormat& input, const AudioFormat& output)
{
    inputFormat = input;
    outputFormat = output;
    return true;
}

ProcessingInfo BaseAudioProcessor::getProcessingInfo()
{
    return {};
}

void BaseAudioProcessor::getParameterRange(int, float&, float&)
{
    throw std::out_of_range("Parameter index");
}

float BaseAudioProcessor::getParameterValue(int)
{
    throw std::out_of_range("Parameter index");
}

void BaseAudioProcessor::setParameterValue(int, float, bool)
{
    throw std::out_of_range("Parameter index");
}
} // namespace velt::audio
