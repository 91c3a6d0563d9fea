/*
 * Tests how TableProcessor turns host-side normalized values into the engine values kept by
 * TableEngine, how it shows them as text, and what it does with indexes or values it rejects. Each
 * fixture makes one shared engine and builds a processor on it. A test declares parameters with
 * describe, drives them through host entry points such as setParameter, and checks engine->values,
 * the rebuild count, and listener or host logs. The threaded tests check several things under
 * concurrent use: listener removal, deferred rebuilds, deletion while the timer runs, and saves.
 * HalfWayEngine pauses one engine write so that saves and competing writes meet a parameter that
 * is only half written.
 */
#include "TableEngine.h"

#include <gtest/gtest.h>

#include "plugin/StateChunk.h"

#include <cmath>
#include <future>
#include <limits>
#include <thread>

namespace
{
// The engine is declared before the processor, so it is built first and is ready when the
// processor is constructed from it.
struct Parameters : ::testing::Test
{
    std::shared_ptr<TableEngine> engine = std::make_shared<TableEngine>();
    TableProcessor processor { engine };
};

// Records what the processor tells the host.
struct HostSide : juce::AudioProcessorListener
{
    // Logs every host notification in the order it arrives, so tests can check both which index
    // was reported and the normalized value sent with it.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        changes.emplace_back(index, value);
    }
    // JUCE requires this override; changes to the whole processor are not recorded because no test
    // inspects them.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    std::vector<std::pair<int, float>> changes;
};

