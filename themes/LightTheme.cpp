/*
 * Implements a light theme whose colours come partly from an Accents value given to the
 * constructor and partly from fixed sandy-brown and chocolate tones. Drawing builds on helpers
 * that paint engraved rectangles and ellipses and a glossy glass rectangle. Tick boxes use them
 * for the well and the mark, and linear sliders for their groove. Outline thickness and shading
 * follow the enabled, hover, press and focus flags. drawKnobRing paints a knob's value ring and
 * returns its geometry as a Knob.
 */
#include "themes/LightTheme.h"

#include <cmath>

namespace
{
const juce::Colour chocolate = juce::Colours::chocolate;
// Sandy brown lifted to 130 % brightness, used for the text-box highlight and focused outlines.
const juce::Colour paleSandyBrown = juce::Colours::sandybrown.withMultipliedBrightness(1.3f);

// Outline width by state: 0.4 when disabled, which wins over the mouse flags, 1.2 when hovered or
// pressed, 0.7 otherwise.
float outlineForState(bool enabled, bool over, bool down)
{
    if (!enabled)
        return 0.4f;
    return over || down ? 1.2f : 0.7f;
}
} // namespace

LightTheme::LightTheme(const Accents& accents)
{
    // The Accents fields supply the thumb, rotary fill and button-on colours; every other entry
    // here is a fixed colour.
    setColours({
        { juce::Label::textColourId, juce::Colours::black },
        { juce::Slider::thumbColourId, accents.thumb },
        { juce::Slider::rotarySliderFillColourId, accents.rotaryFill },
        { juce::Slider::textBoxHighlightColourId, paleSandyBrown },
        { juce::Slider::textBoxBackgroundColourId, juce::Colour(0x60FFFFFF) },
        { juce::Slider::textBoxOutlineColourId, juce::Colour(0x20000000) },
        { juce::TextEditor::highlightColourId, juce::Colours::sandybrown },
        { juce::TextEditor::focusedOutlineColourId, paleSandyBrown },
        { juce::TextButton::buttonColourId, juce::Colours::white },
        { juce::TextButton::buttonOnColourId, accents.buttonOn },
        { juce::ComboBox::buttonColourId, chocolate },
        { juce::ComboBox::backgroundColourId, juce::Colours::white },
        { juce::ToggleButton::textColourId, juce::Colours::black },
        { juce::PopupMenu::highlightedBackgroundColourId, chocolate },
        // The family's further ids, which curve displays of larger products read.
        { firstColourId + 0x101, juce::Colours::black },
        { firstColourId + 0x100, juce::Colours::black },
        { firstColourId + 0x300, juce::Colours::white },
        { firstColourId + 0x302, juce::Colours::black.withMultipliedAlpha(0.15f) },
        { firstColourId + 0x301, juce::Colour(0xFF828282) },
        { firstColourId + 0x303, juce::Colours::white },
        { firstColourId + 0x400, juce::Colours::black },
        { firstColourId + 0x401, juce::Colours::transparentBlack },
        { firstColourId + 0x500, juce::Colours::black },
    });
    // 24 px bold, the font drawTitle uses.
    titleFont = juce::Font(24.0f, juce::Font::bold);
}

void LightTheme::getActiveBandCurveColours(juce::Colour base, juce::Colour& lineColour, juce::Colour& fillColour)
{
    // The line keeps the base colour unchanged and the fill is fully transparent, so only the
    // curve's outline shows.
    lineColour = base;
    fillColour = juce::Colours::transparentBlack;
}

void LightTheme::drawTitle(juce::Graphics& g, int width, const juce::String& title) const
{
    g.setColour(juce::Colours::black);
    g.setFont(titleFont);
    // Black title at x 120, 4 px down in a 30 px row, ending 80 px before the right edge; it is
    // ellipsised when too long.
    g.drawText(title, 120, 4, width - 200, 30, juce::Justification::left, true);
}

