#include "SettingsFile.h"

#include "PresetFile.h"

namespace SettingsFile
{
bool isReadable(const juce::File& file)
{
    if (!file.exists())
        return true;
    const auto document = PresetFile::readDocument(file);
    return document != nullptr && document->hasTagName("PROPERTIES") &&
           document->getNumChildElements() <= maximumEntries;
}

std::unique_ptr<juce::PropertiesFile> open(const juce::File& file, juce::PropertiesFile::Options options)
{
    if (isReadable(file))
        return std::make_unique<juce::PropertiesFile>(file, options);
    options.doNotSave = true;
    return std::make_unique<juce::PropertiesFile>(juce::File(), options);
}
} // namespace SettingsFile
