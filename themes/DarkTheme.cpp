/*
 * Implements a dark look-and-feel. The constructor fills the colour table in two passes: first the
 * theme's own palette ids, then juce widget ids and further raw ids, which are copied or derived
 * from that palette. It also builds the header's tab outline and title font. The draw overrides
 * read colours from that table through palette() and findColour, or from the widget being drawn,
 * where a colour set on the component itself wins. Control faces are mostly filled with
 * createControlGradient, after picking a brightness, outline or alpha from the enabled, hover and
 * pressed flags. Fonts in the default sans-serif family come from bundled Roboto data.
 */
#include "themes/DarkTheme.h"

#include "editor/FontAwesome.h"
#include "editor/IconButton.h"

#include "RobotoTypeface.h"

using juce::Colour;
namespace Colours = juce::Colours;

namespace
{
// One typeface per face for the whole process, made on first use.
juce::Typeface::Ptr robotoTypeface(bool bold)
{
    // Both statics lie on the path of the first call, so the first request for either weight
    // builds both faces; C++ runs each initialisation once, even with concurrent callers.
    static const juce::Typeface::Ptr regular = juce::Typeface::createSystemTypefaceFor(
        RobotoTypeface::RobotoRegular_ttf, static_cast<size_t>(RobotoTypeface::RobotoRegular_ttfSize));
    static const juce::Typeface::Ptr boldFace = juce::Typeface::createSystemTypefaceFor(
        RobotoTypeface::RobotoBold_ttf, static_cast<size_t>(RobotoTypeface::RobotoBold_ttfSize));
    return bold ? boldFace : regular;
}

// A 30 % brightness grey shared by several raw ids in the constructor, built once at static
// initialisation.
const Colour grey30 = Colours::white.withBrightness(0.3f);
} // namespace

DarkTheme::DarkTheme()
{
    // The palette must be set first: the later passes read these entries back through palette(),
    // so reordering would copy whatever the table held before.
    setColours({ { controlColourId, Colour(0xFFC3C6CC) },
                 { controlTextColourId, Colours::black },
                 { accentColourId, Colour(0xFFEEAC18) },
                 { backgroundColourId, Colour(0xFF454954) },
                 { darkBackgroundColourId, Colour(0xFF16161C) },
                 { lightAccentColourId, Colour(0xFFFFDE6F) },
                 { redColourId, Colours::indianred },
                 { greenColourId, Colour(0xFF40D040) } });

    // Derived colours are copies: a later change of the palette leaves them.
    const auto control = palette(controlColourId);
    const auto accent = palette(accentColourId);
    const auto background = palette(backgroundColourId);
    // Widget colours are mostly the three palette reads above or variants of them. The ListBox
    // background and ScrollBar thumb are written as literals that equal darkBackgroundColourId and
    // controlColourId at this point, not as reads of those entries.
    setColours({ { juce::Label::textColourId, Colours::white },
                 { juce::Slider::thumbColourId, control },
                 { juce::Slider::rotarySliderFillColourId, accent },
                 { juce::Slider::textBoxHighlightColourId, accent },
                 { juce::Slider::textBoxBackgroundColourId, control },
                 { juce::Slider::textBoxOutlineColourId, control.withMultipliedAlpha(0.2f) },
                 { juce::TextButton::buttonColourId, control },
                 { juce::TextButton::buttonOnColourId, accent },
                 { juce::TextEditor::backgroundColourId, control },
                 { juce::TextEditor::highlightColourId, accent },
                 { juce::TextEditor::focusedOutlineColourId, accent },
                 { juce::ComboBox::buttonColourId, accent },
                 { juce::ComboBox::backgroundColourId, control },
                 { juce::ListBox::backgroundColourId, Colour(0xFF16161C) },
                 { juce::ListBox::textColourId, Colours::white },
                 { juce::ToggleButton::textColourId, Colours::white },
                 { juce::GroupComponent::outlineColourId, Colour(0x10FFFFFF) },
                 { juce::GroupComponent::textColourId, Colours::white },
                 { juce::PopupMenu::highlightedTextColourId, Colours::white },
                 { juce::PopupMenu::headerTextColourId, Colours::white },
                 { juce::PopupMenu::highlightedBackgroundColourId, accent },
                 { juce::PopupMenu::backgroundColourId, background.darker(0.4f) },
                 { juce::PopupMenu::textColourId, Colours::white },
                 { juce::Toolbar::backgroundColourId, control },
                 { juce::Toolbar::buttonMouseOverBackgroundColourId, accent.withAlpha(0.6f) },
                 { juce::Toolbar::buttonMouseDownBackgroundColourId, accent },
                 { juce::AlertWindow::backgroundColourId, background },
                 { juce::AlertWindow::textColourId, Colours::white },
                 { juce::DocumentWindow::textColourId, Colours::white },
                 { juce::ScrollBar::backgroundColourId, Colours::white.withAlpha(0.15f) },
                 { juce::ScrollBar::thumbColourId, Colour(0xFFC3C6CC) } });

    // Raw ids without a named constant are filled the same way, from the palette copies, grey30
    // and fixed colours.
    setColours({ { 0x2001100, control },
                 { 0x2001101, control },
                 { 0x2001200, Colour(0xFF232429) },
                 { 0x2001203, grey30 },
                 { 0x2001204, grey30 },
                 { 0x2001205, Colours::white },
                 { 0x2001300, Colour(0xFF232429) },
                 { 0x2001301, grey30 },
                 { 0x2001302, grey30 },
                 { 0x2001303, Colours::white },
                 { 0x2001400, Colours::white },
                 { 0x2001401, accent.withAlpha(0.15f) },
                 { 0x2001500, Colours::white },
                 { 0x2001600, control },
                 { 0x2001C00, background.brighter(0.1f) } });

    // The tab outline is in absolute pixels: a 96 px wide, 40 px tall body whose right side
    // narrows to a point at x 112, y 20. paintHeaderBackground fills it at this size whatever the
    // header height.
    titleTabShape.startNewSubPath(0.0f, 40.0f);
    titleTabShape.lineTo(96.0f, 40.0f);
    titleTabShape.lineTo(112.0f, 20.0f);
    titleTabShape.lineTo(96.0f, 0.0f);
    titleTabShape.lineTo(0.0f, 0.0f);
    titleTabShape.closeSubPath();

    // Kept as a member so that getTitleWidth measures with the same font that
    // paintHeaderBackground draws with.
    titleFont = juce::Font(24.0f, juce::Font::bold);
}

