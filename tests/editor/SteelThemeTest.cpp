// The brushed-steel look, drawn headless: its palette, the tiled background,
// the header with its waves, raised and sunken buttons, the knob and the
// glassy thumb, plus a snapshot of a panel wearing it.

#include "themes/SteelTheme.h"
#include "Snapshots.h"

#include <NorvaneImages.h>

#include <gtest/gtest.h>

namespace
{
const juce::Colour chocolate(0xFFD2691E);
const juce::Colour paleYellow(0xFFFFDA73);

juce::Image whiteImage(int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics(image).fillAll(juce::Colours::white);
    return image;
}

juce::Colour onWhite(juce::Colour colour)
{
    return juce::Colours::white.overlaidWith(colour);
}

// How far a pixel is from white: more ink, more colour.
int ink(juce::Colour c)
{
    return 3 * 255 - c.getRed() - c.getGreen() - c.getBlue();
}

juce::Image steelTile()
{
    return juce::ImageCache::getFromMemory(NorvaneImages::steel_jpg, NorvaneImages::steel_jpgSize);
}

class SteelThemeTest : public ::testing::Test
{
protected:
    SteelTheme theme;
};

TEST_F(SteelThemeTest, sharesTheProductPaletteButForItsThreeAccents)
{
    const std::pair<int, juce::Colour> expected[] = {
        { juce::Slider::thumbColourId, chocolate },
        { juce::Slider::rotarySliderFillColourId, chocolate },
        { juce::TextButton::buttonOnColourId, paleYellow },
        { juce::TextButton::buttonColourId, juce::Colours::white },
        { juce::Label::textColourId, juce::Colours::black },
        { juce::ComboBox::buttonColourId, chocolate },
        { juce::Slider::textBoxHighlightColourId, juce::Colours::sandybrown.withMultipliedBrightness(1.3f) },
        { juce::Slider::textBoxOutlineColourId, juce::Colour(0x20000000) },
        { 0x2001302, juce::Colours::black.withMultipliedAlpha(0.15f) },
        { 0x2001401, juce::Colours::transparentBlack },
    };
    for (const auto& [id, colour] : expected)
        EXPECT_EQ(theme.findColour(id), colour) << std::hex << id;
    EXPECT_FLOAT_EQ(theme.getDefaultCurveThickness(), 1.0f);
    EXPECT_FLOAT_EQ(theme.getTitleWidth({}), 0.0f);
}

// A window larger than the picture shows it repeated from the top-left
// corner, pixel for pixel, never stretched.
TEST_F(SteelThemeTest, backgroundRepeatsTheSteelPictureUnscaled)
{
    auto image = whiteImage(800, 400);
    {
        juce::Graphics g(image);
        theme.paintBackground(g, 800, 400);
    }
    const auto tile = steelTile();
    const juce::Point<int> probes[] = { { 0, 0 }, { 10, 20 }, { 349, 349 }, { 350, 0 }, { 360, 20 }, { 710, 370 } };
    for (const auto p : probes)
        EXPECT_TRUE(snapshots::pixelIs(image, p.x, p.y, tile.getPixelAt(p.x % 350, p.y % 350), 0));
}

// The bar is white; the waves are stretched over (120, 8, width - 118, 32)
// at 80 % opacity whatever the width; the title is black.
TEST_F(SteelThemeTest, headerStretchesItsWavesToTheBarWidth)
{
    const auto front = onWhite(juce::Colour(0xFFE0F1E5).withMultipliedAlpha(0.8f));
    const auto rear = onWhite(juce::Colour(0xFFCDE7C8).withMultipliedAlpha(0.8f));
    for (const int width : { 400, 900 })
    {
        auto image = whiteImage(width, 40);
        {
            juce::Graphics g(image);
            theme.paintHeaderBackground(g, width, 40, "Norvane");
        }
        testing_artefacts::save(image, "steel-header-" + juce::String(width));

        // A point of the drawing (units of its 400 x 60 canvas) in the bar.
        const auto at = [width](float x, float y) {
            return juce::Point<int>(juce::roundToInt(120 + x / 400 * (width - 118)), juce::roundToInt(8 + y * 32 / 60));
        };

        EXPECT_TRUE(snapshots::pixelIs(image, 2, 2, juce::Colours::white));
        EXPECT_TRUE(snapshots::pixelIs(image, width - 4, 4, juce::Colours::white)) << "no wave above its canvas";
        EXPECT_TRUE(snapshots::pixelIs(image, at(200, 58).x, at(200, 58).y, front));
        EXPECT_TRUE(snapshots::pixelIs(image, at(385, 22).x, at(385, 22).y, rear));
        EXPECT_TRUE(snapshots::pixelIs(image, at(140, 20).x, at(140, 20).y, juce::Colours::white)) << "above the crest";

        int darkInTitle = 0;
        for (int y = 4; y < 34; ++y)
            for (int x = 120; x < 200; ++x)
                darkInTitle += image.getPixelAt(x, y).getBrightness() < 0.2f ? 1 : 0;
        EXPECT_GT(darkInTitle, 100);
    }

    auto untitled = whiteImage(400, 40);
    {
        juce::Graphics g(untitled);
        theme.paintHeaderBackground(g, 400, 40, {});
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 400; ++x)
            ASSERT_GT(untitled.getPixelAt(x, y).getBrightness(), 0.5f) << "no title drawn at " << x << "," << y;
}

// Released, a button is raised: its colour strongest along the bottom and
// right, its outline darkest at the bottom. Pressed, it is the mirror image.
// Disabled, it is drawn at half alpha.
TEST_F(SteelThemeTest, buttonsAreRaisedSunkenWhenPressedAndFadedWhenDisabled)
{
    juce::TextButton button("b");
    button.setBounds(0, 0, 80, 24);
    const auto draw = [&](bool down)
    {
        auto image = whiteImage(80, 24);
        juce::Graphics g(image);
        theme.drawButtonBackground(g, button, paleYellow, false, down);
        return image;
    };

    const auto raised = draw(false);
    const auto sunken = draw(true);
    EXPECT_GT(ink(raised.getPixelAt(74, 19)), ink(raised.getPixelAt(5, 4)) + 20);
    EXPECT_GT(ink(sunken.getPixelAt(5, 4)), ink(sunken.getPixelAt(74, 19)) + 20);
    // A button without focus shows its colour at 0.9 of its saturation.
    EXPECT_TRUE(snapshots::pixelIs(raised, 74, 21, paleYellow.withMultipliedSaturation(0.9f), 4));
    EXPECT_GT(ink(raised.getPixelAt(40, 23)), ink(raised.getPixelAt(40, 0)));
    EXPECT_GT(ink(sunken.getPixelAt(40, 0)), ink(sunken.getPixelAt(40, 23)));

    button.setEnabled(false);
    const auto disabled = draw(false);
    EXPECT_LT(ink(disabled.getPixelAt(74, 19)), ink(raised.getPixelAt(74, 19)) * 4 / 5);
}

// The knob: a ring three tenths of the radius thick in the fill colour up to
// the value, a grey body, and a glass pointer that turns grey when disabled.
TEST_F(SteelThemeTest, knobRingBodyAndPointer)
{
    juce::Slider knob(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel(&theme);
    knob.setBounds(0, 0, 200, 200);
    const auto params = knob.getRotaryParameters();
    const auto draw = [&](float position)
    {
        auto image = whiteImage(200, 200);
        juce::Graphics g(image);
        theme.drawRotarySlider(g, 0, 0, 200, 200, position, params.startAngleRadians, params.endAngleRadians, knob);
        return image;
    };

    // radius 98 around (100, 100): the ring runs from 68.6 to 98 out.
    EXPECT_TRUE(snapshots::pixelIs(draw(1.0f), 100, 100 - 84, onWhite(chocolate.withAlpha(0.7f))));
    EXPECT_TRUE(snapshots::pixelIs(draw(0.0f), 100, 100 - 84, onWhite(juce::Colours::black.withAlpha(0.1f))));
    EXPECT_TRUE(snapshots::pixelIs(draw(1.0f), 100, 100 - 99, juce::Colours::white));

    // At mid-travel the pointer stands at the top, 0.45 of the radius out.
    const auto enabled = draw(0.5f);
    knob.setEnabled(false);
    const auto disabled = draw(0.5f);
    EXPECT_TRUE(snapshots::pixelIs(disabled, 100 - 84, 100, onWhite(juce::Colour(0x80808080))));
    const auto pointer = enabled.getPixelAt(100, 56);
    const auto greyPointer = disabled.getPixelAt(100, 56);
    EXPECT_NEAR(pointer.getHue(), chocolate.getHue(), 0.03f);
    EXPECT_GT(pointer.getSaturation(), 0.3f);
    EXPECT_LT(greyPointer.getSaturation(), 0.05f);
    EXPECT_EQ(enabled.getPixelAt(100, 130), disabled.getPixelAt(100, 130)) << "the body does not change";
    EXPECT_LT(enabled.getPixelAt(100, 130).getSaturation(), 0.05f);
    knob.setLookAndFeel(nullptr);
}

TEST_F(SteelThemeTest, linearThumbIsAChocolateGlassSquare)
{
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&theme);
    slider.setBounds(0, 0, 300, 32);
    auto image = whiteImage(300, 32);
    {
        juce::Graphics g(image);
        theme.drawLinearSliderThumb(g, 0, 0, 300, 32, 150.0f, 0.0f, 300.0f, juce::Slider::LinearHorizontal, slider);
    }
    // A square of side 14 around (150, 16).
    const auto body = image.getPixelAt(150, 19);
    EXPECT_NEAR(body.getHue(), chocolate.getHue(), 0.01f);
    EXPECT_GT(body.getSaturation(), 0.3f);
    EXPECT_TRUE(snapshots::pixelIs(image, 150, 6, juce::Colours::white));
    EXPECT_TRUE(snapshots::pixelIs(image, 140, 16, juce::Colours::white));
    slider.setLookAndFeel(nullptr);
}

// The common controls on steel, with a disabled button beside them.
struct SteelPanel : snapshots::LookPanel
{
    explicit SteelPanel(SteelTheme& theme) : LookPanel(theme)
    {
        disabled.setEnabled(false);
        addAndMakeVisible(disabled);
        setSize(500, 320);
    }

