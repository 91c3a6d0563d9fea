#pragma once

// Helpers for headless drawing tests: paint a component into an image, keep
// the image as a PNG in the build tree and compare pixels.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace snapshots
{
// Keeps the image as <snapshot folder>/<fileName>, replacing an older one.
inline void save(const juce::Image& image, const juce::String& fileName)
{
    const juce::File folder(NORVANE_SNAPSHOT_FOLDER);
    folder.createDirectory();
    const auto file = folder.getChildFile(fileName);
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat().writeImageToStream(image, stream);
}

inline juce::Image take(juce::Component& component, const juce::String& fileName = {})
{
    auto image =
        component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f).convertedToFormat(juce::Image::ARGB);
    if (fileName.isNotEmpty())
        save(image, fileName);
    return image;
}

// Colours compared channel by channel (unpremultiplied) within a tolerance.
inline ::testing::AssertionResult near(juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    const int differences[] = { actual.getAlpha() - expected.getAlpha(), actual.getRed() - expected.getRed(),
                                actual.getGreen() - expected.getGreen(), actual.getBlue() - expected.getBlue() };
    for (int d : differences)
        if (std::abs(d) > tolerance)
            return ::testing::AssertionFailure()
                   << actual.toDisplayString(true) << " is not " << expected.toDisplayString(true);
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult pixelIs(const juce::Image& image, int x, int y, juce::Colour expected,
                                          int tolerance = 3)
{
    auto result = near(image.getPixelAt(x, y), expected, tolerance);
    if (!result)
        result << " at (" << x << ", " << y << ")";
    return result;
}
} // namespace snapshots
