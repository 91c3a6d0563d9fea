#include "BenchNoise.h"
#include "reverb/Reverberation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include <sys/resource.h>

using velt::audio::AudioFormat;
using velt::audio::Reverberation;
using velt::audio::Signal32;

namespace
{
// The engine's block road on noise: real-time factor over the run and the
// slowest single block.
void engineProcess(benchmark::State& state, int channels, double sampleRate, float room)
{
    const int blockSize = static_cast<int>(state.range(0));
    Reverberation engine;
    engine.expectedBlockSize = blockSize;
    engine.setFormat(AudioFormat(channels, sampleRate), AudioFormat(channels, sampleRate));
    engine.setParameterValue(velt::audio::roomSize, room, true);

    std::vector<Signal32> blocks;
    for (unsigned b = 0; b < 16; ++b)
        blocks.push_back(noise(channels, blockSize, 100 + b));
    // Past the first blocks, where convolver pieces take up their layout.
    for (int b = 0; b < 200; ++b)
        benchmark::DoNotOptimize(engine.process(blocks[static_cast<std::size_t>(b) % blocks.size()], false));

    std::size_t next = 0;
    double worst = 0.0, total = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(engine.process(blocks[next], false));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        worst = std::max(worst, took.count());
        total += took.count();
        next = (next + 1) % blocks.size();
    }
    const double seconds = static_cast<double>(state.iterations()) * blockSize / sampleRate;
    state.counters["realtime_factor"] = seconds / total;
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["worst_block_realtime_factor"] = blockSize / sampleRate / worst;
}

void stereo48k(benchmark::State& state)
{
    engineProcess(state, 2, 48000.0, 30.0f);
}
void surround51(benchmark::State& state)
{
    engineProcess(state, 6, 48000.0, 30.0f);
}
void surround71At96kLargestRoom(benchmark::State& state)
{
    engineProcess(state, 8, 96000.0, 100.0f);
}

// The late tail alone on 512-sample blocks at 48 kHz, for a layout with
// 1, 2 or 4 internal channels (mono, stereo, 5.1), low decay ratio at its
// default (no shelf).
void tail(benchmark::State& state)
{
    const int layout = static_cast<int>(state.range(0));
    const int blockSize = 512;
    Reverberation engine;
    engine.setFormat(AudioFormat(layout, 48000.0), AudioFormat(layout, 48000.0));
    const int channels = engine.getInternalChannels();
    std::vector<Signal32> blocks;
    for (unsigned b = 0; b < 16; ++b)
        blocks.push_back(noise(channels, blockSize, 200 + b));
    std::size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(engine.processTail(blocks[next]));
        next = (next + 1) % blocks.size();
    }
    state.counters["internal_channels"] = channels;
}

// One retune of the tail's gains and line filters, as the next block makes
// it after a change of the reverb time, for 1, 2 or 4 internal channels with
// the shelf in use.
void retuneDecay(benchmark::State& state)
{
    const int layout = static_cast<int>(state.range(0));
    Reverberation engine;
    engine.setFormat(AudioFormat(layout, 48000.0), AudioFormat(layout, 48000.0));
    engine.setParameterValue(velt::audio::lowDecayRatio, 150.0f, false);
    float time = 2.0f;
    for (auto _ : state)
    {
        time = time == 2.0f ? 2.5f : 2.0f;
        engine.setParameterValue(velt::audio::reverbTime, time, false);
        benchmark::DoNotOptimize(engine.getLineGain(0));
    }
}

// The character knob as the product turns it: the reverberation time and,
// with the rebuild, the high cut.
void turnCharacter(Reverberation& engine, float knob)
{
    engine.setParameterValue(velt::audio::reverbTime, 8.0f * knob, false);
    engine.setParameterValue(velt::audio::highCutFrequency, 500.0f / (knob + 0.05f), true);
}

