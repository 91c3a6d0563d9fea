/*
 * Paints the brushed-steel light look on top of the product look, keeping its palette but with
 * chocolate accents and pale yellow for buttons that are on. The window is tiled with a steel
 * texture and the header shows a stretched wave drawable behind the title; both images are loaded
 * from embedded data in the constructor and kept for the theme's lifetime. Buttons switch from a
 * raised bevel to the inherited engraved rect while pressed, single-value slider thumbs become
 * glass squares, and the knob is a grey lit body with a glass pointer sphere over the shared value
 * ring.
 */
#include "themes/SteelTheme.h"

#include <NorvaneImages.h>

#include <cmath>

SteelTheme::SteelTheme()
    : ReverbTheme(juce::Colours::chocolate, juce::Colour(0xFFFFDA73)),
      steelTexture(juce::ImageCache::getFromMemory(NorvaneImages::steel_jpg, NorvaneImages::steel_jpgSize)),
      headerWavesDrawable(juce::Drawable::createFromImageData(NorvaneImages::headerWaves_svg,
                                                              static_cast<size_t>(NorvaneImages::headerWaves_svgSize)))
{
}

SteelTheme::~SteelTheme() = default;

void SteelTheme::paintBackground(juce::Graphics& g, int width, int height)
{
    // The tile is anchored at the window origin at full opacity, so the texture lines up the same
    // way at any window size.
    g.setTiledImageFill(steelTexture, 0, 0, 1.0f);
    g.fillRect(0, 0, width, height);
}

void SteelTheme::paintHeaderBackground(juce::Graphics& g, int width, int height, const juce::String& title)
{
    g.setColour(juce::Colours::white);
    g.fillRect(0, 0, width, height);
    // Skipped when the drawable could not be created; the waves are stretched into a 32-high band
    // from x 120 to 2 past the right edge, at 80 % opacity, beneath the title.
    if (headerWavesDrawable != nullptr)
        headerWavesDrawable->drawWithin(g, { 120.0f, 8.0f, static_cast<float>(width - 118), 32.0f },
                                        juce::RectanglePlacement::stretchToFit, 0.8f);
    drawHeaderTitle(g, width, title);
}

void SteelTheme::drawBevelRect(juce::Graphics& g, float x, float y, float width, float height, float cornerSize,
                               juce::Colour colour, float lineThickness)
{
    // d is the smaller side cut to whole pixels; for a 60 by 24 button the fills fade in over the
    // last 24 pixels towards the bottom and the right edge, strongest on those edges, mirroring
    // drawEngravedRect into a raised look.
    const float d = std::trunc(juce::jmin(width, height));
    const auto faded = colour.withMultipliedAlpha(0.3f);

    g.setGradientFill(juce::ColourGradient(faded, x, y + height - d, colour, x, y + height, false));
    g.fillRoundedRectangle(x, y, width, height, cornerSize);
    g.setGradientFill(juce::ColourGradient(faded, x + width - d, y, colour, x + width, y, false));
    g.fillRoundedRectangle(x, y, width, height, cornerSize);

    // The outline grows from quarter to half black over d, darkest lower down, the reverse of the
    // engraved outline.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x40000000), x, y, juce::Colour(0x80000000), x, y + d, false));
    g.drawRoundedRectangle(x, y, width, height, cornerSize, lineThickness);
}

void SteelTheme::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                      bool isMouseOverButton, bool isButtonDown)
{
    const bool enabled = button.isEnabled();
    const float thickness = !enabled ? 0.4f : (isMouseOverButton || isButtonDown ? 1.2f : 0.7f);
    const float half = 0.5f * thickness;

    // Each free side is inset by half the outline so the stroke stays inside the button, while a
    // side joined to a neighbour is inset only 0.1. With thickness 0.7 and nothing joined, a 60 by
    // 24 button is drawn at (0.35, 0.35), 59.3 by 23.3.
    const float left = button.isConnectedOnLeft() ? 0.1f : half;
    const float right = button.isConnectedOnRight() ? 0.1f : half;
    const float top = button.isConnectedOnTop() ? 0.1f : half;
    const float bottom = button.isConnectedOnBottom() ? 0.1f : half;

    // Disabled buttons are drawn at half alpha.
    const auto colour = shade(backgroundColour, button.hasKeyboardFocus(true), isMouseOverButton, isButtonDown)
                            .withMultipliedAlpha(enabled ? 1.0f : 0.5f);
    const float width = static_cast<float>(button.getWidth()) - left - right;
    const float height = static_cast<float>(button.getHeight()) - top - bottom;

    // Pressing swaps the raised bevel for the sunken engraved rect, so the button looks pushed in.
    if (isButtonDown)
        drawEngravedRect(g, left, top, width, height, 3.0f, colour, thickness);
    else
        drawBevelRect(g, left, top, width, height, 3.0f, colour, thickness);
}

