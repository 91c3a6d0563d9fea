/*
 * Times a multi-channel FIR convolver in three ways: steady summed convolution block by block,
 * preparing a complete new set of responses, and swapping a prepared set in while blocks run.
 * Every fixture builds its responses with responseMatrix, which is decaying noise, and turns load
 * distribution on before giving the filter responses. Before anything is timed, the matrix and
 * swap fixtures process untimed blocks, so the filter is already in use with its first set.
 */
#include "dsp/FirFilter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

using velt::audio::FirFilter;
using velt::audio::Signal32;

namespace
{
constexpr double kSampleRate = 48000.0;

// Each sample is uniform noise in [-1, 1) scaled by exp(-decayPerSample * t); a decay of 0 gives
// flat noise. With 5 / numTaps, the last tap is about e^-5, or 0.7 %, of the first.
Signal32 decayingNoise(int channels, int samples, unsigned seed, float decayPerSample)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Signal32 s(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < samples; ++t)
            s.getWriteChannelPtr(c)[t] = uniform(random) * std::exp(-decayPerSample * static_cast<float>(t));
    return s;
}

// Gives numChannels signals of numChannels channels each. Signal k is seeded with seed + k, so the
// signals differ, and seeds 1 and 50 give two separate sets for up to 49 channels.
std::vector<Signal32> responseMatrix(int numChannels, int numTaps, unsigned seed)
{
    std::vector<Signal32> irs;
    for (int k = 0; k < numChannels; ++k)
        irs.push_back(decayingNoise(numChannels, numTaps, seed + static_cast<unsigned>(k), 5.0f / numTaps));
    return irs;
}

// The early reflections' load: numChannels inputs summed into numChannels
// outputs through a matrix of responses of numTaps taps, block by block.
void matrixConvolution(benchmark::State& state, int numChannels, int numTaps)
{
    const int blockSize = static_cast<int>(state.range(0));
    const std::vector<Signal32> irs = responseMatrix(numChannels, numTaps, 1);
    FirFilter filter;
    filter.setLoadDistribution(true, 4);
    filter.setMultipleIRs(irs);

    // Enough different blocks to go round every piece's period.
    std::vector<Signal32> blocks;
    for (int b = 0; b < 16; ++b)
        blocks.push_back(decayingNoise(numChannels, blockSize, 100 + static_cast<unsigned>(b), 0.0f));
    // The warm-up is 4 * numTaps / blockSize blocks in integer division: for 10170 taps in blocks
    // of 512 that is 40680 / 512 = 79 blocks.
    for (int b = 0; b < 4 * numTaps / blockSize; ++b)
        benchmark::DoNotOptimize(filter.processSummed(blocks[static_cast<std::size_t>(b) % blocks.size()]));

    std::size_t next = 0;
    // Timed by hand around the whole loop, so the modulo step is counted too, and the two counters
    // below are derived from it.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(filter.processSummed(blocks[next]));
        next = (next + 1) % blocks.size();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double frames = static_cast<double>(state.iterations()) * blockSize;
    // For a realtime_factor of 10, 10 seconds of 48 kHz audio go through in one second of run
    // time.
    state.counters["ns_per_frame"] = elapsed.count() * 1e9 / frames;
    state.counters["realtime_factor"] = frames / kSampleRate / elapsed.count();
}

// Building a complete set of responses away from the audio thread: spectra,
// pieces and FFT heads for blocks up to 1024.
void prepareResponses(benchmark::State& state, int numChannels, int numTaps)
{
    FirFilter filter;
    filter.setLoadDistribution(true, 4);
    filter.setMaximumBlockLength(1024);
    filter.setMultipleIRs(responseMatrix(numChannels, numTaps, 1));
    // Seed 50 gives a set that differs from the one installed with seed 1, so each prepare does
    // real work.
    const std::vector<Signal32> irs = responseMatrix(numChannels, numTaps, 50);
    for (auto _ : state)
        benchmark::DoNotOptimize(filter.prepareResponses(irs));
}

// What the audio thread's lock covers: putting a prepared set in place,
// while blocks of 512 run. The sets are prepared and released untimed.
void swapResponses(benchmark::State& state, int numChannels, int numTaps)
{
    FirFilter filter;
    filter.setLoadDistribution(true, 4);
    filter.setMaximumBlockLength(1024);
    filter.setMultipleIRs(responseMatrix(numChannels, numTaps, 1));
    const Signal32 block = decayingNoise(numChannels, 512, 7, 0.0f);
    for (int b = 0; b < 4 * numTaps / 512; ++b)
        benchmark::DoNotOptimize(filter.processSummed(block));
    const std::vector<Signal32> irs = responseMatrix(numChannels, numTaps, 50);
    for (auto _ : state)
    {
        state.PauseTiming();
        // Only the swap itself is timed. The set it gives back is released untimed, and one
        // untimed block then runs on the new set before the next swap.
        FirFilter::PreparedResponses prepared = filter.prepareResponses(irs);
        state.ResumeTiming();
        prepared = filter.swapResponses(std::move(prepared));
        state.PauseTiming();
        prepared.reset();
        benchmark::DoNotOptimize(filter.processSummed(block));
        state.ResumeTiming();
    }
}

void prepare2x2of10170(benchmark::State& state)
{
    prepareResponses(state, 2, 10170);
}
void prepare8x8of41041(benchmark::State& state)
{
    prepareResponses(state, 8, 41041);
}
void swap2x2of10170(benchmark::State& state)
{
    swapResponses(state, 2, 10170);
}
void swap8x8of41041(benchmark::State& state)
{
    swapResponses(state, 8, 41041);
}
BENCHMARK(prepare2x2of10170)->Unit(benchmark::kMillisecond);
BENCHMARK(prepare8x8of41041)->Unit(benchmark::kMillisecond);
BENCHMARK(swap2x2of10170)->Unit(benchmark::kMicrosecond);
BENCHMARK(swap8x8of41041)->Unit(benchmark::kMicrosecond);

void stereo10170(benchmark::State& state)
{
    matrixConvolution(state, 2, 10170);
}
void surround41041(benchmark::State& state)
{
    matrixConvolution(state, 8, 41041);
}
// Each argument is the block size in samples.
BENCHMARK(stereo10170)->Arg(480)->Arg(512);
BENCHMARK(surround41041)->Arg(480)->Arg(512);
} // namespace
