#pragma once

// The product-independent processor that hosts reach through JUCE's format
// wrappers. It owns one engine of the BaseAudioProcessor interface and turns
// the host's calls into engine calls: channel layouts, formats from the
// host's speaker names, preparing, latency and the audio road; public
// parameters through index-based host calls; the state chunk with undo,
// redo and an A/B alternate; XML presets as host programs; the settings
// file, localisation and help pages.
//
// Threads: hosts call parameter, state and program entry points from any
// thread, automation included on the audio thread, and may run each block
// on a different thread. Once prepared, engine rebuilds and listener calls
// run at once only on the message thread; a change arriving on any other
// thread leaves the rebuild pending for a timer on the message thread, for
// prepareToPlay, or, when the host renders offline, for the start of the
// next block, and its listener calls for that timer. No exception from an
// entry point reaches the host. The README's "Threads and locks" names the
// locks and who takes them.

#include "ParameterDescription.h"
#include "PresetFile.h"
#include "RestorableState.h"
#include "SettingsFile.h"
#include "SettingsRecord.h"
#include "StateChunk.h"
#include "dsp/BaseAudioProcessor.h"
#include "dsp/SignalQueue.h"
#include "kit/KitPool.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <thread>

namespace velt
{
inline constexpr const char* companyName = "Velt Digital";
}

