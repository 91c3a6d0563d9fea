// Reading a preset file grows with its size alone: a file of many entries,
// up to the size limit, costs the same time per byte as a small one, and a
// hostile file is refused as fast.

#include "plugin/PresetFile.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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

std::string seed(const char* name)
{
    juce::MemoryBlock bytes;
    juce::File(juce::String(NORVANE_FUZZ_CORPUS) + "/preset-file/" + name).loadFileAsData(bytes);
    return bytes.toString().toStdString();
}

// Files that are refused: damaged comments found by the fuzzer (JUCE's
// parser looped on them for minutes), then files near the size limit of
// deep nesting, of attributes on one element, of stray "&", and of
// attribute names all different.
const std::vector<std::pair<const char*, std::string>>& hostileFiles()
{
    static const std::vector<std::pair<const char*, std::string>> files = [] {
        std::string attributes = "<Preset";
        for (int i = 0; attributes.size() < 1000000; ++i)
            attributes += " a" + std::to_string(i) + "=\"\"";
        std::string names = "<Preset>";
        for (int i = 0; names.size() < 1000000; ++i)
            names += std::string(i % 60 == 0 ? "<a" : "") + " n" + std::to_string(i) + "=\"\"" +
                     (i % 60 == 59 ? "/>" : "");
        return std::vector<std::pair<const char*, std::string>> {
            { "comments 974 bytes", seed("regression-comments-974-bytes") },
            { "comments 7797 bytes", seed("regression-comments-7797-bytes") },
            { "nested 330000 deep", juce::String::repeatedString("<a>", 330000).toStdString() },
            { "200000 attributes", attributes + "/>" },
            { "1 MB of &", "<Preset a=\"" + std::string(1000000, '&') + "\"/>" },
            { "90000 distinct attribute names", names + "/></Preset>" },
        };
    }();
    return files;
}

// Argument: the file's index in hostileFiles().
void presetRefusal(benchmark::State& state)
{
    const auto& [name, text] = hostileFiles()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(name);
    const auto isSkipped = [](int) { return false; };
    const auto isKnownId = [](int) { return true; };
    for (auto _ : state)
    {
        if (PresetFile::parse(text.data(), text.size(), isSkipped, isKnownId))
            state.SkipWithError("the file was taken");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(presetRefusal)->ArgName("file")->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
} // namespace
