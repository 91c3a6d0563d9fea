/*
 * Paints the product's light look for a JUCE interface: one palette of component colours set in
 * the constructor, a plain white window, a grey-green header with a bold title, and drawing
 * routines for group tabs, tick boxes, buttons, linear sliders and knobs. Tick boxes and slider
 * grooves are built from the static engraved and glass routines, which the brushed-steel subclass
 * reuses along with the protected constructor that swaps in its own accent and on-button colours.
 * Thumb, tick and pointer colours come from shade() applied to the slider thumb colour, so
 * keyboard focus, hover and press all change them.
 */
#include "themes/ReverbTheme.h"

#include <cmath>

using juce::Colour;
namespace Colours = juce::Colours;

namespace
{
const Colour orange(0xFFD27900);
const Colour buttonOutline(0xFF424142);
} // namespace

// The default look uses orange both for the slider accent and for buttons that are on.
ReverbTheme::ReverbTheme() : ReverbTheme(orange, orange) {}

ReverbTheme::ReverbTheme(Colour accent, Colour buttonOn)
{
    const auto sandyBrown = Colours::sandybrown;
    // The accent feeds the thumbs and the knob fill, and buttonOn the on-button colour; the text
    // box highlight and the focused editor outline use sandy brown brightened by 1.3, the editor
    // highlight plain sandy brown.
    setColours({ { juce::Label::textColourId, Colours::black },
                 { juce::Slider::thumbColourId, accent },
                 { juce::Slider::rotarySliderFillColourId, accent },
                 { juce::Slider::textBoxHighlightColourId, sandyBrown.withMultipliedBrightness(1.3f) },
                 { juce::Slider::textBoxBackgroundColourId, Colour(0x60FFFFFF) },
                 { juce::Slider::textBoxOutlineColourId, Colour(0x20000000) },
                 { juce::TextEditor::highlightColourId, sandyBrown },
                 { juce::TextEditor::focusedOutlineColourId, sandyBrown.withMultipliedBrightness(1.3f) },
                 { juce::TextButton::buttonColourId, Colours::white },
                 { juce::TextButton::buttonOnColourId, buttonOn },
                 { juce::ComboBox::buttonColourId, Colours::chocolate },
                 { juce::ComboBox::backgroundColourId, Colours::white },
                 { juce::ToggleButton::textColourId, Colours::black },
                 { juce::PopupMenu::highlightedBackgroundColourId, Colours::chocolate },
                 { 0x2001101, Colours::black },
                 { 0x2001100, Colours::black },
                 { 0x2001300, Colours::white },
                 { 0x2001302, Colours::black.withMultipliedAlpha(0.15f) },
                 { 0x2001301, Colour(0xFF828282) },
                 { 0x2001303, Colours::white },
                 { 0x2001400, Colours::black },
                 { 0x2001401, Colours::transparentBlack },
                 { 0x2001500, Colours::black } });
    // getTitleWidth measures with this font, and drawHeaderTitle paints with it, so both agree on
    // the bold 24-point title.
    titleFont = juce::Font(24.0f, juce::Font::bold);
}

ReverbTheme::~ReverbTheme() = default;

void ReverbTheme::paintBackground(juce::Graphics& g, int width, int height)
{
    g.setColour(Colours::white);
    g.fillRect(0, 0, width, height);
}

// The title is drawn after the fill so it lies on top of the header colour.
void ReverbTheme::paintHeaderBackground(juce::Graphics& g, int width, int height, const juce::String& title)
{
    g.setColour(Colour(0xFFDFE1DB));
    g.fillRect(0, 0, width, height);
    drawHeaderTitle(g, width, title);
}

void ReverbTheme::drawHeaderTitle(juce::Graphics& g, int width, const juce::String& title)
{
    g.setColour(Colours::black);
    g.setFont(titleFont);
    // The text box starts at x 120 and is 200 narrower than the header, so a 600-wide header gives
    // the title 400 pixels; the final true lets drawText shorten a title that is too long with an
    // ellipsis.
    g.drawText(title, 120, 4, width - 200, 30, juce::Justification::left, true);
}

// The active band's curve keeps its base colour as a line and gets no fill at all.
void ReverbTheme::getActiveBandCurveColours(Colour base, Colour& lineColour, Colour& fillColour)
{
    lineColour = base;
    fillColour = Colours::transparentBlack;
}

