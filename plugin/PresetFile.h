#pragma once

// XML preset files: root "Preset" with one "ParameterSettings" holding a
// "Parameter" element (id, unit, value, name) per public parameter, and
// optionally the product's "CustomData".
//
// Preset files come from anywhere: a file is read only when it is a regular
// file of at most maximumSize bytes of well-formed UTF-8 without a 0 byte
// (JUCE's parser would read past the end of a cut-off sequence), without a
// DOCTYPE and with elements nested at most maximumNesting deep (JUCE's parser
// recurses once per level), and is accepted only when every entry holds an
// integer id that is skipped, or known, and a finite float value. Numbers
// are read and written alike in every locale.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace PresetFile
{
constexpr juce::int64 maximumSize = 1 << 20;
// A preset is three elements deep (Preset, ParameterSettings, Parameter);
// the rest leaves room for a product's CustomData.
constexpr int maximumNesting = 8;

struct Contents
{
    std::vector<std::pair<int, float>> values; // in document order
    std::unique_ptr<juce::XmlElement> document;
    const juce::XmlElement* customData = nullptr; // inside document, when present
};

// isSkipped: ids that are left alone whatever their value (negative ids
// always are); isKnownId: ids the engine has.
std::optional<Contents> parse(const void* data, std::size_t size, const std::function<bool(int)>& isSkipped,
                              const std::function<bool(int)>& isKnownId);
std::optional<Contents> read(const juce::File& file, const std::function<bool(int)>& isSkipped,
                             const std::function<bool(int)>& isKnownId);

struct Entry
{
    int id;
    juce::String unit;
    float value;
    juce::String name;
};
// customData is added when not null (ownership passes to the document).
bool write(const juce::File& file, const std::vector<Entry>& entries, std::unique_ptr<juce::XmlElement> customData);
} // namespace PresetFile