    void resized() override
    {
        offButton.setBounds(20, 60, 60, 24);
        onButton.setBounds(80, 60, 60, 24);
        disabled.setBounds(160, 60, 80, 24);
        tick.setBounds(260, 60, 100, 24);
        radio.setBounds(370, 60, 100, 24);
        knob.setBounds(20, 100, 200, 200);
        linear.setBounds(240, 180, 240, 32);
    }

    juce::TextButton disabled { "Disabled" };
};

TEST_F(SteelThemeTest, panelSnapshot)
{
    SteelPanel panel(theme);
    const auto image = snapshots::take(panel, "steel-panel");
    const auto tile = steelTile();

    EXPECT_TRUE(snapshots::pixelIs(image, 480, 300, tile.getPixelAt(480 % 350, 300), 0)) << "steel background";
    EXPECT_TRUE(snapshots::pixelIs(image, 2, 2, juce::Colours::white)) << "header bar";
    EXPECT_TRUE(snapshots::pixelIs(image, 80 + 54, 60 + 21, paleYellow.withMultipliedSaturation(0.9f), 8))
        << "a button that is on";
    EXPECT_GT(ink(image.getPixelAt(80 + 54, 60 + 21)), ink(image.getPixelAt(20 + 54, 60 + 21)) + 60)
        << "an off button is white";
}
} // namespace
