#pragma once

// The brushed-steel look: the product look's palette with chocolate slider
// accents and pale yellow buttons when on, on a window backed by a tiled
// steel picture, with a white header bar and faint green waves behind the
// title, raised bevelled buttons that sink when pressed, glassy thumbs and a
// grey knob with a glass pointer. The About box always wears it.

#include "themes/ReverbTheme.h"

class SteelTheme : public ReverbTheme
{
public:
    SteelTheme();
    ~SteelTheme() override;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    void drawLinearSliderThumb(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                               juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                          float rotaryEndAngle, juce::Slider&) override;

    // The steel picture repeated unscaled from the top-left corner.
    void paintBackground(juce::Graphics& g, int width, int height) override;
    void paintHeaderBackground(juce::Graphics& g, int width, int height, const juce::String& title) override;

    // A raised panel, the mirror of the engraved one: the colour strongest
    // along the bottom and right edges, the outline darkest at the bottom.
    static void drawBevelRect(juce::Graphics&, float x, float y, float width, float height, float cornerSize,
                              juce::Colour colour, float lineThickness);

private:
    juce::Image steelTexture;
    std::unique_ptr<juce::Drawable> headerWavesDrawable; // null when the drawing cannot be read
};
