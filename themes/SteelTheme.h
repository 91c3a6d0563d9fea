#pragma once

// The brushed-steel look: a window backed by a tiled steel picture, a white
// header bar with faint green waves behind the title, chocolate slider
// accents, pale yellow buttons when on, raised bevelled buttons that sink
// when pressed, glassy thumbs and a grey knob with a glass pointer. The About
// box always wears it.

#include "themes/LightTheme.h"

class SteelTheme : public LightTheme
{
public:
    SteelTheme();
    ~SteelTheme() override;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                          float rotaryEndAngle, juce::Slider&) override;

    // The steel picture repeated unscaled from the top-left corner.
    void paintBackground(juce::Graphics& g, int width, int height) override;
    void paintHeaderBackground(juce::Graphics& g, int width, int height, const juce::String& title) override;

    // A raised panel, the mirror of the engraved one: the colour strongest
    // along the bottom and right edges, the outline darkest at the bottom.
    static void drawBevelRect(juce::Graphics&, float x, float y, float width, float height, float cornerSize,
                              juce::Colour colour, float lineThickness);

protected:
    void drawSingleThumb(juce::Graphics&, float x, float y, float r, juce::Colour colour,
                         float outlineThickness) override;

private:
    juce::Image steelTexture;
    std::unique_ptr<juce::Drawable> headerWavesDrawable; // null when the drawing cannot be read
};
