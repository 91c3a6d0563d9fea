// Knob writes beside other threads' writes and whole changes: what a write
// costs its caller, and that every value applied gets its rebuild.

#include "KnobAutomation.h"
#include "TableEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace
{
// A rebuild that costs a millisecond, as a real one can.
struct SlowRebuildEngine : TableEngine
{
    void effectuateParameterChanges() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        TableEngine::effectuateParameterChanges();
    }
    std::size_t rebuildsOn(std::thread::id thread)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return static_cast<std::size_t>(std::count(rebuildThreads.begin(), rebuildThreads.end(), thread));
    }
};

// The host automates one knob on its audio thread, a block every 100 µs,
// faster than a rebuild; the message thread sets the other knob. Each of its
// writes runs one rebuild at most, whatever the audio thread writes meanwhile.
TEST(KnobWrites, AMessageThreadWriteRebuildsOnceWhateverTheAudioThreadWrites)
{
    auto engine = std::make_shared<SlowRebuildEngine>();
    TableProcessor processor(engine);
    processor.describe(0);
    processor.describe(2, "s");
    processor.prepareToPlay(48000.0, 64);

    std::atomic<bool> stop { false };
    std::promise<void> automating;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 64);
            juce::MidiBuffer midi;
            // Bounded, so that a write that keeps rebuilding while the
            // automation goes on still ends.
            for (int block = 0; block < 20000 && !stop; ++block)
            {
                processor.setParameter(0, block % 2 == 0 ? 0.2f : 0.8f);
                buffer.clear();
                processor.processBlock(buffer, midi);
                if (block == 0)
                    automating.set_value();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    automating.get_future().wait();

    const auto messageThread = std::this_thread::get_id();
    std::size_t mostRebuilds = 0;
    for (int write = 0; write < 20; ++write)
    {
        const std::size_t before = engine->rebuildsOn(messageThread);
        processor.setParameter(1, write % 2 == 0 ? 0.3f : 0.6f);
        mostRebuilds = std::max(mostRebuilds, engine->rebuildsOn(messageThread) - before);
    }
    stop = true;
    audio.join();
    EXPECT_LE(mostRebuilds, 1u) << "rebuilds in one message-thread write";

    // The automation's last values get their rebuild from the message thread.
    processor.runDeferredWork();
    EXPECT_FALSE(processor.isRebuildPending());
}

// Engine reads on the message thread that take 20 µs while armed: a whole
// change there holds the engine's settings long enough for automation values
// to land while it does.
struct SlowReadEngine : SlowRebuildEngine
{
    float getParameterValue(int id) override
    {
        if (slowThread.load() == std::this_thread::get_id())
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        return TableEngine::getParameterValue(id);
    }
    std::atomic<std::thread::id> slowThread {};
};

// Whole changes on the message thread while the host automates a knob every
// 10 µs: each applies the values that landed while it held the engine's
// settings, and runs two rebuilds at most (one for those values, one for
// itself), not one more for every value that comes meanwhile.
TEST(KnobWrites, AWholeChangeRebuildsTwiceAtMostWhateverTheAudioThreadWrites)
{
    TemporaryFolder folder;
    const auto preset = folder / "Preset.xml";
    preset.replaceWithText(R"(<Preset><ParameterSettings><Parameter id="0" value="40"/></ParameterSettings></Preset>)");
    const std::pair<const char*, std::function<void(BasePlugInProcessor&)>> changes[] = {
        { "undo", [](BasePlugInProcessor& processor) { processor.undo(); } },
        { "import", [&](BasePlugInProcessor& processor) { processor.importFromPresetFile(preset, true); } },
        { "A/B", [](BasePlugInProcessor& processor) { processor.switchToAlternateSettings(); } },
    };
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE(name);
        auto engine = std::make_shared<SlowReadEngine>();
        TableProcessor processor(engine);
        processor.describe(0);
        processor.describe(2, "s");
        processor.prepareToPlay(48000.0, 64);
        processor.addUndoState();
        processor.copyToAlternate();

        std::promise<void> automating;
        std::atomic<bool> stop { false };
        std::thread audio(
            [&]
            {
                // Bounded, so that a change that rebuilds for as long as
                // values come still ends.
                for (int block = 0; block < 5000 && !stop; ++block)
                {
                    processor.setParameter(1, block % 2 == 0 ? 0.2f : 0.8f);
                    if (block == 0)
                        automating.set_value();
                    std::this_thread::sleep_for(std::chrono::microseconds(10));
                }
            });
        automating.get_future().wait();
        const auto messageThread = std::this_thread::get_id();
        engine->slowThread = messageThread;
        const std::size_t before = engine->rebuildsOn(messageThread);
        change(processor);
        const std::size_t rebuilds = engine->rebuildsOn(messageThread) - before;
        engine->slowThread = std::thread::id();
        stop = true;
        audio.join();
        EXPECT_LE(rebuilds, 2u);
    }
}

