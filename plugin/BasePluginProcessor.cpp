#include "BasePluginProcessor.h"

#include "PlugInFiles.h"
#include "PresetFile.h"
#include "SettingsFile.h"
#include "SettingsRecord.h"
#include "StateChunk.h"
#include "kit/KitPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>
#include <utility>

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

// The longest piece of a host block the engine is given: a channel of
// doubles as long, its largest block, is still one the kit's pool keeps.
constexpr int kLongestPiece = static_cast<int>(kitpool::kLargestBlockBytes / sizeof(double));

// Whoever holds the engine holds the instance's room in the kit's pool too.
struct EngineWithPoolShare
{
    kitpool::Share poolShare; // made first, so that it goes after the engine
    std::shared_ptr<velt::audio::BaseAudioProcessor> engine;
};
} // namespace

// Runs the deferred work on the message thread. Hosts may delete the
// processor on another thread while a callback runs: the processor detaches
// (waiting for that callback), and the timer itself goes on the message
// thread, where no callback can be under way.
class BasePlugInProcessor::RebuildTimer : public juce::Timer
{
public:
    explicit RebuildTimer(BasePlugInProcessor& owner_) : owner(&owner_) { startTimer(50); }
    ~RebuildTimer() override { stopTimer(); }

    void timerCallback() override
    {
        const juce::ScopedLock lock(ownerLock);
        // Offline the render thread does this work before each block; taken
        // here, a program change could land in the middle of a render.
        if (owner == nullptr)
            return;
        owner->messageThread = std::this_thread::get_id();
        if (!owner->isNonRealtime())
            owner->runDeferredWork();
        else
            owner->deliverListenerNotices();
    }

    void detach()
    {
        const juce::ScopedLock lock(ownerLock);
        owner = nullptr;
    }

private:
    juce::CriticalSection ownerLock;
    BasePlugInProcessor* owner;
};

BasePlugInProcessor::BasePlugInProcessor(std::shared_ptr<velt::audio::BaseAudioProcessor> engine,
                                         const juce::String& bundleName_, const juce::String& plugInName_,
                                         juce::uint32 plugInCode_, const juce::String& plugInVersion_)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      plugInName(plugInName_), plugInCode(plugInCode_), bundleName(bundleName_), plugInVersion(plugInVersion_)
{
    auto owner = std::make_shared<EngineWithPoolShare>();
    owner->engine = std::move(engine);
    poolShare = &owner->poolShare;
    baseProcessor = std::shared_ptr<velt::audio::BaseAudioProcessor>(owner, owner->engine.get());
    if (juce::MessageManager::existsAndIsCurrentThread())
        messageThread = std::this_thread::get_id();
    propertiesFile = createPropertiesFile();
    resourcesFolder = PlugInFiles::resourcesFolder();
    initializeLocalization();
    initializePresetHandling();
    rebuildTimer = std::make_unique<RebuildTimer>(*this);
}

BasePlugInProcessor::~BasePlugInProcessor()
{
    rebuildTimer->detach(); // before the engine goes
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr ||
        juce::MessageManager::existsAndIsCurrentThread())
        return;
    std::shared_ptr<RebuildTimer> timer(std::move(rebuildTimer));
    juce::MessageManager::callAsync([timer] { timer->stopTimer(); });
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

void BasePlugInProcessor::prepareToPlay(double sampleRate, int maximumBlockSize)
{
    getRecord();
    blocksMayRun = true;
    preparedBlockSize = 0;
    try
    {
        auto& engine = *baseProcessor;
        const int pieceLength = std::min(maximumBlockSize, kLongestPiece);
        engine.expectedBlockSize = pieceLength;
        const AudioFormat input = createFormat(true, sampleRate);
        const AudioFormat output = createFormat(false, sampleRate);
        // After a failed preparation the engine may hold the formats without
        // having finished setting them up: set them again.
        if (formatPending || input != engine.inputFormat || output != engine.outputFormat)
            engine.setFormat(input, output);
        formatPending = false;
        // Changes that arrived off the message thread are heard from the
        // first block on, without rebuilding inside it.
        runPendingRebuild();
        engine.reset();
        warmUp(pieceLength);

        const auto info = engine.getProcessingInfo();
        outputDelaySamples = info.outputDelay;
        additionalLatencySamples = info.additionalLatency;
        setLatencySamples(outputDelaySamples + additionalLatencySamples);
        primeOutputQueue();

        preparedInputChannels = getTotalNumInputChannels();
        preparedOutputChannels = getTotalNumOutputChannels();
        preparedBlockSize = pieceLength;
    }
    catch (const std::exception& e)
    {
        // The block road stays silent until a preparation succeeds.
        formatPending = true;
        reportFailure(e.what());
    }
    // An LV2 host shows the manifest's defaults until told otherwise, and its
    // wrapper listens by the first preparation; the other formats ask.
    if (wrapperType == wrapperType_LV2 && !std::exchange(parameterValuesAnnounced, true))
        guarded([this] { announceParameterValues(); });
}

