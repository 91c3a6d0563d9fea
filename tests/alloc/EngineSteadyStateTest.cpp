#include "AllocationHooks.h"

#include "dsp/NoiseGenerator.h"
#include "reverb/Reverberation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace velt::audio;

namespace
{
struct Case
{
    std::string name;
    int channels;
    double sampleRate;
    float room;
    std::vector<int> lengths; // the host's block lengths, the first one announced
};

// The engine's road as a host drives it: noise through the engine in the
// block lengths of the case; `perBlock` may change settings between blocks.
// Counts the system allocator's calls once the first blocks have run.
allocation::Counts countEngine(Reverberation& engine, const Case& c,
                               const std::function<void(Reverberation&, int)>& perBlock)
{
    engine.expectedBlockSize = *std::max_element(c.lengths.begin(), c.lengths.end());
    engine.setFormat(AudioFormat(c.channels, c.sampleRate), AudioFormat(c.channels, c.sampleRate));
    engine.setParameterValue(roomSize, c.room, true);
    NoiseGenerator noise(c.channels, velt::vo::uniform, 0.5f, 0.0f, 11);
    const Signal32 source = noise.generate(engine.expectedBlockSize);
    std::vector<Signal32> blocks;
    for (int n : c.lengths)
    {
        Signal32 block(c.channels, n);
        for (int k = 0; k < c.channels; ++k)
            velt::vo::copy(source.getReadChannelPtr(k), block.getWriteChannelPtr(k), n);
        blocks.push_back(block);
    }
    int count = 0;
    const auto run = [&](int rounds)
    {
        for (int round = 0; round < rounds; ++round)
            for (const Signal32& block : blocks)
            {
                perBlock(engine, count++);
                Signal32 out = engine.process(block, false);
                EXPECT_TRUE(std::isfinite(out.getReadChannelPtr(0)[0]));
            }
    };
    // The first blocks include a second of audio, which fills the pre-delay's history.
    int perRound = 0;
    for (int n : c.lengths)
        perRound += n;
    run(std::max(64, static_cast<int>(c.sampleRate) / perRound + 1));
    allocation::Watch watch;
    run(16);
    return watch.counts();
}

void expectNone(const allocation::Counts& counts, const std::string& name)
{
    EXPECT_EQ(counts.allocations, 0) << name;
    EXPECT_EQ(counts.releases, 0) << name;
}

const std::vector<Case> kCases {
    { "stereo 48 kHz, 512", 2, 48000.0, 30.0f, { 512 } },
    { "stereo 48 kHz, 480", 2, 48000.0, 30.0f, { 480 } },
    { "stereo 48 kHz, 64", 2, 48000.0, 30.0f, { 64 } },
    { "stereo 48 kHz, 1024", 2, 48000.0, 30.0f, { 1024 } },
    { "stereo 48 kHz, 512 and remainders", 2, 48000.0, 30.0f, { 512, 480, 64, 1 } },
    { "5.1 48 kHz, 512", 6, 48000.0, 30.0f, { 512 } },
    { "7.1 96 kHz room 100 %, 512", 8, 96000.0, 100.0f, { 512 } },
};

TEST(EngineSteadyState, ProcessMakesNoSystemAllocation)
{
    for (const Case& c : kCases)
    {
        Reverberation engine;
        expectNone(countEngine(engine, c, [](Reverberation&, int) {}), c.name);
    }
}

// Gains that ramp in every block, and input that falls silent long enough
// for the reverberation to be skipped, then resumes.
TEST(EngineSteadyState, RampsAndSilenceSkipMakeNoSystemAllocation)
{
    const Case stereo { "stereo", 2, 48000.0, 30.0f, { 512, 480 } };
    Reverberation ramping;
    expectNone(countEngine(ramping, stereo,
                           [](Reverberation& engine, int block)
                           {
                               engine.setParameterValue(wetLevel, block % 2 == 0 ? -20.0f : -10.0f, true);
                               engine.setParameterValue(dryLevel, block % 3 == 0 ? -6.0f : 0.0f, true);
                               engine.setParameterValue(stereoWidth, block % 2 == 0 ? 50.0f : 100.0f, true);
                           }),
               "ramps");

    Reverberation engine;
    engine.expectedBlockSize = 512;
    engine.setFormat(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0));
    engine.setParameterValue(reverbTime, 0.2f, true);
    const Signal32 sound = NoiseGenerator(2, velt::vo::uniform, 0.5f, 0.0f, 5).generate(512);
    const Signal32 silence(2, 512, 0.0f);
    // Beyond the silence limit (twice pre-delay and decay) in blocks, and back.
    const int silentBlocks = static_cast<int>(engine.getSilenceLimit() * 48000.0f / 512.0f) + 4;
    const auto cycle = [&]
    {
        for (int b = 0; b < 8; ++b)
            engine.process(sound, false);
        for (int b = 0; b < silentBlocks; ++b)
            engine.process(silence, false);
    };
    for (int round = 0; round < 4; ++round)
        cycle();
    allocation::Counts counts;
    {
        allocation::Watch watch;
        for (int round = 0; round < 4; ++round)
            cycle();
        counts = watch.counts();
    }
    expectNone(counts, "silence skip and resume");
}

