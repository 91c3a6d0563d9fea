#pragma once

// A fake engine with a small parameter table for the shell's tests: it
// clamps like the real engine, throws for unknown ids, and records which
// thread ran each rebuild.

#include "plugin/BasePluginProcessor.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

struct TableEngine : velt::audio::BaseAudioProcessor
{
    struct Entry
    {
        float minimum, maximum, initial;
    };

    // 0 level 0..100, 1 wet dB, 2 time s, 3 frequency Hz (for logarithmic
    // mappings), 4 switch, 5 a value that the linked description sets alongside 0.
    explicit TableEngine(std::vector<Entry> entries = { { 0, 100, 25 },
                                                        { -48, 18, -15 },
                                                        { 0.1f, 32, 2 },
                                                        { 20, 20000, 632.4555f },
                                                        { 0, 1, 0 },
                                                        { -48, 18, 0 } })
        : table(std::move(entries)), values(table.size())
    {
        for (std::size_t k = 0; k < table.size(); ++k)
            values[k] = table[k].initial;
    }

    void getParameterRange(int id, float& minimum, float& maximum) override
    {
        minimum = entry(id).minimum;
        maximum = entry(id).maximum;
    }
    float getParameterValue(int id) override
    {
        entry(id);
        return values[static_cast<std::size_t>(id)];
    }
    void setParameterValue(int id, float value, bool effectuate) override
    {
        const auto& range = entry(id);
        values[static_cast<std::size_t>(id)] = value < range.minimum ? range.minimum : std::min(value, range.maximum);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            effectuateFlags.push_back(effectuate);
        }
        if (effectuate)
            effectuateParameterChanges();
    }
    void effectuateParameterChanges() override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        rebuildThreads.push_back(std::this_thread::get_id());
    }
    velt::audio::Signal32 process(const velt::audio::Signal32& input, bool) override { return input; }

    const Entry& entry(int id) const
    {
        if (id < 0 || id >= static_cast<int>(table.size()))
            throw std::out_of_range("Parameter index");
        return table[static_cast<std::size_t>(id)];
    }
    // Every value, as plain numbers to compare.
    std::vector<float> snapshot() const { return { values.begin(), values.end() }; }
    std::size_t rebuilds()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return rebuildThreads.size();
    }

    std::vector<Entry> table;
    // Atomic, as the real engine's: the shell reads them without a lock.
    std::vector<std::atomic<float>> values;
    std::mutex mutex;
    std::vector<bool> effectuateFlags;
    std::vector<std::thread::id> rebuildThreads;
};

// Sets its engine id (0 unless told) and, alongside it, id 5 = -48 + 60 n: a
// value that only this rule writes.
struct LinkedDescription : ParameterDescription
{
    explicit LinkedDescription(std::shared_ptr<velt::audio::BaseAudioProcessor> engine, int engineId = 0,
                               const char* label = "Linked")
        : ParameterDescription(std::move(engine), engineId, label, "%", 0.1f, linear)
    {
    }
    void setNormalizedParameterValue(float value, bool effectuate) override
    {
        processor->setParameterValue(5, -48.0f + 60.0f * value, false);
        ParameterDescription::setNormalizedParameterValue(value, effectuate);
    }
};

struct BlankEditor : juce::AudioProcessorEditor
{
    explicit BlankEditor(juce::AudioProcessor& owner) : juce::AudioProcessorEditor(owner) {}
    void paint(juce::Graphics&) override {}
};

class TableProcessor : public BasePlugInProcessor
{
public:
    explicit TableProcessor(std::shared_ptr<TableEngine> engine, juce::uint32 code = 0x5A4D4241,
                            const juce::String& version = "1.0.3", const juce::String& name = "Test")
        : BasePlugInProcessor(std::move(engine), name, name, code, version)
    {
    }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new BlankEditor(*this); }

    ParameterDescription& describe(ParameterDescription* description)
    {
        return *parameterDescriptions.add(description);
    }
    ParameterDescription& describe(int id, const juce::String& unit = "%", float step = 0.1f,
                                   ParameterDescription::ParameterMappingMode mode = ParameterDescription::linear)
    {
        return describe(new ParameterDescription(getBaseProcessor(), id, "P" + juce::String(id), unit, step, mode));
    }

    // The state chunk and exports carry this engine id after the descriptions'.
    void carryAlongside(int id) { companionParameterIds.add(id); }

    // The shell's clock stands still unless a test moves it.
    std::atomic<juce::uint32> clockMilliseconds { 1000000 };

protected:
    juce::uint32 millisecondCounter() const override { return clockMilliseconds.load(); }
};

// Counts listener calls, in order.
struct RecordingListener : BasePlugInProcessor::Listener
{
    explicit RecordingListener(std::vector<std::pair<RecordingListener*, int>>* log_ = nullptr) : log(log_) {}
    void parameterChanged(int index) override
    {
        indexes.push_back(index);
        if (log != nullptr)
            log->emplace_back(this, index);
    }
    std::vector<std::pair<RecordingListener*, int>>* log;
    std::vector<int> indexes;
};

// A folder under the system's temporary folder, removed with the object; made
// atomically, since test processes run side by side and a name merely unused
// when looked at may be taken by another.
struct TemporaryFolder
{
    juce::File folder = make();
    static juce::File make()
    {
        std::string pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("norvane-test-XXXXXX")
                                  .getFullPathName()
                                  .toStdString();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no temporary folder");
        return juce::File(pattern);
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    juce::File operator/(const juce::String& path) const { return folder.getChildFile(path); }
};

// Runs one block on a new thread, which so becomes the processor's audio
// thread, and then the host call on that same thread.
template <typename HostCall> void callOnAudioThread(juce::AudioProcessor& processor, HostCall&& call)
{
    std::thread(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 32);
            buffer.clear();
            juce::MidiBuffer midi;
            processor.processBlock(buffer, midi);
            call();
        })
        .join();
}