void BasePlugInProcessor::warmUp(int numSamples)
{
    // A reset engine makes its histories (the pre-delay's, the early
    // reflections' input) and first touches their memory in the next block:
    // milliseconds, many blocks' worth, in the host's first block. A block
    // of silence does it here. What it leaves is the silence a reset leaves;
    // only the random modulation has moved on by a block.
    if (numSamples <= 0)
        return;
    const int numInputs = getTotalNumInputChannels();
    inputBlock.ensureDimensions(numInputs, numSamples);
    for (int c = 0; c < numInputs; ++c)
        juce::FloatVectorOperations::clear(inputBlock.getWriteChannelPtr(c), numSamples);
    guarded(
        [&]
        {
            const kitpool::Share::Scope measured(*poolShare, kitpool::Share::Supply::system);
            baseProcessor->process(inputBlock, false);
        });
    // Hosts may send any length up to the announced one, and other instances
    // may hold blocks of the kit's pool meanwhile.
    poolShare->reserve();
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

    const kitpool::Share::Scope measured(*poolShare);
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
        // Offline, the timer's moment must not decide what a render contains:
        // this thread is no real-time one, so it does the deferred work itself.
        if (isNonRealtime())
        {
            runDeferredWork();
            // The engine holds its rebuild lock throughout a rebuild: this
            // waits for one that the timer took up before this block.
            baseProcessor->effectuateParameterChanges();
        }
        // The engine sized itself for the announced block length, or the
        // longest piece the pool serves: a longer host block goes through in
        // pieces of that length.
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

bool BasePlugInProcessor::mayRebuildOnThisThread() const
{
    // Hosts run blocks on whichever worker of a pool is free and format
    // wrappers deliver automation on the thread of the coming block, so once
    // blocks may run no other thread is known never to run audio. A host
    // that runs its blocks on the message thread has no other thread to
    // leave the work to.
    return !blocksMayRun.load() || std::this_thread::get_id() == messageThread.load();
}

bool BasePlugInProcessor::rebuildsImmediately() const
{
    // With an editor open, its timer runs the rebuilds. JUCE finds the editor
    // under a lock: asked only where a rebuild may run, never on the audio thread.
    return mayRebuildOnThisThread() && getActiveEditor() == nullptr;
}

void BasePlugInProcessor::effectuateOrDefer()
{
    if (mayRebuildOnThisThread())
        baseProcessor->effectuateParameterChanges();
    else
        rebuildPending = true;
}

void BasePlugInProcessor::runPendingRebuild()
{
    if (rebuildPending.exchange(false))
        baseProcessor->effectuateParameterChanges();
}

void BasePlugInProcessor::runDeferredWork()
{
    if (std::this_thread::get_id() == messageThread.load())
        deliverListenerNotices();
    guarded([this] { runDeferredProgram(); });
    // Knob values that came faster than their writers looked for them.
    guarded([this] { applyRequestedValues(); });
    guarded([this] { runPendingRebuild(); });
    if (programNoticePending.exchange(false))
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
}

void BasePlugInProcessor::runDeferredProgram()
{
    // It stays until it has run, so that a state saved meanwhile on another
    // thread runs it too rather than missing it; whichever runs second finds
    // the change gone in and skips it.
    auto deferred = deferredProgram.load();
    if (deferred.request == 0)
        return;
    // Gone once run, also when it throws; a later one asked for meanwhile stays.
    const juce::ScopeGuard ran { [&] { deferredProgram.compare_exchange_strong(deferred, {}); } };
    changeProgram(deferred.index, numbers.fromLowBits(deferred.request));
}

void BasePlugInProcessor::tellHostTheProgramInForce()
{
    // Wrappers take the program they asked for as current once the call
    // returns; told now, they would keep it.
    programNoticePending = true;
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
            getRecord().ask(index, KnobRequest::pack(numbers.newRequest(), juce::jlimit(0.0f, 1.0f, value)));
            applyRequestedValues();
            notifyListeners(index);
        });
}

