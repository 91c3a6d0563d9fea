#include "BenchNoise.h"
#include "dsp/FractionalDelay.h"

#include <benchmark/benchmark.h>

using velt::audio::FractionalDelay;
using velt::audio::ModulationGenerator;
using velt::audio::Signal32;

namespace
{
// The engine's modulated delay: random modulation at the engine's default
// rate and depth, one block of every channel per call.
void modulatedDelay(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const int blockSize = static_cast<int>(state.range(1));
    constexpr double sampleRate = 48000.0;
    FractionalDelay delay;
    delay.setFormat(channels, sampleRate);
    delay.setMaximumBlockLength(blockSize);
    delay.setDelay(0.0f, ModulationGenerator::random, 0.0006f, 1.0f, 0.0f, 0.0f);
    delay.reset();

    const Signal32 block = noise(channels, blockSize, 7);

    for (auto _ : state)
        benchmark::DoNotOptimize(delay.process(block));
    state.SetItemsProcessed(state.iterations() * channels * blockSize);
}
BENCHMARK(modulatedDelay)->Args({ 2, 512 })->Args({ 4, 512 })->Args({ 2, 64 })->Unit(benchmark::kMicrosecond);
} // namespace
