#include "reverb/Reverberation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

using velt::audio::AudioFormat;
using velt::audio::Reverberation;
using velt::audio::Signal32;

namespace
{
Signal32 noise(int channels, int samples, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    Signal32 s(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < samples; ++t)
            s.getWriteChannelPtr(c)[t] = uniform(random);
    return s;
}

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

// One retune of the tail's gains and line filters, as a change of the
// reverb time makes it, for 1, 2 or 4 internal channels with the shelf in use.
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
    }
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
BENCHMARK(construction)->Unit(benchmark::kMillisecond);
BENCHMARK(fullRebuild)->Unit(benchmark::kMillisecond);
