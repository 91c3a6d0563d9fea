#pragma once

// A text button that shows an icon: a vector drawing in black that is
// recoloured to the button's text colour, or a glyph of the icon font.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class IconButton : public juce::TextButton
{
public:
    enum ButtonStyle
    {
        backgroundAndIcon = 0, // the look's background, the icon centred, no text
        iconAndText = 1,       // the look's background, icon and text centred as a group
        iconOnly = 2           // the icon alone, darker while pressed, brighter under the mouse
    };

    IconButton(const juce::String& buttonName, const juce::String& toolTip);
    ~IconButton() override;

    // Replaces the drawing (drawn in black; recoloured when painted).
    void setIcon(std::unique_ptr<juce::Drawable> newIcon);
    // A glyph of the icon font, e.g. juce::String(FontAwesomeIcons::REMOVE).
    void setIconFromFontAwesome(const juce::String& glyph);
    void setButtonStyle(ButtonStyle newStyle) { buttonStyle = newStyle; }

    // The icon's width at the given height; 0 without an icon.
    int getIconWidth(int height) const;

    void paintButton(juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

private:
    juce::Colour getIconColour() const;
    void drawIcon(juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour) const;

    float iconMargin = 0.25f; // share of the height left free above and below the icon
    juce::Image iconImage;
    std::unique_ptr<juce::Drawable> iconDrawable;
    juce::String fontAwesomeIcon;
    ButtonStyle buttonStyle = backgroundAndIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IconButton)
};