TEST_F(Parameters, MappingsRoundTripBetweenHostAndEngineValues)
{
    auto& linear = processor.describe(0);
    auto& logarithmic = processor.describe(3, "Hz", 0.1f, ParameterDescription::logarithmic);
    auto& linked = processor.describe(new LinkedDescription(engine));

    // Index 0 describes id 0 over 0 to 100 with a default of 25, which gives 25 / 100 = 0.25
    // normalized.
    EXPECT_FLOAT_EQ(linear.getNormalizedParameterValue(), 0.25f);
    // Reading 0.5 means the engine starts id 3 at the geometric middle of 20 to 20000, which is 20
    // * sqrt(1000), about 632.4555.
    EXPECT_NEAR(logarithmic.getNormalizedParameterValue(), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(linear.defaultPlainValue, 25.0f);
    EXPECT_FLOAT_EQ(linear.defaultNormalizedValue, 0.25f);

    struct Case
    {
        ParameterDescription* description;
        float normalized;
        int id;
        float plain;
    };
    // The logarithmic rows follow plain = 20 * 1000^normalized, so 0.5 gives 632.4555. The second
    // linked row writes id 5 as -48 + 60 * 0.25 = -33.
    const Case cases[] = {
        { &linear, 0.5f, 0, 50.0f },      { &linear, 0.0f, 0, 0.0f },       { &linear, 1.0f, 0, 100.0f },
        { &logarithmic, 1.0f, 3, 20000 }, { &logarithmic, 0.0f, 3, 20.0f }, { &logarithmic, 0.5f, 3, 632.4555f },
        { &linked, 0.5f, 0, 50.0f },      { &linked, 0.25f, 5, -33.0f },
    };
    for (const auto& c : cases)
    {
        c.description->setNormalizedParameterValue(c.normalized, false);
        // The tolerance scales with the plain value, so rows expecting 0 must match exactly, while
        // 20000 may be off by 0.02.
        EXPECT_NEAR(engine->values[static_cast<std::size_t>(c.id)], c.plain, std::abs(c.plain) * 1e-6f)
            << c.description->name << " at " << c.normalized;
        // Reading the value back checks that the mapping inverts, so host and engine agree on the
        // round trip.
        EXPECT_NEAR(c.description->getNormalizedParameterValue(), c.normalized, 1e-6f) << c.description->name;
    }
}

TEST_F(Parameters, UnknownMappingModeThrowsAndLeavesTheEngine)
{
    auto& description = processor.describe(0);
    // Casting 2 into the enum gives a mode the mapping code rejects.
    description.mappingMode = static_cast<ParameterDescription::ParameterMappingMode>(2);
    EXPECT_THROW(description.getNormalizedParameterValue(), std::runtime_error);
    EXPECT_THROW(description.setNormalizedParameterValue(0.9f, false), std::runtime_error);
    // Both mapping calls threw, yet id 0 still holds its default of 25, so the failing write
    // stored nothing.
    EXPECT_EQ(engine->values[0], 25.0f);
    // getParameter catches the error and returns 0, and setParameter catches it as well, so the
    // host never sees the exception.
    EXPECT_FLOAT_EQ(processor.getParameter(0), 0.0f) << "the host entry point reports and carries on";
    EXPECT_NO_THROW(processor.setParameter(0, 0.5f));
}

TEST_F(Parameters, DisplayTextsAndOutOfRangeIndexes)
{
    processor.describe(2, "s");
    // Indexes 1 and 2 both map to engine id 4. Descriptions given 1.0f as the third argument show
    // On or Off, then a space, then the unit.
    processor.describe(4, "", 1.0f);
    processor.describe(4, "dB", 1.0f);

    struct Case
    {
        int index;
        float engineValue; // written into the engine's id first
        const char* text;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // For the On/Off descriptions the cases expect 1.0 and 0.75 to show On, while 0.5 and NaN show
    // Off.
    const Case cases[] = {
        { 0, 2.5f, "2.50 s" }, { 0, 0.1f, "0.10 s" }, { 1, 1.0f, "On " },
        { 1, 0.5f, "Off " },   { 1, nan, "Off " },    { 2, 0.75f, "On dB" },
    };
    for (const auto& c : cases)
    {
        // The index is first translated to its engine id, so the rows for index 1 and index 2 both
        // write id 4.
        engine->values[static_cast<std::size_t>(processor.getInternalParameterId(c.index))] = c.engineValue;
        EXPECT_EQ(processor.getParameterText(c.index), c.text) << c.engineValue;
    }

    // -1, 3 and 1000 lie outside the three described indexes. Getters return fixed fallback
    // values, and the two setters must return without doing anything visible.
    for (const int index : { -1, 3, 1000 })
    {
        EXPECT_EQ(processor.getParameter(index), -1.0f);
        EXPECT_EQ(processor.getParameterDefaultValue(index), 0.0f);
        EXPECT_EQ(processor.getParameterName(index), "");
        EXPECT_EQ(processor.getParameterText(index), "");
        processor.setParameter(index, 0.5f);
        processor.resetParameter(index, true);
    }
    EXPECT_EQ(processor.getNumParameters(), 3);
    // Index 0 was described from id 2.
    EXPECT_EQ(processor.getParameterName(0), "P2");
}

TEST_F(Parameters, HostValuesOutsideTheRangeAreLimitedAndNonFiniteOnesIgnored)
{
    processor.describe(0);
    RecordingListener listener;
    processor.addListener(&listener);
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        float host;
        float engineValue;
    };
    // On the 0 to 100 mapping, 1.5 is clamped to 100 and -3 to 0. NaN and both infinities leave
    // the last accepted value, 30, in place.
    const Case cases[] = {
        { 0.5f, 50.0f },          { 1.5f, 100.0f },    { -3.0f, 0.0f },      { 0.3f, 30.0f },
        { std::nanf(""), 30.0f }, { infinity, 30.0f }, { -infinity, 30.0f },
    };
    for (const auto& c : cases)
    {
        processor.setParameter(0, c.host);
        EXPECT_FLOAT_EQ(engine->values[0], c.engineValue) << c.host;
    }
    // Only the four finite host values reached the listener.
    EXPECT_EQ(listener.indexes.size(), 4u) << "ignored values tell no listener";
}

TEST_F(Parameters, ListenersAreCalledLastToFirstAndOnlyWhileRegistered)
{
    processor.describe(0);
    processor.describe(2, "s");
    std::vector<std::pair<RecordingListener*, int>> log;
    RecordingListener a(&log), b(&log);
    processor.addListener(&a);
    processor.addListener(&b);
    // a is added twice and a null pointer once, yet the expected log calls each real listener
    // once. Duplicates and null are therefore not registered.
    processor.addListener(&a);
    processor.addListener(static_cast<BasePlugInProcessor::Listener*>(nullptr));

    processor.setParameter(1, 0.3f);
    // b was added after a but is called first, so notification goes from the last registered
    // listener to the first, and index 1 is reported as given.
    const std::vector<std::pair<RecordingListener*, int>> expected { { &b, 1 }, { &a, 1 } };
    EXPECT_EQ(log, expected);

    // A listener that removes the others during its call: the walk goes on
    // from the new end, and the removed ones are not called.
    struct Remover : BasePlugInProcessor::Listener
    {
        BasePlugInProcessor* processor;
        std::vector<BasePlugInProcessor::Listener*> victims;
        // The remover is registered last, so it runs first. It takes a and b out before their
        // turn, which leaves the log empty.
        void parameterChanged(int) override
        {
            for (auto* victim : victims)
                processor->removeListener(victim);
        }
    } remover;
    remover.processor = &processor;
    remover.victims = { &a, &b };
    processor.addListener(&remover);
    log.clear();
    processor.setParameter(0, 0.1f);
    EXPECT_TRUE(log.empty());
    // Removed before the stack-local remover goes out of scope at the end of the test.
    processor.removeListener(&remover);
}

TEST_F(Parameters, ARemovedListenerIsNeverCalledAgainFromAnotherThread)
{
    processor.describe(0);
    struct Guarded : BasePlugInProcessor::Listener
    {
        std::atomic<bool> removed { false }, calledAfterRemoval { false };
        void parameterChanged(int) override
        {
            if (removed)
                calledAfterRemoval = true;
        }
    };
    std::atomic<bool> stop { false };
    std::thread host(
        [&]
        {
            // Writes values 0.00 to 0.99 in a loop until stopped, so notifications are running
            // while the main thread registers and removes listeners.
            for (int i = 0; !stop; ++i)
                processor.setParameter(0, static_cast<float>(i % 100) / 100.0f);
        });
    bool fault = false;
    for (int round = 0; round < 2000 && !fault; ++round)
    {
        Guarded listener;
        processor.addListener(&listener);
        std::this_thread::yield();
        processor.removeListener(&listener);
        // The flag is set only after removeListener returns. Any call that sees it means a
        // notification reached the listener after removal had completed. The listener is also
        // destroyed at the end of the round.
        listener.removed = true;
        fault = listener.calledAfterRemoval;
    }
    stop = true;
    host.join();
    EXPECT_FALSE(fault);
}

TEST_F(Parameters, AnOpenEditorDefersTheRebuildToItsTimer)
{
    processor.describe(0);
    processor.setParameter(0, 0.2f);
    // With no editor open, the rebuild runs inside setParameter.
    EXPECT_EQ(engine->rebuilds(), 1u);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        ASSERT_NE(processor.getActiveEditor(), nullptr);
        // While an editor is active, setParameter leaves the rebuild pending instead of running
        // it.
        processor.setParameter(0, 0.4f);
        EXPECT_EQ(engine->rebuilds(), 1u) << "the editor's timer runs it";
    }
    processor.setParameter(0, 0.6f);
    // The editor is gone by now, so this call runs a single rebuild that covers both 0.4 and 0.6
    // and clears the pending flag.
    EXPECT_EQ(engine->rebuilds(), 2u) << "one rebuild for both values";
    EXPECT_FALSE(processor.isRebuildPending());
}

