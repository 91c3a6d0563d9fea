#include "BasePluginProcessor.h"

#include "StateChunk.h"

#include <algorithm>
#include <cmath>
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

// Set once a thread has run an audio block for any instance.
thread_local bool threadRunsAudio = false;

// Runs a host entry point; what it throws is reported and replaced by fallback.
template <typename Result, typename Function> Result guarded(Result fallback, Function&& function)
{
    try
    {
        return function();
    }
    catch (const std::exception& e)
    {
        reportFailure(e.what());
    }
    catch (...)
    {
        reportFailure("unknown exception");
    }
    return fallback;
}

template <typename Function> void guarded(Function&& function)
{
    guarded(0,
            [&]
            {
                function();
                return 0;
            });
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

class BasePlugInProcessor::RebuildTimer : public juce::Timer
{
public:
    explicit RebuildTimer(BasePlugInProcessor& owner_) : owner(owner_) { startTimer(50); }
    ~RebuildTimer() override { stopTimer(); }
    void timerCallback() override { owner.runPendingRebuild(); }

private:
    BasePlugInProcessor& owner;
};

BasePlugInProcessor::BasePlugInProcessor(std::shared_ptr<velt::audio::BaseAudioProcessor> engine,
                                         const juce::String& bundleName_, const juce::String& plugInName_,
                                         juce::uint32 plugInCode_, const juce::String& plugInVersion_)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      plugInName(plugInName_), plugInCode(plugInCode_), bundleName(bundleName_), plugInVersion(plugInVersion_),
      baseProcessor(std::move(engine))
{
    rebuildTimer = std::make_unique<RebuildTimer>(*this);
}

BasePlugInProcessor::~BasePlugInProcessor()
{
    rebuildTimer.reset(); // before the engine goes
}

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
    threadRunsAudio = true;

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

// ---- Public parameters ----

ParameterDescription* BasePlugInProcessor::getDescription(int index) const
{
    return juce::isPositiveAndBelow(index, parameterDescriptions.size()) ? parameterDescriptions.getUnchecked(index)
                                                                         : nullptr;
}

bool BasePlugInProcessor::isAudioThread()
{
    return threadRunsAudio;
}

bool BasePlugInProcessor::rebuildsImmediately() const
{
    // With an editor open, its timer runs the rebuilds.
    return getActiveEditor() == nullptr && !isAudioThread();
}

void BasePlugInProcessor::effectuateOrDefer()
{
    if (isAudioThread())
        rebuildPending = true;
    else
        baseProcessor->effectuateParameterChanges();
}

void BasePlugInProcessor::runPendingRebuild()
{
    if (rebuildPending.exchange(false))
        guarded([this] { baseProcessor->effectuateParameterChanges(); });
}

const juce::String BasePlugInProcessor::getParameterName(int index)
{
    auto* description = getDescription(index);
    return description != nullptr ? description->name : juce::String();
}

float BasePlugInProcessor::getParameter(int index)
{
    auto* description = getDescription(index);
    if (description == nullptr)
        return -1.0f;
    return guarded(0.0f, [description] { return description->getNormalizedParameterValue(); });
}

void BasePlugInProcessor::setParameter(int index, float value)
{
    auto* description = getDescription(index);
    if (description == nullptr || !std::isfinite(value))
        return;
    guarded(
        [&]
        {
            const bool immediately = rebuildsImmediately();
            description->setNormalizedParameterValue(juce::jlimit(0.0f, 1.0f, value), immediately);
            if (isAudioThread() && getActiveEditor() == nullptr)
                rebuildPending = true;
            notifyListeners(index);
        });
}

const juce::String BasePlugInProcessor::getParameterText(int index)
{
    auto* description = getDescription(index);
    if (description == nullptr)
        return {};
    return guarded(juce::String(),
                   [description]
                   {
                       auto& engine = *description->processor;
                       const float value = engine.getParameterValue(description->internalParameterId);
                       const juce::String text = description->isSwitch()
                                                     ? juce::String(value > 0.5f ? "On" : "Off")
                                                     : juce::String::formatted("%.2f", static_cast<double>(value));
                       return text + " " + description->unit;
                   });
}

float BasePlugInProcessor::getParameterDefaultValue(int index)
{
    auto* description = getDescription(index);
    return description != nullptr ? description->defaultNormalizedValue : 0.0f;
}

void BasePlugInProcessor::resetParameter(int index, bool notifyHost)
{
    auto* description = getDescription(index);
    if (description == nullptr)
        return;
    const bool immediately = rebuildsImmediately();
    baseProcessor->setParameterValue(description->internalParameterId, description->defaultPlainValue, immediately);
    if (!immediately && isAudioThread())
        rebuildPending = true;
    if (notifyHost)
        notifyInternalParameterChange(description->internalParameterId);
}

void BasePlugInProcessor::notifyInternalParameterChange(int internalParameterId)
{
    for (int k = 0; k < parameterDescriptions.size(); ++k)
        if (parameterDescriptions.getUnchecked(k)->internalParameterId == internalParameterId)
        {
            sendParamChangeMessageToListeners(k, parameterDescriptions.getUnchecked(k)->getNormalizedParameterValue());
            return;
        }
}

void BasePlugInProcessor::addListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    const juce::ScopedLock lock(listenerLock);
    listeners.addIfNotAlreadyThere(listener);
}