// The justification argument is ignored, so the title always sits in a tab at the top left.
void ReverbTheme::drawGroupComponentOutline(juce::Graphics& g, int width, int height, const juce::String& text,
                                            const juce::Justification&, juce::GroupComponent& group)
{
    const juce::Font font(controlFontHeight, juce::Font::bold);
    // The tab is the text width plus 12 on each side and the font height plus 6 above and below;
    // the body fills the full width below the tab, down to the group's bottom.
    const float tabWidth = font.getStringWidthFloat(text) + 24.0f;
    const float tabHeight = font.getHeight() + 12.0f;

    // Tab and body are the same translucent white wash over whatever lies behind, with no outline.
    g.setColour(Colour(0x40FFFFFF));
    g.fillRoundedRectangle(0.0f, 0.0f, tabWidth, tabHeight, 3.0f);
    g.fillRoundedRectangle(0.0f, tabHeight, static_cast<float>(width), static_cast<float>(height) - tabHeight, 3.0f);

    // The text colour is looked up on the group, so a colour set on that group overrides the
    // theme's.
    g.setColour(group.findColour(juce::GroupComponent::textColourId));
    g.setFont(font);
    g.drawText(text, 0, 0, static_cast<int>(tabWidth), static_cast<int>(tabHeight), juce::Justification::centred,
               false);
}

void ReverbTheme::drawEngravedRect(juce::Graphics& g, float x, float y, float width, float height, float cornerSize,
                                   Colour colour, float lineThickness)
{
    // The gradients run over the smaller side; without one there is nothing to shade.
    const auto d = static_cast<float>(static_cast<int>(juce::jmin(width, height)));
    // Truncation makes any side under one pixel count as empty: for a 0.6 by 10 rectangle d is 0
    // and nothing is drawn.
    if (d <= 0.0f)
        return;

    // Two overlapping fills, one fading downward and one fading rightward over d pixels, make the
    // top-left corner strongest; past d each keeps the 30 % colour. For a 60 by 8 slot both fades
    // run over 8 pixels.
    g.setGradientFill(juce::ColourGradient(colour, x, y, colour.withMultipliedAlpha(0.3f), x, y + d, false));
    g.fillRoundedRectangle(x, y, width, height, cornerSize);
    g.setGradientFill(juce::ColourGradient(colour, x, y, colour.withMultipliedAlpha(0.3f), x + d, y, false));
    g.fillRoundedRectangle(x, y, width, height, cornerSize);
    // The outline fades from half to quarter black over the same distance, so its top edge is the
    // darkest.
    g.setGradientFill(juce::ColourGradient(Colour(0x80000000), x, y, Colour(0x40000000), x, y + d, false));
    g.drawRoundedRectangle(x, y, width, height, cornerSize, lineThickness);
}

void ReverbTheme::drawEngravedEllipse(juce::Graphics& g, float x, float y, float width, float height, Colour colour,
                                      float lineThickness)
{
    // Only a vertical gradient is used, running over the full height; a zero or negative height
    // draws nothing.
    if (height <= 0.0f)
        return;
    g.setGradientFill(juce::ColourGradient(colour, x, y, colour.withMultipliedAlpha(0.3f), x, y + height, false));
    g.fillEllipse(x, y, width, height);
    g.setGradientFill(juce::ColourGradient(Colour(0x80000000), x, y, Colour(0x40000000), x, y + height, false));
    g.drawEllipse(x, y, width, height, lineThickness);
}