SettingsRecord& BasePlugInProcessor::getRecord()
{
    // Made by the first use, by which the product has described every
    // parameter (a test may describe more before it uses the processor from
    // several threads); preparing makes it at the latest, so no block
    // allocates it, and two threads using a new processor make it once.
    const auto numIds = static_cast<std::size_t>(parameterDescriptions.size() + companionParameterIds.size());
    if (auto* made = record.load(std::memory_order_acquire); made != nullptr && made->ids.size() == numIds)
        return *made;
    const juce::ScopedLock lock(recordLock);
    if (ownedRecord == nullptr || ownedRecord->ids.size() != numIds)
    {
        std::vector<int> ids;
        for (auto* description : parameterDescriptions)
            ids.push_back(description->internalParameterId);
        ids.insert(ids.end(), companionParameterIds.begin(), companionParameterIds.end());
        ownedRecord = std::make_unique<SettingsRecord>(std::move(ids), parameterDescriptions.size(), *baseProcessor);
        record.store(ownedRecord.get(), std::memory_order_release);
    }
    return *ownedRecord;
}

void BasePlugInProcessor::applyRequestedValues()
{
    if (getRecord().applyIfFree(engineWriters, numbers, *baseProcessor,
                                [this](int index, float value) { writeKnobValues(index, value); }) &&
        !rebuildPending.load())
        rebuildPending = true;
    // Once, outside the hold, for the latest values: a knob written meanwhile
    // marks it pending again rather than making this call rebuild again.
    if (rebuildsImmediately())
        runPendingRebuild();
}

void BasePlugInProcessor::writeKnobValues(int index, float value)
{
    parameterDescriptions.getUnchecked(index)->setNormalizedParameterValue(value, false);
}

template <typename Change> bool BasePlugInProcessor::changeSettings(Change&& change)
{
    bool changed = false;
    {
        const EngineHold hold(engineWriters, true);
        // What change reads (an undo entry) holds values written around the shell.
        getRecord().publish(*baseProcessor);
        const juce::ScopedLock lock(settingsLock);
        changed = change();
        if (changed)
            getRecord().applyHolding(true, numbers, *baseProcessor,
                                     [this](int index, float value) { writeKnobValues(index, value); });
    }
    applyRequestedValues();
    return changed;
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
                                                     : juce::String(value, 2); // "." in every locale, unlike printf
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
    changeSettings(
        [&]
        {
            numbers.takeTurn(numbers.newRequest());
            baseProcessor->setParameterValue(description->internalParameterId, description->defaultPlainValue,
                                             false);
            return true;
        });
    if (rebuildsImmediately())
        baseProcessor->effectuateParameterChanges();
    else if (!mayRebuildOnThisThread())
        rebuildPending = true;
    if (notifyHost)
        notifyInternalParameterChange(description->internalParameterId);
}

void BasePlugInProcessor::notifyInternalParameterChange(int internalParameterId)
{
    // A control that wrote the engine value itself: saves take it from here on.
    {
        const EngineHold hold(engineWriters, true);
        getRecord().publish(*baseProcessor);
    }
    applyRequestedValues();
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
    // A thread that may run blocks takes no lock that another thread holds:
    // like its rebuilds, its listener calls run on the message thread.
    if (!mayRebuildOnThisThread())
    {
        constexpr int allBit = 63;
        const juce::uint64 notice = juce::uint64 { 1 } << (juce::isPositiveAndBelow(index, allBit) ? index : allBit);
        // Written only when not yet there: automation from several threads
        // would otherwise pass the line between their cores on every value.
        if ((listenerNotices.load() & notice) == 0)
            listenerNotices.fetch_or(notice);
        return;
    }
    callListeners(index);
}

void BasePlugInProcessor::deliverListenerNotices()
{
    const juce::uint64 notices = listenerNotices.exchange(0);
    if (notices >> 63 != 0)
    {
        callListeners(-1);
        return;
    }
    for (int index = 0; index < 63; ++index)
        if ((notices >> index & 1) != 0)
            callListeners(index);
}

