#include "NorvaneAudioProcessor.h"

#include "dsp/MathEx.h"
#include "editor/NorvaneAudioProcessorEditor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>

namespace
{
// Stands in for the reverberation engine until it lands: the engine's
// parameter table (ranges, defaults, clamping, storage), and blocks that
// come out as the input times the dry plus the wet gain.
class StandInEngine : public velt::audio::BaseAudioProcessor
{
public:
    StandInEngine()
    {
        for (std::size_t id = 0; id < table.size(); ++id)
            values[id] = table[id].initial;
    }

    void getParameterRange(int id, float& minimum, float& maximum) override
    {
        const auto& range = rangeOf(id);
        minimum = range.minimum;
        maximum = range.maximum;
    }

    float getParameterValue(int id) override
    {
        rangeOf(id);
        return values[static_cast<std::size_t>(id)].load(std::memory_order_relaxed);
    }

    void setParameterValue(int id, float value, bool effectuate) override
    {
        const auto& range = rangeOf(id);
        value = value < range.minimum ? range.minimum : std::min(value, range.maximum);
        if (id == 12)
            value = static_cast<float>(static_cast<int>(value + 0.5f));
        else if (id >= 23)
            value = value > 0.5f ? 1.0f : 0.0f;
        values[static_cast<std::size_t>(id)].store(value, std::memory_order_relaxed);
        if (effectuate)
            effectuateParameterChanges();
    }

    velt::audio::Signal32 process(const velt::audio::Signal32& input, bool) override
    {
        const bool dryOff = getParameterValue(23) > 0.5f;
        const float dry = dryOff ? 0.0f : velt::MathEx::fromDecibel(getParameterValue(0));
        return (dry + velt::MathEx::fromDecibel(getParameterValue(1))) * input;
    }

private:
    struct Range
    {
        float minimum, maximum, initial;
    };
    static constexpr std::array<Range, 26> table { {
        { -48, 18, 0 },       { -48, 18, -15 },   { 0.1f, 32, 2 },
        { 20, 200, 100 },     { 50, 20000, 250 }, { 1000, 20000, 12000 },
        { 0, 500, 0 },        { 0, 100, 30 },     { 0, 100, 100 },
        { 0.1f, 5, 1 },       { 0, 100, 20 },     { -48, 18, 0 },
        { 0, 10, 2 },         { 1, 5000, 10 },    { 3, 24, 24 },
        { 20, 20000, 200 },   { -12, 12, 0 },     { 3, 24, 12 },
        { 20, 20000, 2000 },  { -12, 12, 0 },     { 3, 24, 12 },
        { 200, 25000, 8000 }, { 3, 24, 6 },       { 0, 1, 0 },
        { 0, 1, 0 },          { 0, 1, 0 },
    } };

    static const Range& rangeOf(int id)
    {
        if (id < 0 || id >= static_cast<int>(table.size()))
            throw std::out_of_range("Parameter index");
        return table[static_cast<std::size_t>(id)];
    }

    std::array<std::atomic<float>, 26> values;
};

using Engine = std::shared_ptr<velt::audio::BaseAudioProcessor>;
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
    return velt::MathEx::fromDecibel(processor->getParameterValue(wetLevel));
}

void NorvaneAudioProcessor::ReverbMixParameterDescription::setNormalizedParameterValue(float value, bool effectuate)
{
    processor->setParameterValue(dryLevel, velt::MathEx::toDecibel(1.0f - value), false);
    processor->setParameterValue(wetLevel, velt::MathEx::toDecibel(value), effectuate);
}

NorvaneAudioProcessor::NorvaneAudioProcessor()
    : BasePlugInProcessor(std::make_shared<StandInEngine>(), NorvaneConstants::bundleName, NorvaneConstants::plugInName,
                          0x5A4D4241 /* 'ZMBA' */, NorvaneConstants::plugInVersion)
{
    const auto engine = getBaseProcessor();
    parameterDescriptions.add(new ReverbCharacterParameterDescription(engine));
    parameterDescriptions.add(new ReverbMixParameterDescription(engine));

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
