#pragma once

// The product's look: a white window, a pale grey-green header with a black
// title, orange accents, a knob drawn as a thin value ring around a large
// light disc with a pointer dot, and flat rounded buttons. Its engraved and
// glass routines serve the brushed-steel look as well.

#include "themes/BaseTheme.h"

class ReverbTheme : public BaseTheme
{
public:
    ReverbTheme();
    ~ReverbTheme() override;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                     bool isMouseOverButton, bool isButtonDown) override;
    void drawLinearSliderBackground(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                    juce::Slider&) override;
    void drawLinearSliderThumb(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                               juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                          float rotaryEndAngle, juce::Slider&) override;
    void drawGroupComponentOutline(juce::Graphics&, int width, int height, const juce::String& text,
                                   const juce::Justification& position, juce::GroupComponent&) override;

    void paintBackground(juce::Graphics& g, int width, int height) override;
    void paintHeaderBackground(juce::Graphics& g, int width, int height, const juce::String& title) override;
    float getTitleWidth(const juce::String& title) override { return titleFont.getStringWidthFloat(title); }
    float getDefaultCurveThickness() override { return 1.0f; }
    void getActiveBandCurveColours(juce::Colour base, juce::Colour& lineColour, juce::Colour& fillColour) override;

    // A sunken panel: the colour strongest along the top and left edges,
    // fading to 30 %, with an outline darkest at the top.
    static void drawEngravedRect(juce::Graphics& g, float x, float y, float width, float height, float cornerSize,
                                 juce::Colour colour, float lineThickness);
    static void drawEngravedEllipse(juce::Graphics& g, float x, float y, float width, float height, juce::Colour colour,
                                    float lineThickness);
    // A glassy lozenge: pale body, a highlight across its upper part, a shade
    // towards the left edge and a thin outline. Draws nothing when the
    // outline is as thick as the smaller side.
    static void drawGlassRect(juce::Graphics& g, float x, float y, float width, float height, float cornerSize,
                              const juce::Colour& colour, float outlineThickness);

protected:
    // The brushed-steel look shares the palette but for its accent (thumbs
    // and knob fill) and the colour of buttons that are on.
    ReverbTheme(juce::Colour accent, juce::Colour buttonOn);

    // The header's title: black, bold 24, from x 120, cut with an ellipsis.
    void drawHeaderTitle(juce::Graphics& g, int width, const juce::String& title);

    float controlFontHeight = 14.0f; // group titles; upper bound of toggle texts
    juce::Font titleFont;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ReverbTheme)
};
