#include "BasePluginProcessor.h"

#include <algorithm>
#include <iostream>

using velt::audio::AudioFormat;
using velt::audio::Signal32;
using velt::audio::SpeakerPosition;

namespace
{
struct NamedPosition
{
    const char* name;
    SpeakerPosition position;
};

constexpr int loudspeaker = SpeakerPosition::loudspeaker;
constexpr int lfe = SpeakerPosition::lowFrequencyEffects;

// Compared in this order, ignoring case; the first match wins. JUCE calls
// the rear pair of 7.1 "Lrs"/"Rrs", older hosts "Lsr"/"Rsr".
const NamedPosition speakerTable[] = {
    { "M", { 0, 1, 0, SpeakerPosition::monoSource, -1 } },
    { "L", { -1, 1, 0, loudspeaker, -1 } },
    { "R", { 1, 1, 0, loudspeaker, -1 } },
    { "C", { 0, 1, 0, loudspeaker, -1 } },
    { "Ls", { -1, -1, 0, loudspeaker, -1 } },
    { "Rs", { 1, -1, 0, loudspeaker, -1 } },
    { "Lc", { -0.5f, 1, 0, loudspeaker, -1 } },
    { "Rc", { 0.5f, 1, 0, loudspeaker, -1 } },
    { "S", { 0, 0, 0, loudspeaker, -1 } },
    { "Cs", { 0, 0, 0, loudspeaker, -1 } },
    { "Sl", { -1, 0, 0, loudspeaker, -1 } },
    { "Sr", { 1, 0, 0, loudspeaker, -1 } },
    { "Lss", { -1, 0, 0, loudspeaker, -1 } },
    { "Rss", { 1, 0, 0, loudspeaker, -1 } },
    { "Lsr", { -1, -1, 0, loudspeaker, -1 } },
    { "Rsr", { 1, -1, 0, loudspeaker, -1 } },
    { "Lrs", { -1, -1, 0, loudspeaker, -1 } },
    { "Rrs", { 1, -1, 0, loudspeaker, -1 } },
    { "Tm", { 0, 0, 1, loudspeaker, -1 } },
    { "Tfl", { -1, 1, 1, loudspeaker, -1 } },
    { "Tfc", { 0, 1, 1, loudspeaker, -1 } },
    { "Tfr", { 1, 1, 1, loudspeaker, -1 } },
    { "Trl", { -1, -1, 1, loudspeaker, -1 } },
    { "Trc", { 0, -1, 1, loudspeaker, -1 } },
    { "Trr", { 1, -1, 1, loudspeaker, -1 } },
    { "Lfe", { 0, 1, 0, lfe, -1 } },
    { "Lfe1", { -1, 1, 0, lfe, -1 } },
    { "Lfe2", { 1, 1, 0, lfe, -1 } },
};

void reportFailure(const char* what)
{
    std::cerr << what;
}

// numChannels x numSamples: block's samples where it has them, silence elsewhere.
Signal32 completedWithSilence(const Signal32& block, int numChannels, int numSamples)
{
    Signal32 complete(numChannels, numSamples, 0.0f);
    const int samples = juce::jlimit(0, numSamples, block.getNumSamples());
    for (int c = 0; c < std::min(numChannels, block.getNumChannels()); ++c)
        velt::vo::copy(block.getReadChannelPtr(c), complete.getWriteChannelPtr(c), samples);
    return complete;
}
} // namespace

BasePlugInProcessor::BasePlugInProcessor(std::shared_ptr<velt::audio::BaseAudioProcessor> engine,
                                         const juce::String& bundleName_, const juce::String& plugInName_,
                                         juce::uint32 plugInCode_, const juce::String& plugInVersion_)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      plugInName(plugInName_), plugInCode(plugInCode_), bundleName(bundleName_), plugInVersion(plugInVersion_),
      baseProcessor(std::move(engine))
{
}

BasePlugInProcessor::~BasePlugInProcessor() = default;

const juce::String BasePlugInProcessor::getName() const
{
    return juce::String(velt::companyName) + " " + plugInName;
}

int BasePlugInProcessor::channelLimitForHost(const juce::String& hostApplicationPath, int maxNumChannels)
{
    // This host family accepts a multichannel layout but then feeds only two channels.
    return hostApplicationPath.containsIgnoreCase("edius") ? 2 : maxNumChannels;
}

bool BasePlugInProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.inputBuses.size() != 1 || layouts.outputBuses.size() != 1)
        return false;

    const auto& input = layouts.getMainInputChannelSet();
    const int limit = channelLimitForHost(
        juce::File::getSpecialLocation(juce::File::hostApplicationPath).getFullPathName(), maxNumChannels);
    return input == layouts.getMainOutputChannelSet() && input.size() >= 1 && input.size() <= limit;
}

SpeakerPosition BasePlugInProcessor::speakerIdToPosition(const juce::String& id)
{
    for (const auto& entry : speakerTable)
        if (id.compareIgnoreCase(entry.name) == 0)
            return entry.position;
    return {};
}

