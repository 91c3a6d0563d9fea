#pragma once

// XML preset files: root "Preset" with one "ParameterSettings" holding a
// "Parameter" element (id, unit, value, name) per public parameter, then one
// (id and value) per companion engine value, and optionally the product's
// "CustomData".
//
// Preset files come from anywhere: a file is read only when it is a regular
// file of at most maximumSize bytes of well-formed UTF-8 (a byte-order mark
// allowed) or of UTF-16 with a byte-order mark, whose text is at most
// maximumSize bytes as UTF-8, holds no 0 character and is well-formed XML
// without a DOCTYPE, with elements nested at most maximumNesting deep and
// at most maximumAttributes attributes to an element. It is parsed by
// pugixml, a parser made for untrusted input, never by JUCE's, which can
// loop for ever on damaged markup. A preset is accepted only when every
// entry holds an integer id that is skipped, or known, and a finite float
// value. Numbers are read and written alike in every locale.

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
// A preset's entries hold four; JUCE stores attributes in a list that
// every added one walks.
constexpr int maximumAttributes = 64;

struct Contents
{
    std::vector<std::pair<int, float>> values; // in document order
    std::unique_ptr<juce::XmlElement> document;
    const juce::XmlElement* customData = nullptr; // inside document, when present
};

// The document in the bytes or the file when it passes the checks above
// (the markup only, not the preset's entries); else null. Other files that
// come from outside (the settings file) are read through these too.
std::unique_ptr<juce::XmlElement> parseDocument(const void* data, std::size_t size);
std::unique_ptr<juce::XmlElement> readDocument(const juce::File& file);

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