double medianOf(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double maximum(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

// The median of a series as name_us and its largest as name_max_us.
void reportSeries(benchmark::State& state, const std::string& name, const std::vector<double>& values)
{
    state.counters[name + "_us"] = medianOf(values);
    state.counters[name + "_max_us"] = maximum(values);
}

// This thread's processor time in microseconds: blocks are timed by it, so
// that a machine busy with other work does not count against a block, while
// the pages a block faults in do.
double threadMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

// A knob turn during playback at stereo 48 kHz: each iteration turns the
// character on another thread, whose rebuild computes the early reflections
// and the post filter and installs them between two blocks, then times the
// blocks that follow, long enough for every piece of both convolvers to have
// moved over to the new responses. The same turn of a twin engine that is
// not played stirs the caches and the allocator alike without installing
// anything in the engine timed: its blocks are the control. Counters in
// microseconds of processor time: the steady block (median), and for the
// turns and the control the first block after the rebuild and the worst
// block of each window (median and maximum over the iterations).
void knobTurn(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    // 16384 samples: longer than both convolvers' responses.
    const int windowBlocks = 16384 / blockSize;
    Reverberation engine, twin;
    for (Reverberation* e : { &engine, &twin })
    {
        e->expectedBlockSize = blockSize;
        e->setFormat(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0));
        turnCharacter(*e, 0.3f);
    }

    std::vector<Signal32> blocks;
    for (unsigned b = 0; b < 16; ++b)
        blocks.push_back(noise(2, blockSize, 300 + b));
    std::size_t next = 0;
    std::vector<double> steadyBlocks;
    // Times a window of blocks: its first block and its worst.
    const auto window = [&](double& first, double& worst)
    {
        worst = 0.0;
        for (int b = 0; b < windowBlocks; ++b)
        {
            const double start = threadMicroseconds();
            benchmark::DoNotOptimize(engine.process(blocks[next], false));
            const double took = threadMicroseconds() - start;
            next = (next + 1) % blocks.size();
            if (b == 0)
                first = took;
            worst = std::max(worst, took);
            steadyBlocks.push_back(took);
        }
    };
    double first = 0.0, worst = 0.0;
    for (int b = 0; b < 4; ++b)
        window(first, worst);
    steadyBlocks.clear();
    for (int b = 0; b < 8; ++b)
        window(first, worst);
    const double steady = medianOf(steadyBlocks);

    std::vector<double> installBlocks, turnWorst, controlBlocks, controlWorst;
    float knob = 0.3f;
    for (auto _ : state)
    {
        knob = knob == 0.3f ? 0.9f : 0.3f;
        std::async(std::launch::async, [&twin, knob] { turnCharacter(twin, knob); }).wait();
        window(first, worst);
        controlBlocks.push_back(first);
        controlWorst.push_back(worst);
        std::async(std::launch::async, [&engine, knob] { turnCharacter(engine, knob); }).wait();
        window(first, worst);
        installBlocks.push_back(first);
        turnWorst.push_back(worst);
    }
    state.counters["steady_block_us"] = steady;
    reportSeries(state, "install_block", installBlocks);
    reportSeries(state, "turn_worst", turnWorst);
    state.counters["control_block_us"] = medianOf(controlBlocks);
    reportSeries(state, "control_worst", controlWorst);
    state.counters["install_per_steady"] = medianOf(installBlocks) / steady;
    state.counters["install_per_control"] = medianOf(installBlocks) / medianOf(controlBlocks);
}

long voluntarySwitches()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// The audio thread's waits while another thread turns every knob of the
// tail and the character (with its rebuild) as fast as it goes; argument 0
// runs the same blocks without turns. Blocks of 64 samples at stereo 48 kHz,
// timed on the wall clock, since a wait costs time but no processor time.
// Counters: times the audio thread gave up the processor (waits), blocks
// that did, the longest such block, and the median and worst block.
void knobTurnWaits(benchmark::State& state)
{
    const bool turning = state.range(0) != 0;
    const int blockSize = 64;
    Reverberation engine;
    engine.expectedBlockSize = blockSize;
    engine.setFormat(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0));
    std::atomic<bool> done { false };
    std::thread knobs(
        [&]
        {
            for (int k = 0; turning && !done; ++k)
            {
                const float knob = k % 2 == 0 ? 0.3f : 0.9f;
                turnCharacter(engine, knob);
                engine.setParameterValue(velt::audio::lowDecayRatio, 150.0f * knob, false);
                engine.setParameterValue(velt::audio::preDelay, 100.0f * knob, false);
                engine.setParameterValue(velt::audio::modulationRate, 4.0f * knob, false);
                engine.setParameterValue(velt::audio::roomSize, 50.0f * knob, false);
            }
        });
    std::vector<Signal32> blocks;
    for (unsigned b = 0; b < 16; ++b)
        blocks.push_back(noise(2, blockSize, 400 + b));
    std::size_t next = 0;
    std::vector<double> times;
    long waits = 0;
    int waitingBlocks = 0;
    double longestWaitingBlock = 0.0;
    for (auto _ : state)
    {
        const long switches = voluntarySwitches();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(engine.process(blocks[next], false));
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        const long gaveUp = voluntarySwitches() - switches;
        next = (next + 1) % blocks.size();
        times.push_back(took.count());
        if (gaveUp > 0)
        {
            waits += gaveUp;
            ++waitingBlocks;
            longestWaitingBlock = std::max(longestWaitingBlock, took.count());
        }
    }
    done = true;
    knobs.join();
    state.counters["waits"] = static_cast<double>(waits);
    state.counters["waiting_blocks"] = waitingBlocks;
    state.counters["longest_waiting_block_us"] = longestWaitingBlock;
    state.counters["median_block_us"] = medianOf(times);
    state.counters["worst_block_us"] = maximum(times);
}