// Holds the first read of engine id 0 on the armed thread until released: a
// whole change on that thread then holds the engine's settings (it reads
// them first).
struct PausingEngine : TableEngine
{
    float getParameterValue(int id) override
    {
        if (id == 0 && std::this_thread::get_id() == pausedThread.load() && pause.exchange(false))
        {
            paused.set_value();
            released.wait();
        }
        return TableEngine::getParameterValue(id);
    }
    std::atomic<std::thread::id> pausedThread {};
    std::atomic<bool> pause { true };
    std::promise<void> paused, release;
    std::shared_future<void> released = release.get_future().share();
};

// A knob set on the message thread while a whole change on a host thread
// holds the engine's settings is applied by that change, also when the change
// itself is refused: its rebuild is then left pending, not lost.
TEST(KnobWrites, AWriteLeftToARefusedWholeChangeKeepsItsRebuild)
{
    const std::pair<const char*, std::function<void(BasePlugInProcessor&)>> refusedChanges[] = {
        { "an A/B switch with no copy to switch to",
          [](BasePlugInProcessor& processor) { processor.switchToAlternateSettings(); } },
        { "an undo with nothing to undo", [](BasePlugInProcessor& processor) { processor.undo(); } },
    };
    for (const auto& [name, change] : refusedChanges)
    {
        SCOPED_TRACE(name);
        auto engine = std::make_shared<PausingEngine>();
        TableProcessor processor(engine);
        processor.describe(0);
        processor.prepareToPlay(48000.0, 64);

        std::thread host(
            [&, change = change]
            {
                engine->pausedThread = std::this_thread::get_id();
                change(processor);
            });
        engine->paused.get_future().wait();
        processor.setParameter(0, 0.7f);
        engine->release.set_value();
        host.join();

        EXPECT_FLOAT_EQ(engine->values[0], 70.0f);
        const std::size_t rebuilds = engine->rebuilds();
        EXPECT_TRUE(processor.isRebuildPending());
        processor.runDeferredWork();
        EXPECT_EQ(engine->rebuilds(), rebuilds + 1);
    }
}
// Every value written into the engine has another thread ask for a new value
// of the second knob meanwhile, as a host's automation can: the write looks a
// few times, then leaves the last value asked for to whoever comes next. A
// save made then holds that value: it is the one the host last set.
struct CrowdedEngine : TableEngine
{
    void setParameterValue(int id, float value, bool effectuate) override
    {
        TableEngine::setParameterValue(id, value, effectuate);
        if (onWrite)
            onWrite();
    }
    std::function<void()> onWrite;
};

// Has knob 0 set while another thread asks for a new value of knob 1 at
// every value written into the engine: the write looks a few times, then
// leaves the last value asked for waiting. That value.
float leaveAValueWaiting(BasePlugInProcessor& processor, CrowdedEngine& engine)
{
    int asked = 0;
    float last = 0.0f;
    engine.onWrite = [&]
    {
        if (asked == 20)
            return;
        last = 0.04f * static_cast<float>(++asked);
        std::thread([&] { processor.setParameter(1, last); }).join();
    };
    processor.setParameter(0, 0.5f);
    engine.onWrite = nullptr;
    EXPECT_LT(asked, 20) << "the write stopped looking";
    EXPECT_NE(processor.getParameter(1), last) << "left waiting";
    return last;
}

// A processor of two knobs (engine ids 0 and 2), prepared, so that any
// thread but this one may run blocks.
struct TwoKnobs
{
    explicit TwoKnobs(std::shared_ptr<TableEngine> engine_ = std::make_shared<TableEngine>()) : engine(engine_)
    {
        processor.describe(0);
        processor.describe(2, "s");
        processor.prepareToPlay(48000.0, 64);
    }
    std::shared_ptr<TableEngine> engine;
    TableProcessor processor { engine };
};