DarkTheme::~DarkTheme() = default;

juce::ColourGradient DarkTheme::createControlGradient(Colour base, int top, int bottom)
{
    // Example: a bottom of 16 gives a factor of 1.1, so the top end is base ×1.1 and the bottom
    // end base ÷1.1 (about ×0.91). A negative bottom gives a factor below 1, which turns the
    // gradient dark-to-light.
    const float factor = juce::jmin(1.0f + static_cast<float>(bottom) / 160.0f, 1.2f);
    return juce::ColourGradient::vertical(base.withMultipliedBrightness(factor), static_cast<float>(top),
                                          base.withMultipliedBrightness(1.0f / factor), static_cast<float>(bottom));
}

juce::Typeface::Ptr DarkTheme::getTypefaceForFont(const juce::Font& font)
{
    // Only fonts asking for the default sans-serif name are swapped for Roboto, bold or regular by
    // the font's bold flag. Any named family falls through to juce's own lookup.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return robotoTypeface(font.isBold());
    return juce::LookAndFeel::getTypefaceForFont(font);
}

void DarkTheme::paintBackground(juce::Graphics& g, int width, int height)
{
    const auto background = palette(backgroundColourId);
    // The gradient starts at mid height, so the upper half is filled flat at 75 % brightness. Only
    // the lower half fades, reaching 50 % at the bottom edge.
    g.setGradientFill(
        juce::ColourGradient::vertical(background.withMultipliedBrightness(0.75f), static_cast<float>(height) * 0.5f,
                                       background.withMultipliedBrightness(0.5f), static_cast<float>(height)));
    g.fillRect(0, 0, width, height);
}

