#pragma once

// What the two light looks, the product look and the brushed-steel look,
// share: one palette but for three accent colours, a black bold title, the
// engraved and glassy drawing routines, tick boxes, toggle buttons, group
// boxes, the linear slider's groove and thumbs, and the knob's value ring.
// Each look adds its background, header bar, buttons, single-value thumb and
// knob body.

#include "themes/BaseTheme.h"

class LightTheme : public BaseTheme
{
public:
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                     bool isMouseOverButton, bool isButtonDown) override;
    void drawLinearSliderBackground(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                    juce::Slider&) override;
    void drawLinearSliderThumb(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                               juce::Slider&) override;
    // The title always sits in a tab at the top left, whatever the group asks.
    void drawGroupComponentOutline(juce::Graphics&, int width, int height, const juce::String& text,
                                   const juce::Justification& position, juce::GroupComponent&) override;

    float getTitleWidth(const juce::String& title) override { return titleFont.getStringWidthFloat(title); }
    float getDefaultCurveThickness() override { return 1.0f; }
    void getActiveBandCurveColours(juce::Colour base, juce::Colour& lineColour, juce::Colour& fillColour) override;

    // A sunken panel: the colour strongest along the top and left edges, the
    // outline darkest at the top.
    static void drawEngravedRect(juce::Graphics&, float x, float y, float width, float height, float cornerSize,
                                 juce::Colour colour, float lineThickness);
    static void drawEngravedEllipse(juce::Graphics&, float x, float y, float width, float height, juce::Colour colour,
                                    float lineThickness);
    // A glassy lozenge with a highlight at the top and a shade at the left;
    // nothing when the outline would fill it.
    static void drawGlassRect(juce::Graphics&, float x, float y, float width, float height, float cornerSize,
                              const juce::Colour& colour, float outlineThickness);

protected:
    // The colours in which the light looks differ.
    struct Accents
    {
        juce::Colour thumb;
        juce::Colour rotaryFill;
        juce::Colour buttonOn;
    };
    explicit LightTheme(const Accents& accents);

    // The header's title: black, left-justified in (120, 4, width - 200, 30),
    // cut with an ellipsis.
    void drawTitle(juce::Graphics&, int width, const juce::String& title) const;

    // The thumb of a single-value linear slider: radius r, centred on (x, y).
    virtual void drawSingleThumb(juce::Graphics&, float x, float y, float r, juce::Colour colour,
                                 float outlineThickness) = 0;

    // A rotary slider's geometry, and its value ring: the slider's fill colour
    // from the start angle to the value, faint black from there to the end.
    struct Knob
    {
        float radius, centreX, centreY, angle;
        bool hover;
    };
    static Knob drawKnobRing(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider&, float innerProportion);
    // The knob's pointer in the look's own thumb colour, reacting to focus and hover.
    juce::Colour pointerColour(const juce::Slider&, bool hover) const;

    const float controlFontHeight = 14.0f;
    juce::Font titleFont;
};