TEST_F(Parameters, ResetWritesTheDefaultAndTellsTheHostAtTheFirstIndexOfTheId)
{
    processor.describe(2, "s");
    processor.describe(0);
    // The indexes now map as 0 to id 2, 1 to id 0 and 2 to id 0.
    processor.describe(new LinkedDescription(engine)); // also id 0
    HostSide host;
    processor.addListener(&host);
    RecordingListener listener;
    processor.addListener(&listener);

    processor.setParameter(2, 0.9f);
    host.changes.clear();
    // Index 2 writes id 0, so the reset restores 25 and reports normalized 0.25 at index 1, the
    // first index mapped to id 0, not at index 2.
    processor.resetParameter(2, true);
    EXPECT_FLOAT_EQ(engine->values[0], 25.0f);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].first, 1);
    EXPECT_FLOAT_EQ(host.changes[0].second, 0.25f);
    // The listener saw only the earlier setParameter, so a reset with true informs the host but
    // not BasePlugInProcessor listeners.
    EXPECT_EQ(listener.indexes, std::vector<int> { 2 }) << "only the setParameter call told the listener";

    host.changes.clear();
    // No index maps to id 3, so nothing is reported. Id 2 maps to index 0.
    processor.notifyInternalParameterChange(3);
    EXPECT_TRUE(host.changes.empty());
    processor.notifyInternalParameterChange(2);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].first, 0);
    processor.removeListener(&host);
    processor.removeListener(&listener);
}