void SteelTheme::drawLinearSliderThumb(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                       juce::Slider& slider)
{
    // Multi-value styles keep the product look's thumbs.
    if (style != juce::Slider::LinearHorizontal && style != juce::Slider::LinearVertical)
    {
        ReverbTheme::drawLinearSliderThumb(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                           slider);
        return;
    }

    // A glass square of side 2r centred on the thumb.
    const float r = static_cast<float>(getSliderThumbRadius(slider) - 2);
    const bool enabled = slider.isEnabled();
    const auto colour = thumbShade(slider);
    const bool vertical = style == juce::Slider::LinearVertical;
    // sliderPos gives the position along the track; across it the thumb sits on the track's middle
    // line.
    const float cx = vertical ? static_cast<float>(x) + width * 0.5f : sliderPos;
    const float cy = vertical ? sliderPos : static_cast<float>(y) + height * 0.5f;
    // A disabled thumb gets a 0.3 outline; if 2r is no more than the outline, drawGlassRect draws
    // nothing.
    drawGlassRect(g, cx - r, cy - r, 2.0f * r, 2.0f * r, 3.0f, colour, enabled ? 0.8f : 0.3f);
}

void SteelTheme::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                  float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto knob = getRotaryGeometry(x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle);
    // Painted before the body, so the body lies on top of the ring where they overlap.
    drawRotaryRing(g, slider, knob, rotaryStartAngle, rotaryEndAngle, 0.7f, juce::Colours::black.withAlpha(0.1f));
    const bool hover = slider.isMouseOverOrDragging() && slider.isEnabled();
    const bool focused = slider.hasKeyboardFocus(true);

    // A grey body lit from the top left, inside the ring.
    const auto body = shade(juce::Colour(0xFF808080), focused, hover, false);
    // For radius 20 the body is 28 across, starting 14 left of and above the centre.
    const float d = 0.7f * 2.0f * knob.radius;
    const float kx = knob.centreX - 0.5f * d;
    const float ky = knob.centreY - 0.5f * d;
    // The fill runs from 30 % alpha at the top-left corner to full colour just below the top
    // right, and the 3-pixel rim goes from half white at top left to half black at bottom right.
    g.setGradientFill(juce::ColourGradient(body.withMultipliedAlpha(0.3f), kx, ky, body, kx + d, ky + 0.3f * d, false));
    g.fillEllipse(kx, ky, d, d);
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withMultipliedAlpha(0.5f), kx, ky,
                                           juce::Colours::black.withMultipliedAlpha(0.5f), kx + d, ky + d, false));
    g.drawEllipse(kx, ky, d, d, 3.0f);

    // A disabled knob's pointer turns plain grey, the body's own base colour.
    const auto pointer = slider.isEnabled() ? shade(findColour(juce::Slider::thumbColourId), focused, hover, false)
                                            : juce::Colour(0xFF808080);
    // Before the 3 is subtracted, the point lies 45 % of the radius out along the angle, clockwise
    // from straight up: 9 above the centre for radius 20 at angle 0. The 3 is half the size 6
    // passed to drawGlassSphere.
    const double distance = 0.45 * static_cast<double>(knob.radius);
    const double px = knob.centreX + std::sin(static_cast<double>(knob.angle)) * distance - 3.0;
    const double py = knob.centreY - std::cos(static_cast<double>(knob.angle)) * distance - 3.0;
    drawGlassSphere(g, static_cast<float>(px), static_cast<float>(py), 6.0f, pointer, 0.3f);
}