void DarkTheme::paintHeaderBackground(juce::Graphics& g, int width, int height, const juce::String& title)
{
    const auto background = palette(backgroundColourId);
    const auto h = static_cast<float>(height);

    // The body fades from the background colour to 60 % of its brightness over the header height.
    g.setGradientFill(juce::ColourGradient::vertical(background, 0.0f, background.withMultipliedBrightness(0.6f), h));
    // The body starts at x 96, where the tab's straight part ends, and stops one row short of the
    // bottom; the separator drawn last fills that row.
    g.fillRect(96, 0, width - 96, height - 1);

    // The tab is painted over the body's left end in white, fading to 80 % brightness down the
    // header.
    g.setGradientFill(juce::ColourGradient::vertical(Colours::white, 0.0f, Colours::white.withBrightness(0.8f), h));
    g.fillPath(titleTabShape);

    g.setColour(Colours::white);
    g.setFont(titleFont);
    // Text starts at x 120, just past the tab's point at 112, and stays clear of the separator
    // row; it ends in an ellipsis when too long.
    g.drawText(title, 120, 0, width - 120, height - 2, juce::Justification::centredLeft, true);

    // A one-pixel line, slightly darker than the background, closes the header on its bottom row.
    g.setColour(background.withMultipliedBrightness(0.9f));
    g.fillRect(0, height - 1, width, 1);
}

void DarkTheme::getActiveBandCurveColours(Colour base, Colour& lineColour, Colour& fillColour)
{
    // Both colours keep the base hue and scale its alpha: half for the line, a fifth for the fill.
    // An opaque base gives 0.5 and 0.2.
    lineColour = base.withMultipliedAlpha(0.5f);
    fillColour = base.withMultipliedAlpha(0.2f);
}

void DarkTheme::drawButtonBackground(juce::Graphics& g, juce::Button& button, const Colour& backgroundColour,
                                     bool isMouseOverButton, bool isButtonDown)
{
    // The inset passed to createButtonShape depends on state: 0.2 when disabled, 0.6 while hovered
    // or pressed, 0.35 otherwise. Disabled takes precedence over the mouse flags.
    const float inset = !button.isEnabled() ? 0.2f : (isMouseOverButton || isButtonDown) ? 0.6f : 0.35f;
    const auto shape = createButtonShape(button, inset, 5.0f);
    const auto bounds = shape.getBounds();
    const auto colour = shade(backgroundColour, button.hasKeyboardFocus(true), isMouseOverButton, isButtonDown);

    // The shape's top edge and its height feed createControlGradient, so taller buttons get a
    // stronger shading factor.
    g.setGradientFill(
        createControlGradient(colour, static_cast<int>(bounds.getY()), static_cast<int>(bounds.getHeight())));
    g.fillPath(shape);
}

void DarkTheme::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                                 bool isButtonDown)
{
    // Delegates to drawTickBoxAndText, passing controlFontHeight.
    drawTickBoxAndText(g, button, isMouseOverButton, isButtonDown, controlFontHeight);
}

void DarkTheme::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                            bool ticked, bool, bool isMouseOverButton, bool isButtonDown)
{
    const auto* toggle = dynamic_cast<juce::ToggleButton*>(&component);
    // Toggles in any radio group (id above 0) get round marks; every other component, toggle or
    // not, gets squares.
    const bool round = toggle != nullptr && toggle->getRadioGroupId() > 0;
    const bool enabled = component.isEnabled();
    // Outline thickness by state: 0.4 when disabled, 1.2 when hovered or pressed, 0.7 otherwise.
    const float thickness = !enabled ? 0.4f : (isMouseOverButton || isButtonDown) ? 1.2f : 0.7f;

    // The tick takes the rotary fill colour, which the constructor sets to the accent. It is
    // shaded for focus and mouse state, and half transparent when disabled.
    auto tickColour = shade(findColour(juce::Slider::rotarySliderFillColourId), component.hasKeyboardFocus(true),
                            isMouseOverButton, isButtonDown);
    if (!enabled)
        tickColour = tickColour.withMultipliedAlpha(0.5f);

    // The box is 90 % of w, left-aligned at x and centred vertically in h. The tick is inset 20 %
    // of the box and centred vertically, so it sits centred in the box. Example: w 20 gives an 18
    // px box and a 10.8 px tick at x + 3.6.
    const float boxSize = 0.9f * w;
    const juce::Rectangle<float> box(x, y + (h - boxSize) * 0.5f, boxSize, boxSize);
    const float inset = 0.2f * boxSize;
    const float tickSize = boxSize - 2.0f * inset;
    const juce::Rectangle<float> tick(x + inset, y + (h - tickSize) * 0.5f, tickSize, tickSize);

    // Ellipse or rectangle is chosen once, so the shadow and the tick follow the same shape rule.
    auto fill = [&](juce::Rectangle<float> area) { round ? g.fillEllipse(area) : g.fillRect(area); };

    // Painting order: translucent black shadow, then a faint white outline, then the tick on top.
    g.setColour(Colours::black.withAlpha(0.2f));
    fill(box);
    g.setColour(Colours::white.withAlpha(0.2f));
    if (round)
        g.drawEllipse(box, thickness);
    else
        g.drawRect(box, thickness);

    if (ticked)
    {
        g.setColour(tickColour);
        fill(tick);
    }
}