TEST_F(Parameters, AutomationOnTheAudioThreadLeavesTheRebuildToTheMessageThread)
{
    processor.describe(0);
    processor.prepareToPlay(48000.0, 64);
    const auto messageThread = std::this_thread::get_id();
    std::thread::id audioThread;
    std::thread audio(
        [&]
        {
            audioThread = std::this_thread::get_id();
            juce::AudioBuffer<float> buffer(2, 64);
            buffer.clear();
            juce::MidiBuffer midi;
            // Running processBlock on this thread marks it as the audio thread for the
            // setParameter that follows.
            processor.processBlock(buffer, midi);
            processor.setParameter(0, 0.7f);
            processor.processBlock(buffer, midi);
        });
    audio.join();

    EXPECT_FLOAT_EQ(engine->values[0], 70.0f) << "the value itself takes effect at once";
    // effectuateFlags records the effectuate argument of each engine write. Here it is false: the
    // value was written, but the rebuild was left for later.
    EXPECT_FALSE(engine->effectuateFlags.back());
    EXPECT_EQ(engine->rebuilds(), 0u);
    EXPECT_TRUE(processor.isRebuildPending());

    // The shell's timer picks it up on the message thread.
    for (int i = 0; i < 40 && engine->rebuilds() == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    ASSERT_EQ(engine->rebuilds(), 1u);
    // The timer ran the rebuild on the thread that pumps the message loop, never on the audio
    // thread.
    EXPECT_EQ(engine->rebuildThreads[0], messageThread);
    EXPECT_NE(engine->rebuildThreads[0], audioThread);
    EXPECT_FALSE(processor.isRebuildPending());

    // A host thread that never ran a block may run the next one: it defers too.
    std::thread([&] { processor.setParameter(0, 0.1f); }).join();
    EXPECT_FALSE(engine->effectuateFlags.back());
    EXPECT_TRUE(processor.isRebuildPending());
    EXPECT_EQ(engine->rebuilds(), 1u);
}

TEST(DeferredWork, AProcessorDeletedOnAHostThreadWhileItsTimerRunsIsNotUsedAfterwards)
{
    // The timer's rebuild goes on until the host thread has begun deleting
    // the processor, and is slow enough for the deletion to meet it.
    struct SlowEngine : TableEngine
    {
        // Once armed, this holds the timer's rebuild until the host thread has started deleting,
        // then sleeps 20 ms so the deletion overlaps the rebuild. finished is set only after the
        // base rebuild returns.
        void effectuateParameterChanges() override
        {
            if (armed)
            {
                started = true;
                while (!deleting)
                    std::this_thread::yield();
                juce::Thread::sleep(20);
            }
            TableEngine::effectuateParameterChanges();
            finished = armed.load();
        }
        std::atomic<bool> armed { false }, started { false }, deleting { false }, finished { false };
    };
    // Runs the message loop until what was posted before has been delivered.
    const auto dispatchUntil = [](const std::atomic<bool>& flag)
    {
        while (!flag)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    };
    for (int round = 0; round < 10; ++round)
    {
        auto engine = std::make_shared<SlowEngine>();
        auto processor = std::make_unique<TableProcessor>(engine);
        processor->describe(0);
        processor->prepareToPlay(48000.0, 32);
        // prepareToPlay may already have rebuilt, so the count is recorded before arming and later
        // checks count from it.
        const std::size_t rebuildsPrepared = engine->rebuilds();
        engine->armed = true;
        std::atomic<bool> deleted { false };
        bool rebuildEndedFirst = false;
        std::size_t rebuildsAtDeletion = 0;
        std::thread host(
            [&]
            {
                juce::AudioBuffer<float> buffer(2, 32);
                buffer.clear();
                juce::MidiBuffer midi;
                // processBlock makes the host thread the audio thread, so the setParameter below
                // defers to the timer running on the main thread.
                processor->processBlock(buffer, midi);
                processor->setParameter(0, 0.5f); // leaves the rebuild to the timer
                while (!engine->started)
                    std::this_thread::yield();
                engine->deleting = true;
                processor.reset();
                // Read straight after reset returns. It is true only if the destructor waited for
                // the timer's rebuild to end.
                rebuildEndedFirst = engine->finished;
                rebuildsAtDeletion = engine->rebuilds();
                deleted = true;
            });
        dispatchUntil(deleted);
        host.join();
        EXPECT_TRUE(rebuildEndedFirst) << "round " << round << ": the deletion did not wait for the timer's rebuild";

        // The deletion hands the timer to the message thread; once that is
        // done no callback can reach the processor's engine any more.
        std::atomic<bool> timerGone { false };
        juce::MessageManager::callAsync([&timerGone] { timerGone = true; });
        dispatchUntil(timerGone);
        // Exactly one rebuild ran between arming and deletion, and the count is unchanged after
        // the pending messages have been delivered.
        EXPECT_EQ(rebuildsAtDeletion, rebuildsPrepared + 1) << "round " << round;
        EXPECT_EQ(engine->rebuilds(), rebuildsAtDeletion) << "round " << round << ": a rebuild after the deletion";
    }
}

TEST_F(Parameters, EngineFailuresDoNotReachTheHost)
{
    // The description is pointed at engine id 99. The tests below expect the engine to fail on
    // that id and the processor to report the failure on stderr.
    processor.describe(0).internalParameterId = 99;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(processor.getNumParameters(), 1);
    // After a failure, getters return 0 or an empty string, while the setter and state saving must
    // not throw.
    EXPECT_EQ(processor.getParameter(0), 0.0f);
    EXPECT_EQ(processor.getParameterText(0), "");
    EXPECT_NO_THROW(processor.setParameter(0, 0.5f));
    juce::MemoryBlock state;
    EXPECT_NO_THROW(processor.getStateInformation(state));
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "") << "failures are reported";
}
// Holds the first write of heldValue to engine id 0 until released: the
// parameter write that makes it is then half way, with the value that
// LinkedDescription sets alongside (id 5) written and its own not yet.
struct HalfWayEngine : TableEngine
{
    void setParameterValue(int id, float value, bool effectuate) override
    {
        // exchange makes the hold one-shot: only the first write of 90 to id 0 pauses, even if
        // several threads write that value.
        if (id == 0 && value == heldValue && hold.exchange(false))
        {
            halfWay.set_value();
            released.wait();
        }
        TableEngine::setParameterValue(id, value, effectuate);
    }
    // 90 is 100 * 0.9 on the linear mapping of id 0.
    const float heldValue = 90.0f; // position 0.9
    std::atomic<bool> hold { true };
    std::promise<void> halfWay, release;
    std::shared_future<void> released = release.get_future().share();
};