void BasePlugInProcessor::removeListener(Listener* listener)
{
    // Waits for a walk on another thread, so a removed listener is never called.
    const juce::ScopedLock lock(listenerLock);
    listeners.removeFirstMatchingValue(listener);
}

void BasePlugInProcessor::notifyListeners(int index)
{
    // Last registered first; a listener that removes listeners during its
    // call (the lock is recursive) makes the walk go on from the new end.
    const juce::ScopedLock lock(listenerLock);
    for (int i = listeners.size() - 1; i >= 0; --i)
    {
        i = juce::jmin(i, listeners.size() - 1);
        if (i < 0)
            break;
        listeners.getUnchecked(i)->parameterChanged(index);
    }
}

// ---- State chunk ----

int BasePlugInProcessor::getVersionCode() const
{
    juce::StringArray parts;
    parts.addTokens(plugInVersion, ".", "");
    const auto part = [&parts](int i) { return i < parts.size() ? parts[i].getIntValue() : 0; };
    return part(0) * 65536 + part(1) * 256 + part(2);
}

void BasePlugInProcessor::getParameterSettings(juce::OutputStream& stream)
{
    StateChunk chunk;
    chunk.plugInCode = plugInCode;
    chunk.versionCode = getVersionCode();
    for (auto* description : parameterDescriptions)
        chunk.values.emplace_back(description->internalParameterId,
                                  baseProcessor->getParameterValue(description->internalParameterId));
    chunk.presetName = getCurrentPresetName().toStdString();
    const auto bytes = chunk.toBytes();
    stream.write(bytes.data(), bytes.size());
}

bool BasePlugInProcessor::setParameterSettings(juce::InputStream& stream)
{
    const juce::int64 start = stream.getPosition();
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock(bytes);

    auto& engine = *baseProcessor;
    const auto isKnownId = [&engine](int id)
    {
        try
        {
            float minimum, maximum;
            engine.getParameterRange(id, minimum, maximum);
            return true;
        }
        catch (const std::out_of_range&)
        {
            return false;
        }
    };
    std::size_t used = 0;
    const auto chunk = StateChunk::read(bytes.getData(), bytes.getSize(), plugInCode, isKnownId, &used);
    if (!chunk || (chunk->presetName && !juce::CharPointer_UTF8::isValidString(
                                            chunk->presetName->data(), static_cast<int>(chunk->presetName->size()))))
    {
        stream.setPosition(start);
        return false;
    }
    stream.setPosition(start + static_cast<juce::int64>(used));

    {
        const juce::ScopedLock lock(settingsLock);
        applyEngineValues(chunk->values);
        effectuateOrDefer();
        if (chunk->presetName)
            setCurrentPresetName(
                juce::String::fromUTF8(chunk->presetName->data(), static_cast<int>(chunk->presetName->size())));
    }
    notifyListeners(-1);
    // Hosts that keep their own copy of the values (LV2) follow the restore.
    for (int k = 0; k < parameterDescriptions.size(); ++k)
        sendParamChangeMessageToListeners(k, parameterDescriptions.getUnchecked(k)->getNormalizedParameterValue());
    return true;
}