void DarkTheme::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                 float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto knob = getRotaryGeometry(x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle);
    // The ring is drawn first so that the knob face sits on top of it.
    drawRotaryRing(g, slider, knob, rotaryStartAngle, rotaryEndAngle, 0.8f, Colour(0x20000000));

    const bool enabled = slider.isEnabled();
    // Hover or drag counts only on an enabled slider. It goes to shade as the mouse-over flag,
    // with false as the button-down flag.
    const bool active = slider.isMouseOverOrDragging() && enabled;
    const auto knobColour =
        shade(slider.findColour(juce::Slider::thumbColourId), slider.hasKeyboardFocus(true), active, false);
    // The face diameter is 1.44 × the knob radius (radius 20 gives 28.8 px), centred on the knob
    // centre.
    const float diameter = knob.radius * 2.0f * 0.8f * 0.9f;
    // The gradient spans the whole component height rather than the face, so its factor follows
    // the slider's size.
    g.setGradientFill(createControlGradient(knobColour, 0, height));
    g.fillEllipse(knob.centreX - diameter * 0.5f, knob.centreY - diameter * 0.5f, diameter, diameter);

    // Disabled knobs show no pointer.
    if (enabled)
    {
        juce::Path pointer;
        // A small triangle of radius 0.17 × the knob radius, centred half a radius above the
        // origin. Rotating by knob.angle and then moving to the centre swings it around the face.
        pointer.addPolygon({ 0.0f, -knob.radius * 0.5f }, 3, knob.radius * 0.17f, 0.0f);
        g.setColour(Colours::black);
        g.fillPath(pointer, juce::AffineTransform::rotation(knob.angle).translated(knob.centreX, knob.centreY));
    }
}

int DarkTheme::getSliderThumbRadius(juce::Slider& slider)
{
    // Sliders under 24 px tall take the smaller half-dimension; taller ones take half the width
    // capped at 12, and both add 2. Example: 200×20 gives min(100, 10) + 2 = 12, and 40×100 gives
    // min(20, 12) + 2 = 14. The halves use integer division.
    const int halfWidth = slider.getWidth() / 2;
    const int halfHeight = slider.getHeight() / 2;
    if (slider.getHeight() < 24)
        return juce::jmin(halfWidth, halfHeight) + 2;
    return juce::jmin(halfWidth, 12) + 2;
}

void DarkTheme::drawLinearSliderBackground(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    // r, the thumb radius, becomes the groove thickness. The accent value bar is opaque while an
    // enabled slider is hovered or dragged, and 70 % otherwise.
    const float r = static_cast<float>(getSliderThumbRadius(slider));
    const bool active = slider.isMouseOverOrDragging() && slider.isEnabled();
    const auto valueColour = slider.findColour(juce::Slider::rotarySliderFillColourId).withAlpha(active ? 1.0f : 0.7f);
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float fw = static_cast<float>(width);
    const float fh = static_cast<float>(height);

    if (slider.isHorizontal())
    {
        // The horizontal groove is r tall, centred on the middle row, and overhangs the track by 3
        // px at each end. The value bar is inset 3 px top and bottom and runs from x to sliderPos.
        // Example: r 12 gives a 12 px groove and a 6 px bar.
        const float top = fy + fh * 0.5f - r * 0.5f;
        // The shading fades from 25 % to 15 % black over the groove's upper half and stays at 15 %
        // below it.
        g.setGradientFill(juce::ColourGradient::vertical(Colours::black.withAlpha(0.25f), top,
                                                         Colours::black.withAlpha(0.15f), top + r * 0.5f));
        g.fillRect(juce::Rectangle<float>(fx - 3.0f, top, fw + 6.0f, r));
        g.setColour(valueColour);
        g.fillRect(juce::Rectangle<float>(fx, top + 3.0f, sliderPos - fx, r - 6.0f));
    }
    else
    {
        // The vertical groove mirrors this; the value bar fills from sliderPos down to the track's
        // bottom, where the minimum lies.
        const float left = fx + fw * 0.5f - r * 0.5f;
        g.setGradientFill(juce::ColourGradient::horizontal(Colours::black.withAlpha(0.25f), left,
                                                           Colours::black.withAlpha(0.15f), left + r * 0.5f));
        g.fillRect(juce::Rectangle<float>(left, fy - 3.0f, r, fh + 6.0f));
        g.setColour(valueColour);
        g.fillRect(juce::Rectangle<float>(left + 3.0f, sliderPos, r - 6.0f, fy + fh - sliderPos));
    }
}