void LightTheme::drawGroupComponentOutline(juce::Graphics& g, int width, int height, const juce::String& text,
                                           const juce::Justification&, juce::GroupComponent& group)
{
    const juce::Font font(controlFontHeight, juce::Font::bold);
    const float fh = font.getHeight();
    const float tw = font.getStringWidthFloat(text);
    // The tab is the same size as the dark theme's, text width + 24 by font height + 12. Here the
    // body starts right at the tab's bottom and runs to the component's bottom, with all corners
    // rounded.
    const juce::Rectangle<float> tab(0.0f, 0.0f, tw + 24.0f, fh + 12.0f);

    g.setFont(font);
    // Tab and body share one translucent white, set before the text colour.
    g.setColour(juce::Colour(0x40FFFFFF));
    g.fillRoundedRectangle(tab, 3.0f);
    g.fillRoundedRectangle(0.0f, fh + 12.0f, static_cast<float>(width), static_cast<float>(height) - (fh + 12.0f),
                           3.0f);

    g.setColour(group.findColour(juce::GroupComponent::textColourId));
    g.drawText(text, 0, 0, static_cast<int>(tab.getWidth()), static_cast<int>(tab.getHeight()),
               juce::Justification::centred, false);
}

void LightTheme::drawEngravedRect(juce::Graphics& g, float x, float y, float width, float height, float cornerSize,
                                  juce::Colour colour, float lineThickness)
{
    // d is the shorter side, truncated to whole pixels. Both fills fade from the full colour to 30
    // % of its alpha over d, once downward and once rightward, so the top-left corner stacks
    // strongest. Example: in a 100 × 12 groove the downward layer spans the full height, while the
    // rightward layer stays faded past the first 12 px.
    const float d = std::trunc(juce::jmin(width, height));
    const auto faded = colour.withMultipliedAlpha(0.3f);

    g.setGradientFill(juce::ColourGradient(colour, x, y, faded, x, y + d, false));
    g.fillRoundedRectangle(x, y, width, height, cornerSize);
    g.setGradientFill(juce::ColourGradient(colour, x, y, faded, x + d, y, false));
    g.fillRoundedRectangle(x, y, width, height, cornerSize);

    // The outline is a black gradient over the same d, darker at the top.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x80000000), x, y, juce::Colour(0x40000000), x, y + d, false));
    g.drawRoundedRectangle(x, y, width, height, cornerSize, lineThickness);
}

void LightTheme::drawEngravedEllipse(juce::Graphics& g, float x, float y, float width, float height,
                                     juce::Colour colour, float lineThickness)
{
    // Like the rectangle, but with a single fill fading downward over the full height.
    g.setGradientFill(juce::ColourGradient(colour, x, y, colour.withMultipliedAlpha(0.3f), x, y + height, false));
    g.fillEllipse(x, y, width, height);
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0x80000000), x, y, juce::Colour(0x40000000), x, y + height, false));
    g.drawEllipse(x, y, width, height, lineThickness);
}

void LightTheme::drawGlassRect(juce::Graphics& g, float x, float y, float width, float height, float cornerSize,
                               const juce::Colour& colour, float outlineThickness)
{
    // Nothing is drawn when the outline would be as thick as the shorter side.
    if (outlineThickness >= juce::jmin(width, height))
        return;

    juce::Path outline;
    outline.addRoundedRectangle(x, y, width, height, cornerSize, cornerSize);

    const auto white = juce::Colours::white;
    const auto pale = white.overlaidWith(colour.withMultipliedAlpha(0.3f));
    // Body: the colour at 30 % alpha over white at top and bottom, rising to the full colour over
    // white at 40 % of the height.
    juce::ColourGradient body(pale, 0.0f, y, pale, 0.0f, y + height, false);
    body.addColour(0.4, white.overlaidWith(colour));
    g.setGradientFill(body);
    g.fillPath(outline);

    // Gloss: white fading out between 6 % and 30 % of the height, painted in a centred rounded
    // rectangle 60 % wide that covers 5 % to 45 % of the height.
    g.setGradientFill(juce::ColourGradient(white, 0.0f, y + height * 0.06f, juce::Colour(0x00FFFFFF), 0.0f,
                                           y + height * 0.3f, false));
    g.fillRoundedRectangle(x + width * 0.2f, y + height * 0.05f, width * 0.6f, height * 0.4f, cornerSize);

    // edgeAlpha is half the colour's alpha and scales both the edge shading and the stroke.
    const float edgeAlpha = colour.getFloatAlpha() * 0.5f;
    // This linear gradient runs from the centre to the left edge at mid height, so everything
    // right of centre stays clear. It is transparent up to 70 % of the way, 0.1 × thickness black
    // at 80 %, and edgeAlpha × thickness at the edge. An opaque colour with thickness 0.3 gives
    // 0.03 and 0.15.
    juce::ColourGradient shade(juce::Colours::transparentBlack, x + width * 0.5f, y + height * 0.5f,
                               juce::Colours::black.withAlpha(edgeAlpha * outlineThickness), x, y + height * 0.5f,
                               false);
    shade.addColour(0.7, juce::Colours::transparentBlack);
    shade.addColour(0.8, juce::Colours::black.withAlpha(0.1f * outlineThickness));
    g.setGradientFill(shade);
    g.fillPath(outline);

    g.setColour(juce::Colours::black.withAlpha(edgeAlpha));
    g.strokePath(outline, juce::PathStrokeType(outlineThickness));
}