class BasePlugInProcessor : public juce::AudioProcessor, public RestorableState
{
public:
    // Told that public parameter index changed, or -1 when all may have. Called
    // on the changing thread, or on the message thread for a change on a
    // thread that may run blocks: note the change, no more.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void parameterChanged(int index) = 0;
    };

    BasePlugInProcessor(std::shared_ptr<velt::audio::BaseAudioProcessor> engine, const juce::String& bundleName,
                        const juce::String& plugInName, juce::uint32 plugInCode, const juce::String& plugInVersion);
    ~BasePlugInProcessor() override;

    std::shared_ptr<velt::audio::BaseAudioProcessor> getBaseProcessor() const { return baseProcessor; }

    const juce::String getName() const override;
    virtual juce::String getShortName() const { return plugInName; }

    // The channel limit of a bus in the host whose executable is at this path.
    static int channelLimitForHost(const juce::String& hostApplicationPath, int maxNumChannels);

    // Speaker abbreviation (as JUCE writes them, any letter case) → position.
    static velt::audio::SpeakerPosition speakerIdToPosition(const juce::String& id);

    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override {}
    // The double-precision overloads stay JUCE's: the processor runs in float.
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return baseProcessor->getTailLengthSeconds(); }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    const juce::String getInputChannelName(int channelIndex) const override { return juce::String(channelIndex + 1); }
    const juce::String getOutputChannelName(int channelIndex) const override { return juce::String(channelIndex + 1); }
    bool isInputChannelStereoPair(int) const override { return true; }
    bool isOutputChannelStereoPair(int) const override { return true; }
    bool silenceInProducesSilenceOut() const override { return false; }

    // Public parameters; an index outside the descriptions gives -1, 0 or
    // empty text and changes nothing.
    int getNumParameters() override { return parameterDescriptions.size(); }
    const juce::String getParameterName(int index) override;
    // "p" and the index: an id that every format can carry (LV2 turns a bare
    // number into "_", so two parameters would share one address).
    juce::String getParameterID(int index) override { return "p" + juce::String(index); }
    float getParameter(int index) override;
    // Values that are not finite are ignored, others limited to 0..1. The
    // request takes its place among the whole changes of the settings when
    // it is made; of writes to one parameter from several threads at once,
    // the last one asked for is what the engine holds when they end, or, when
    // values came faster than their writers looked, once the next write, a
    // save or the message thread applies it.
    void setParameter(int index, float value) override;
    // A write from the window, never on the audio thread: once the value is
    // in the engine, which may mean waiting for another thread that holds its
    // settings, the host hears the value that plays.
    void setParameterAndTellHost(int index, float value);
    const juce::String getParameterText(int index) override;
    float getParameterDefaultValue(int index) override;
    virtual void resetParameter(int index, bool notifyHost);
    // Tells the host the value of the first parameter driving this engine id.
    void notifyInternalParameterChange(int internalParameterId);
    // Tells the host the value that public parameter index plays.
    void announceParameterValue(int index);
    int getInternalParameterId(int index) const
    {
        return parameterDescriptions.getUnchecked(index)->internalParameterId;
    }

    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::getParameterName;
    using juce::AudioProcessor::getParameterText;
    using juce::AudioProcessor::removeListener;
    void addListener(Listener* listener);
    // Once this returns, the listener is not called again.
    void removeListener(Listener* listener);

    // One program: a preset file of the factory or user folder.
    struct PresetData
    {
        juce::String name;     // the file name without extension
        juce::String fullPath; // the file's full path
    };

    // Factory presets, then the user's: each folder's presets and one level
    // of sub-folders, sorted by name ignoring case; hidden files left out.
    // Built aside and swapped in, so host threads may read meanwhile. A list
    // that changed is told to the host, which reads it again, and the program
    // in force keeps its entry. Message thread, once a host may listen.
    void updatePresetTree();
    // "Root" with two "PresetFolder" nodes (factory, user), each holding
    // sub-folder nodes, then "Preset" nodes with "Name" and "Index".
    juce::ValueTree getPresetTree() const;
    juce::File getFactoryPresetFolder() const { return factoryPresetFolder; }
    juce::File getUserPresetFolder() const { return userPresetFolder; }
    // Points the two folders elsewhere and scans them.
    void setPresetFolders(const juce::File& factory, const juce::File& user);

    // The last program named "Reset", else 0.
    int getDefaultProgram() const;
    int getNumPrograms() override;
    int getCurrentProgram() override { return currentProgram.load(); }
    // Imports the program's preset file, unless a host state arrived less
    // than 200 ms ago. Program changes run one at a time. A change off the
    // message thread runs later there, unless a whole change of the settings
    // asked for after it (a state restore, another program) goes in first;
    // the last one asked for wins, however long its file takes to read.
    // A program whose file is refused changes nothing, the program number
    // included. Every change, and every one refused or ignored, has the host
    // told, from the message thread, which program is in force.
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    // The program's preset file; none when the index is out of range.
    juce::File getProgramFile(int index) const;
    // Whether the file would be taken as a preset (read, not applied).
    bool isReadablePreset(const juce::File& file) { return readPreset(file).has_value(); }
    // The program whose preset is shown: the one chosen, imported or saved
    // last when it is in the list; after a restored state, undo or A/B,
    // which name no file, the program of the name shown, of several the one
    // whose file holds the settings in force (the current program first),
    // else the current program if it has that name, else the first. -1 when
    // none is.
    int getShownProgram();
    void changeProgramName(int index, const juce::String& newName) override;

    // False, with nothing changed, for a file that is refused (see PresetFile)
    // and for an import that a whole change asked for later, while the file
    // was read, overtook. The preset's values, with the defaults for every
    // public parameter it does not name, replace the settings in one step;
    // asUndoStep makes the settings they replace an undo step in that same step.
    bool importFromPresetFile(const juce::File& file, bool asUndoStep = false);
    bool exportToPresetFile(const juce::File& file);
    // Every parameter back to its default, except the excluded engine ids.
    virtual void clearSettings();
    // Hooks for product data in a preset's "CustomData"; the base has none.
    virtual bool fillCustomDataXmlElement(juce::XmlElement*) { return false; }
    virtual void parseCustomDataXmlElement(juce::XmlElement*) {}

    // The state chunk: the descriptions' engine values, then the companion
    // values, and the preset name. Written from one whole setting (see
    // SettingsRecord), so a chunk never holds half of a change made by
    // another thread.
    void getParameterSettings(juce::OutputStream& stream);
    // True when the chunk was taken. A chunk is checked whole first: one that
    // is refused changes nothing.
    bool setParameterSettings(juce::InputStream& stream);
    int getVersionCode() const;
    juce::uint32 getLastStateLoadTime() const { return lastStateLoadTime.load(); }

    // A program change asked for before and not yet gone in goes in first,
    // on this thread. Never on the audio thread: like a whole change, the
    // save waits for a parameter write under way, and holds every value asked
    // for before it, also one its writer left to another thread.
    void getStateInformation(juce::MemoryBlock& destData) override;
    void getCurrentProgramStateInformation(juce::MemoryBlock& destData) override;
    // Final: the LV2 wrapper restores through restoreState, past these.
    void setStateInformation(const void* data, int sizeInBytes) final;
    void setCurrentProgramStateInformation(const void* data, int sizeInBytes) final;
    // The restore of both entries above; false when the chunk is refused. A
    // chunk taken may still give way to a change asked for after it.
    bool restoreState(const void* data, int sizeInBytes) override;

    void addUndoState();
    // An edit made in the window, from its gesture's start to its end: the
    // settings it started from become one undo step when it ends, and redo
    // is cleared, only if it changed them. Message thread.
    void beginUndoableEdit();
    void endUndoableEdit();
    int getNumUndoStates() const;
    int getNumRedoStates() const;
    void undo();
    void redo();
    void copyToAlternate();
    void switchToAlternateSettings();

    juce::String getCurrentPresetName() const;
    void setCurrentPresetName(const juce::String& name);
    // The preset shown and the file it came from.
    void setCurrentPreset(const juce::File& file);

    // The settings file, shared by every instance of the product.
    SettingsFile* getPropertiesFile() const { return propertiesFile.get(); }
    // The bundle's resources: factory presets, localisation, help pages.
    juce::File getResourcesFolder() const { return resourcesFolder; }
    // bundleName and the major version without blanks ("Norvane1").
    juce::String getSettingsName() const;
    juce::String getBundleBaseName() const { return bundleName.removeCharacters(" "); }
    // The help page for the language, else the English one.
    juce::String getHelpFilePath(const juce::String& language) const;
    // Opens the help page in the browser when it is a plain document.
    void showHelp();

    // Runs the engine rebuilds, program changes and listener calls that
    // arrived off the message thread; the shell's timer calls it there.
    void runDeferredWork();
    bool isRebuildPending() const { return rebuildPending.load(); }

