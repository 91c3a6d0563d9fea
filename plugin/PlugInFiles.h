#pragma once

// Where the plug-in's files live on this platform, and the checks made
// before any of them is read or opened: the bundle's resources (factory
// presets, localisation, help), the user's folders, the display language.

#include <juce_core/juce_core.h>

#include <functional>

namespace PlugInFiles
{
// The resources folder of the bundle holding this module: a macOS bundle's
// and a VST3 bundle's Contents/Resources; for an LV2 bundle or a bare
// executable (the Standalone), "Resources" beside the module.
juce::File resourcesFolder(const juce::File& module);
juce::File resourcesFolder();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
juce::File userConfigFolder(const std::function<const char*(const char*)>& getEnvironment);
juce::File userConfigFolder();

// The messages language from LC_ALL, LC_MESSAGES or LANG, the first one set:
// its leading letters before "_", ".", "@" or "-", in lower case, when they
// are a plain 2 or 3 letter code; "en" for anything else ("C", "POSIX", a path).
juce::String languageCode(const std::function<const char*(const char*)>& getEnvironment);
juce::String languageCode();

// The folder's files (whatToFind juce::File::findFiles) or sub-folders
// (findDirectories) whose names match the pattern, not recursive, without
// hidden ones, sorted by name ignoring case (then with case, so the order is
// total). Names that are not well-formed UTF-8 are left out: JUCE's own
// directory listing copies such a name past the end of its buffer.
juce::Array<juce::File> listFolder(const juce::File& folder, int whatToFind, const juce::String& pattern);

// A regular file (no directory, FIFO or device), following links.
bool isRegularFile(const juce::File& file);
// A regular file with no execute bit: opening it cannot run it.
bool isOpenableDocument(const juce::File& file);
// The file as a file:// address with every byte outside letters, digits and
// "-._~/" percent-encoded, so that no quote, blank or "$" remains.
juce::String fileAddress(const juce::File& file);
// Opens a document in the default browser without a shell in between;
// false when it is not an openable document or nothing could be started.
bool openInBrowser(const juce::File& document);

// The settings file: name + ".prop" beside the executable when that folder
// is writable and holds one, else the default file.
juce::File chooseSettingsFile(const juce::File& executableFolder, bool executableFolderWritable,
                              const juce::String& fileName, const juce::File& defaultFile);
} // namespace PlugInFiles
