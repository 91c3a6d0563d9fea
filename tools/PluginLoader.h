#pragma once

// Loads a built plug-in the way a host does, through JUCE's own hosting
// classes: a VST3 bundle by its path, an LV2 plug-in by its URI.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class PluginLoader
{
public:
    PluginLoader();

    // Folders with .lv2 bundles to search besides the standard ones.
    void addLv2Folder(const juce::File& folder);

    // What the host lists for this plug-in: a VST3 bundle path, or an LV2 URI.
    juce::OwnedArray<juce::PluginDescription> describe(const juce::String& plugin);

    // The first plug-in found, instantiated; null with the reason in error.
    std::unique_ptr<juce::AudioPluginInstance> load(const juce::String& plugin, double sampleRate, int blockSize,
                                                    juce::String& error);

private:
    juce::AudioPluginFormatManager formats;
    juce::VST3PluginFormat* vst3 = nullptr; // owned by formats
    juce::LV2PluginFormat* lv2 = nullptr;   // owned by formats
};