protected:
    // Descriptions in public index order; made by the product's constructor.
    juce::OwnedArray<ParameterDescription> parameterDescriptions;
    // Engine ids that presets and resets leave alone.
    juce::Array<int> excludedParameterIds;
    // Engine ids that a description sets alongside its own and cannot always
    // derive again from its own value (one clamped at its range's end): the
    // state chunk carries them after the descriptions' pairs.
    juce::Array<int> companionParameterIds;

    // One input and one output bus, always of the same layout, with 1 to
    // maxNumChannels channels (2 in hosts that cannot take more).
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    juce::String plugInName;
    juce::uint32 plugInCode;
    juce::String bundleName;
    juce::String plugInVersion;
    int maxNumChannels = 8;

private:
    class RebuildTimer;

    ParameterDescription* getDescription(int index) const;
    // Whether an engine rebuild or a program change may run on this thread
    // at once.
    bool mayRebuildOnThisThread() const;
    // Whether a change from this thread runs its rebuild at once.
    bool rebuildsImmediately() const;
    void effectuateOrDefer();
    // Runs the rebuild that changes off the message thread left pending.
    void runPendingRebuild();
    // On this thread, or, from a thread that may run blocks, on the message thread.
    void notifyListeners(int index);
    void callListeners(int index);
    // The listener calls that arrived off the message thread; call on it.
    void deliverListenerNotices();
    std::unique_ptr<SettingsFile> createPropertiesFile();
    void initializeLocalization();
    void initializePresetHandling();
    // request: the number the change took when the host asked for it; list:
    // the program list's version then (low bits), in which index counts.
    void changeProgram(int index, juce::uint16 list, juce::uint64 request);
    // Runs the deferred program change, if one waits, on this thread.
    void runDeferredProgram();
    // Has the host told, from the message thread, which program is in force.
    void tellHostTheProgramInForce();
    // Runs change with the engine's settings and settingsLock to itself,
    // after the parameter writes left waiting went in; change takes its turn
    // and says whether new settings went in. If they did, the parameter
    // writes asked for after it go in over them, and the whole is published.
    // Never on the audio thread: it waits for a parameter write under way
    // (not for those that start meanwhile).
    template <typename Change> bool changeSettings(Change&& change);
    // Runs read with the engine's settings and settingsLock to itself: what it
    // reads holds every parameter write asked for before, also one its writer
    // left waiting; their rebuild is left pending. Never on the audio thread.
    template <typename Read> void readSettled(Read&& read);
    // The parameter writes asked for and not yet in the engine go in, if no
    // other thread is putting settings into the engine: that one does it
    // before it lets go. Never waits. The rebuild they need runs once
    // afterwards, outside the hold, where this thread may run it at once, and
    // is left pending for the message thread otherwise.
    void applyRequestedValues();
    // Holding the engine's settings: the parameter writes left waiting go in
    // and the settings are published. Whether any went in; their rebuild is
    // the caller's.
    bool applyWaitingValuesHolding();
    // One knob's engine values, without their rebuild.
    void writeKnobValues(int index, float value);
    SettingsRecord& getRecord();
    // The preset's values over the defaults, each engine id once.
    std::optional<PresetFile::Contents> readPreset(const juce::File& file);
    // Call with settingsLock held; the rebuild follows (finishSettingsChange).
    void applyPreset(const PresetFile::Contents& preset, const juce::File& file);
    std::function<bool(int)> engineKnowsId();
    juce::MemoryBlock makeChunk();
    void stepBack(std::list<juce::MemoryBlock>& from, std::list<juce::MemoryBlock>& to);
    // The chunk in bytes, checked whole; bytesUsed is 0 when it is refused.
    std::optional<StateChunk> readChunk(const void* data, std::size_t size, std::size_t* bytesUsed = nullptr);
    // The chunk's values and preset name, if request takes its turn. Call
    // inside changeSettings; the rebuild follows (finishSettingsChange).
    bool applyChunk(const StateChunk& chunk, juce::uint64 request);
    // Applies engine values, then lets every description set the engine
    // values it drives alongside its own, then restores what was applied.
    // Call inside changeSettings, once the change has taken its turn.
    void applyEngineValues(const std::vector<std::pair<int, float>>& values);
    // Each description's own id with its reset value, excluded ids left out.
    std::vector<std::pair<int, float>> defaultEngineValues() const;
    // The chunk's engine ids and values of the whole setting published last.
    // Call with settingsLock held.
    std::vector<std::pair<int, float>> wholeSettingValues();
    // After new settings went in: the rebuild, the listeners and the host.
    void finishSettingsChange();
    // Sends every public parameter's value to the host's listeners.
    void announceParameterValues();

    std::list<juce::MemoryBlock> undoStack;
    std::list<juce::MemoryBlock> redoStack;
    juce::MemoryBlock alternateSettings;
    // The stacks, the alternate, the published settings' reading side, and
    // whole changes, one at a time. Held only while values are written or
    // read, never during a rebuild, and never waited for by a parameter write.
    juce::CriticalSection settingsLock;
    // Who puts settings into the engine (EngineHold).
    EngineHold::Word engineWriters { 0 };
    // Made when first used, with every parameter described (getRecord).
    std::unique_ptr<SettingsRecord> ownedRecord;
    std::atomic<SettingsRecord*> record { nullptr };
    juce::CriticalSection recordLock;

    juce::Array<Listener*> listeners;
    juce::CriticalSection listenerLock; // held while the array changes and while it is walked
    // Listener calls left for the message thread: bit k for public parameter
    // k, bit 63 for all (-1).
    std::atomic<juce::uint64> listenerNotices { 0 };

    std::unique_ptr<SettingsFile> propertiesFile;
    juce::File resourcesFolder;
    juce::File factoryPresetFolder;
    juce::File userPresetFolder;
    juce::ValueTree presetTree;
    juce::Array<PresetData> presets;
    int defaultProgram = 0;
    juce::CriticalSection presetLock; // the tree, the program list and the default program
    std::atomic<int> currentProgram { 0 };
    // Counts the changes of the program list, whose numbers the host picks by.
    std::atomic<juce::uint32> programListVersion { 0 };
    // Each whole change and each parameter write takes a number when asked
    // for; a whole change takes its turn (numbers.takeTurn) inside changeSettings.
    RequestNumbers numbers;
    // A program change from an audio thread and its request number; it is
    // dropped when a change asked for later has gone in by the time it runs.
    struct DeferredProgram
    {
        juce::int16 index = 0;    // one beyond its range is kept as -1: no list is that long
        juce::uint16 list = 0;    // low bits of the list's version when asked for
        juce::uint32 request = 0; // low bits of the request number; 0: none
    };
    std::atomic<DeferredProgram> deferredProgram {};
    static_assert(std::atomic<DeferredProgram>::is_always_lock_free, "stored on the audio thread");

    juce::String currentPresetName;
    // The file of the preset shown, when it came from one (a program, an
    // import, a save); none after a state that named only the preset.
    juce::File currentPresetFile;
    juce::CriticalSection presetNameLock;
    // The settings an edit in the window started from (beginUndoableEdit).
    juce::MemoryBlock editStart;
    bool editUnderWay = false;
    std::atomic<juce::uint32> lastStateLoadTime { 0 };
    std::atomic<bool> rebuildPending { false };
    std::atomic<bool> programNoticePending { false };
    // LV2 hosts know only the manifest's defaults until they are told.
    bool parameterValuesAnnounced = false;
    // From the first prepareToPlay on, any host thread may be running blocks.
    std::atomic<bool> blocksMayRun { false };
    // Known from the constructor or the timer: JUCE's own test for it takes
    // a lock, which the audio thread must not.
    std::atomic<std::thread::id> messageThread {};
    static_assert(std::atomic<std::thread::id>::is_always_lock_free, "read on the audio thread");
    std::unique_ptr<RebuildTimer> rebuildTimer;

    // Milliseconds of a monotonic clock; the guard after a state load runs on it.
    virtual juce::uint32 millisecondCounter() const { return juce::Time::getMillisecondCounter(); }

    velt::audio::AudioFormat createFormat(bool isInput, double sampleRate) const;
    // Runs a block of silence through the engine before the host's first one.
    void warmUp(int numSamples);
    void primeOutputQueue();
    void internalProcess(juce::AudioBuffer<float>& buffer, bool bypassed);
    void processSection(juce::AudioBuffer<float>& buffer, int start, int length, bool bypassed);

    // This instance's room in the kit's pool, measured around its blocks.
    // It lives beside the engine and goes after it, with whichever of the
    // engine's owners (the shell, a parameter description) lets go last:
    // by then the engine has handed back every block it held.
    kitpool::Share* poolShare = nullptr;
    std::shared_ptr<velt::audio::BaseAudioProcessor> baseProcessor;

    int outputDelaySamples = 0;
    int additionalLatencySamples = 0;
    // The engine's block length: the announced one, at most the longest
    // piece the kit's pool serves. 0 until prepareToPlay has run: the engine
    // has not been given formats or a block length, so the block road gives
    // silence.
    int preparedBlockSize = 0;
    int preparedInputChannels = 0;
    int preparedOutputChannels = 0;
    // After a failed preparation: the engine's formats may be half set up.
    bool formatPending = false;
    velt::audio::Signal32 inputBlock;
    velt::audio::SignalQueue<velt::audio::Signal32> outputQueue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BasePlugInProcessor)
};
