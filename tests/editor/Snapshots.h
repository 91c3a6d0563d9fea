#pragma once

// Helpers for headless drawing tests: paint a component into an image, keep
// the image as a test artefact and compare pixels.

#include "Artefacts.h"
#include "themes/BaseTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace snapshots
{
// The component painted into an image; kept as <artefactName>.png when named.
inline juce::Image take(juce::Component& component, const juce::String& artefactName = {})
{
    auto image =
        component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f).convertedToFormat(juce::Image::ARGB);
    if (artefactName.isNotEmpty())
        testing_artefacts::save(image, artefactName);
    return image;
}

// A panel painted as an editor in the given look: the look's background and,
// along the top, its 40-pixel header bar with a title. It holds the controls
// every look draws: a knob and a linear slider at half their 0..1 range, two
// joined buttons of which the right one is on, a ticked check box and a
// ticked radio button; the tests place them and add others.
struct LookPanel : juce::Component
{
    explicit LookPanel(BaseTheme& theme) : look(theme)
    {
        setLookAndFeel(&look);
        knob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
        linear.setSliderStyle(juce::Slider::LinearHorizontal);
        for (auto* slider : { &knob, &linear })
        {
            slider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
            slider->setRange(0.0, 1.0);
            slider->setValue(0.5);
        }
        offButton.setConnectedEdges(juce::Button::ConnectedOnRight);
        onButton.setConnectedEdges(juce::Button::ConnectedOnLeft);
        onButton.setToggleState(true, juce::dontSendNotification);
        tick.setToggleState(true, juce::dontSendNotification);
        radio.setRadioGroupId(1);
        radio.setToggleState(true, juce::dontSendNotification);
        for (auto* child :
             std::initializer_list<juce::Component*> { &knob, &linear, &offButton, &onButton, &tick, &radio })
            addAndMakeVisible(child);
    }
    ~LookPanel() override { setLookAndFeel(nullptr); }

    void paint(juce::Graphics& g) override
    {
        look.paintBackground(g, getWidth(), getHeight());
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(0, 0, getWidth(), 40);
        look.paintHeaderBackground(g, getWidth(), 40, title);
    }

    BaseTheme& look;
    juce::String title { "Norvane" };
    juce::Slider knob, linear;
    juce::TextButton offButton { "Off" }, onButton { "On" };
    juce::ToggleButton tick { "Tick" }, radio { "Radio" };
};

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
