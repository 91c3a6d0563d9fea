/*
 * Paints a text button whose icon comes from one of three sources, checked in a fixed order: an
 * image, then a drawing, then a glyph of the icon font. The icon's width follows that source at
 * the height left after the margins, and the button's width caps it. Its colour follows the toggle
 * and enabled state and, in the icon-only style, the mouse. Setting an icon only stores it and
 * repaints.
 */
#include "editor/IconButton.h"

#include "editor/FontAwesome.h"

namespace
{
juce::Font iconFont(float height)
{
    return juce::Font(FontAwesome_ptr()).withHeight(height);
}
} // namespace

IconButton::IconButton(const juce::String& buttonName, const juce::String& toolTip)
    : juce::TextButton(buttonName, toolTip)
{
}

IconButton::~IconButton() = default;

void IconButton::setIcon(std::unique_ptr<juce::Drawable> newIcon)
{
    iconDrawable = std::move(newIcon);
    repaint();
}

void IconButton::setIconFromFontAwesome(const juce::String& glyph)
{
    fontAwesomeIcon = glyph;
    repaint();
}

int IconButton::getIconWidth(int height) const
{
    // An image or drawing without height has no meaningful width: treat it as
    // no icon rather than divide by zero.
    if (iconImage.isValid())
        return iconImage.getHeight() > 0 ? iconImage.getWidth() * height / iconImage.getHeight() : 0;
    if (iconDrawable != nullptr)
        return iconDrawable->getHeight() > 0 ? height * iconDrawable->getWidth() / iconDrawable->getHeight() : 0;
    if (fontAwesomeIcon.isNotEmpty())
        return iconFont(static_cast<float>(height)).getStringWidth(fontAwesomeIcon);
    return 0;
}

juce::Colour IconButton::getIconColour() const
{
    // The text colours double as icon colours: the on-colour when toggled, the off-colour
    // otherwise.
    auto colour = findColour(getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    // Disabled wins over every other state: half the alpha and no hover or press shading.
    if (!isEnabled())
        return colour.withMultipliedAlpha(0.5f);
    if (buttonStyle == iconOnly)
    {
        if (isDown())
            return colour.darker(0.4f);
        if (isOver())
            return colour.brighter(0.4f);
    }
    return colour;
}

void IconButton::paintButton(juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    if (buttonStyle != iconOnly)
    {
        const auto background =
            findColour(getToggleState() ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
        getLookAndFeel().drawButtonBackground(g, *this, background, isMouseOverButton, isButtonDown);
    }

    const int w = getWidth();
    const int h = getHeight();
    // Each margin is a quarter of the height; e.g. height 24 gives a margin of 6 and an icon 12
    // high.
    const int margin = proportionOfHeight(iconMargin);
    const int iconHeight = h - 2 * margin;
    const int iconWidth = juce::jmin(w - 2 * margin, getIconWidth(iconHeight));

    int iconX = (w - iconWidth) / 2;
    if (buttonStyle == iconAndText)
    {
        const auto font = g.getCurrentFont();
        const auto buttonText = getButtonText();
        const int textWidth = font.getStringWidth(buttonText);
        // Icon, a 6-pixel gap and the text are centred as one group; e.g. width 100, an icon 12
        // wide and text 40 wide put the icon at 21 and the text at 39.
        const juce::Rectangle<float> textArea(static_cast<float>(iconWidth + 6 - textWidth + w) * 0.5f,
                                              static_cast<float>(h - iconHeight) * 0.5f,
                                              font.getStringWidthFloat(buttonText), font.getHeight());
        // The text always uses the on-colour, whatever the toggle state.
        g.setColour(findColour(juce::TextButton::textColourOnId));
        g.drawText(buttonText, textArea, juce::Justification::centredLeft, true);
        iconX = (w - iconWidth - textWidth - 6) / 2;
    }

    drawIcon(g, { iconX, margin, iconWidth, iconHeight }, getIconColour());
}

void IconButton::drawIcon(juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour) const
{
    if (iconImage.isValid())
    {
        g.drawImageWithin(iconImage, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::RectanglePlacement::stretchToFit | juce::RectanglePlacement::centred);
    }
    else if (iconDrawable != nullptr)
    {
        const auto bounds = area.toFloat();
        // Black needs no recolouring, so the stored drawing is drawn directly; for any other
        // colour a copy is drawn with black replaced, so the stored drawing stays black.
        if (colour == juce::Colours::black)
        {
            iconDrawable->drawWithin(g, bounds, juce::RectanglePlacement::centred, 1.0f);
        }
        else
        {
            auto recoloured = iconDrawable->createCopy();
            recoloured->replaceColour(juce::Colours::black, colour);
            recoloured->drawWithin(g, bounds, juce::RectanglePlacement::centred, 1.0f);
        }
    }
    else if (fontAwesomeIcon.isNotEmpty())
    {
        g.setColour(colour);
        g.setFont(iconFont(static_cast<float>(area.getHeight())));
        g.drawText(fontAwesomeIcon, area, juce::Justification::centredTop, true);
    }
}