void LightTheme::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                             bool ticked, bool, bool isMouseOverButton, bool isButtonDown)
{
    const auto* toggle = dynamic_cast<juce::ToggleButton*>(&component);
    const bool round = toggle != nullptr && toggle->getRadioGroupId() > 0;
    const bool enabled = component.isEnabled();
    const float thickness = outlineForState(enabled, isMouseOverButton, isButtonDown);
    // The mark uses the theme's thumb colour, shaded for focus and mouse state, and half
    // transparent when disabled.
    const auto fill = shade(findColour(juce::Slider::thumbColourId), component.hasKeyboardFocus(true),
                            isMouseOverButton, isButtonDown)
                          .withMultipliedAlpha(enabled ? 1.0f : 0.5f);

    // The well is 80 % of w, left-aligned and vertically centred. The mark is 60 % of the well and
    // 20 % in from its left, so it sits centred in the well. Example: w 18 gives a 14.4 px well
    // and an 8.64 px mark at x + 2.88.
    const float s = 0.8f * w;
    const float boxY = y + (h - s) * 0.5f;
    const float tick = 0.6f * s;
    const float tickX = x + 0.2f * s;
    const float tickY = y + (h - tick) * 0.5f;

    if (round)
    {
        // Wells are faint black engraved shapes. The mark is a glass sphere for radio buttons and
        // a glass square with 1 px corners otherwise, both at 0.3 outline.
        drawEngravedEllipse(g, x, boxY, s, s, juce::Colours::black.withMultipliedAlpha(0.1f), thickness);
        if (ticked)
            drawGlassSphere(g, tickX, tickY, tick, fill, 0.3f);
    }
    else
    {
        drawEngravedRect(g, x, boxY, s, s, 2.0f, juce::Colours::black.withMultipliedAlpha(0.08f), thickness);
        if (ticked)
            drawGlassRect(g, tickX, tickY, tick, tick, 1.0f, fill, 0.3f);
    }
}

void LightTheme::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                                  bool isButtonDown)
{
    const float height = static_cast<float>(button.getHeight());
    // The font size is controlFontHeight capped at 75 % of the button height, and the box is 1.2 ×
    // that. Example: a 16 px button with a larger controlFontHeight gets a 12 px font, a 14.4 px
    // box at x 4, and text from x 21.
    const float fontSize = juce::jmin(controlFontHeight, 0.75f * height);
    const float tick = 1.2f * fontSize;

    drawTickBox(g, button, 4.0f, (height - tick) * 0.5f, tick, tick, button.getToggleState(), button.isEnabled(),
                isMouseOverButton, isButtonDown);

    g.setColour(button.findColour(juce::ToggleButton::textColourId));
    g.setFont(fontSize);
    // Disabled text is drawn at half opacity.
    if (!button.isEnabled())
        g.setOpacity(0.5f);

    const int textX = static_cast<int>(tick) + 7;
    // Text fills the remaining width less 2 px and may wrap onto up to 10 lines.
    g.drawFittedText(button.getButtonText(), textX, 0, button.getWidth() - textX - 2, button.getHeight(),
                     juce::Justification::centredLeft, 10);
}