void BasePlugInProcessor::applyEngineValues(const std::vector<std::pair<int, float>>& values)
{
    auto& engine = *baseProcessor;
    for (const auto& [id, value] : values)
        engine.setParameterValue(id, value, false);

    // Engine values that a description sets alongside its own (a dry level
    // that follows the mix) are in no chunk or preset: derive them again
    // from the restored values, which keep their exact bits.
    std::vector<std::pair<int, float>> own;
    for (auto* description : parameterDescriptions)
        own.emplace_back(description->internalParameterId, engine.getParameterValue(description->internalParameterId));
    for (auto* description : parameterDescriptions)
        description->setNormalizedParameterValue(description->getNormalizedParameterValue(), false);
    own.insert(own.end(), values.begin(), values.end());
    for (const auto& [id, value] : own)
        engine.setParameterValue(id, value, false);
}

juce::MemoryBlock BasePlugInProcessor::makeChunk()
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream stream(block, false);
        getParameterSettings(stream);
    }
    return block;
}

bool BasePlugInProcessor::applyChunk(const juce::MemoryBlock& chunk)
{
    juce::MemoryInputStream stream(chunk, false);
    return setParameterSettings(stream);
}

void BasePlugInProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    getCurrentProgramStateInformation(destData);
}

void BasePlugInProcessor::getCurrentProgramStateInformation(juce::MemoryBlock& destData)
{
    guarded([&] { destData = makeChunk(); });
}

void BasePlugInProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    setCurrentProgramStateInformation(data, sizeInBytes);
}

void BasePlugInProcessor::setCurrentProgramStateInformation(const void* data, int sizeInBytes)
{
    guarded(
        [&]
        {
            if (data != nullptr && sizeInBytes > 0)
            {
                juce::MemoryInputStream stream(data, static_cast<size_t>(sizeInBytes), false);
                setParameterSettings(stream);
            }
        });
    lastStateLoadTime = juce::Time::getMillisecondCounter();
}

void BasePlugInProcessor::addUndoState()
{
    const juce::ScopedLock lock(settingsLock);
    undoStack.push_back(makeChunk());
    redoStack.clear();
}

void BasePlugInProcessor::undo()
{
    const juce::ScopedLock lock(settingsLock);
    if (undoStack.empty())
        return;
    redoStack.push_back(makeChunk());
    applyChunk(undoStack.back());
    undoStack.pop_back();
}

void BasePlugInProcessor::redo()
{
    const juce::ScopedLock lock(settingsLock);
    if (redoStack.empty())
        return;
    undoStack.push_back(makeChunk());
    applyChunk(redoStack.back());
    redoStack.pop_back();
}

void BasePlugInProcessor::copyToAlternate()
{
    const juce::ScopedLock lock(settingsLock);
    alternateSettings = makeChunk();
}

void BasePlugInProcessor::switchToAlternateSettings()
{
    const juce::ScopedLock lock(settingsLock);
    auto current = makeChunk();
    applyChunk(alternateSettings);
    alternateSettings = std::move(current);
}

juce::String BasePlugInProcessor::getCurrentPresetName() const
{
    const juce::ScopedLock lock(presetNameLock);
    return currentPresetName;
}

void BasePlugInProcessor::setCurrentPresetName(const juce::String& name)
{
    const juce::ScopedLock lock(presetNameLock);
    currentPresetName = name;
}