void ReverbTheme::drawGlassRect(juce::Graphics& g, float x, float y, float width, float height, float cornerSize,
                                const Colour& colour, float outlineThickness)
{
    // When the stroke is at least as thick as the smaller side, say 0.8 on a 0.5-high rect,
    // nothing is drawn.
    if (outlineThickness >= juce::jmin(width, height))
        return;

    juce::Path outline;
    outline.addRoundedRectangle(x, y, width, height, cornerSize, cornerSize);

    // The body is pale at top and bottom and takes the full colour over white at 40 % of the
    // height.
    const auto pale = Colours::white.overlaidWith(colour.withMultipliedAlpha(0.3f));
    juce::ColourGradient body(pale, 0.0f, y, pale, 0.0f, y + height, false);
    body.addColour(0.4, Colours::white.overlaidWith(colour));
    g.setGradientFill(body);
    g.fillPath(outline);

    // The highlight fades from white at 6 % to clear at 30 % of the height, filled only in a
    // rounded band over the middle 60 % of the width and the top 40 % of the height.
    g.setGradientFill(juce::ColourGradient(Colours::white, 0.0f, y + height * 0.06f, Colour(0x00FFFFFF), 0.0f,
                                           y + height * 0.3f, false));
    g.fillRoundedRectangle(x + width * 0.2f, y + height * 0.05f, width * 0.6f, height * 0.4f, cornerSize);

    // The shade is clear from the centre rightward and darkens towards the left edge; the stops at
    // 0.7 and 0.8 add a thin band near the rim, and both dark alphas scale with the outline
    // thickness, so a thin outline also gives a faint shade.
    juce::ColourGradient edge(Colours::transparentBlack, x + width * 0.5f, y + height * 0.5f,
                              Colours::black.withAlpha(colour.getFloatAlpha() * 0.5f * outlineThickness), x,
                              y + height * 0.5f, false);
    edge.addColour(0.7, Colours::transparentBlack);
    edge.addColour(0.8, Colours::black.withAlpha(0.1f * outlineThickness));
    g.setGradientFill(edge);
    g.fillPath(outline);

    // The rim's alpha is half the colour's alpha, so a translucent colour gives a lighter outline.
    g.setColour(Colours::black.withAlpha(colour.getFloatAlpha() * 0.5f));
    g.strokePath(outline, juce::PathStrokeType(outlineThickness));
}

void ReverbTheme::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                              bool ticked, bool, bool isMouseOverButton, bool isButtonDown)
{
    // Only toggle buttons in a radio group get a round box and a sphere; everything else,
    // non-toggle components included, gets a square.
    const auto* toggle = dynamic_cast<juce::ToggleButton*>(&component);
    const bool round = toggle != nullptr && toggle->getRadioGroupId() > 0;
    const bool enabled = component.isEnabled();
    // The isEnabled argument is ignored; the component's own state picks the outline: 0.4 when
    // disabled, 1.2 on hover or press, else 0.7.
    const float thickness = !enabled ? 0.4f : (isMouseOverButton || isButtonDown) ? 1.2f : 0.7f;
    // The tick uses the slider thumb colour, shaded for focus, hover and press, at half alpha when
    // disabled.
    const auto fill = shade(findColour(juce::Slider::thumbColourId), component.hasKeyboardFocus(true),
                            isMouseOverButton, isButtonDown)
                          .withMultipliedAlpha(enabled ? 1.0f : 0.5f);

    // The box takes 80 % of the width, centred vertically; the tick is 60 % of the box and centred
    // in it. For w = h = 20: box 16 at y + 2, tick 9.6 at x + 3.2, y + 5.2.
    const float box = 0.8f * w;
    const float boxY = y + (h - box) * 0.5f;
    const float tick = 0.6f * box;
    const float tickX = x + 0.2f * box;
    const float tickY = y + (h - tick) * 0.5f;

    if (round)
    {
        drawEngravedEllipse(g, x, boxY, box, box, Colours::black.withAlpha(0.1f), thickness);
        if (ticked)
            drawGlassSphere(g, tickX, tickY, tick, fill, 0.3f);
    }
    else
    {
        drawEngravedRect(g, x, boxY, box, box, 2.0f, Colours::black.withAlpha(0.08f), thickness);
        if (ticked)
            drawGlassRect(g, tickX, tickY, tick, tick, 1.0f, fill, 0.3f);
    }
}

void ReverbTheme::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                                   bool isButtonDown)
{
    // Tick box and label layout is left to the shared helper, which gets controlFontHeight as its
    // text size.
    drawTickBoxAndText(g, button, isMouseOverButton, isButtonDown, controlFontHeight);
}

void ReverbTheme::drawButtonBackground(juce::Graphics& g, juce::Button& button, const Colour& backgroundColour,
                                       bool isMouseOverButton, bool isButtonDown)
{
    // The value passed to createButtonShape grows from 0.2 when disabled to 0.35 at rest and 0.6
    // on hover or press.
    const float inset = !button.isEnabled() ? 0.2f : (isMouseOverButton || isButtonDown) ? 0.6f : 0.35f;
    const auto shape = createButtonShape(button, inset, 10.0f);
    g.setColour(shade(backgroundColour, button.hasKeyboardFocus(true), isMouseOverButton, isButtonDown));
    g.fillPath(shape);
    // The outline is a fixed dark grey whatever the button's own colour.
    g.setColour(buttonOutline);
    g.strokePath(shape, juce::PathStrokeType(1.0f));
}