TEST(KnobWrites, ASaveHoldsTheLastValueAskedForThoughItsWriterLeftIt)
{
    TemporaryFolder folder;
    const auto presetFile = folder / "Saved.xml";
    using Save = std::function<void(BasePlugInProcessor& from, BasePlugInProcessor& to)>;
    const std::pair<const char*, Save> saves[] = {
        { "the state",
          [](BasePlugInProcessor& from, BasePlugInProcessor& to)
          {
              juce::MemoryBlock saved;
              from.getStateInformation(saved);
              to.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
          } },
        { "a preset file",
          [&](BasePlugInProcessor& from, BasePlugInProcessor& to)
          {
              ASSERT_TRUE(from.exportToPresetFile(presetFile));
              ASSERT_TRUE(to.importFromPresetFile(presetFile, true));
          } },
    };
    for (const auto& [name, save] : saves)
    {
        SCOPED_TRACE(name);
        auto engine = std::make_shared<CrowdedEngine>();
        TwoKnobs crowded(engine);
        const float last = leaveAValueWaiting(crowded.processor, *engine);

        TwoKnobs restored;
        save(crowded.processor, restored.processor);
        EXPECT_NEAR(restored.processor.getParameter(1), last, 1e-4f);
        EXPECT_NEAR(restored.processor.getParameter(0), 0.5f, 1e-4f);
    }
}

// A value left waiting is one the host set: a whole change that sets no
// knob of its own keeps it, and the settings that a change puts aside (the
// redo entry of an undo, the undo entry of a redo, the A/B copy) hold it,
// so that stepping back brings it back. The engine plays it, once the
// message thread has run what was left to it, and a save holds it.
TEST(KnobWrites, AValueLeftWaitingSurvivesEveryWholeChange)
{
    using Step = std::function<void(BasePlugInProcessor&)>;
    const char refused[20] = {};
    const auto undo = [](BasePlugInProcessor& p) { p.undo(); };
    const auto redo = [](BasePlugInProcessor& p) { p.redo(); };
    const auto switchAB = [](BasePlugInProcessor& p) { p.switchToAlternateSettings(); };
    struct Row
    {
        const char* what;
        Step before, change, after;
    };
    const Row rows[] = {
        { "a refused state", {}, [&](auto& p) { EXPECT_FALSE(p.restoreState(refused, sizeof refused)); }, {} },
        { "a reset of the other knob", {}, [](auto& p) { p.resetParameter(0, false); }, {} },
        { "an undo, then its redo", [](auto& p) { p.addUndoState(); }, undo, redo },
        { "a redo, then its undo",
          [](auto& p)
          {
              p.addUndoState();
              p.undo();
          },
          redo, undo },
        { "an A/B switch and back", [](auto& p) { p.copyToAlternate(); }, switchAB, switchAB },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        auto engine = std::make_shared<CrowdedEngine>();
        TwoKnobs crowded(engine);
        auto& processor = crowded.processor;
        if (row.before)
            row.before(processor);
        const float waiting = leaveAValueWaiting(processor, *engine);
        row.change(processor);
        if (row.after)
            row.after(processor);
        processor.runDeferredWork(); // as the message thread's timer does
        EXPECT_NEAR(processor.getParameter(1), waiting, 1e-4f) << "what plays";

        juce::MemoryBlock saved;
        processor.getStateInformation(saved);
        TwoKnobs restored;
        restored.processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        EXPECT_NEAR(restored.processor.getParameter(1), waiting, 1e-4f) << "what is saved";
    }
}

// Automation on one thread writes knob 0 as fast as it can; another host
// thread sets knob 1 and saves right after, again and again. The write often
// finds the engine's settings held and leaves its value to the automation;
// the save still holds it.
TEST(KnobWrites, ASaveHoldsTheValueItsOwnThreadSetJustBefore)
{
    const float values[] = { 0.25f, 0.75f };
    float expected[2] {};
    for (int k = 0; k < 2; ++k)
    {
        TwoKnobs reference;
        reference.processor.setParameter(1, values[k]);
        expected[k] = reference.engine->values[2];
    }

    TwoKnobs knobs;
    auto& processor = knobs.processor;
    const KnobAutomation automation(processor, 0);
    constexpr int saves = 20000;
    int lost = 0;
    std::thread host(
        [&]
        {
            for (int i = 0; i < saves; ++i)
            {
                processor.setParameter(1, values[i % 2]);
                juce::MemoryBlock saved;
                processor.getStateInformation(saved);
                const auto chunk =
                    StateChunk::read(saved.getData(), saved.getSize(), 0x5A4D4241, [](int) { return true; });
                lost += chunk && chunk->values.size() == 2 && chunk->values[1].second == expected[i % 2] ? 0 : 1;
            }
        });
    host.join();
    EXPECT_EQ(lost, 0) << "of " << saves << " saves";
}
} // namespace
