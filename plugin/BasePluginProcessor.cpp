#include "BasePluginProcessor.h"

#include "GuardedCall.h"
#include "PlugInFiles.h"
#include "SettingsChange.h"
#include "SettingsFile.h"
#include "SettingsRecord.h"
#include "kit/KitPool.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

using shell::guarded;
using shell::reportFailure;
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
    changeProgram(deferred.index, deferred.list, numbers.fromLowBits(deferred.request));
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

void BasePlugInProcessor::setParameterAndTellHost(int index, float value)
{
    setParameter(index, value);
    // A value left to the thread that holds the engine's settings is not in
    // yet: told now, the host would keep the one before.
    guarded([this] { readSettled([] {}); });
    announceParameterValue(index);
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

bool BasePlugInProcessor::applyWaitingValuesHolding()
{
    auto& record = getRecord();
    // Values that knob writes left waiting go in before a whole change or a
    // read: a change that sets no knob of theirs keeps them, and what is read
    // (a save, an undo entry, the A/B copy) holds them, as it holds values
    // written around the shell.
    const bool wentIn =
        record.applyHolding(false, numbers, [this](int index, float value) { writeKnobValues(index, value); });
    record.publish(*baseProcessor);
    return wentIn;
}

void BasePlugInProcessor::writeKnobValues(int index, float value)
{
    parameterDescriptions.getUnchecked(index)->setNormalizedParameterValue(value, false);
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
            baseProcessor->setParameterValue(description->internalParameterId, description->defaultPlainValue, false);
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