void ReverbTheme::drawLinearSliderBackground(juce::Graphics& g, int x, int y, int width, int height, float, float,
                                             float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    // The groove is as thick as the thumb radius, centred on the track's middle line, and extends
    // half that radius past each end: radius 8 on a horizontal track of width 100 spans x - 4 to x
    // + 104.
    const float r = static_cast<float>(getSliderThumbRadius(slider));
    const auto groove = Colours::black.withAlpha(0.1f);
    // The slider positions are ignored, so the groove shows no filled part.
    if (slider.isHorizontal())
        drawEngravedRect(g, static_cast<float>(x) - r * 0.5f, static_cast<float>(y) + height * 0.5f - r * 0.5f,
                         static_cast<float>(width) + r, r, 2.0f, groove, 0.5f);
    else
        drawEngravedRect(g, static_cast<float>(x) + width * 0.5f - r * 0.5f, static_cast<float>(y) - r * 0.5f, r,
                         static_cast<float>(height) + r, 2.0f, groove, 0.5f);
}

void ReverbTheme::drawLinearSliderThumb(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                        juce::Slider& slider)
{
    // The thumb is 2 smaller than the look's thumb radius; radius 8 gives a 12-pixel square.
    const float r = static_cast<float>(getSliderThumbRadius(slider) - 2);
    const bool enabled = slider.isEnabled();
    const auto colour = thumbShade(slider);

    // Single-value sliders get a flat rounded square centred on sliderPos along the track and on
    // the middle line across it; other styles go to the shared multi-value routine, with a thinner
    // outline when disabled.
    if (style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearVertical)
    {
        const float cx = style == juce::Slider::LinearVertical ? static_cast<float>(x) + width * 0.5f : sliderPos;
        const float cy = style == juce::Slider::LinearVertical ? sliderPos : static_cast<float>(y) + height * 0.5f;
        g.setColour(colour);
        g.fillRoundedRectangle(cx - r, cy - r, 2.0f * r, 2.0f * r, 3.0f);
        return;
    }

    drawMultiValueThumbs(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, colour, r,
                         enabled ? 0.8f : 0.3f);
}

void ReverbTheme::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto knob = getRotaryGeometry(x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle);
    // The ring is painted before the face, so the face disc lies on top wherever they overlap.
    drawRotaryRing(g, slider, knob, rotaryStartAngle, rotaryEndAngle, 0.9f, Colours::black.withAlpha(0.1f));

    const float cx = knob.centreX;
    const float cy = knob.centreY;
    const float disc = 0.9f * 2.0f * knob.radius;
    // A radial gradient from light grey at the centre to white half a disc above it, with stops at
    // 0.8 and 0.9 darkening towards the rim; the disc is 90 % of the knob's diameter, 36 for a
    // radius of 20.
    juce::ColourGradient face(Colours::white.withBrightness(0.9f), cx, cy, Colours::white, cx, cy - disc * 0.5f, true);
    face.addColour(0.8, Colours::white.withBrightness(0.9f));
    face.addColour(0.9, Colours::white.withBrightness(0.8f));
    g.setGradientFill(face);
    g.fillEllipse(cx - disc * 0.5f, cy - disc * 0.5f, disc, disc);

    const bool hover = slider.isMouseOverOrDragging() && slider.isEnabled();
    // The dot lies at 60 % of the radius along the knob angle, clockwise from straight up: sin
    // gives x and minus cos gives y, since y grows downward. Radius 20 at angle 0 puts it 12 above
    // the centre.
    const double distance = 0.6 * static_cast<double>(knob.radius);
    const double dotX = static_cast<double>(cx) + std::sin(static_cast<double>(knob.angle)) * distance;
    const double dotY = static_cast<double>(cy) - std::cos(static_cast<double>(knob.angle)) * distance;
    g.setColour(shade(findColour(juce::Slider::thumbColourId), slider.hasKeyboardFocus(true), hover, false));
    // The dot is a fixed 20 pixels across whatever the knob's size.
    g.fillEllipse(static_cast<float>(dotX - 10.0), static_cast<float>(dotY - 10.0), 20.0f, 20.0f);
}
