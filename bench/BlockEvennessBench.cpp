#include "BenchNoise.h"
#include "reverb/Reverberation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

using velt::audio::AudioFormat;
using velt::audio::Reverberation;
using velt::audio::Signal32;

namespace
{
// Identical runs of the same input; each block's time is its fastest run,
// which removes what the machine adds (other processes, interrupts) and
// leaves the work the block itself asks for.
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Starts each run untimed with begin(), times its block b with work(b) and
// keeps each block's fastest.
template <typename Begin, typename Work> std::vector<double> fastestOfRuns(int numBlocks, Begin begin, Work work)
{
    std::vector<double> fastest(static_cast<std::size_t>(numBlocks), 1e300);
    for (int run = 0; run < kRuns; ++run)
    {
        begin();
        for (int b = 0; b < numBlocks; ++b)
        {
            const Clock::time_point start = Clock::now();
            work(b);
            const double took = microsecondsSince(start);
            fastest[static_cast<std::size_t>(b)] = std::min(fastest[static_cast<std::size_t>(b)], took);
        }
    }
    return fastest;
}

// A fixed amount of arithmetic: the same every time, so that its times
// show how flat the measure itself is.
float yardstick(float seed)
{
    float x = seed;
    for (int i = 0; i < 4000; ++i)
        x = x * 0.999f + 0.5f;
    return x;
}

// How evenly the engine's work falls on its blocks, as in a host: channels
// range(0) at range(1) Hz in blocks of range(2) samples, noise throughout.
// Each run resets the engine, plays two seconds to fill every history and
// then the two measured seconds. Counters: the block's budget (its real
// time), the mean, median, 99th percentile and worst block in microseconds, the
// worst over the median, the blocks over budget, and the yardstick's median
// and worst over median, timed the same way.
void blockEvenness(benchmark::State& state)
{
    const auto channels = static_cast<int>(state.range(0));
    const auto sampleRate = static_cast<double>(state.range(1));
    const auto blockSize = static_cast<int>(state.range(2));
    const int warmUpBlocks = static_cast<int>(2.0 * sampleRate) / blockSize;
    const int numBlocks = static_cast<int>(2.0 * sampleRate) / blockSize;
    const double budget = 1e6 * blockSize / sampleRate;

    std::vector<Signal32> blocks;
    for (unsigned b = 0; b < 16; ++b)
        blocks.push_back(noise(channels, blockSize, 600 + b));
    const auto input = [&](int b) -> const Signal32& { return blocks[static_cast<std::size_t>(b) % blocks.size()]; };

    Reverberation engine;
    engine.expectedBlockSize = blockSize;
    engine.setFormat(AudioFormat(channels, sampleRate), AudioFormat(channels, sampleRate));
    std::vector<double> times;
    std::vector<double> yardstickTimes;
    for (auto _ : state)
    {
        times = fastestOfRuns(
            numBlocks,
            [&]
            {
                engine.reset();
                for (int b = 0; b < warmUpBlocks; ++b)
                    benchmark::DoNotOptimize(engine.process(input(b), false));
            },
            // The measured blocks continue the warm-up's input sequence.
            [&](int b) { benchmark::DoNotOptimize(engine.process(input(warmUpBlocks + b), false)); });
        yardstickTimes = fastestOfRuns(
            numBlocks, [] {}, [](int b) { benchmark::DoNotOptimize(yardstick(static_cast<float>(b))); });
    }
    std::sort(times.begin(), times.end());
    std::sort(yardstickTimes.begin(), yardstickTimes.end());
    const double median = times[times.size() / 2];
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
    const double yardstickMedian = yardstickTimes[yardstickTimes.size() / 2];
    state.counters["budget_us"] = budget;
    state.counters["mean_us"] = mean;
    state.counters["median_us"] = median;
    state.counters["p99_us"] = times[times.size() * 99 / 100];
    state.counters["worst_us"] = times.back();
    state.counters["worst_per_median"] = times.back() / median;
    state.counters["over_budget"] =
        static_cast<double>(std::count_if(times.begin(), times.end(), [budget](double t) { return t > budget; }));
    state.counters["blocks"] = numBlocks;
    state.counters["yardstick_median_us"] = yardstickMedian;
    state.counters["yardstick_worst_per_median"] = yardstickTimes.back() / yardstickMedian;
}
} // namespace

BENCHMARK(blockEvenness)
    ->ArgsProduct({ { 1, 2, 4, 6, 8 }, { 44100, 48000, 96000, 192000 }, { 32, 64, 128, 256, 512, 1024, 2048 } })
    ->ArgNames({ "channels", "rate", "block" })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
