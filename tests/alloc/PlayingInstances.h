#pragma once

// Prepared processors that play on threads of their own, as a host's tracks
// do, each counting what its thread asks of the system allocator, until
// told to stop.

#include "AllocationHooks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

// numBlocks blocks of noise at the full length.
inline void runNoiseBlocks(juce::AudioProcessor& processor, int channels, int blockSize, int numBlocks, int seed)
{
    juce::AudioBuffer<float> block(channels, blockSize);
    juce::MidiBuffer midi;
    juce::Random random(seed);
    for (int n = 0; n < numBlocks; ++n)
    {
        for (int channel = 0; channel < channels; ++channel)
            for (int k = 0; k < blockSize; ++k)
                block.setSample(channel, k, random.nextFloat() - 0.5f);
        processor.processBlock(block, midi);
    }
}

// Each thread's counts, one per instance: none may have reached the system allocator.
inline void expectNoSystemAllocation(const std::vector<allocation::Counts>& counts)
{
    for (std::size_t i = 0; i < counts.size(); ++i)
    {
        EXPECT_EQ(counts[i].allocations, 0) << "instance " << i;
        EXPECT_EQ(counts[i].releases, 0) << "instance " << i;
    }
}

class PlayingInstances
{
public:
    // Each plays blocks of any length up to blockSize, the first at blockSize.
    PlayingInstances(std::vector<std::unique_ptr<juce::AudioProcessor>> prepared, int channels, int blockSize)
        : processors(std::move(prepared)), counts(processors.size()), blocksRun(processors.size(), 0)
    {
        for (std::size_t i = 0; i < processors.size(); ++i)
            threads.emplace_back([this, i, channels, blockSize] { play(i, channels, blockSize); });
    }

    ~PlayingInstances() { stop(); }

    // Returns once every instance has run `blocks` more blocks.
    void waitForBlocks(int blocks)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const std::vector<int> from = blocksRun;
        progressed.wait(lock,
                        [&]
                        {
                            for (std::size_t i = 0; i < from.size(); ++i)
                                if (blocksRun[i] < from[i] + blocks)
                                    return false;
                            return true;
                        });
    }

    // What each instance's thread asked of the system allocator.
    std::vector<allocation::Counts> stop()
    {
        stopping = true;
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
        return counts;
    }

private:
    void play(std::size_t i, int channels, int blockSize)
    {
        auto& processor = *processors[i];
        juce::AudioBuffer<float> block(channels, blockSize);
        juce::MidiBuffer midi;
        juce::Random random(static_cast<juce::int64>(i));
        std::mt19937 lengths(static_cast<unsigned>(i));
        std::uniform_int_distribution<int> anyLength(1, blockSize);
        allocation::Watch watch;
        for (int n = blockSize; !stopping; n = anyLength(lengths))
        {
            juce::AudioBuffer<float> part(block.getArrayOfWritePointers(), channels, n);
            for (int channel = 0; channel < channels; ++channel)
                for (int k = 0; k < n; ++k)
                    part.setSample(channel, k, random.nextFloat() - 0.5f);
            processor.processBlock(part, midi);
            {
                const std::lock_guard<std::mutex> lock(mutex);
                ++blocksRun[i];
            }
            progressed.notify_all();
        }
        counts[i] = watch.counts();
    }

    std::vector<std::unique_ptr<juce::AudioProcessor>> processors;
    std::vector<allocation::Counts> counts;
    std::mutex mutex;
    std::condition_variable progressed;
    std::vector<int> blocksRun;
    std::atomic<bool> stopping { false };
    std::vector<std::thread> threads;
};
