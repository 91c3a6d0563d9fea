// Opening the settings file grows with the file's size alone. JUCE's own
// reader, for comparison, looks every entry up among those before it: its
// time grows with the square of the number of entries.

#include "plugin/PresetFile.h"
#include "plugin/SettingsFile.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
// A settings file of `entries` distinct settings, as JUCE writes them.
std::string settingsWithEntries(int entries)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    for (int i = 0; i < entries; ++i)
        text += "  <VALUE name=\"Setting" + std::to_string(i) + "\" val=\"" + std::to_string(i) + "\"/>\n";
    return text + "</PROPERTIES>\n";
}

struct SettingsOnDisk
{
    explicit SettingsOnDisk(int entries)
    {
        const auto text = settingsWithEntries(entries);
        file.getFile().replaceWithData(text.data(), text.size());
        options.applicationName = "SettingsFileBench";
        options.filenameSuffix = "prop";
        options.doNotSave = true;
    }
    juce::TemporaryFile file { ".prop" };
    juce::PropertiesFile::Options options;
};

// Argument: number of entries; past SettingsFile::maximumEntries the file is
// refused after the checks, past the size limit before reading.
void settingsOpen(benchmark::State& state)
{
    const SettingsOnDisk settings(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SettingsFile::open(settings.file.getFile(), settings.options));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(settingsOpen)->ArgName("entries")->RangeMultiplier(4)->Range(16, 65536)->Unit(benchmark::kMillisecond);

// The checks and the parse alone.
void settingsCheck(benchmark::State& state)
{
    const SettingsOnDisk settings(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(PresetFile::readDocument(settings.file.getFile()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(settingsCheck)->ArgName("entries")->RangeMultiplier(4)->Range(16, 16384)->Unit(benchmark::kMillisecond);

// JUCE's PropertiesFile reading the file unchecked.
void juceSettingsRead(benchmark::State& state)
{
    const SettingsOnDisk settings(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            juce::PropertiesFile(settings.file.getFile(), settings.options).getAllProperties().size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(juceSettingsRead)->ArgName("entries")->RangeMultiplier(4)->Range(16, 16384)->Unit(benchmark::kMillisecond);

// JUCE's parse of the same file, without the lookups of its reader.
void juceXmlParse(benchmark::State& state)
{
    const SettingsOnDisk settings(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(juce::parseXML(settings.file.getFile()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(juceXmlParse)->ArgName("entries")->RangeMultiplier(4)->Range(16, 16384)->Unit(benchmark::kMillisecond);
} // namespace