void BasePlugInProcessor::callListeners(int index)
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

std::vector<std::pair<int, float>> BasePlugInProcessor::wholeSettingValues()
{
    return getRecord().read();
}

void BasePlugInProcessor::getParameterSettings(juce::OutputStream& stream)
{
    StateChunk chunk;
    chunk.plugInCode = plugInCode;
    chunk.versionCode = getVersionCode();
    {
        const juce::ScopedLock lock(settingsLock);
        // The companions' pairs follow the descriptions': earlier versions
        // apply them as they are; restored after the descriptions'
        // derivations, they give back the sound saved.
        chunk.values = wholeSettingValues();
        chunk.presetName = getCurrentPresetName().toStdString();
    }
    const auto bytes = chunk.toBytes();
    stream.write(bytes.data(), bytes.size());
}

bool BasePlugInProcessor::setParameterSettings(juce::InputStream& stream)
{
    const juce::uint64 request = numbers.newRequest();
    const juce::int64 start = stream.getPosition();
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock(bytes);

    std::size_t used = 0;
    const auto chunk = readChunk(bytes.getData(), bytes.getSize(), &used);
    stream.setPosition(start + static_cast<juce::int64>(used));
    if (!chunk)
        return false;
    if (changeSettings([&] { return applyChunk(*chunk, request); }))
        finishSettingsChange();
    return true;
}

std::optional<StateChunk> BasePlugInProcessor::readChunk(const void* data, std::size_t size, std::size_t* bytesUsed)
{
    auto chunk = StateChunk::read(data, size, plugInCode, engineKnowsId(), bytesUsed);
    if (chunk && chunk->presetName &&
        !juce::CharPointer_UTF8::isValidString(chunk->presetName->data(), static_cast<int>(chunk->presetName->size())))
        chunk.reset();
    if (!chunk && bytesUsed != nullptr)
        *bytesUsed = 0;
    return chunk;
}

bool BasePlugInProcessor::applyChunk(const StateChunk& chunk, juce::uint64 request)
{
    if (!numbers.takeTurn(request))
        return false;
    applyEngineValues(chunk.values);
    if (chunk.presetName)
        setCurrentPresetName(
            juce::String::fromUTF8(chunk.presetName->data(), static_cast<int>(chunk.presetName->size())));
    return true;
}

void BasePlugInProcessor::finishSettingsChange()
{
    effectuateOrDefer();
    notifyListeners(-1);
    // Hosts that keep their own copy of the values (LV2) follow the change.
    announceParameterValues();
}

void BasePlugInProcessor::announceParameterValues()
{
    for (int k = 0; k < parameterDescriptions.size(); ++k)
        announceParameterValue(k);
}

void BasePlugInProcessor::announceParameterValue(int index)
{
    if (auto* description = getDescription(index))
        sendParamChangeMessageToListeners(index, guarded(0.0f, [description]
                                                         { return description->getNormalizedParameterValue(); }));
}

std::function<bool(int)> BasePlugInProcessor::engineKnowsId()
{
    return [engine = baseProcessor](int id)
    {
        try
        {
            float minimum, maximum;
            engine->getParameterRange(id, minimum, maximum);
            return true;
        }
        catch (const std::out_of_range&)
        {
            return false;
        }
    };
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

void BasePlugInProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    getCurrentProgramStateInformation(destData);
}

void BasePlugInProcessor::getCurrentProgramStateInformation(juce::MemoryBlock& destData)
{
    // A host that saves right after choosing a program saves that program.
    guarded([this] { runDeferredProgram(); });
    guarded([&] { destData = makeChunk(); });
}

void BasePlugInProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    setCurrentProgramStateInformation(data, sizeInBytes);
}

void BasePlugInProcessor::setCurrentProgramStateInformation(const void* data, int sizeInBytes)
{
    restoreState(data, sizeInBytes);
}

