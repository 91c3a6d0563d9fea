#include "TableEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{
struct Parameters : ::testing::Test
{
    std::shared_ptr<TableEngine> engine = std::make_shared<TableEngine>();
    TableProcessor processor { engine };
};

// Records what the processor tells the host.
struct HostSide : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        changes.emplace_back(index, value);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    std::vector<std::pair<int, float>> changes;
};

TEST_F(Parameters, MappingsRoundTripBetweenHostAndEngineValues)
{
    auto& linear = processor.describe(0);
    auto& logarithmic = processor.describe(3, "Hz", 0.1f, ParameterDescription::logarithmic);
    auto& linked = processor.describe(new LinkedDescription(engine));

    EXPECT_FLOAT_EQ(linear.getNormalizedParameterValue(), 0.25f);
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
    const Case cases[] = {
        { &linear, 0.5f, 0, 50.0f },      { &linear, 0.0f, 0, 0.0f },       { &linear, 1.0f, 0, 100.0f },
        { &logarithmic, 1.0f, 3, 20000 }, { &logarithmic, 0.0f, 3, 20.0f }, { &logarithmic, 0.5f, 3, 632.4555f },
        { &linked, 0.5f, 0, 50.0f },      { &linked, 0.25f, 5, -33.0f },
    };
    for (const auto& c : cases)
    {
        c.description->setNormalizedParameterValue(c.normalized, false);
        EXPECT_NEAR(engine->values[static_cast<std::size_t>(c.id)], c.plain, std::abs(c.plain) * 1e-6f)
            << c.description->name << " at " << c.normalized;
        EXPECT_NEAR(c.description->getNormalizedParameterValue(), c.normalized, 1e-6f) << c.description->name;
    }
}

TEST_F(Parameters, UnknownMappingModeThrowsAndLeavesTheEngine)
{
    auto& description = processor.describe(0);
    description.mappingMode = static_cast<ParameterDescription::ParameterMappingMode>(2);
    EXPECT_THROW(description.getNormalizedParameterValue(), std::runtime_error);
    EXPECT_THROW(description.setNormalizedParameterValue(0.9f, false), std::runtime_error);
    EXPECT_EQ(engine->values[0], 25.0f);
    EXPECT_FLOAT_EQ(processor.getParameter(0), 0.0f) << "the host entry point reports and carries on";
    EXPECT_NO_THROW(processor.setParameter(0, 0.5f));
}

TEST_F(Parameters, DisplayTextsAndOutOfRangeIndexes)
{
    processor.describe(2, "s");
    processor.describe(4, "", 1.0f);
    processor.describe(4, "dB", 1.0f);

    struct Case
    {
        int index;
        float engineValue; // written into the engine's id first
        const char* text;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { 0, 2.5f, "2.50 s" }, { 0, 0.1f, "0.10 s" }, { 1, 1.0f, "On " },
        { 1, 0.5f, "Off " },   { 1, nan, "Off " },    { 2, 0.75f, "On dB" },
    };
    for (const auto& c : cases)
    {
        engine->values[static_cast<std::size_t>(processor.getInternalParameterId(c.index))] = c.engineValue;
        EXPECT_EQ(processor.getParameterText(c.index), c.text) << c.engineValue;
    }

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
    const Case cases[] = {
        { 0.5f, 50.0f },          { 1.5f, 100.0f },    { -3.0f, 0.0f },      { 0.3f, 30.0f },
        { std::nanf(""), 30.0f }, { infinity, 30.0f }, { -infinity, 30.0f },
    };
    for (const auto& c : cases)
    {
        processor.setParameter(0, c.host);
        EXPECT_FLOAT_EQ(engine->values[0], c.engineValue) << c.host;
    }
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
    processor.addListener(&a);
    processor.addListener(static_cast<BasePlugInProcessor::Listener*>(nullptr));

    processor.setParameter(1, 0.3f);
    const std::vector<std::pair<RecordingListener*, int>> expected { { &b, 1 }, { &a, 1 } };
    EXPECT_EQ(log, expected);

    // A listener that removes the others during its call: the walk goes on
    // from the new end, and the removed ones are not called.
    struct Remover : BasePlugInProcessor::Listener
    {
        BasePlugInProcessor* processor;
        std::vector<BasePlugInProcessor::Listener*> victims;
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
    EXPECT_TRUE(engine->effectuateFlags.back());
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        ASSERT_NE(processor.getActiveEditor(), nullptr);
        processor.setParameter(0, 0.4f);
        EXPECT_FALSE(engine->effectuateFlags.back());
        EXPECT_FALSE(processor.isRebuildPending()) << "the editor's timer runs it";
    }
    processor.setParameter(0, 0.6f);
    EXPECT_TRUE(engine->effectuateFlags.back());
}

TEST_F(Parameters, ResetWritesTheDefaultAndTellsTheHostAtTheFirstIndexOfTheId)
{
    processor.describe(2, "s");
    processor.describe(0);
    processor.describe(new LinkedDescription(engine)); // also id 0
    HostSide host;
    processor.addListener(&host);
    RecordingListener listener;
    processor.addListener(&listener);

    processor.setParameter(2, 0.9f);
    host.changes.clear();
    processor.resetParameter(2, true);
    EXPECT_FLOAT_EQ(engine->values[0], 25.0f);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].first, 1);
    EXPECT_FLOAT_EQ(host.changes[0].second, 0.25f);
    EXPECT_EQ(listener.indexes, std::vector<int> { 2 }) << "only the setParameter call told the listener";

    host.changes.clear();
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
            processor.processBlock(buffer, midi);
            processor.setParameter(0, 0.7f);
            processor.processBlock(buffer, midi);
        });
    audio.join();

    EXPECT_FLOAT_EQ(engine->values[0], 70.0f) << "the value itself takes effect at once";
    EXPECT_FALSE(engine->effectuateFlags.back());
    EXPECT_EQ(engine->rebuilds(), 0u);
    EXPECT_TRUE(processor.isRebuildPending());

    // The shell's timer picks it up on the message thread.
    for (int i = 0; i < 40 && engine->rebuilds() == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    ASSERT_EQ(engine->rebuilds(), 1u);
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
                processor->processBlock(buffer, midi);
                processor->setParameter(0, 0.5f); // leaves the rebuild to the timer
                while (!engine->started)
                    std::this_thread::yield();
                engine->deleting = true;
                processor.reset();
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
        EXPECT_EQ(rebuildsAtDeletion, rebuildsPrepared + 1) << "round " << round;
        EXPECT_EQ(engine->rebuilds(), rebuildsAtDeletion) << "round " << round << ": a rebuild after the deletion";
    }
}

TEST_F(Parameters, EngineFailuresDoNotReachTheHost)
{
    processor.describe(0).internalParameterId = 99;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(processor.getNumParameters(), 1);
    EXPECT_EQ(processor.getParameter(0), 0.0f);
    EXPECT_EQ(processor.getParameterText(0), "");
    EXPECT_NO_THROW(processor.setParameter(0, 0.5f));
    juce::MemoryBlock state;
    EXPECT_NO_THROW(processor.getStateInformation(state));
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "") << "failures are reported";
}
} // namespace
