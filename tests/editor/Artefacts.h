#pragma once

// Snapshots that tests keep as PNG files for people to look at.

#include <juce_graphics/juce_graphics.h>

inline juce::File saveArtefact(const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File(NORVANE_TEST_ARTEFACTS);
    folder.createDirectory();
    const auto file = folder.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat().writeImageToStream(image, stream);
    return file;
}