bool BasePlugInProcessor::restoreState(const void* data, int sizeInBytes)
{
    return guarded(
        false,
        [&]
        {
            // Numbered before the chunk is read: a change asked for meanwhile
            // is the later one and wins. Stamped after: a program change that
            // reads the stamp is numbered later still, and ignored.
            const juce::uint64 request = numbers.newRequest();
            std::optional<StateChunk> chunk;
            if (data != nullptr && sizeInBytes > 0)
                chunk = readChunk(data, static_cast<std::size_t>(sizeInBytes));
            lastStateLoadTime = millisecondCounter();
            // Even a refused chunk takes its turn: a deferred program change
            // asked for before it never runs.
            const bool applied = changeSettings(
                [&]
                {
                    if (!chunk)
                    {
                        numbers.takeTurn(request);
                        return false;
                    }
                    return applyChunk(*chunk, request);
                });
            if (applied)
                finishSettingsChange();
            return chunk.has_value();
        });
}

void BasePlugInProcessor::addUndoState()
{
    const juce::ScopedLock lock(settingsLock);
    undoStack.push_back(makeChunk());
    redoStack.clear();
}

void BasePlugInProcessor::beginUndoableEdit()
{
    const juce::ScopedLock lock(settingsLock);
    editStart = makeChunk();
    editUnderWay = true;
}

void BasePlugInProcessor::endUndoableEdit()
{
    // Taken with the engine's settings held, so that the edit's last value,
    // even one left to another thread's hold, is in what is compared.
    changeSettings(
        [this]
        {
            if (std::exchange(editUnderWay, false) && makeChunk() != editStart)
            {
                undoStack.push_back(std::move(editStart));
                redoStack.clear();
            }
            editStart.reset();
            return false;
        });
}

int BasePlugInProcessor::getNumUndoStates() const
{
    const juce::ScopedLock lock(settingsLock);
    return static_cast<int>(undoStack.size());
}

int BasePlugInProcessor::getNumRedoStates() const
{
    const juce::ScopedLock lock(settingsLock);
    return static_cast<int>(redoStack.size());
}

void BasePlugInProcessor::undo()
{
    stepBack(undoStack, redoStack);
}

void BasePlugInProcessor::redo()
{
    stepBack(redoStack, undoStack);
}

// The settings go back to the last state of `from`; the ones left go onto `to`.
void BasePlugInProcessor::stepBack(std::list<juce::MemoryBlock>& from, std::list<juce::MemoryBlock>& to)
{
    const bool applied = changeSettings(
        [&]
        {
            if (from.empty())
                return false;
            to.push_back(makeChunk());
            const auto chunk = readChunk(from.back().getData(), from.back().getSize());
            from.pop_back();
            return chunk && applyChunk(*chunk, numbers.newRequest());
        });
    if (applied)
        finishSettingsChange();
}

void BasePlugInProcessor::copyToAlternate()
{
    const juce::ScopedLock lock(settingsLock);
    alternateSettings = makeChunk();
}

void BasePlugInProcessor::switchToAlternateSettings()
{
    const bool applied = changeSettings(
        [&]
        {
            auto current = makeChunk();
            const auto chunk = readChunk(alternateSettings.getData(), alternateSettings.getSize());
            alternateSettings = std::move(current);
            return chunk && applyChunk(*chunk, numbers.newRequest());
        });
    if (applied)
        finishSettingsChange();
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
    currentPresetFile = juce::File();
}

void BasePlugInProcessor::setCurrentPreset(const juce::File& file)
{
    const juce::ScopedLock lock(presetNameLock);
    currentPresetName = file.getFileNameWithoutExtension();
    currentPresetFile = file;
}

// ---- Presets and programs ----

namespace
{
struct PresetCatalogue
{
    juce::ValueTree tree { "Root" };
    juce::Array<BasePlugInProcessor::PresetData> presets;
    int resetProgram = -1;

    void addPresets(const juce::File& folder, juce::ValueTree& node)
    {
        for (const auto& file : PlugInFiles::listFolder(folder, juce::File::findFiles, "*.xml"))
        {
            if (!PlugInFiles::isRegularFile(file))
                continue;
            const int index = presets.size();
            const auto name = file.getFileNameWithoutExtension();
            node.appendChild(juce::ValueTree("Preset", { { "Name", name }, { "Index", index } }), nullptr);
            if (name.equalsIgnoreCase("Reset"))
                resetProgram = index;
            presets.add({ name, file.getFullPathName() });
        }
    }