struct HalfWay : ::testing::Test
{
    HalfWay()
    {
        processor.describe(new LinkedDescription(engine));
        // savedPosition expects exactly two entries in the state, engine ids 0 and 5.
        processor.carryAlongside(5);
        processor.prepareToPlay(48000.0, 64);
    }
    // Engine ids 0 and 5 as a state chunk holds them.
    static std::pair<float, float> savedPosition(const juce::MemoryBlock& state)
    {
        const auto chunk = StateChunk::read(state.getData(), state.getSize(), 0x5A4D4241, [](int) { return true; });
        // If the chunk cannot be read or holds another count, a pair of zeros is returned, so the
        // comparison fails instead of reading past the end.
        if (!chunk || chunk->values.size() != 2)
            return {};
        return { chunk->values[0].second, chunk->values[1].second };
    }
    std::pair<float, float> enginePosition() const { return { engine->values[0], engine->values[5] }; }
    static std::pair<float, float> position(float normalized)
    {
        // For example, 0.9 gives {90, 6} and 0.2 gives {20, -36}; the export below checks the
        // value 6.
        return { 100.0f * normalized, -48.0f + 60.0f * normalized };
    }

    std::shared_ptr<HalfWayEngine> engine = std::make_shared<HalfWayEngine>();
    TableProcessor processor { engine };
    TemporaryFolder temp;
};