// Responses rebuilt on another thread while the audio thread runs: neither
// a pending rebuild nor its install makes the audio thread allocate.
TEST(EngineSteadyState, RebuildsOnAnotherThreadMakeNoSystemAllocationOnTheAudioThread)
{
    Reverberation engine;
    std::atomic<bool> started { false }, done { false };
    std::thread rebuilder(
        [&]
        {
            float frequency = 8000.0f;
            while (!done)
                if (started)
                {
                    frequency = frequency == 8000.0f ? 7000.0f : 8000.0f;
                    engine.setParameterValue(highCutFrequency, frequency, false);
                    engine.setParameterValue(earlyReflectionsPattern, frequency == 8000.0f ? 2.0f : 5.0f, false);
                    engine.effectuateParameterChanges();
                }
        });
    const Case stereo { "stereo", 2, 48000.0, 30.0f, { 512, 480 } };
    const allocation::Counts counts = countEngine(engine, stereo, [&](Reverberation&, int) { started = true; });
    done = true;
    rebuilder.join();
    expectNone(counts, "rebuilds");
}

// Hosts that split blocks at automation points hand over a length that
// changes every call, down to a single sample.
TEST(EngineSteadyState, BlockLengthDrawnAnewEveryCallMakesNoSystemAllocation)
{
    struct Range
    {
        int channels, shortest, longest;
    };
    for (const Range& r : { Range { 2, 1, 512 }, Range { 2, 1, 16 }, Range { 6, 1, 64 }, Range { 2, 256, 2048 } })
    {
        const std::string name = std::to_string(r.channels) + " channels, " + std::to_string(r.shortest) + " ... " +
                                 std::to_string(r.longest);
        Reverberation engine;
        engine.expectedBlockSize = r.longest;
        engine.setFormat(AudioFormat(r.channels, 48000.0), AudioFormat(r.channels, 48000.0));
        const Signal32 source = NoiseGenerator(r.channels, velt::vo::uniform, 0.5f, 0.0f, 3).generate(r.longest);
        std::vector<Signal32> blocks; // blocks[n]: the first n samples of the source
        for (int n = 0; n <= r.longest; ++n)
        {
            Signal32 block(r.channels, n);
            for (int c = 0; c < r.channels; ++c)
                velt::vo::copy(source.getReadChannelPtr(c), block.getWriteChannelPtr(c), n);
            blocks.push_back(block);
        }
        std::mt19937 random(17);
        std::uniform_int_distribution<int> length(r.shortest, r.longest);
        // Over a second of audio first: the pre-delay's history fills.
        const auto run = [&](int samples)
        {
            for (int done = 0; done < samples;)
            {
                const int n = length(random);
                const Signal32 out = engine.process(blocks[static_cast<std::size_t>(n)], false);
                ASSERT_TRUE(std::isfinite(out.getReadChannelPtr(0)[n - 1])) << name;
                done += n;
            }
        };
        run(96000);
        allocation::Watch watch;
        run(48000);
        expectNone(watch.counts(), name);
    }
}

