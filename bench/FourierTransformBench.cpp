/*
 * Times one real forward and one real inverse transform per iteration on a slow sine of n samples,
 * with n doubling from 256 to 65536. The spectrum holds n / 2 + 1 bins, and an untimed forward
 * call runs before the loop.
 */
#include "dsp/FourierTransform.h"

#include <benchmark/benchmark.h>

#include <cmath>

using velt::audio::ComplexSignal32;
using velt::audio::FourierTransform;
using velt::audio::Signal32;

namespace
{
// One forward and one inverse transform of a single channel.
void forwardAndInverse(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Signal32 x(1, n);
    for (int t = 0; t < n; ++t)
        x.getWriteChannelPtr(0)[t] = std::sin(0.01f * static_cast<float>(t));
    ComplexSignal32 spectrum(1, n / 2 + 1);
    Signal32 back(1, n);
    FourierTransform transform;
    transform.forwardReal(x, spectrum);
    for (auto _ : state)
    {
        transform.forwardReal(x, spectrum);
        transform.inverseReal(spectrum, back);
        benchmark::DoNotOptimize(back.getReadChannelPtr(0));
    }
}
BENCHMARK(forwardAndInverse)->RangeMultiplier(2)->Range(256, 65536);
} // namespace