// A save, an A/B copy or an export made while a parameter write is under way
// waits for it, as whole changes do (none of them runs on the audio thread),
// and holds the whole position that the write leaves, never half of it.
TEST_F(HalfWay, SavesWaitForAParameterWriteUnderWayAndHoldItWhole)
{
    processor.setParameter(0, 0.5f);
    // The writer pauses inside the engine with id 5 already at 6 and id 0 not yet at 90.
    std::thread writer([&] { processor.setParameter(0, 0.9f); });
    engine->halfWay.get_future().wait();

    struct Taken
    {
        std::vector<juce::MemoryBlock> states;
        bool exported = false;
    };
    std::promise<void> saving;
    auto saves = std::async(std::launch::async,
                            [&]
                            {
                                Taken taken;
                                // The release follows this signal, so the first save starts while
                                // the write is still half way.
                                saving.set_value();
                                for (int save = 0; save < 100; ++save)
                                {
                                    taken.states.emplace_back();
                                    processor.getStateInformation(taken.states.back());
                                }
                                processor.copyToAlternate();
                                taken.exported = processor.exportToPresetFile(temp / "HalfWay.xml");
                                return taken;
                            });
    saving.get_future().wait();
    engine->release.set_value();
    writer.join();
    const auto taken = saves.get();

    for (const auto& state : taken.states)
        EXPECT_EQ(savedPosition(state), position(0.9f));
    ASSERT_TRUE(taken.exported);
    const auto document = juce::parseXML(temp / "HalfWay.xml");
    ASSERT_NE(document, nullptr);
    const auto* settings = document->getChildByName("ParameterSettings");
    ASSERT_EQ(settings->getNumChildElements(), 2);
    EXPECT_EQ(settings->getChildElement(0)->getDoubleAttribute("value"), 90.0);
    EXPECT_EQ(settings->getChildElement(1)->getDoubleAttribute("value"), 6.0);
    processor.setParameter(0, 0.5f);
    // The alternate copy was taken after the write, so switching back to it restores 0.9 on both
    // ids.
    processor.switchToAlternateSettings();
    EXPECT_EQ(enginePosition(), position(0.9f)) << "the A/B copy";
}

// Two threads writing one parameter at once (the editor and host automation,
// say): once both writes have ended, the engine holds both values of one
// position, the one asked for last, and so does the state.
TEST_F(HalfWay, ConcurrentWritesOfOneParameterEndAtTheLastPositionAskedFor)
{
    std::thread first([&] { processor.setParameter(0, 0.9f); });
    engine->halfWay.get_future().wait();
    // This write is joined while the first one is still held, so it must finish without waiting
    // for the first write to complete.
    std::thread([&] { processor.setParameter(0, 0.2f); }).join();
    engine->release.set_value();
    first.join();

    // The held write still completes after the release, yet both ids and the saved state must end
    // at {20, -36} for 0.2.
    EXPECT_EQ(enginePosition(), position(0.2f));
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    EXPECT_EQ(savedPosition(state), position(0.2f));
}

} // namespace
