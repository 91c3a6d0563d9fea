#pragma once

// The settings file that every instance of the product shares, in JUCE's
// PropertiesFile format: root "PROPERTIES" with one "VALUE" element per
// setting, its name in "name" and its value in "val", or held as the
// element's child when the value is markup.
//
// JUCE's PropertiesFile parses the file and, at each save, every value with
// JUCE's XML parser, which can loop for ever on damaged markup, recurses once
// per level of nesting and looks every entry up among those before it. This
// class reads and writes the same files with the preset files' reader
// (pugixml behind checks of size, encoding, nesting) and at most
// maximumEntries entries, and saves only what that reader reads back as
// the settings held.

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class SettingsFile final : public juce::PropertySet, public juce::ChangeBroadcaster, private juce::Timer
{
public:
    // The product keeps one setting; this leaves room for many more while
    // lookups stay short.
    static constexpr int maximumEntries = 256;

    // The settings kept in the file, or in the file that its chain of
    // symbolic links ends at, which a save then replaces, keeping the links;
    // a chain that leads round in a circle counts as a file that is not
    // readable. A file that is not readable counts as absent and is left as
    // it is: the settings then live in memory only, and every save fails.
    // Of the options, the key case, the save delay and doNotSave count.
    static std::unique_ptr<SettingsFile> open(const juce::File& file, const juce::PropertiesFile::Options& options);

    ~SettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }

    // Writes the settings now. False, with the file left as it is, when it
    // cannot be written, or when the settings would make a file that the
    // reader refuses or reads differently (one entry too many, say): every
    // later instance would refuse it. They then stay waiting to be saved.
    bool save();
    bool saveIfNeeded();
    bool needsToBeSaved() const;

protected:
    void propertyChanged() override;

private:
    SettingsFile(const juce::File& file, const juce::PropertiesFile::Options& options, bool savesAllowed);

    void timerCallback() override;

    juce::File file;
    bool ignoresKeyCase;
    bool savesAllowed;
    int millisecondsBeforeSaving;
    bool needsWriting = false;
};