void DarkTheme::drawLinearSliderThumb(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                      juce::Slider& slider)
{
    // The thumb half-width is 6 px less than getSliderThumbRadius, so 14 gives r 8.
    const float r = static_cast<float>(getSliderThumbRadius(slider) - 6);
    const bool enabled = slider.isEnabled();
    const auto colour = thumbShade(slider);
    const float outlineThickness = enabled ? 0.8f : 0.3f;

    // Single-value linear styles are drawn here and return; every other style goes to
    // drawMultiValueThumbs with the same colour, r and outline thickness.
    if (style == juce::Slider::LinearVertical || style == juce::Slider::LinearHorizontal)
    {
        juce::Path thumb;
        // A 2r by 2.8r rounded rectangle centred on the origin (16 × 22.4 for r 8). It is moved
        // onto the thumb position, and for horizontal sliders first turned a quarter turn.
        thumb.addRoundedRectangle(-r, -1.4f * r, 2.0f * r, 2.8f * r, 3.0f);
        if (style == juce::Slider::LinearVertical)
        {
            g.setGradientFill(
                createControlGradient(colour, static_cast<int>(sliderPos - r), static_cast<int>(sliderPos + r)));
            g.fillPath(thumb, juce::AffineTransform::translation(static_cast<float>(x) + width * 0.5f, sliderPos));
            g.setColour(Colours::black.withAlpha(0.4f));
            // A dark line of length r marks the exact value across the thumb.
            g.drawHorizontalLine(static_cast<int>(sliderPos), static_cast<float>(x) + (width - r) * 0.5f,
                                 static_cast<float>(x) + (width + r) * 0.5f);
        }
        else
        {
            // Horizontal thumbs shade over the component's height, from y to y + height.
            g.setGradientFill(createControlGradient(colour, y, y + height));
            g.fillPath(thumb, juce::AffineTransform::rotation(juce::MathConstants<float>::halfPi)
                                  .translated(sliderPos, static_cast<float>(y) + height * 0.5f));
            g.setColour(Colours::black.withAlpha(0.4f));
            g.drawVerticalLine(static_cast<int>(sliderPos), static_cast<float>(y) + (height - r) * 0.5f,
                               static_cast<float>(y) + (height + r) * 0.5f);
        }
        return;
    }

    drawMultiValueThumbs(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, colour, r,
                         outlineThickness);
}

void DarkTheme::drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                              bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                              bool isMouseDown)
{
    // The true flag lets colours come from the scrollbar or its parents before the theme's table.
    g.setColour(scrollbar.findColour(juce::ScrollBar::backgroundColourId, true));
    g.fillRect(x, y, width, height);

    auto thumbColour = scrollbar.findColour(juce::ScrollBar::thumbColourId, true);
    // Hovering or pressing doubles the thumb's alpha.
    if (isMouseOver || isMouseDown)
        thumbColour = thumbColour.withMultipliedAlpha(2.0f);
    g.setColour(thumbColour);

    // The thumb is inset 4 px from each end along the track; across it, the inset is 4 px on one
    // side and 5 on the other. Example: width 20 gives an 11 px thick thumb.
    if (isScrollbarVertical)
        g.fillRect(x + 4, thumbStartPosition + 4, width - 9, thumbSize - 8);
    else
        g.fillRect(thumbStartPosition + 4, y + 4, thumbSize - 8, height - 9);
}

