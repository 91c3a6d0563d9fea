#include "reverb/Reverberation.h"

#include "FutexWakes.h"
#include "TestSignals.h"
#include "kit/KitPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace velt::audio;

// The shell's threads at once: the audio thread processes blocks while a
// host thread and the message thread change parameters and run rebuilds
// (room size, decay, equaliser, pattern). Under ThreadSanitizer this shows
// any unguarded access; everywhere it checks that the output stays finite.
TEST(ReverberationThreads, ParameterChangesAndRebuildsRaceTheAudioThread)
{
    Reverberation engine;
    engine.expectedBlockSize = 256;
    ASSERT_TRUE(engine.setFormat(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0)));

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio(
        [&]
        {
            std::mt19937 random(1);
            std::normal_distribution<float> gauss(0.0f, 0.3f);
            const Signal32 input = makeSignal(2, 256, [&](int, int) { return gauss(random); });
            while (!done)
            {
                const Signal32 out = engine.process(input, false);
                for (int c = 0; c < out.getNumChannels(); ++c)
                    for (int k = 0; k < out.getNumSamples(); ++k)
                        if (!std::isfinite(out.getReadChannelPtr(c)[k]))
                            finite = false;
                ++blocks;
            }
        });

    const auto changer = [&](unsigned seed, bool effectuate)
    {
        std::mt19937 random(seed);
        const int ids[] = { roomSize,
                            reverbTime,
                            lowDecayRatio,
                            highDampingFrequency,
                            preDelay,
                            modulationDepth,
                            earlyReflectionsPattern,
                            earlyReflectionsLevel,
                            highCutFrequency,
                            lowShelfGain,
                            dryLevel,
                            stereoWidth };
        for (int step = 0; step < 60; ++step)
        {
            const int id = ids[random() % std::size(ids)];
            float minimum = 0, maximum = 0;
            engine.getParameterRange(id, minimum, maximum);
            const float value = minimum + (maximum - minimum) * static_cast<float>(random() % 1000) / 999.0f;
            engine.setParameterValue(id, id == roomSize ? value * 0.3f : value, effectuate && step % 3 == 0);
            if (!effectuate)
                engine.effectuateParameterChanges();
            engine.getParameterValue(id);
        }
    };
    std::thread host(changer, 2u, true);
    std::thread message(changer, 3u, false);
    host.join();
    message.join();
    // Let the audio thread run after the last change, too.
    const int seen = blocks;
    while (blocks < seen + 4)
        std::this_thread::yield();
    done = true;
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_GT(blocks.load(), 4);
}

// Changes that leave the sound alone (the modulation rate at depth 0, values
// whose rebuild nobody runs) never disturb the audio thread: every block is
// the block of an undisturbed run. Between any two blocks at least one change
// is made, and the changer runs flat out, so changes keep overlapping blocks.
TEST(ReverberationThreads, UnrelatedParameterChangesLeaveEveryBlockAsItWas)
{
    constexpr int blocks = 400;
    const auto makeEngine = []
    {
        auto engine = std::make_unique<Reverberation>();
        engine->expectedBlockSize = 256;
        EXPECT_TRUE(engine->setFormat(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0)));
        engine->setParameterValue(modulationDepth, 0.0f, true);
        return engine;
    };
    std::mt19937 random(4);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    const Signal32 input = makeSignal(2, 256, [&](int, int) { return gauss(random); });
    const auto sameBlock = [](const Signal32& a, const Signal32& b)
    {
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (!std::equal(a.getReadChannelPtr(c), a.getReadChannelPtr(c) + a.getNumSamples(), b.getReadChannelPtr(c)))
                return false;
        return true;
    };

    auto undisturbed = makeEngine();
    std::vector<Signal32> expected;
    for (int block = 0; block < blocks; ++block)
        expected.push_back(undisturbed->process(input, false));

    auto engine = makeEngine();
    std::atomic<bool> done { false };
    std::atomic<int> changes { 0 };
    std::thread changer(
        [&]
        {
            for (int k = 0; !done; ++k)
            {
                engine->setParameterValue(modulationRate, k % 2 == 0 ? 2.0f : 1.0f, false);
                engine->setParameterValue(earlyReflectionsLevel, k % 2 == 0 ? -3.0f : 0.0f, false);
                ++changes;
            }
        });
    int differing = 0;
    for (int block = 0; block < blocks; ++block)
    {
        const int seen = changes;
        while (changes == seen)
            std::this_thread::yield();
        if (!sameBlock(engine->process(input, false), expected[static_cast<std::size_t>(block)]))
            ++differing;
    }
    done = true;
    changer.join();
    EXPECT_EQ(differing, 0) << "of " << blocks << " blocks";
}

namespace
{
// Times the calling thread gave up the processor (to wait for a lock, for
// instance) since it started.
long voluntarySwitches()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

#ifdef __SANITIZE_THREAD__
constexpr bool underThreadSanitizer = true;
#else
constexpr bool underThreadSanitizer = false;
#endif
} // namespace

