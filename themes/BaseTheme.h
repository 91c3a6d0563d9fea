#pragma once

// The look interface of the plug-in window: a JUCE look that also paints the
// editor's background and the header strip, measures the header's title and
// gives curve displays their colours. Every look of the plug-in derives from
// it; the shared drawing rules of the looks live here as well.

#include <juce_gui_basics/juce_gui_basics.h>

class BaseTheme : public juce::LookAndFeel_V3
{
public:
    // The plug-in's own colour ids start here, above JUCE's.
    static constexpr int firstColourId = 0x2001000;

    virtual void paintBackground(juce::Graphics& g, int width, int height) = 0;
    virtual void paintHeaderBackground(juce::Graphics& g, int width, int height, const juce::String& title) = 0;
    virtual juce::Colour getShadowColour() { return juce::Colours::transparentBlack; }
    // The width the header reserves for the title.
    virtual float getTitleWidth(const juce::String& title) = 0;
    virtual float getDefaultCurveThickness() = 0;
    // The line and fill colours of an active band drawn in the base colour.
    virtual void getActiveBandCurveColours(juce::Colour base, juce::Colour& lineColour, juce::Colour& fillColour) = 0;

    // The common reaction of a control's colour to its state: more saturated
    // with the keyboard focus, contrasted a little under the mouse and more
    // while pressed.
    static juce::Colour shade(juce::Colour base, bool focused, bool over, bool down);
    // A slider thumb's colour shaded by the slider's state; a disabled
    // slider's stays plain.
    static juce::Colour thumbShade(const juce::Slider& slider);

    // A button's body: the button's area inset by `inset` on each free side
    // and by 0.1 where it joins a neighbour, rounded only at the corners whose
    // two sides are both free.
    static juce::Path createButtonShape(const juce::Button& button, float inset, float cornerSize);

    // The glass sphere and pointers of two- and three-value linear sliders,
    // with thumbs of radius r.
    static void drawMultiValueThumbs(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                     juce::Colour colour, float r, float outlineThickness);

    // Where a knob stands in its area: the largest circle that fits, 2
    // pixels in, and the angle of the value.
    struct RotaryGeometry
    {
        float radius, centreX, centreY, angle;
        juce::Rectangle<float> ring;
    };
    static RotaryGeometry getRotaryGeometry(int x, int y, int width, int height, float sliderPos,
                                            float rotaryStartAngle, float rotaryEndAngle);

    // A knob's ring from innerProportion of the radius outward: the value arc
    // in the slider's rotary fill colour (opaque under the mouse, at 0.7
    // otherwise, grey when disabled), the rest of the ring in restColour.
    static void drawRotaryRing(juce::Graphics& g, juce::Slider& slider, const RotaryGeometry& knob,
                               float rotaryStartAngle, float rotaryEndAngle, float innerProportion,
                               juce::Colour restColour);

protected:
    // A toggle button as a tick box at the left (through the look's
    // drawTickBox) and its text beside it, both sized from the button's
    // height but no taller than maxTextHeight.
    void drawTickBoxAndText(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton, bool isButtonDown,
                            float maxTextHeight);

    // Sets every id of the table on the look.
    struct ColourSetting
    {
        int id;
        juce::Colour colour;
    };
    void setColours(std::initializer_list<ColourSetting> settings);
};
