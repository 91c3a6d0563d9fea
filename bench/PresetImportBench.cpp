// Reading a preset file grows with its size alone: a file of many entries,
// up to the size limit, costs the same time per byte as a small one.

#include "plugin/PresetFile.h"

#include <benchmark/benchmark.h>

namespace
{
// A preset of `entries` parameter elements, as the plug-in writes them.
std::string presetWithEntries(int entries)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<Preset>\n  <ParameterSettings>\n";
    for (int i = 0; i < entries; ++i)
        text += "    <Parameter id=\"2\" unit=\"%\" value=\"2.400000095367432\" name=\"ReverbCharacter &amp; more\"/>\n";
    return text + "  </ParameterSettings>\n</Preset>\n";
}

// Argument: number of entries (the largest stays under the size limit).
void presetImport(benchmark::State& state)
{
    const auto text = presetWithEntries(static_cast<int>(state.range(0)));
    const auto isSkipped = [](int) { return false; };
    const auto isKnownId = [](int id) { return id == 2; };
    for (auto _ : state)
    {
        auto contents = PresetFile::parse(text.data(), text.size(), isSkipped, isKnownId);
        if (!contents)
            state.SkipWithError("the preset was refused");
        benchmark::DoNotOptimize(contents);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(presetImport)->ArgName("entries")->RangeMultiplier(4)->Range(16, 8192)->Unit(benchmark::kMillisecond);
} // namespace
