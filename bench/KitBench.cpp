/*
 * Times single IPP primitives: complex products and product sums of spectra, a direct 128-tap FIR
 * and Gaussian noise. Each one reports elements per call as items processed.
 */
#include "kit/KitFir.h"
#include "kit/KitRandom.h"
#include "kit/KitVector.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// The convolution pieces' spectrum products: complex elements per call.
void complexMultiply(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<Ipp32fc> a(n, { 0.5f, 0.25f }), b(n, { 0.75f, -0.5f }), product(n);
    for (auto _ : state)
    {
        ippsMul_32fc(a.data(), b.data(), product.data(), n);
        benchmark::DoNotOptimize(product.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
void complexMultiplyAccumulate(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<Ipp32fc> a(n, { 0.5f, 0.25f }), b(n, { 0.75f, -0.5f }), sum(n);
    for (auto _ : state)
    {
        // Adds a * b into sum on every call, so sum keeps growing across iterations instead of
        // being overwritten.
        ippsAddProduct_32fc(a.data(), b.data(), sum.data(), n);
        benchmark::DoNotOptimize(sum.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(complexMultiply)->Arg(513)->Arg(4097);
BENCHMARK(complexMultiplyAccumulate)->Arg(513)->Arg(4097);

// The convolver's direct head: 128 taps over one block.
void directFir(benchmark::State& state)
{
    const int numTaps = 128;
    const int n = static_cast<int>(state.range(0));
    int specSize = 0, bufferSize = 0;
    // Asks for the sizes first. The filter spec then lives in the caller-owned specMemory, which
    // must outlive spec, and buffer is its scratch space.
    ippsFIRSRGetSize(numTaps, ipp32f, &specSize, &bufferSize);
    std::vector<Ipp8u> specMemory(static_cast<std::size_t>(specSize)), buffer(static_cast<std::size_t>(bufferSize));
    auto* spec = reinterpret_cast<IppsFIRSpec_32f*>(specMemory.data());
    const std::vector<float> taps(numTaps, 0.01f);
    ippsFIRSRInit_32f(taps.data(), numTaps, ippAlgDirect, spec);
    // The delay line holds numTaps - 1 samples and is passed as both the source and the
    // destination history, so each call continues from the last one.
    std::vector<float> input(n, 0.5f), output(n), delay(numTaps - 1, 0.0f);
    for (auto _ : state)
    {
        ippsFIRSR_32f(input.data(), output.data(), n, spec, delay.data(), delay.data(), buffer.data());
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(directFir)->Arg(480);

// The modulation's noise: Gaussian values per call, one block of one channel.
void gaussianNoise(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    int size = 0;
    // Same pattern: the generator state is placed in caller-owned bytes and seeded with 7, with
    // mean 0 and standard deviation 1.
    ippsRandGaussGetSize_32f(&size);
    std::vector<Ipp8u> memory(static_cast<std::size_t>(size));
    auto* generator = reinterpret_cast<IppsRandGaussState_32f*>(memory.data());
    ippsRandGaussInit_32f(generator, 0.0f, 1.0f, 7u);
    std::vector<float> values(n);
    for (auto _ : state)
    {
        ippsRandGauss_32f(values.data(), n, generator);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(gaussianNoise)->Arg(512);
} // namespace
