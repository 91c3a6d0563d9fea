/*
 * Declares DarkTheme, a BaseTheme. Its constructor fills the colour table, and its overrides of
 * juce's LookAndFeel hooks draw scroll bars, buttons, tick boxes, menus, combo boxes, sliders,
 * title bars, group outlines, table headers and toolbars, plus further hooks for backgrounds, the
 * header and curve colours. Several overrides are answered inline with fixed values: scroll-bar
 * buttons always shown, a 20 px scroll-bar width, 15 px menu fonts and a 24 px menu bar. The
 * private members are filled by the constructor and read by the drawing methods.
 */
#pragma once

// The editor base's default look: a dark slate background, light grey
// controls with an amber accent, white text in Roboto, and window and
// scroll-bar glyphs from the icon font.

#include "themes/BaseTheme.h"

class DarkTheme : public BaseTheme
{
public:
    // Consecutive ids from the base's firstColourId, so greenColourId is firstColourId + 7; the
    // constructor sets all eight.
    enum ColourIds
    {
        controlColourId = firstColourId,
        controlTextColourId,
        accentColourId,
        backgroundColourId,
        darkBackgroundColourId,
        lightAccentColourId,
        redColourId,
        greenColourId
    };

    DarkTheme();
    ~DarkTheme() override;

    // A vertical gradient from base at (0, top), brightened, to base at
    // (0, bottom), darkened by the same factor; the taller the control, the
    // stronger the factor (up to 1.2 from a bottom of 32).
    static juce::ColourGradient createControlGradient(juce::Colour base, int top, int bottom);

    bool areScrollbarButtonsVisible() override { return true; }
    void drawScrollbarButton(juce::Graphics&, juce::ScrollBar&, int width, int height, int buttonDirection,
                             bool isScrollbarVertical, bool isMouseOverButton, bool isButtonDown) override;
    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                       int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return 20; }
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font&) override;
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                     bool isMouseOverButton, bool isButtonDown) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override { return juce::Font(15.0f); }
    void drawMenuBarBackground(juce::Graphics&, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent&) override;
    // Fixed at 15 px whatever the bar, index or text.
    juce::Font getMenuBarFont(juce::MenuBarComponent&, int, const juce::String&) override { return juce::Font(15.0f); }
    int getDefaultMenuBarHeight() override { return 24; }
    void drawMenuBarItem(juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                         bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    void drawLinearSliderBackground(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                    juce::Slider&) override;
    void drawLinearSliderThumb(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                               juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                          float rotaryEndAngle, juce::Slider&) override;
    int getSliderThumbRadius(juce::Slider&) override;
    void drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                    int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    // Minimise, maximise and close as icon-only glyph buttons; no button of
    // any other kind.
    juce::Button* createDocumentWindowButton(int buttonType) override;
    void drawGroupComponentOutline(juce::Graphics&, int width, int height, const juce::String& text,
                                   const juce::Justification& position, juce::GroupComponent&) override;
    void drawTableHeaderBackground(juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn(juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                               int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                               int columnFlags) override;
    void paintToolbarBackground(juce::Graphics&, int width, int height, juce::Toolbar&) override;

    void paintBackground(juce::Graphics& g, int width, int height) override;
    void paintHeaderBackground(juce::Graphics& g, int width, int height, const juce::String& title) override;
    juce::Colour getShadowColour() override { return juce::Colour(0x32000000); }
    // Measured with titleFont, the same font paintHeaderBackground draws with, so a layout sized
    // from it matches the drawn title.
    float getTitleWidth(const juce::String& title) override { return titleFont.getStringWidthFloat(title); }
    float getDefaultCurveThickness() override { return 1.5f; }
    void getActiveBandCurveColours(juce::Colour base, juce::Colour& lineColour, juce::Colour& fillColour) override;

private:
    // Reads the live colour table, unlike the copies the constructor stores, so it reflects
    // setColour calls made after construction.
    juce::Colour palette(int id) const { return findColour(id); }

    float controlFontHeight = 14.0f; // group titles; upper bound of toggle texts
    // Set to 24 px bold by the constructor.
    juce::Font titleFont;
    juce::Path titleTabShape; // the pointed tab behind the header's left end

    // Copying is disabled, and juce's leak detector tracks live instances in debug builds.
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DarkTheme)
};
