/*
 * Turns a command-line plug-in string into a running instance through one VST3 and one LV2 format
 * held by a format manager. A name ending in ".vst3" is treated as a bundle path relative to the
 * working directory, and anything else as an LV2 URI. The first description found is instantiated.
 */
#include "PluginLoader.h"

PluginLoader::PluginLoader()
{
    vst3 = new juce::VST3PluginFormat();
    formats.addFormat(vst3);
    lv2 = new juce::LV2PluginFormat();
    formats.addFormat(lv2);
}

void PluginLoader::addLv2Folder(const juce::File& folder)
{
    // Searches the folder recursively and synchronously, adding its bundles to those the LV2
    // format already knows.
    lv2->searchPathsForPlugins(juce::FileSearchPath(folder.getFullPathName()), true, false);
}

juce::OwnedArray<juce::PluginDescription> PluginLoader::describe(const juce::String& plugin)
{
    juce::OwnedArray<juce::PluginDescription> types;
    // A trailing slash, as on a completed directory name, is accepted and trimmed before the path
    // is resolved.
    if (plugin.endsWithIgnoreCase(".vst3") || plugin.endsWithIgnoreCase(".vst3/"))
        vst3->findAllTypesForFile(
            types,
            juce::File::getCurrentWorkingDirectory().getChildFile(plugin.trimCharactersAtEnd("/")).getFullPathName());
    else
        lv2->findAllTypesForFile(types, plugin);
    return types;
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::load(const juce::String& plugin, double sampleRate,
                                                              int blockSize, juce::String& error)
{
    const auto types = describe(plugin);
    if (types.isEmpty())
    {
        error = "no plug-in found at " + plugin;
        return nullptr;
    }
    // When a bundle lists several plug-ins, only the first is loaded.
    return formats.createPluginInstance(*types[0], sampleRate, blockSize, error);
}