// Every knob, turned from another thread as fast as it goes, rebuilds
// included: the audio thread must never have to sleep on a lock for it.
// Blocks of 64 samples, so that many blocks start while a turn is under way.
TEST(ReverberationThreads, KnobTurnsNeverMakeTheAudioThreadWait)
{
    Reverberation engine;
    engine.expectedBlockSize = 64;
    ASSERT_TRUE(engine.setFormat(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0)));

    std::atomic<bool> done { false };
    std::atomic<int> turns { 0 };
    std::thread knobs(
        [&]
        {
            for (int k = 0; !done; ++k)
            {
                const float knob = k % 2 == 0 ? 0.3f : 0.9f;
                engine.setParameterValue(reverbTime, 8.0f * knob, false);
                engine.setParameterValue(highCutFrequency, 500.0f / (knob + 0.05f), k % 8 == 0);
                engine.setParameterValue(lowDecayRatio, 150.0f * knob, false);
                engine.setParameterValue(highDampingFrequency, 10000.0f * knob, false);
                engine.setParameterValue(preDelay, 100.0f * knob, false);
                engine.setParameterValue(modulationRate, 4.0f * knob, false);
                engine.setParameterValue(modulationDepth, 100.0f * knob, false);
                engine.setParameterValue(roomSize, 50.0f * knob, false);
                ++turns;
            }
        });

    std::mt19937 random(5);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    const Signal32 input = makeSignal(2, 64, [&](int, int) { return gauss(random); });
    // The first block makes the pre-delay's history, as the shell's warm-up
    // does before the host's first block: an allocation of that size maps
    // memory, and waits for the knob thread's own mappings.
    engine.process(input, false);
    while (turns == 0)
        std::this_thread::yield();
    const int turnsBefore = turns;
    const long switchesBefore = voluntarySwitches();
    bool finite = true;
    // Until enough turns have overlapped the blocks, however busy the machine.
    int blocks = 0;
    for (; blocks < 4000 || turns - turnsBefore < 400; ++blocks)
    {
        const Signal32 out = engine.process(input, false);
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int k = 0; k < out.getNumSamples(); ++k)
                finite = finite && std::isfinite(out.getReadChannelPtr(c)[k]);
    }
    const long waits = voluntarySwitches() - switchesBefore;
    const int turnsDuring = turns - turnsBefore;
    done = true;
    knobs.join();
    EXPECT_TRUE(finite);
    // Without the pool (AddressSanitizer builds) every block comes from the
    // system's allocator, whose own locks the knob thread takes too; and
    // ThreadSanitizer's runtime maps memory for its own records of atomics
    // and locks, waiting for the knob thread's mappings.
    if (kitpool::recycles() && !underThreadSanitizer)
    {
        EXPECT_EQ(waits, 0) << "the audio thread slept " << waits << " times in " << blocks << " blocks during "
                            << turnsDuring << " turns";
    }
}

// New early reflections, post filters and lines installed from another
// thread again and again, as program changes and restores make them: whoever
// installs must never sleep on a lock the audio thread takes, or the audio
// thread, letting go of it, has a sleeper to wake (a system call).
TEST(ReverberationThreads, InstallsLeaveTheAudioThreadNoSleeperToWake)
{
    // The sanitizers' runtimes, and the system allocator that serves every
    // block without the pool, wake sleepers on locks of their own.
    if (!kitpool::recycles() || underThreadSanitizer)
        GTEST_SKIP() << "the audio thread takes locks of the sanitizer's runtime";
    Reverberation engine;
    engine.expectedBlockSize = 64;
    ASSERT_TRUE(engine.setFormat(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0)));

    enum class Watch
    {
        starting,
        watching,
        refused
    };
    std::atomic<Watch> watch { Watch::starting };
    std::atomic<bool> done { false };
    int blocks = 0;
    std::thread audio(
        [&]
        {
            std::mt19937 random(7);
            std::normal_distribution<float> gauss(0.0f, 0.3f);
            const Signal32 input = makeSignal(2, 64, [&](int, int) { return gauss(random); });
            // The first block makes the pre-delay's history, as the shell's
            // warm-up does.
            engine.process(input, false);
            watch = futexwakes::watchThisThread() ? Watch::watching : Watch::refused;
            for (; watch == Watch::watching && !done; ++blocks)
                engine.process(input, false);
        });
    while (watch == Watch::starting)
        std::this_thread::yield();
    for (int install = 0; install < 300 && watch == Watch::watching; ++install)
    {
        const bool odd = install % 2 == 1;
        engine.setParameterValue(earlyReflectionsPattern, odd ? 3.0f : 7.0f, false);
        engine.setParameterValue(highCutFrequency, odd ? 6000.0f : 9000.0f, false);
        engine.setParameterValue(roomSize, odd ? 20.0f : 40.0f, false);
        engine.effectuateParameterChanges();
    }
    done = true;
    audio.join();
    if (watch == Watch::refused)
        GTEST_SKIP() << "this system cannot watch a thread's futex calls";
    EXPECT_EQ(futexwakes::count(), 0) << "wakes in " << blocks << " blocks";
}
