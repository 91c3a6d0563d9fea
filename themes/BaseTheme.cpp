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
