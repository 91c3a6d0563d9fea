// The processor's state: the chunk, undo, redo, the A/B alternate and the
// preset name.

#include "BasePluginProcessor.h"

#include "GuardedCall.h"
#include "SettingsChange.h"
#include "SettingsRecord.h"
#include "StateChunk.h"

#include <utility>

using shell::guarded;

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
        sendParamChangeMessageToListeners(
            index, guarded(0.0f, [description] { return description->getNormalizedParameterValue(); }));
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
    // A host that saves right after choosing a program saves that program,
    // and the knob values asked for since, which their writers may have left
    // to a thread that held the engine's settings: saves never run on the
    // audio thread, so this one waits for them.
    guarded([this] { runDeferredProgram(); });
    guarded([&] { readSettled([&] { destData = makeChunk(); }); });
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
    return guarded(false,
                   [&]
                   {
                       // Numbered before the chunk is read: a change asked for meanwhile
                       // is the later one and wins. Stamped after: a program change that
                       // reads the stamp is numbered later still, and ignored.
                       const juce::uint64 request = numbers.newRequest();
                       std::optional<StateChunk> chunk;
                       if (data != nullptr && sizeInBytes > 0)
                           chunk = readChunk(data, static_cast<std::size_t>(sizeInBytes));
                       // A refused chunk changes nothing: no stamp, and no turn, so that a
                       // program change asked for before it still goes in.
                       if (!chunk)
                           return false;
                       lastStateLoadTime = millisecondCounter();
                       const bool applied = changeSettings([&] { return applyChunk(*chunk, request); });
                       if (applied)
                           finishSettingsChange();
                       return true;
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
    readSettled(
        [this]
        {
            editStart = makeChunk();
            editUnderWay = true;
        });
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
    readSettled([this] { alternateSettings = makeChunk(); });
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