    void addFolder(const juce::File& folder, const juce::String& name)
    {
        juce::ValueTree node("PresetFolder", { { "Name", name } });
        tree.appendChild(node, nullptr);
        for (const auto& subFolder : PlugInFiles::listFolder(folder, juce::File::findDirectories, "*"))
        {
            juce::ValueTree subNode("PresetFolder", { { "Name", subFolder.getFileNameWithoutExtension() } });
            node.appendChild(subNode, nullptr);
        }
        // Numbered in order: the folder's own presets, then each sub-folder's.
        addPresets(folder, node);
        int child = 0;
        for (const auto& subFolder : PlugInFiles::listFolder(folder, juce::File::findDirectories, "*"))
        {
            auto subNode = node.getChild(child++);
            addPresets(subFolder, subNode);
        }
    }
};

// JUCE's LV2 build step loads the plug-in to write its manifest, programs
// included: only the bundle's own presets belong there.
bool isLv2ManifestWriter()
{
    return juce::File::getSpecialLocation(juce::File::hostApplicationPath).getFileName() == "juce_lv2_helper";
}
} // namespace

void BasePlugInProcessor::initializePresetHandling()
{
    factoryPresetFolder = resourcesFolder.getChildFile("Presets");
    userPresetFolder = PlugInFiles::userConfigFolder()
                           .getChildFile(velt::companyName)
                           .getChildFile(plugInName)
                           .getChildFile("Presets");
    userPresetFolder.createDirectory();
    updatePresetTree();
    const juce::ScopedLock lock(presetLock);
    currentProgram = defaultProgram;
    if (juce::isPositiveAndBelow(defaultProgram, presets.size()))
        setCurrentPreset(juce::File(presets.getReference(defaultProgram).fullPath));
}

void BasePlugInProcessor::setPresetFolders(const juce::File& factory, const juce::File& user)
{
    factoryPresetFolder = factory;
    userPresetFolder = user;
    updatePresetTree();
}

void BasePlugInProcessor::updatePresetTree()
{
    PresetCatalogue catalogue;
    catalogue.addFolder(factoryPresetFolder, "Factory presets");
    catalogue.addFolder(isLv2ManifestWriter() ? juce::File() : userPresetFolder, "User presets");

    const juce::ScopedLock lock(presetLock);
    std::swap(presetTree, catalogue.tree);
    std::swap(presets, catalogue.presets);
    if (catalogue.resetProgram >= 0)
        defaultProgram = catalogue.resetProgram;
}

juce::ValueTree BasePlugInProcessor::getPresetTree() const
{
    const juce::ScopedLock lock(presetLock);
    return presetTree;
}

int BasePlugInProcessor::getDefaultProgram() const
{
    const juce::ScopedLock lock(presetLock);
    return defaultProgram;
}

int BasePlugInProcessor::getNumPrograms()
{
    const juce::ScopedLock lock(presetLock);
    return presets.size();
}

const juce::String BasePlugInProcessor::getProgramName(int index)
{
    const juce::ScopedLock lock(presetLock);
    return juce::isPositiveAndBelow(index, presets.size()) ? presets.getReference(index).name : juce::String();
}

juce::File BasePlugInProcessor::getProgramFile(int index) const
{
    const juce::ScopedLock lock(presetLock);
    return juce::isPositiveAndBelow(index, presets.size()) ? juce::File(presets.getReference(index).fullPath)
                                                           : juce::File();
}

int BasePlugInProcessor::getShownProgram()
{
    juce::String name;
    juce::File file;
    {
        const juce::ScopedLock lock(presetNameLock);
        name = currentPresetName;
        file = currentPresetFile;
    }
    juce::Array<PresetData> programs;
    {
        const juce::ScopedLock lock(presetLock);
        programs = presets;
    }
    if (file != juce::File())
    {
        for (int program = 0; program < programs.size(); ++program)
            if (juce::File(programs.getReference(program).fullPath) == file)
                return program;
        return -1;
    }
    juce::Array<int> named;
    for (int program = 0; program < programs.size(); ++program)
        if (programs.getReference(program).name == name)
            named.add(program);
    if (named.size() <= 1)
        return named.isEmpty() ? -1 : named[0];
    // A state names only the preset: of several of that name, the one whose
    // file holds the settings in force is the one it was, the current
    // program first of those that do.
    const int current = currentProgram.load();
    if (named.contains(current))
        named.move(named.indexOf(current), 0);
    std::vector<std::pair<int, float>> inForce;
    {
        const juce::ScopedLock lock(settingsLock);
        inForce = wholeSettingValues();
    }
    const auto holdsSettingsInForce = [&](const PresetFile::Contents& preset)
    {
        return std::all_of(preset.values.begin(), preset.values.end(),
                           [&](const auto& entry)
                           {
                               const auto same = std::find_if(inForce.begin(), inForce.end(), [&](const auto& value)
                                                              { return value.first == entry.first; });
                               return same == inForce.end() || same->second == entry.second;
                           });
    };
    for (const int program : named)
        if (const auto preset = readPreset(juce::File(programs.getReference(program).fullPath)))
            if (holdsSettingsInForce(*preset))
                return program;
    return named[0];
}

