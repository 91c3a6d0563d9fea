#include "AllocationHooks.h"
#include "HostSuite.h"
#include "PlayingInstances.h"
#include "tests/plugin/HostWorkers.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>

namespace
{
struct HostedAllocation : HostSuite
{
};

// JUCE's VST3 host grows its own channel lists in its first block: that one
// is the host's, and a new preparation follows it.
void prepareAfterTheHostsFirstBlock(juce::AudioProcessor& instance, double rate, int announced)
{
    juce::AudioBuffer<float> buffer(2, announced);
    juce::MidiBuffer midi;
    instance.prepareToPlay(rate, announced);
    buffer.clear();
    instance.processBlock(buffer, midi);
    instance.prepareToPlay(rate, announced);
}

// The built plug-ins in a real host, counted from the first block after the
// preparation on: whether the host keeps the announced block length or
// changes it on every call within it, and whether a block is the first one
// on a thread the host has just started or on one it had before it loaded
// the plug-in, none reaches the system allocator.
TEST_F(HostedAllocation, NoBlockReachesTheSystemAllocator)
{
    constexpr double rate = 48000.0;
    constexpr int announced = 512;
    for (const juce::String plugin : { NORVANE_VST3_BUNDLE, NORVANE_LV2_URI })
    {
        SCOPED_TRACE(plugin);
        HostWorkers earlier(1); // a thread of the host's from before the plug-in came
        juce::String error;
        const auto instance = loader->load(plugin, rate, announced, error);
        ASSERT_NE(instance, nullptr) << error;
        prepareAfterTheHostsFirstBlock(*instance, rate, announced);
        juce::AudioBuffer<float> buffer(2, announced);
        juce::MidiBuffer midi;

        juce::Random random(5);
        std::mt19937 lengths(9);
        std::uniform_int_distribution<int> anyLength(1, announced);
        std::int64_t onFirstBlocks = 0, atTheAnnouncedLength = 0, atChangingLengths = 0;
        const auto runBlocks = [&](int numBlocks, bool changing)
        {
            for (int block = 0; block < numBlocks; ++block)
            {
                const int n = changing ? anyLength(lengths) : announced;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample(c, i, random.nextFloat() - 0.5f);
                juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), 2, n);
                allocation::Watch watch;
                instance->processBlock(part, midi);
                const std::int64_t made = watch.counts().allocations;
                (block == 0 ? onFirstBlocks : changing ? atChangingLengths : atTheAnnouncedLength) += made;
            }
        };
        // Each run takes a thread of its own, as hosts start new threads
        // (on a transport start, an engine restart, a bounce).
        const auto runOnNewThread = [&](int numBlocks, bool changing)
        {
            std::thread host([&] { runBlocks(numBlocks, changing); });
            host.join();
        };
        runOnNewThread(400, false);
        // Some ten seconds: hosts that split blocks at automation points.
        runOnNewThread(4000, true);
        for (int thread = 0; thread < 4; ++thread)
            runOnNewThread(8, thread % 2 == 1);
        earlier.runNext([&] { runBlocks(8, true); });
        instance->releaseResources();

        EXPECT_EQ(atTheAnnouncedLength, 0);
        EXPECT_EQ(atChangingLengths, 0);
        EXPECT_EQ(onFirstBlocks, 0) << "first blocks on six new threads and an earlier one";
    }
}

// Tracks added and removed while others play: instances loaded, run and
// deleted in the host beside playing ones leave the playing instances'
// threads without an allocation or a release of the system's.
TEST_F(HostedAllocation, InstancesLoadedAndDeletedBesidePlayingOnesLeaveTheirThreadsAlone)
{
    constexpr double rate = 48000.0;
    constexpr int announced = 512;
    constexpr int numPlaying = 3;
    for (const juce::String plugin : { NORVANE_VST3_BUNDLE, NORVANE_LV2_URI })
    {
        SCOPED_TRACE(plugin);
        const auto loaded = [&]() -> std::unique_ptr<juce::AudioProcessor>
        {
            juce::String error;
            auto instance = loader->load(plugin, rate, announced, error);
            EXPECT_NE(instance, nullptr) << error;
            if (instance == nullptr)
                return nullptr;
            prepareAfterTheHostsFirstBlock(*instance, rate, announced);
            return instance;
        };
        std::vector<std::unique_ptr<juce::AudioProcessor>> prepared;
        for (int i = 0; i < numPlaying; ++i)
        {
            prepared.push_back(loaded());
            ASSERT_NE(prepared.back(), nullptr);
        }
        PlayingInstances playing(std::move(prepared), 2, announced);
        playing.waitForBlocks(1);
        for (int round = 0; round < 4; ++round)
        {
            {
                const auto passing = loaded();
                ASSERT_NE(passing, nullptr);
                runNoiseBlocks(*passing, 2, announced, 10, round);
            }
            playing.waitForBlocks(2);
        }
        expectNoSystemAllocation(playing.stop());
    }
}
} // namespace