void DarkTheme::drawScrollbarButton(juce::Graphics& g, juce::ScrollBar&, int width, int height, int buttonDirection,
                                    bool, bool isMouseOverButton, bool isButtonDown)
{
    // Face inset by state: 1.2 when hovered or pressed, 0.7 otherwise, with half of it on the top
    // and left.
    const float inset = (isMouseOverButton || isButtonDown) ? 1.2f : 0.7f;
    const auto face = shade(palette(controlColourId), false, isMouseOverButton, isButtonDown);
    // The gradient's top and bottom come from the inset face, so a taller button shades more
    // strongly.
    g.setGradientFill(createControlGradient(face, static_cast<int>(inset * 0.5f), static_cast<int>(height - inset)));
    g.fillRect(juce::Rectangle<float>(inset * 0.5f, inset * 0.5f, width - inset, height - inset));

    // Indexed by juce's button direction: 0 up, 1 right, 2 down, 3 left.
    static const juce::CharPointer_UTF8* const glyphs[] = { &FontAwesomeIcons::CARET_UP, &FontAwesomeIcons::CARET_RIGHT,
                                                            &FontAwesomeIcons::CARET_DOWN,
                                                            &FontAwesomeIcons::CARET_LEFT };
    // An out-of-range direction still gets the face but no glyph; the check keeps the table index
    // in range.
    if (buttonDirection < 0 || buttonDirection > 3)
        return;

    // The glyph is 76 % of the button height (15.2 px for a 20 px button), in the control text
    // colour.
    g.setFont(juce::Font(FontAwesome_ptr()).withHeight(static_cast<float>(height) * 0.76f));
    g.setColour(palette(controlTextColourId));
    g.drawText(juce::String(*glyphs[buttonDirection]), 0, 0, width, height, juce::Justification::centred, true);
}

void DarkTheme::drawComboBox(juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY, int buttonW,
                             int buttonH, juce::ComboBox& box)
{
    // The body is shaded over the full box height, from the box's own background colour.
    g.setGradientFill(createControlGradient(box.findColour(juce::ComboBox::backgroundColourId), 0, height));
    g.fillRect(0, 0, width, height);

    // Only an enabled box that holds focus itself, not through a child, gets the 2 px outline in
    // its button colour; otherwise it gets a 1 px outline in the outline colour.
    if (box.isEnabled() && box.hasKeyboardFocus(false))
    {
        g.setColour(box.findColour(juce::ComboBox::buttonColourId));
        g.drawRect(0, 0, width, height, 2);
    }
    else
    {
        g.setColour(box.findColour(juce::ComboBox::outlineColourId));
        g.drawRect(0, 0, width, height, 1);
    }

    const float bx = static_cast<float>(buttonX);
    const float by = static_cast<float>(buttonY);
    const float bw = static_cast<float>(buttonW);
    const float bh = static_cast<float>(buttonH);
    juce::Path arrows;
    // Two triangles stacked in the button area: one pointing up between 25 % and 45 % of its
    // height, one pointing down between 55 % and 75 %, both spanning 30 % to 70 % of its width.
    arrows.addTriangle(bx + 0.5f * bw, by + 0.25f * bh, bx + 0.7f * bw, by + 0.45f * bh, bx + 0.3f * bw,
                       by + 0.45f * bh);
    arrows.addTriangle(bx + 0.5f * bw, by + 0.75f * bh, bx + 0.7f * bw, by + 0.55f * bh, bx + 0.3f * bw,
                       by + 0.55f * bh);
    // The arrows drop to 30 % of their alpha when the box is disabled.
    g.setColour(box.findColour(juce::ComboBox::arrowColourId).withMultipliedAlpha(box.isEnabled() ? 1.0f : 0.3f));
    g.fillPath(arrows);
}

void DarkTheme::drawPopupMenuBackground(juce::Graphics& g, int, int)
{
    // Menus and the menu bar share this colour, which the constructor sets to the background
    // darkened by 0.4.
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
}

void DarkTheme::drawMenuBarBackground(juce::Graphics& g, int, int, bool, juce::MenuBarComponent&)
{
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
}