void BasePlugInProcessor::changeProgramName(int index, const juce::String& newName)
{
    const juce::ScopedLock lock(presetLock);
    if (juce::isPositiveAndBelow(index, presets.size()))
        presets.getReference(index).name = newName;
}

void BasePlugInProcessor::setCurrentProgram(int index)
{
    // Numbered before the stamp is read: see setCurrentProgramStateInformation.
    const juce::uint64 request = numbers.newRequest();
    // A host that restores a project's state and then sends a program
    // change would otherwise overwrite the restored state.
    if (millisecondCounter() - lastStateLoadTime.load() < 200)
    {
        tellHostTheProgramInForce();
        return;
    }
    if (!mayRebuildOnThisThread())
        deferredProgram = { index, static_cast<juce::uint32>(request) };
    else
        guarded([this, index, request] { changeProgram(index, request); });
}

void BasePlugInProcessor::changeProgram(int index, juce::uint64 request)
{
    juce::String path;
    {
        const juce::ScopedLock lock(presetLock);
        if (juce::isPositiveAndBelow(index, presets.size()))
            path = presets.getReference(index).fullPath;
    }
    const juce::File file(path);
    const auto preset = path.isNotEmpty() ? readPreset(file) : std::nullopt;
    // The program, its undo entry, its values and its name in one step. A
    // change asked for later has gone in while the file was read: it stays.
    // One asked for later that has yet to run will still run.
    const bool applied = preset && changeSettings(
                                       [&]
                                       {
                                           if (!numbers.takeTurn(request))
                                               return false;
                                           addUndoState();
                                           currentProgram = index;
                                           applyPreset(*preset, file);
                                           return true;
                                       });
    // A program that cannot be read changes nothing but the host's idea of it.
    if (!applied)
    {
        tellHostTheProgramInForce();
        return;
    }
    finishSettingsChange();
    notifyListeners(-1);
}

std::vector<std::pair<int, float>> BasePlugInProcessor::defaultEngineValues() const
{
    std::vector<std::pair<int, float>> values;
    for (auto* description : parameterDescriptions)
        if (!excludedParameterIds.contains(description->internalParameterId))
            values.emplace_back(description->internalParameterId, description->defaultPlainValue);
    return values;
}

void BasePlugInProcessor::clearSettings()
{
    changeSettings(
        [this]
        {
            numbers.takeTurn(numbers.newRequest());
            applyEngineValues(defaultEngineValues());
            return true;
        });
    finishSettingsChange();
}

std::optional<PresetFile::Contents> BasePlugInProcessor::readPreset(const juce::File& file)
{
    auto contents =
        PresetFile::read(file, [this](int id) { return excludedParameterIds.contains(id); }, engineKnowsId());
    if (!contents)
        return contents;
    // Each id once, so that no reset value is ever in force: what the preset
    // does not name goes back to its default.
    auto values = defaultEngineValues();
    for (const auto& entry : contents->values)
    {
        const auto same =
            std::find_if(values.begin(), values.end(), [&](const auto& value) { return value.first == entry.first; });
        if (same != values.end())
            same->second = entry.second;
        else
            values.push_back(entry);
    }
    contents->values = std::move(values);
    return contents;
}

void BasePlugInProcessor::applyPreset(const PresetFile::Contents& preset, const juce::File& file)
{
    applyEngineValues(preset.values);
    if (preset.customData != nullptr)
        parseCustomDataXmlElement(const_cast<juce::XmlElement*>(preset.customData));
    setCurrentPreset(file);
}

