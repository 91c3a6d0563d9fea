#include "themes/BaseTheme.h"

juce::Colour BaseTheme::shade(juce::Colour base, bool focused, bool over, bool down)
{
    const auto colour = base.withMultipliedSaturation(focused ? 1.3f : 0.9f);
    if (down)
        return colour.contrasting(0.2f);
    if (over)
        return colour.contrasting(0.1f);
    return colour;
}

juce::Colour BaseTheme::thumbShade(const juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();
    return shade(slider.findColour(juce::Slider::thumbColourId), enabled && slider.hasKeyboardFocus(false),
                 enabled && slider.isMouseOverOrDragging(), enabled && slider.isMouseButtonDown());
}

juce::Path BaseTheme::createButtonShape(const juce::Button& button, float inset, float cornerSize)
{
    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop();
    const bool bottom = button.isConnectedOnBottom();

    const float leftInset = left ? 0.1f : inset;
    const float rightInset = right ? 0.1f : inset;
    const float topInset = top ? 0.1f : inset;
    const float bottomInset = bottom ? 0.1f : inset;

    juce::Path shape;
    shape.addRoundedRectangle(leftInset, topInset, static_cast<float>(button.getWidth()) - leftInset - rightInset,
                              static_cast<float>(button.getHeight()) - topInset - bottomInset, cornerSize, cornerSize,
                              !(left || top), !(right || top), !(left || bottom), !(right || bottom));
    return shape;
}

void BaseTheme::drawMultiValueThumbs(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                     juce::Colour colour, float r, float outlineThickness)
{
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float fw = static_cast<float>(width);
    const float fh = static_cast<float>(height);

    if (style == juce::Slider::ThreeValueVertical)
        drawGlassSphere(g, fx + fw * 0.5f - r, sliderPos - r, r * 2.0f, colour, outlineThickness);
    else if (style == juce::Slider::ThreeValueHorizontal)
        drawGlassSphere(g, sliderPos - r, fy + fh * 0.5f - r, r * 2.0f, colour, outlineThickness);

    if (style == juce::Slider::TwoValueVertical || style == juce::Slider::ThreeValueVertical)
    {
        const float sr = juce::jmin(r, fw * 0.4f);
        drawGlassPointer(g, juce::jmax(0.0f, fx + fw * 0.5f - r * 2.0f), minSliderPos - r, r * 2.0f, colour,
                         outlineThickness, 1);
        drawGlassPointer(g, juce::jmin(fx + fw - r * 2.0f, fx + fw * 0.5f), maxSliderPos - sr, r * 2.0f, colour,
                         outlineThickness, 3);
    }
    else if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal)
    {
        const float sr = juce::jmin(r, fh * 0.4f);
        drawGlassPointer(g, minSliderPos - sr, juce::jmax(0.0f, fy + fh * 0.5f - r * 2.0f), r * 2.0f, colour,
                         outlineThickness, 2);
        drawGlassPointer(g, maxSliderPos - r, juce::jmin(fy + fh - r * 2.0f, fy + fh * 0.5f), r * 2.0f, colour,
                         outlineThickness, 4);
    }
}

void BaseTheme::setColours(std::initializer_list<ColourSetting> settings)
{
    for (const auto& setting : settings)
        setColour(setting.id, setting.colour);
}

void BaseTheme::drawTickBoxAndText(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                                   bool isButtonDown, float maxTextHeight)
{
    const int w = button.getWidth();
    const int h = button.getHeight();
    const float textHeight = juce::jmin(maxTextHeight, static_cast<float>(h) * 0.75f);
    const float tickSize = textHeight * 1.2f;

    drawTickBox(g, button, 4.0f, (static_cast<float>(h) - tickSize) * 0.5f, tickSize, tickSize, button.getToggleState(),
                button.isEnabled(), isMouseOverButton, isButtonDown);

    g.setColour(button.findColour(juce::ToggleButton::textColourId));
    g.setFont(textHeight);
    if (!button.isEnabled())
        g.setOpacity(0.5f);

    const int textX = static_cast<int>(tickSize) + 7;
    if (w - textX >= 3)
        g.drawFittedText(button.getButtonText(), textX, 0, w - textX - 2, h, juce::Justification::centredLeft, 10);
}

BaseTheme::RotaryGeometry BaseTheme::getRotaryGeometry(int x, int y, int width, int height, float sliderPos,
                                                       float rotaryStartAngle, float rotaryEndAngle)
{
    RotaryGeometry knob;
    knob.radius = static_cast<float>(juce::jmin(width / 2, height / 2) - 2);
    knob.centreX = static_cast<float>(x) + 0.5f * static_cast<float>(width);
    knob.centreY = static_cast<float>(y) + 0.5f * static_cast<float>(height);
    knob.angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    knob.ring = { knob.centreX - knob.radius, knob.centreY - knob.radius, 2.0f * knob.radius, 2.0f * knob.radius };
    return knob;
}

void BaseTheme::drawRotaryRing(juce::Graphics& g, juce::Slider& slider, const RotaryGeometry& knob,
                               float rotaryStartAngle, float rotaryEndAngle, float innerProportion,
                               juce::Colour restColour)
{
    const bool enabled = slider.isEnabled();
    const bool hover = slider.isMouseOverOrDragging() && enabled;

    juce::Path valueArc;
    valueArc.addPieSegment(knob.ring, rotaryStartAngle, knob.angle, innerProportion);
    g.setColour(enabled ? slider.findColour(juce::Slider::rotarySliderFillColourId).withAlpha(hover ? 1.0f : 0.7f)
                        : juce::Colour(0x80808080));
    g.fillPath(valueArc);

    juce::Path restArc;
    restArc.addPieSegment(knob.ring, knob.angle, rotaryEndAngle, innerProportion);
    g.setColour(restColour);
    g.fillPath(restArc);
}