void DarkTheme::drawMenuBarItem(juce::Graphics& g, int width, int height, int itemIndex, const juce::String& itemText,
                                bool isMouseOverItem, bool isMenuOpen, bool, juce::MenuBarComponent& menuBar)
{
    // The checks run in order, so a disabled bar never highlights and only dims its text to half
    // alpha. Otherwise an open or hovered item gets the highlight fill and text colour.
    if (!menuBar.isEnabled())
    {
        g.setColour(menuBar.findColour(juce::PopupMenu::textColourId).withMultipliedAlpha(0.5f));
    }
    else if (isMenuOpen || isMouseOverItem)
    {
        g.fillAll(menuBar.findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.setColour(menuBar.findColour(juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour(menuBar.findColour(juce::PopupMenu::textColourId));
    }

    // getMenuBarFont is fixed at 15 px, so item text size never varies.
    g.setFont(getMenuBarFont(menuBar, itemIndex, itemText));
    g.drawText(itemText, 0, 0, width, height, juce::Justification::centred, true);
}

void DarkTheme::drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                           int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                           bool drawTitleTextOnLeft)
{
    g.fillAll(window.getBackgroundColour());

    // The title font is 60 % of the bar height.
    const juce::Font font(static_cast<float>(h) * 0.6f, juce::Font::plain);
    const auto& title = window.getName();
    const int textWidth = font.getStringWidth(title);
    int iconWidth = 0;
    int iconHeight = 0;
    // The icon is scaled to the font height, keeping its aspect ratio, plus 4 px; the height check
    // avoids dividing by zero for an empty image.
    if (icon != nullptr && icon->getHeight() > 0)
    {
        iconHeight = static_cast<int>(font.getHeight());
        iconWidth = icon->getWidth() * iconHeight / icon->getHeight() + 4;
    }

    // The text-and-icon block is clipped to the title space. It is then placed at the space's left
    // edge, or centred on the whole bar but not left of the space, and finally pulled left so it
    // does not run past the space's right end. Example: w 800, space at x 10 and 700 wide, block
    // 200 gives left max(10, 300) = 300.
    int width = juce::jmin(textWidth + iconWidth, titleSpaceW);
    int left = drawTitleTextOnLeft ? titleSpaceX : juce::jmax(titleSpaceX, (w - width) / 2);
    if (left + width > titleSpaceX + titleSpaceW)
        left = titleSpaceX + titleSpaceW - width;

    // Inactive windows dim the icon through opacity and the text through alpha, both to 60 %.
    const bool active = window.isActiveWindow();
    if (iconWidth > 0)
    {
        g.setOpacity(active ? 1.0f : 0.6f);
        g.drawImageWithin(*icon, left, (h - iconHeight) / 2, iconWidth, iconHeight, juce::RectanglePlacement::centred,
                          false);
        // Text starts after the icon and a further 4 px gap.
        left += iconWidth + 4;
        width -= iconWidth;
    }

    auto textColour = window.findColour(juce::DocumentWindow::textColourId);
    if (!active)
        textColour = textColour.withAlpha(0.6f);
    g.setColour(textColour);
    g.setFont(font);
    g.drawText(title, left, 0, width, h, juce::Justification::centredLeft, true);
}

juce::Button* DarkTheme::createDocumentWindowButton(int buttonType)
{
    const char* name = nullptr;
    juce::String glyph;
    switch (buttonType)
    {
    case juce::DocumentWindow::minimiseButton:
        name = "minimize";
        glyph = FontAwesomeIcons::MINUS;
        break;
    case juce::DocumentWindow::maximiseButton:
        name = "maximize";
        glyph = FontAwesomeIcons::SQUARE_O;
        break;
    case juce::DocumentWindow::closeButton:
        name = "close";
        glyph = FontAwesomeIcons::REMOVE;
        break;
    default:
        return nullptr;
    }

    // The new button is returned to the caller without being kept here.
    auto* button = new IconButton(name, {});
    button->setIconFromFontAwesome(glyph);
    // Glyph colours follow the palette: the control colour when off, the accent when on.
    button->setColour(juce::TextButton::textColourOffId, palette(controlColourId));
    button->setColour(juce::TextButton::textColourOnId, palette(accentColourId));
    button->setButtonStyle(IconButton::iconOnly);
    return button;
}

void DarkTheme::drawGroupComponentOutline(juce::Graphics& g, int width, int height, const juce::String& text,
                                          const juce::Justification&, juce::GroupComponent& group)
{
    const juce::Font font(controlFontHeight, juce::Font::bold);
    const float fontHeight = font.getHeight();
    const float textWidth = font.getStringWidthFloat(text);
    // The tab is the text width plus 24 by the font height plus 12; a 14 px font and 100 px of
    // text give 124 × 26.
    const float tabWidth = textWidth + 24.0f;
    const float tabHeight = fontHeight + 12.0f;

    juce::Path outline;
    // Only the tab's top two corners are rounded.
    outline.addRoundedRectangle(0.0f, 0.0f, tabWidth, tabHeight, 5.0f, 5.0f, true, true, false, false);
    // The body starts 6 px above the tab's bottom, overlapping it, and is height − tabHeight tall,
    // so it ends 6 px short of the component's bottom.
    outline.addRectangle(0.0f, fontHeight + 6.0f, static_cast<float>(width), static_cast<float>(height) - tabHeight);
    g.setColour(group.findColour(juce::GroupComponent::outlineColourId));
    g.fillPath(outline);

    g.setColour(group.findColour(juce::GroupComponent::textColourId));
    g.setFont(font);
    // The title is centred in the tab and never ellipsised.
    g.drawText(text, 0, 0, static_cast<int>(tabWidth), static_cast<int>(tabHeight), juce::Justification::centred,
               false);
}

void DarkTheme::drawTableHeaderBackground(juce::Graphics& g, juce::TableHeaderComponent& header)
{
    auto area = header.getLocalBounds();
    g.setColour(Colours::black.withAlpha(0.5f));
    // The bottom row becomes a half-black rule. removeFromBottom also shrinks area, so the fill
    // below skips that row.
    g.fillRect(area.removeFromBottom(1));

    g.setColour(palette(backgroundColourId));
    g.fillRect(area);

    g.setColour(palette(backgroundColourId).darker(0.2f));
    // A one-pixel separator at the right edge of each visible column, walked from the last index
    // down to 0.
    for (int i = header.getNumColumns(true); --i >= 0;)
        g.fillRect(header.getColumnPosition(i).removeFromRight(1));
}

void DarkTheme::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName,
                                      int, int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags)
{
    // A pressed column shows the accent and a hovered one the background colour; idle columns
    // leave the header background showing.
    if (isMouseDown)
        g.fillAll(palette(accentColourId));
    else if (isMouseOver)
        g.fillAll(palette(backgroundColourId));

    // The text area is inset 4 px at each side and clamped at 0 for very narrow columns.
    juce::Rectangle<int> area(4, 0, juce::jmax(0, width - 8), juce::jmax(0, height));

    const int sorted =
        columnFlags & (juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards);
    // A sorted column takes a slot on the right, half the height wide or the whole area if
    // narrower, reduced by 2 px. The triangle points up for a forward sort and down for a backward
    // one, scaled to fit while keeping its proportions.
    if (sorted != 0)
    {
        const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
        juce::Path arrow;
        arrow.addTriangle(0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);
        const auto arrowArea = area.removeFromRight(juce::jmin(height / 2, area.getWidth())).reduced(2).toFloat();
        g.setColour(Colour(0x99000000));
        g.fillPath(arrow, arrow.getTransformToScaleToFit(arrowArea, true));
    }

    // Text is black on the pressed accent and white otherwise, at half the header height, on one
    // line.
    g.setColour(isMouseDown ? Colours::black : Colours::white);
    g.setFont(juce::Font(static_cast<float>(height) * 0.5f, juce::Font::plain));
    g.drawFittedText(columnName, area, juce::Justification::centredLeft, 1);
}

void DarkTheme::paintToolbarBackground(juce::Graphics& g, int width, int height, juce::Toolbar& toolbar)
{
    const auto colour = toolbar.findColour(juce::Toolbar::backgroundColourId);
    // The gradient runs across the toolbar's thickness, from 110 % to 90 % brightness: along x for
    // a vertical toolbar, along y for a horizontal one.
    const auto endX = toolbar.isVertical() ? static_cast<float>(width - 1) : 0.0f;
    const auto endY = toolbar.isVertical() ? 0.0f : static_cast<float>(height - 1);
    g.setGradientFill(juce::ColourGradient(colour.withMultipliedBrightness(1.1f), 0.0f, 0.0f,
                                           colour.withMultipliedBrightness(0.9f), endX, endY, false));
    g.fillAll();
}
