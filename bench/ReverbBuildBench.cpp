// Costs of the reverb's rebuilds: they run off the audio thread, but a
// parameter change waits for them before it is heard, and the first phase
// build of a format is part of making an engine.

#include "reverb/EarlyReflectionBuilder.h"
#include "reverb/Equalizer.h"
#include "reverb/PhaseRandomization.h"

#include <benchmark/benchmark.h>

using velt::audio::AudioFormat;
using velt::audio::EarlyReflectionBuilder;
using velt::audio::EarlyReflectionSettings;
using velt::audio::Equalizer;
using velt::audio::EqualizerSettings;
using velt::audio::PhaseRandomization;

namespace
{
// Arguments: channels in and out, sample rate, room size in %.
void earlyReflections(benchmark::State& state)
{
    const AudioFormat format(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
    EarlyReflectionSettings settings;
    settings.roomSize = static_cast<float>(state.range(2));
    const EarlyReflectionBuilder builder(format, format);
    for (auto _ : state)
        benchmark::DoNotOptimize(builder.createResponses(settings));
}
BENCHMARK(earlyReflections)
    ->ArgNames({ "channels", "rate", "room" })
    ->Args({ 2, 48000, 30 })
    ->Args({ 6, 48000, 30 })
    ->Args({ 8, 96000, 100 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The post filter's responses after an equaliser change (phases cached).
void postFilter(benchmark::State& state)
{
    const AudioFormat format(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
    PhaseRandomization phases;
    phases.initPhaseDistribution(format, 0.1f, 0.6f, 1);
    const Equalizer equalizer(EqualizerSettings(), format.sampleRate);
    for (auto _ : state)
        benchmark::DoNotOptimize(equalizer.createDecorrelatedResponses(phases));
}
BENCHMARK(postFilter)
    ->ArgNames({ "channels", "rate" })
    ->Args({ 2, 48000 })
    ->Args({ 8, 96000 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The first phase build of a format: every iteration takes a seed not built
// before, so nothing comes from the process-wide cache. Arguments: channels,
// sample rate.
void phaseBuild(benchmark::State& state)
{
    const AudioFormat format(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
    static int seed = 1000;
    for (auto _ : state)
    {
        PhaseRandomization phases;
        phases.initPhaseDistribution(format, 0.1f, 0.6f, ++seed);
        benchmark::DoNotOptimize(phases.getNumOfBins());
    }
}
BENCHMARK(phaseBuild)
    ->ArgNames({ "channels", "rate" })
    ->Args({ 1, 48000 })
    ->Args({ 2, 44100 })
    ->Args({ 2, 48000 })
    ->Args({ 6, 48000 })
    ->Args({ 8, 96000 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A format's phases again, as every engine after the first asks for them.
void phaseBuildCached(benchmark::State& state)
{
    const AudioFormat format(8, 48000.0);
    for (auto _ : state)
    {
        PhaseRandomization phases;
        phases.initPhaseDistribution(format, 0.1f, 0.6f, 1);
        benchmark::DoNotOptimize(phases.getNumOfBins());
    }
}
BENCHMARK(phaseBuildCached)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace
