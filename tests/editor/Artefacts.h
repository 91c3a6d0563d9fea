#pragma once

// Snapshots that the editor tests keep for people to look at.

#include <juce_graphics/juce_graphics.h>

namespace testing_artefacts
{
// Writes the image as <artefacts folder>/<name>.png, replacing an older one.
inline void save(const juce::Image& image, const juce::String& name)
{
    const juce::File folder(NORVANE_TEST_ARTEFACTS);
    folder.createDirectory();
    const auto file = folder.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    if (out.openedOk())
        png.writeImageToStream(image, out);
}
} // namespace testing_artefacts
