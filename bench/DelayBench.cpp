#include "dsp/Delay.h"

#include <benchmark/benchmark.h>

using velt::audio::Delay;
using velt::audio::Signal32;

namespace
{
// The engine's pre-delay (0.5 s of history at 48 kHz, 10 ms delay, stereo):
// the time per sample should not grow as the blocks get shorter.
void preDelay(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    Delay<float> delay;
    delay.setDelay(480);
    delay.setMaximumDelay(24000);
    const Signal32 block(2, blockSize, 0.25f);
    for (auto _ : state)
        benchmark::DoNotOptimize(delay.process(block));
    state.SetItemsProcessed(state.iterations() * blockSize);
}
BENCHMARK(preDelay)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);
} // namespace
