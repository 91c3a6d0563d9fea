/*
 * Checks that the library's block operations, once warmed up, make no system allocations or
 * releases on the running thread, and that this counting can be trusted. countSteadyState drives a
 * lambda over block lengths, 32 rounds unwatched and then 8 rounds under an allocation::Watch, and
 * returns the watched counts. Each operation is wrapped in a Road with its own object state, and
 * each Road must count zero. The other two tests show that an allocation inside the lambda is
 * counted, and that an oversized kitpool request still succeeds and shows up in its statistics.
 */
#include "AllocationHooks.h"

#include "dsp/Delay.h"
#include "dsp/FirFilter.h"
#include "dsp/FractionalDelay.h"
#include "dsp/IirFilter.h"
#include "dsp/ModulationGenerator.h"
#include "dsp/NoiseGenerator.h"
#include "dsp/SignalGenerator.h"
#include "dsp/SignalQueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace velt::audio;

namespace
{
Signal32 noiseBlock(int channels, int samples, unsigned seed)
{
    NoiseGenerator noise(channels, velt::vo::uniform, 0.5f, 0.0f, seed);
    return noise.generate(samples);
}

// Runs `block` for the lengths in turn: first to reach the steady state (a
// pre-delay's history full, every size the road makes met once), then while
// watching the thread's calls to the system allocator.
allocation::Counts countSteadyState(const std::vector<int>& lengths, const std::function<void(int)>& block)
{
    // Warm-up covers 32 rounds, so 160 blocks for the five lengths used below; only the 8 rounds
    // after it are counted. A lambda that allocates once per block therefore counts 8 times the
    // number of lengths.
    for (int round = 0; round < 32; ++round)
        for (int n : lengths)
            block(n);
    // The Watch is built only after warm-up, so its counts cover just the watched rounds.
    allocation::Watch watch;
    for (int round = 0; round < 8; ++round)
        for (int n : lengths)
            block(n);
    return watch.counts();
}

struct Road
{
    std::string name;
    std::function<void(int)> block;
};

// The library's block operations as the engine uses them, each over the
// block lengths hosts send: the announced one and shorter remainders.
TEST(SteadyState, BlockOperationsMakeNoSystemAllocation)
{
    // The longest length must not exceed the 1024 samples of the stereo source that input copies
    // from.
    const std::vector<int> lengths { 512, 480, 64, 1024, 1 };
    const int longest = 1024;
    const Signal32 stereo = noiseBlock(2, longest, 1);
    // Each call builds a fresh Signal32 inside the watched rounds, so every road passes only if
    // blocks of these sizes come without the system allocator after warm-up.
    const auto input = [&](int n)
    {
        Signal32 block(2, n);
        for (int c = 0; c < 2; ++c)
            velt::vo::copy(stereo.getReadChannelPtr(c), block.getWriteChannelPtr(c), n);
        return block;
    };

    FirFilter perResponse, matrix;
    perResponse.setLoadDistribution(true, 4);
    perResponse.setMaximumBlockLength(longest);
    perResponse.setImpulseResponse(noiseBlock(2, 30000, 3));
    matrix.setLoadDistribution(true, 4);
    matrix.setMaximumBlockLength(longest);
    matrix.setMultipleIRs({ noiseBlock(2, 10170, 4), noiseBlock(2, 10170, 5) });

    Delay<float> preDelay;
    preDelay.setMaximumDelay(24000);
    int target = 480;

    FractionalDelay modulated;
    modulated.setFormat(2, 48000.0);
    modulated.setMaximumBlockLength(longest);
    modulated.setDelay(0.0f, ModulationGenerator::random, 0.0006f, 1.0f, 0.0f, 0.0f);
    modulated.reset();

    IirFilter32 damping;
    damping.setFilter(2, IirCoefficients::createLowPass(3000.0, 48000.0));
    float phase = 0.0f;
    ModulationGenerator sine;
    sine.setFormat(2, 48000.0);
    sine.setModulation(ModulationGenerator::sinusoidal, 0.0f, 1.0f, 0.001f, 0.0f, 0.0f);
    SignalQueue<Signal32> queue;
    // Each block adds n samples and then takes n, so the queue holds 2048 + n when peek(100, n)
    // runs. With n up to 1024, that read stays inside what is queued.
    queue.add(Signal32(2, 2048, 0.0f));

    const std::vector<Road> roads {
        { "FirFilter per response", [&](int n) { perResponse.process(input(n)).getWriteChannelPtr(0); } },
        { "FirFilter summed", [&](int n) { matrix.processSummed(input(n)).getWriteChannelPtr(1); } },
        { "Delay with changes", [&](int n)
          {
              // The target flips on every call, so every watched block runs a delay change.
              target = target == 480 ? 960 : 480;
              preDelay.setDelay(target);
              preDelay.process(input(n));
          } },
        { "FractionalDelay", [&](int n) { modulated.process(input(n)); } },
        { "IirFilter", [&](int n)
          {
              Signal32 block = input(n);
              damping.process(block, block);
          } },
        { "generators", [&](int n)
          {
              SignalGenerator<float>::generateSinusRamp(2, n, 0.0f, 1.0f);
              SignalGenerator<float>::generateTone(2, n, 48000.0f, 0.5f, 440.0f, phase);
              sine.generate(n);
          } },
        { "SignalQueue", [&](int n)
          {
              queue.add(input(n));
              queue.peek(100, n);
              queue.get(n);
          } },
        { "signal operators", [&](int n)
          {
              Signal32 a = input(n), b = input(n);
              Signal32 c = a + b - a * b;
              c *= 0.5f;
              c += 2.0f * b;
              Signal32::concatenate(c, a).toSignal64().toSignal32();
          } },
    };
    for (const Road& road : roads)
    {
        const allocation::Counts counts = countSteadyState(lengths, road.block);
        EXPECT_EQ(counts.allocations, 0) << road.name;
        EXPECT_EQ(counts.releases, 0) << road.name;
    }
}

TEST(SteadyState, AnAllocationInTheRoadIsCounted)
{
    FirFilter filter(noiseBlock(1, 3000, 6));
    const allocation::Counts counts = countSteadyState({ 256 },
                                                       [&](int n)
                                                       {
                                                           // 256 floats is one heap request per block, so the 8
                                                           // watched rounds must count exactly 8 allocations
                                                           // and 8 releases. This shows the Watch sees heap
                                                           // use, which gives the zeros above their meaning.
                                                           std::vector<float> scratch(static_cast<std::size_t>(n));
                                                           filter.process(Signal32(1, n, 0.5f));
                                                       });
    EXPECT_EQ(counts.allocations, 8);
    EXPECT_EQ(counts.releases, 8);
}

TEST(SteadyState, UnservedRequestsAreCountedAndStillSucceed)
{
    const kitpool::Statistics before = kitpool::statistics();
    void* huge = kitpool::allocate(std::size_t { 64 } << 20); // beyond the largest class
    ASSERT_NE(huge, nullptr);
    // Writing the last byte checks that the full 64 MiB is usable.
    static_cast<char*>(huge)[(std::size_t { 64 } << 20) - 1] = 1;
    kitpool::release(huge);
    const kitpool::Statistics after = kitpool::statistics();
    // The statistics are compared as differences, so counts left by earlier tests do not matter.
    EXPECT_EQ(after.systemAllocations - before.systemAllocations, 1u);
    EXPECT_EQ(after.systemReleases - before.systemReleases, 1u);
}
} // namespace
