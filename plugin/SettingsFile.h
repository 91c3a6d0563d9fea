#pragma once

// The settings file that every instance of the product shares, in JUCE's
// PropertiesFile format: root "PROPERTIES" with one "VALUE" element (name,
// val) per setting.
//
// JUCE reads the whole file when a PropertiesFile is made, with no limit:
// it recurses once per level of nesting and looks every entry up among those
// before it (StringPairArray::set), so a damaged file could overflow the
// stack or stall every instance. The file is therefore first read with the
// preset files' checks and handed to JUCE only when it passes them and holds
// at most maximumEntries entries.

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace SettingsFile
{
// The product keeps one setting; this leaves room for many more while
// JUCE's lookups stay short.
constexpr int maximumEntries = 256;

// Whether JUCE may read the file: it does not exist, or it is a regular file
// that passes the preset files' checks (size, encoding, markup, nesting) with
// the root "PROPERTIES" and at most maximumEntries elements in it.
bool isReadable(const juce::File& file);

// The settings kept in the file, or in the file that its chain of symbolic
// links ends at, which a save then replaces, keeping the links; a chain that
// leads round in a circle counts as a file that is not readable. A file
// that is not readable counts as absent and is left as it is: the settings
// then live in memory only, and nothing is saved over the file, whose
// contents may still be of use. Nor is anything saved while the settings in
// memory would make a file that is not readable (one entry too many, say):
// every later instance would refuse it.
std::unique_ptr<juce::PropertiesFile> open(const juce::File& file, juce::PropertiesFile::Options options);
} // namespace SettingsFile
