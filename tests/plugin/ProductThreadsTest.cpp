// The product beside host automation on its audio thread: what the other
// threads' calls cost, and what the audio thread's own calls may never do.

#include "ProductFixture.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The host's audio thread: the character automated before every block, until
// stopped or after maxBlocks (so that a call that waits for the automation to
// end still ends), with pace between blocks; at real-time priority when asked
// and the system grants it.
class Automation
{
public:
    struct Options
    {
        int blockSize = 64;
        std::chrono::microseconds pace { 0 };
        int maxBlocks = 100000;
        bool realTime = false;
    };

    Automation(NorvaneAudioProcessor& processor, Options options)
        : thread(
              [&processor, options, this]
              {
                  if (options.realTime)
                  {
                      sched_param priority {};
                      priority.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
                      pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
                  }
                  juce::AudioBuffer<float> buffer(2, options.blockSize);
                  juce::MidiBuffer midi;
                  for (int block = 0; block < options.maxBlocks && !stop; ++block)
                  {
                      processor.setParameter(0, block % 2 == 0 ? 0.2f : 0.7f);
                      buffer.clear();
                      processor.processBlock(buffer, midi);
                      if (block == 0)
                          started.set_value();
                      if (options.pace.count() > 0)
                          std::this_thread::sleep_for(options.pace);
                  }
                  finished = true;
              })
    {
        started.get_future().wait();
    }
    ~Automation()
    {
        stop = true;
        thread.join();
    }
    bool hasFinished() const { return finished; }

private:
    std::atomic<bool> stop { false }, finished { false };
    std::promise<void> started;
    std::thread thread;
};

// The calling thread on core 0 only, and back to the cores it had.
class OnFirstCore
{
public:
    OnFirstCore()
    {
        pthread_getaffinity_np(pthread_self(), sizeof previous, &previous);
        cpu_set_t first;
        CPU_ZERO(&first);
        CPU_SET(0u, &first);
        pthread_setaffinity_np(pthread_self(), sizeof first, &first);
    }
    ~OnFirstCore() { pthread_setaffinity_np(pthread_self(), sizeof previous, &previous); }

private:
    cpu_set_t previous;
};

// The editor closed, the host playing in real time and automating the
// character every block: the mix, set on the message thread for as long as
// that goes on, comes back each time within a rebuild or so, however often a
// block's value lands while the message thread applies values.
TEST_F(Product, AKnobSetBesideAutomatedCharacterReturnsPromptly)
{
    for (const int blockSize : { 64, 128 })
    {
        SCOPED_TRACE(blockSize);
        auto processor = make();
        processor->prepareToPlay(48000.0, blockSize);
        // Half a second of blocks, a block's time apart.
        const Automation automation(*processor, { blockSize, std::chrono::microseconds(blockSize * 1000000 / 48000),
                                                  24000 / blockSize });
        double longest = 0.0;
        for (int write = 0; !automation.hasFinished(); ++write)
        {
            const auto start = Clock::now();
            processor->setParameter(1, write % 2 == 0 ? 0.3f : 0.5f);
            longest = std::max(longest, millisecondsSince(start));
        }
        EXPECT_LT(longest, 100.0) << "ms, the longest write";
    }
}

// Undo, redo, a preset import and an A/B switch on the message thread, again
// and again for two seconds beside automation every 100 µs from an audio
// thread on the same core, at real-time priority where the system grants it:
// each returns within a second.
TEST_F(Product, WholeChangesBesideAutomationOnTheirCoreReturnPromptly)
{
    auto processor = make();
    processor->prepareToPlay(48000.0, 64);
    processor->copyToAlternate();
    const auto preset = processor->getFactoryPresetFolder().getChildFile("Large dark hall.xml");
    ASSERT_TRUE(preset.existsAsFile());

    // The audio thread, made from this one, keeps its core.
    const OnFirstCore pinned;
    const Automation automation(*processor, { 64, std::chrono::microseconds(100), 15000, true });
    struct Change
    {
        const char* name;
        std::function<void()> run;
        double longest = 0.0;
    } changes[] = {
        { "undo", [&] { processor->undo(); } },
        { "redo", [&] { processor->redo(); } },
        { "import", [&] { processor->importFromPresetFile(preset, true); } },
        { "A/B", [&] { processor->switchToAlternateSettings(); } },
    };
    while (!automation.hasFinished())
        for (auto& change : changes)
        {
            const auto start = Clock::now();
            change.run();
            change.longest = std::max(change.longest, millisecondsSince(start));
        }
    for (const auto& change : changes)
        EXPECT_LT(change.longest, 1000.0) << "ms, the longest " << change.name;
}

// Times the calling thread gave up the processor (to sleep on a lock, for
// instance) since it started.
long voluntarySwitches()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// The host automates the character before every block while another thread
// restores states and the message thread saves, undoes and switches A/B, with
// a listener registered as the editor's is: the audio thread never sleeps.
TEST_F(Product, AutomationNeverMakesTheAudioThreadSleepWhileStatesAreRestored)
{
    auto processor = make();
    processor->prepareToPlay(48000.0, 64);
    struct Flag : BasePlugInProcessor::Listener
    {
        void parameterChanged(int) override { changed = true; }
        std::atomic<bool> changed { false };
    } editorLike;
    processor->addListener(&editorLike);
    juce::MemoryBlock states[2];
    for (int k = 0; k < 2; ++k)
    {
        processor->setParameter(1, k == 0 ? 0.2f : 0.6f);
        states[k] = stateOf(*processor);
    }

    std::atomic<bool> done { false };
    std::thread restorer(
        [&]
        {
            for (int k = 0; !done; k = 1 - k)
                processor->setStateInformation(states[k].getData(), static_cast<int>(states[k].getSize()));
        });
    long switches = -1;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 64);
            juce::MidiBuffer midi;
            const auto block = [&](int k)
            {
                processor->setParameter(0, k % 2 == 0 ? 0.2f : 0.7f);
                buffer.clear();
                processor->processBlock(buffer, midi);
            };
            // The first blocks touch the memory the engine made for them.
            for (int k = 0; k < 100; ++k)
                block(k);
            const long before = voluntarySwitches();
            for (int k = 0; k < 20000; ++k)
                block(k);
            switches = voluntarySwitches() - before;
            done = true;
        });
    while (!done)
    {
        stateOf(*processor);
        processor->addUndoState();
        processor->undo();
        processor->switchToAlternateSettings();
        processor->runDeferredWork();
    }
    audio.join();
    restorer.join();
    processor->runDeferredWork();
    EXPECT_EQ(switches, 0);
    EXPECT_TRUE(editorLike.changed) << "the listener still hears of the changes";
    processor->removeListener(&editorLike);
}
} // namespace