bool BasePlugInProcessor::importFromPresetFile(const juce::File& file, bool asUndoStep)
{
    return guarded(false,
                   [&]
                   {
                       // Numbered before the file is read: a change asked for
                       // meanwhile is the later one.
                       const juce::uint64 request = numbers.newRequest();
                       const auto preset = readPreset(file);
                       if (!preset || !changeSettings(
                                          [&]
                                          {
                                              if (!numbers.takeTurn(request))
                                                  return false;
                                              if (asUndoStep)
                                                  addUndoState();
                                              applyPreset(*preset, file);
                                              return true;
                                          }))
                           return false;
                       finishSettingsChange();
                       return true;
                   });
}

bool BasePlugInProcessor::exportToPresetFile(const juce::File& file)
{
    return guarded(false,
                   [&]
                   {
                       // One whole setting, like the state chunk's.
                       std::vector<std::pair<int, float>> values;
                       {
                           const juce::ScopedLock lock(settingsLock);
                           values = wholeSettingValues();
                       }
                       // The companions' entries come after the descriptions',
                       // without unit or name: read by earlier versions as plain
                       // engine values; restored after the descriptions'
                       // derivations, they give back every knob position exactly.
                       std::vector<PresetFile::Entry> entries;
                       for (std::size_t i = 0; i < values.size(); ++i)
                       {
                           const auto* description = i < static_cast<std::size_t>(parameterDescriptions.size())
                                                         ? parameterDescriptions.getUnchecked(static_cast<int>(i))
                                                         : nullptr;
                           entries.push_back({ values[i].first, description != nullptr ? description->unit : "",
                                               values[i].second, description != nullptr ? description->name : "" });
                       }
                       auto customData = std::make_unique<juce::XmlElement>("CustomData");
                       if (!fillCustomDataXmlElement(customData.get()))
                           customData.reset();
                       if (!PresetFile::write(file, entries, std::move(customData)))
                           return false;
                       setCurrentPreset(file);
                       return true;
                   });
}

// ---- Settings file, localisation and help ----

juce::String BasePlugInProcessor::getSettingsName() const
{
    return (bundleName + plugInVersion.upToFirstOccurrenceOf(".", false, false)).removeCharacters(" ");
}

std::unique_ptr<SettingsFile> BasePlugInProcessor::createPropertiesFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getSettingsName();
    options.filenameSuffix = "prop";
    options.folderName = velt::companyName;
    options.osxLibrarySubFolder = "Application Support";
    options.ignoreCaseOfKeyNames = false;
#if JUCE_MAC
    options.commonToAllUsers = true;
    const auto defaultFile = options.getDefaultFile();
#else
    // The all-users folder is not writable for users here: the look they
    // choose would never be saved.
    options.commonToAllUsers = false;
    const auto defaultFile = PlugInFiles::userConfigFolder()
                                 .getChildFile(options.folderName)
                                 .getChildFile(options.applicationName + "." + options.filenameSuffix);
#endif
    const auto executableFolder =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    const auto file = PlugInFiles::chooseSettingsFile(executableFolder, executableFolder.hasWriteAccess(),
                                                      options.applicationName + ".prop", defaultFile);
    return SettingsFile::open(file, options);
}

void BasePlugInProcessor::initializeLocalization()
{
    const auto file = resourcesFolder.getChildFile(getBundleBaseName() + "_" + PlugInFiles::languageCode() + ".loc");
    // Other instances' mappings stay when this language has no file.
    if (PlugInFiles::isRegularFile(file) && file.getSize() <= PresetFile::maximumSize)
        juce::LocalisedStrings::setCurrentMappings(new juce::LocalisedStrings(file, false));
}

juce::String BasePlugInProcessor::getHelpFilePath(const juce::String& language) const
{
    const auto page = plugInName.toLowerCase().removeCharacters(" ") + ".html";
    const auto inLanguage = resourcesFolder.getChildFile(getBundleBaseName() + "_" + language).getChildFile(page);
    if (inLanguage.existsAsFile())
        return inLanguage.getFullPathName();
    return resourcesFolder.getChildFile(getBundleBaseName() + "_en").getChildFile(page).getFullPathName();
}

void BasePlugInProcessor::showHelp()
{
    PlugInFiles::openInBrowser(juce::File(getHelpFilePath(PlugInFiles::languageCode())));
}