AudioFormat BasePlugInProcessor::createFormat(bool isInput, double sampleRate) const
{
    const int numChannels = isInput ? getTotalNumInputChannels() : getTotalNumOutputChannels();
    const auto* bus = getBus(isInput, 0);
    juce::StringArray words;
    if (bus != nullptr)
        words.addTokens(bus->getCurrentLayout().getSpeakerArrangementAsString(), " ", "");
    words.removeEmptyStrings();

    if (words.size() != numChannels)
        return AudioFormat(numChannels, sampleRate);

    std::vector<SpeakerPosition> positions;
    for (const auto& word : words)
        positions.push_back(speakerIdToPosition(word));
    // Discrete, ambisonic or wide channels name no loudspeaker we know; the
    // engine would ignore every one of them. They get the default layout of
    // their count instead, so that no channel is dropped.
    const bool anyKnown =
        std::any_of(positions.begin(), positions.end(),
                    [](const SpeakerPosition& position) { return position.kind != SpeakerPosition::unrecognised; });
    if (!anyKnown)
        return AudioFormat(numChannels, sampleRate);
    return AudioFormat(sampleRate, std::move(positions));
}

void BasePlugInProcessor::prepareToPlay(double sampleRate, int blockSize)
{
    preparedBlockSize = 0;
    try
    {
        auto& engine = *baseProcessor;
        engine.expectedBlockSize = blockSize;
        const AudioFormat input = createFormat(true, sampleRate);
        const AudioFormat output = createFormat(false, sampleRate);
        // After a failed preparation the engine may hold the formats without
        // having finished setting them up: set them again.
        if (formatPending || input != engine.inputFormat || output != engine.outputFormat)
            engine.setFormat(input, output);
        formatPending = false;
        engine.reset();

        const auto info = engine.getProcessingInfo();
        outputDelaySamples = info.outputDelay;
        additionalLatencySamples = info.additionalLatency;
        setLatencySamples(outputDelaySamples + additionalLatencySamples);
        primeOutputQueue();

        preparedInputChannels = getTotalNumInputChannels();
        preparedOutputChannels = getTotalNumOutputChannels();
        preparedBlockSize = blockSize;
    }
    catch (const std::exception& e)
    {
        // The block road stays silent until a preparation succeeds.
        formatPending = true;
        reportFailure(e.what());
    }
}

void BasePlugInProcessor::primeOutputQueue()
{
    outputQueue.clear();
    if (outputDelaySamples > 0)
        outputQueue.add(Signal32(getTotalNumOutputChannels(), outputDelaySamples, 0.0f));
}

void BasePlugInProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    internalProcess(buffer, false);
}

void BasePlugInProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    internalProcess(buffer, true);
}

void BasePlugInProcessor::internalProcess(juce::AudioBuffer<float>& buffer, bool bypassed)
{
    // Decaying tails must not fall into slow denormal arithmetic; the host's
    // own floating-point mode comes back on every way out.
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0)
        return;

    // Nothing that goes wrong in a block may reach the host: the block
    // comes out silent and the next one runs as usual.
    try
    {
        const bool prepared = preparedBlockSize > 0 && preparedInputChannels == getTotalNumInputChannels() &&
                              preparedOutputChannels == getTotalNumOutputChannels();
        if (!prepared)
        {
            buffer.clear();
            return;
        }
        // The engine sized itself for the announced block length: a longer
        // host block goes through in pieces of that length.
        for (int start = 0; start < numSamples; start += preparedBlockSize)
            processSection(buffer, start, std::min(preparedBlockSize, numSamples - start), bypassed);
    }
    catch (const std::exception& e)
    {
        reportFailure(e.what());
        buffer.clear();
    }
    catch (...)
    {
        reportFailure("unknown exception");
        buffer.clear();
    }
}

void BasePlugInProcessor::processSection(juce::AudioBuffer<float>& buffer, int start, int length, bool bypassed)
{
    auto& engine = *baseProcessor;
    const auto info = engine.getProcessingInfo();
    if (info.outputDelay != outputDelaySamples || info.additionalLatency != additionalLatencySamples)
    {
        setLatencySamples(info.outputDelay + info.additionalLatency);
        additionalLatencySamples = info.additionalLatency;
    }
    if (info.outputDelay != outputDelaySamples)
    {
        outputDelaySamples = info.outputDelay;
        primeOutputQueue();
    }

    const int numInputs = getTotalNumInputChannels();
    const int numOutputs = getTotalNumOutputChannels();
    const int bufferChannels = buffer.getNumChannels();

    inputBlock.ensureDimensions(numInputs, length);
    for (int c = 0; c < numInputs; ++c)
    {
        float* destination = inputBlock.getWriteChannelPtr(c);
        if (c < bufferChannels)
            velt::vo::copy(buffer.getReadPointer(c, start), destination, length);
        else
            juce::FloatVectorOperations::clear(destination, length);
    }

    Signal32 result = engine.process(inputBlock, bypassed);
    if (outputDelaySamples >= 1)
    {
        // The queue hands out blocks of the output's shape: what the engine
        // did not supply is queued as silence.
        if (result.getNumChannels() < numOutputs || result.getNumSamples() < length)
            result = completedWithSilence(result, numOutputs, length);
        outputQueue.add(result);
        result = outputQueue.totalSamples < length ? Signal32(numOutputs, length, 0.0f) : outputQueue.get(length);
    }

    // What the engine did not supply (channels or samples) comes out silent.
    for (int c = 0; c < std::min(numOutputs, bufferChannels); ++c)
    {
        float* destination = buffer.getWritePointer(c, start);
        const int supplied = c < result.getNumChannels() ? juce::jlimit(0, length, result.getNumSamples()) : 0;
        if (supplied > 0)
            juce::FloatVectorOperations::copy(destination, result.getReadChannelPtr(c), supplied);
        juce::FloatVectorOperations::clear(destination + supplied, length - supplied);
    }
}