void LightTheme::drawLinearSliderBackground(juce::Graphics& g, int x, int y, int width, int height, float, float, float,
                                            juce::Slider::SliderStyle, juce::Slider& slider)
{
    // An engraved groove r thick, centred across the track and overhanging each end by r / 2; r 12
    // spans x − 6 to x + width + 6.
    const float r = static_cast<float>(getSliderThumbRadius(slider));
    const auto groove = juce::Colours::black.withMultipliedAlpha(0.1f);
    if (slider.isHorizontal())
        drawEngravedRect(g, static_cast<float>(x) - r * 0.5f, static_cast<float>(y) + height * 0.5f - r * 0.5f,
                         static_cast<float>(width) + r, r, 2.0f, groove, 0.5f);
    else
        drawEngravedRect(g, static_cast<float>(x) + width * 0.5f - r * 0.5f, static_cast<float>(y) - r * 0.5f, r,
                         static_cast<float>(height) + r, 2.0f, groove, 0.5f);
}

void LightTheme::drawLinearSliderThumb(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                       juce::Slider& slider)
{
    // The thumb radius is 2 px under getSliderThumbRadius.
    const float r = static_cast<float>(getSliderThumbRadius(slider) - 2);
    const bool enabled = slider.isEnabled();
    // Each state flag is gated by enabled, so a disabled thumb never shows focus, hover or press
    // shading.
    const auto colour = shade(slider.findColour(juce::Slider::thumbColourId), enabled && slider.hasKeyboardFocus(false),
                              enabled && slider.isMouseOverOrDragging(), enabled && slider.isMouseButtonDown());
    const float outline = enabled ? 0.8f : 0.3f;

    // Single-value styles centre the thumb on sliderPos along the track and on the middle across
    // it; other styles go to drawMultiValueThumbs.
    if (style == juce::Slider::LinearHorizontal)
        drawSingleThumb(g, sliderPos, static_cast<float>(y) + height * 0.5f, r, colour, outline);
    else if (style == juce::Slider::LinearVertical)
        drawSingleThumb(g, static_cast<float>(x) + width * 0.5f, sliderPos, r, colour, outline);
    else
        drawMultiValueThumbs(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, colour, r, outline);
}

LightTheme::Knob LightTheme::drawKnobRing(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider,
                                          float innerProportion)
{
    Knob knob;
    // The radius uses integer halves of the size, less 2 px.
    knob.radius = static_cast<float>(juce::jmin(width / 2, height / 2) - 2);
    knob.centreX = static_cast<float>(x) + 0.5f * static_cast<float>(width);
    knob.centreY = static_cast<float>(y) + 0.5f * static_cast<float>(height);
    // sliderPos is a 0–1 proportion interpolated between the start and end angles; −2.4 to 2.4 at
    // 0.25 gives −1.2.
    knob.angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    knob.hover = slider.isMouseOverOrDragging() && slider.isEnabled();

    const juce::Rectangle<float> ring(knob.centreX - knob.radius, knob.centreY - knob.radius, 2.0f * knob.radius,
                                      2.0f * knob.radius);

    // The swept part, from the start to the current angle, uses the rotary fill colour: opaque on
    // hover and 70 % otherwise, or a fixed colour when disabled.
    g.setColour(slider.isEnabled()
                    ? slider.findColour(juce::Slider::rotarySliderFillColourId).withAlpha(knob.hover ? 1.0f : 0.7f)
                    : juce::Colour(0x80808080));
    juce::Path value;
    value.addPieSegment(ring, rotaryStartAngle, knob.angle, innerProportion);
    g.fillPath(value);

    // The remainder up to the end angle is a faint black; innerProportion sets the hole of both
    // segments.
    g.setColour(juce::Colours::black.withAlpha(0.1f));
    juce::Path rest;
    rest.addPieSegment(ring, knob.angle, rotaryEndAngle, innerProportion);
    g.fillPath(rest);
    // Returned so the caller can reuse the centre, radius, angle and hover state.
    return knob;
}

juce::Colour LightTheme::pointerColour(const juce::Slider& slider, bool hover) const
{
    // The thumb colour's saturation is scaled ×1.3 when the slider or a child has focus and ×0.9
    // otherwise. On hover it is nudged by 0.1 towards whichever of black or white contrasts with
    // it.
    const auto colour =
        findColour(juce::Slider::thumbColourId).withMultipliedSaturation(slider.hasKeyboardFocus(true) ? 1.3f : 0.9f);
    return hover ? colour.contrasting(0.1f) : colour;
}