// Every parameter automated in every block, as a host's automation does it:
// the audio thread sets each value (cheap consequences take effect at once),
// another thread runs the response rebuilds that the values leave pending.
// Room size makes its new delay lines on the calling thread before it takes
// a lock, so it changes on that other thread too.
TEST(EngineSteadyState, AutomatingEveryParameterMakesNoSystemAllocationOnTheAudioThread)
{
    // At 192 kHz the early reflections' input ring is too large for the pool:
    // a switch flipped must not free and remake it.
    for (const Case& c : { Case { "stereo", 2, 48000.0, 30.0f, { 512, 480 } },
                           Case { "5.1, 64", 6, 48000.0, 30.0f, { 64 } },
                           Case { "stereo 192 kHz", 2, 192000.0, 30.0f, { 512 } } })
    {
        Reverberation engine;
        std::atomic<bool> started { false }, done { false };
        std::thread rebuilder(
            [&]
            {
                for (int round = 0; !done; ++round)
                    if (started)
                    {
                        engine.setParameterValue(roomSize, round % 2 == 0 ? 20.0f : 40.0f, false);
                        engine.effectuateParameterChanges();
                    }
            });
        const auto automate = [&](Reverberation& automated, int block)
        {
            started = true;
            for (int id = 0; id < numReverberationParameters; ++id)
            {
                if (id == roomSize)
                    continue;
                float minimum = 0.0f, maximum = 0.0f;
                automated.getParameterRange(id, minimum, maximum);
                // Two values a little apart, so that every block changes every one
                // (and flips every switch).
                const float share = (block + id) % 2 == 0 ? 0.3f : 0.7f;
                automated.setParameterValue(id, minimum + share * (maximum - minimum), false);
            }
        };
        const allocation::Counts counts = countEngine(engine, c, automate);
        done = true;
        rebuilder.join();
        expectNone(counts, c.name);
    }
}

// A modulation that slows down or deepens needs a longer history than any
// before it: a sweep to the ends of the ranges, one step a block, as a host's
// automation moves a control.
TEST(EngineSteadyState, SweepingTheModulationToTheEndsOfItsRangesMakesNoSystemAllocation)
{
    struct Sweep
    {
        std::string name;
        ReverberationParameter swept, held;
        float from, to, heldAt;
    };
    for (const Sweep& sweep : { Sweep { "rate down at full depth", modulationRate, modulationDepth, 5.0f, 0.1f, 100.0f },
                                Sweep { "depth up at the slowest rate", modulationDepth, modulationRate, 0.0f, 100.0f, 0.1f } })
    {
        Reverberation engine;
        engine.expectedBlockSize = 512;
        engine.setFormat(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0));
        engine.setParameterValue(sweep.held, sweep.heldAt, false);
        engine.setParameterValue(sweep.swept, sweep.from, false);
        const Signal32 block = NoiseGenerator(2, velt::vo::uniform, 0.5f, 0.0f, 5).generate(512);
        for (int k = 0; k < 100; ++k)
            engine.process(block, false);
        allocation::Watch watch;
        constexpr int steps = 50;
        for (int step = 1; step <= steps; ++step)
        {
            engine.setParameterValue(sweep.swept, sweep.from + (sweep.to - sweep.from) * static_cast<float>(step) / steps,
                                     false);
            const Signal32 out = engine.process(block, false);
            ASSERT_TRUE(std::isfinite(out.getReadChannelPtr(0)[0])) << sweep.name;
        }
        expectNone(watch.counts(), sweep.name);
    }
}
} // namespace