// How evenly the block road's work falls on the blocks: ten seconds of
// noise in blocks of range(2) samples, channels range(0) at range(1) Hz,
// each block timed in processor time. Counters: the mean, the median, the
// 99th percentile and the worst block in microseconds, the last two over the
// median, and the worst block's share of the block's real time (1: the budget).
void blockLoad(benchmark::State& state)
{
    const auto channels = static_cast<int>(state.range(0));
    const auto sampleRate = static_cast<double>(state.range(1));
    const auto blockSize = static_cast<int>(state.range(2));
    const int numBlocks = static_cast<int>(10.0 * sampleRate) / blockSize;
    std::vector<Signal32> blocks;
    for (unsigned b = 0; b < 16; ++b)
        blocks.push_back(noise(channels, blockSize, 400 + b));
    std::vector<double> times;
    for (auto _ : state)
    {
        Reverberation engine;
        engine.expectedBlockSize = blockSize;
        engine.setFormat(AudioFormat(channels, sampleRate), AudioFormat(channels, sampleRate));
        // A second first: the histories fill and every piece runs.
        for (int b = 0; b < numBlocks / 10; ++b)
            benchmark::DoNotOptimize(engine.process(blocks[static_cast<std::size_t>(b) % blocks.size()], false));
        times.clear();
        for (int b = 0; b < numBlocks; ++b)
        {
            const double start = threadMicroseconds();
            benchmark::DoNotOptimize(engine.process(blocks[static_cast<std::size_t>(b) % blocks.size()], false));
            times.push_back(threadMicroseconds() - start);
        }
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double p99 = times[times.size() * 99 / 100];
    state.counters["mean_us"] = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    state.counters["worst_us"] = times.back();
    state.counters["p99_per_median"] = p99 / median;
    state.counters["worst_per_median"] = times.back() / median;
    state.counters["worst_per_budget"] = times.back() * 1e-6 * sampleRate / blockSize;
}

// The blocks at the edges of a silence skip, as short hits a second apart
// with a short reverb give them: a 10 ms burst of noise, then silence until
// the skip has run for a while, again and again; channels range(0) at
// range(1) Hz in blocks of range(2) samples, each block timed in processor
// time. A skipped block gives back the input itself. Counters in
// microseconds: the median and worst block that sounds, and the median and worst of
// the first skipped block and of the first block of new sound after a skip,
// with the medians over the sounding median.
void silenceSkipEdges(benchmark::State& state)
{
    const auto channels = static_cast<int>(state.range(0));
    const auto sampleRate = static_cast<double>(state.range(1));
    const auto blockSize = static_cast<int>(state.range(2));
    Reverberation engine;
    engine.expectedBlockSize = blockSize;
    engine.setFormat(AudioFormat(channels, sampleRate), AudioFormat(channels, sampleRate));
    engine.setParameterValue(velt::audio::reverbTime, 0.1f, true);
    const int burstBlocks = std::max(1, static_cast<int>(0.01 * sampleRate) / blockSize);
    std::vector<Signal32> bursts;
    for (unsigned b = 0; b < 16; ++b)
        bursts.push_back(noise(channels, blockSize, 500 + b));
    const Signal32 silence(channels, blockSize, 0.0f);
    std::vector<double> sounding, firstSkipped, resumed;
    const auto timed = [&](const Signal32& input, bool& skipped)
    {
        const double start = threadMicroseconds();
        const Signal32 out = engine.process(input, false);
        const double took = threadMicroseconds() - start;
        skipped = out.getReadChannelPtr(0) == input.getReadChannelPtr(0);
        return took;
    };
    // The block that makes the histories, as the shell's warm-up runs it.
    engine.process(silence, false);
    bool afterSkip = false;
    std::size_t next = 0;
    for (auto _ : state)
    {
        bool skipped = false;
        for (int b = 0; b < burstBlocks; ++b)
        {
            const double took = timed(bursts[next], skipped);
            next = (next + 1) % bursts.size();
            (b == 0 && afterSkip ? resumed : sounding).push_back(took);
        }
        // Up to a minute of silence, ending 32 blocks into the skip.
        int skippedBlocks = 0;
        for (long b = 0; skippedBlocks < 32 && b < static_cast<long>(60.0 * sampleRate) / blockSize; ++b)
        {
            const double took = timed(silence, skipped);
            if (skipped)
            {
                if (skippedBlocks++ == 0)
                    firstSkipped.push_back(took);
            }
            else
                sounding.push_back(took);
        }
        afterSkip = skippedBlocks > 0;
    }
    if (firstSkipped.empty() || resumed.empty())
    {
        state.SkipWithError("the skip never began");
        return;
    }
    const double median = medianOf(sounding);
    state.counters["sounding_median_us"] = median;
    state.counters["sounding_max_us"] = maximum(sounding);
    reportSeries(state, "first_skipped", firstSkipped);
    reportSeries(state, "resumed", resumed);
    state.counters["first_skipped_per_sounding"] = medianOf(firstSkipped) / median;
    state.counters["resumed_per_sounding"] = medianOf(resumed) / median;
}

void construction(benchmark::State& state)
{
    for (auto _ : state)
    {
        Reverberation engine;
        benchmark::DoNotOptimize(engine.getInternalChannels());
    }
}

// Every response rebuilt at stereo 48 kHz: the early reflections and the
// post filter, as an equaliser change asks for.
void fullRebuild(benchmark::State& state)
{
    Reverberation engine;
    engine.setFormat(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0));
    float frequency = 8000.0f;
    for (auto _ : state)
    {
        frequency = frequency == 8000.0f ? 7000.0f : 8000.0f;
        engine.setParameterValue(velt::audio::highCutFrequency, frequency, true);
    }
}
} // namespace

BENCHMARK(stereo48k)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Arg(512)->Arg(480)->Unit(benchmark::kMicrosecond);
BENCHMARK(surround51)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(surround71At96kLargestRoom)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(tail)->Arg(1)->Arg(2)->Arg(6)->Unit(benchmark::kMicrosecond);
BENCHMARK(retuneDecay)->Arg(1)->Arg(2)->Arg(6)->Unit(benchmark::kMicrosecond);
BENCHMARK(knobTurn)->Arg(64)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(knobTurnWaits)->Arg(0)->Arg(1)->Iterations(40000)->Unit(benchmark::kMicrosecond);
BENCHMARK(blockLoad)
    ->ArgsProduct({ { 2, 8 }, { 48000, 96000, 192000 }, { 256, 512 } })
    ->ArgNames({ "channels", "rate", "block" })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(silenceSkipEdges)
    ->Args({ 8, 192000, 64 })
    ->Args({ 8, 192000, 128 })
    ->Args({ 8, 96000, 64 })
    ->Args({ 2, 48000, 32 })
    ->ArgNames({ "channels", "rate", "block" })
    ->Iterations(24)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(construction)->Unit(benchmark::kMillisecond);
BENCHMARK(fullRebuild)->Unit(benchmark::kMillisecond);
