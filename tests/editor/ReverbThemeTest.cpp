/*
 * Snapshot and pixel tests of ReverbTheme. Most build a ProductPanel (a LookPanel drawn with the
 * theme), render it with snapshots::take and compare single pixels against colours derived from
 * the theme's orange, at positions worked out from the knob and slider geometry below. The
 * remaining tests call the theme's drawing routines directly on small transparent ARGB images and
 * check alpha or brightness. Each test makes its own theme and panel, so no state carries over
 * between tests. The last test has no assertions: it passes if both themes paint controls of size
 * 0 to 7 at both ends of their range without failing.
 */
#include "themes/ReverbTheme.h"
#include "themes/DarkTheme.h"

#include "Snapshots.h"

namespace Colours = juce::Colours;
using juce::Colour;
using snapshots::pixelIs;

namespace
{
// Thumb and on-button colour, as PaletteAndCurves checks. The other expected colours derive from
// it: times 0.9 saturation for the dot, thumb and on button, and at 0.7 alpha over white for the
// value arc.
const Colour orange(0xFFD27900);
// Header bar colour. It is checked inside the full panel at (600, 20) and in a bare header paint
// at (320, 20).
const Colour headerGreen(0xFFDFE1DB);

// The product window's layout: header bar, the large knob and the mix slider.
struct ProductPanel : snapshots::LookPanel
{
    explicit ProductPanel(ReverbTheme& theme) : LookPanel(theme)
    {
        // At 50 of 0 to 100 the thumb sits at the middle of the track, which the snapshot's thumbX
        // relies on.
        mix.setRange(0.0, 100.0);
        mix.setValue(50.0);
        setSize(640, 480);
    }

    void resized() override
    {
        // The knob's centre is (640 / 2, 168 + 280 / 2) = (320, 308). Its radius is the smaller
        // half-side less 2, so 140 - 2 = 138, as the narrow-knob test shows with a width of 200.
        knob.setBounds(0, 168, 640, 280);
        // The slider is 32 high from y 445, so its centre row is 461, where the thumb is sampled.
        mix.setBounds(64, 445, 504, 32);
        // The button pixels checked at x 28 and x 132, y 64, fall inside offButton (20 to 80) and
        // onButton (80 to 140) respectively.
        offButton.setBounds(20, 60, 60, 24);
        onButton.setBounds(80, 60, 60, 24);
        tick.setBounds(20, 100, 100, 20);
        radio.setBounds(20, 124, 100, 20);
    }

    // This is an alias of LookPanel's linear slider, so setting mix moves panel.linear and the
    // reverse.
    juce::Slider& mix = linear;
};

// Knob geometry of the 640 x 280 area: centre (320, 308), radius 138, ring
// from 124.2 to 138, disc 248.4 across, dot 82.8 from the centre.
constexpr int knobX = 320, knobY = 308;
// 131 is the middle of the ring (124.2 to 138, mid 131.1), so samples at plus or minus 131 land in
// the ring's body, clear of its antialiased edges.
constexpr int ringMiddle = 131;
} // namespace

TEST(ReverbTheme, ProductPanelSnapshot)
{
    ReverbTheme theme;
    ProductPanel panel(theme);
    const auto image = snapshots::take(panel, "reverb-theme-panel");

    EXPECT_TRUE(pixelIs(image, 600, 150, Colours::white)) << "white window";
    EXPECT_TRUE(pixelIs(image, 600, 20, headerGreen)) << "header bar";

    // At half the value arc runs up the left side, the rest down the right.
    const auto valueColour = Colours::white.overlaidWith(orange.withAlpha(0.7f));
    // Left of the centre the orange value arc shows; right of it only the ring's resting 10 %
    // black over white.
    EXPECT_TRUE(pixelIs(image, knobX - ringMiddle, knobY, valueColour));
    EXPECT_TRUE(pixelIs(image, knobX + ringMiddle, knobY, Colours::white.overlaidWith(Colours::black.withAlpha(0.1f))));
    // 124 pixels out is the disc's edge at 124.2; the tolerance of 6 allows for antialiasing
    // there.
    EXPECT_TRUE(pixelIs(image, knobX - 124, knobY, Colours::white, 6)) << "the disc's white rim";

    // The disc: flat grey in the middle, a darker band at 90 % of its radius.
    EXPECT_TRUE(pixelIs(image, knobX, knobY + 20, Colours::white.withBrightness(0.9f)));
    // 112 / 124.2 is about 0.9, the darker band's radius.
    EXPECT_TRUE(pixelIs(image, knobX, knobY + 112, Colours::white.withBrightness(0.8f), 4));

    // The pointer dot, straight up at 82.8 pixels, 20 across.
    const auto dot = orange.withMultipliedSaturation(0.9f);
    // 82.8 rounds to 83. With a 20-pixel dot, +8 lies inside it and +12 outside.
    EXPECT_TRUE(pixelIs(image, knobX, knobY - 83, dot));
    EXPECT_TRUE(pixelIs(image, knobX + 8, knobY - 83, dot));
    EXPECT_FALSE(pixelIs(image, knobX + 12, knobY - 83, dot));

    // The mix slider's thumb: a flat orange square of 14 at the value
    // (thumb radius 9, so the track runs from 9 to 495 of the slider's 504).
    const int thumbX = 64 + 9 + 243;
    // The thumb is a 14-pixel square, half-side 7, so (thumbX + 5, 461 - 4) is still inside it.
    EXPECT_TRUE(pixelIs(image, thumbX, 461, orange.withMultipliedSaturation(0.9f)));
    EXPECT_TRUE(pixelIs(image, thumbX + 5, 457, orange.withMultipliedSaturation(0.9f)));

    // Buttons: the one that is on in orange, the one that is off white.
    EXPECT_TRUE(pixelIs(image, 132, 64, orange.withMultipliedSaturation(0.9f)));
    EXPECT_TRUE(pixelIs(image, 28, 64, Colours::white));
}

TEST(ReverbTheme, KnobEnds)
{
    ReverbTheme theme;
    ProductPanel panel(theme);
    const auto rest = Colours::white.overlaidWith(Colours::black.withAlpha(0.1f));
    const auto value = Colours::white.overlaidWith(orange.withAlpha(0.7f));

    // At 0 neither the left point nor the top point may show the arc. At 1 the arc must cover even
    // the right-hand point.
    panel.knob.setValue(0.0);
    auto image = snapshots::take(panel);
    EXPECT_TRUE(pixelIs(image, knobX - ringMiddle, knobY, rest)) << "no value arc at the minimum";
    EXPECT_TRUE(pixelIs(image, knobX, knobY - ringMiddle, rest));

    panel.knob.setValue(1.0);
    image = snapshots::take(panel);
    EXPECT_TRUE(pixelIs(image, knobX + ringMiddle, knobY, value)) << "the whole ring at the maximum";
    EXPECT_TRUE(pixelIs(image, knobX, knobY - ringMiddle, value));
}

TEST(ReverbTheme, DisabledKnobGreysTheArcOnly)
{
    ReverbTheme theme;
    ProductPanel panel(theme);
    panel.knob.setEnabled(false);
    const auto image = snapshots::take(panel);
    // Disabled, the arc turns to half-transparent grey over white, while the dot and the disc keep
    // their enabled colours.
    EXPECT_TRUE(pixelIs(image, knobX - ringMiddle, knobY, Colours::white.overlaidWith(Colour(0x80808080))));
    EXPECT_TRUE(pixelIs(image, knobX, knobY - 83, orange.withMultipliedSaturation(0.9f))) << "the dot stays";
    EXPECT_TRUE(pixelIs(image, knobX, knobY + 20, Colours::white.withBrightness(0.9f))) << "the disc stays";
}

TEST(ReverbTheme, NarrowKnobTakesItsRadiusFromTheWidthButKeepsTheDotSize)
{
    ReverbTheme theme;
    ProductPanel panel(theme);
    // The new bounds are still centred on x 320 and still 280 high, so the centre stays (320,
    // 308). Only the width limits the radius: 200 / 2 - 2 = 98.
    panel.knob.setBounds(220, 168, 200, 280); // radius 100 - 2 from the width
    const auto image = snapshots::take(panel);
    const int r = 98;
    // The ring runs from 0.9 × 98 = 88.2 to 98. So 94 pixels left of the centre is in the arc, and
    // 101 is outside the ring.
    EXPECT_TRUE(pixelIs(image, knobX - r + 4, knobY, Colours::white.overlaidWith(orange.withAlpha(0.7f))));
    EXPECT_TRUE(pixelIs(image, knobX - r - 3, knobY, Colours::white));
    // 0.6 × 98 = 58.8, truncated to 58. This matches 0.6 × 138 = 82.8 for the wide knob.
    const int dotY = knobY - static_cast<int>(0.6 * r);
    EXPECT_TRUE(pixelIs(image, knobX + 8, dotY, orange.withMultipliedSaturation(0.9f)));
    EXPECT_FALSE(pixelIs(image, knobX + 12, dotY, orange.withMultipliedSaturation(0.9f)));
}

TEST(ReverbTheme, MixGrooveDoesNotShowTheValue)
{
    ReverbTheme theme;
    ProductPanel panel(theme);
    panel.mix.setValue(10.0);
    const auto low = snapshots::take(panel);
    panel.mix.setValue(90.0);
    const auto high = snapshots::take(panel);
    // At 10 and 90 the thumb centres are near x 122 and x 510. These three columns avoid both
    // thumbs, so any difference would come from the groove itself.
    for (int x : { 200, 316, 420 })
    {
        EXPECT_EQ(low.getPixelAt(x, 458), high.getPixelAt(x, 458)) << x;
        EXPECT_LT(low.getPixelAt(x, 458).getBrightness(), 0.99f) << "an engraved groove, not bare white";
    }
}

TEST(ReverbTheme, HeaderTitle)
{
    ReverbTheme theme;
    const auto paint = [&](const juce::String& title)
    {
        juce::Image image(juce::Image::ARGB, 640, 40, true);
        juce::Graphics g(image);
        theme.paintHeaderBackground(g, 640, 40, title);
        return image;
    };
    const auto darkPixels = [](const juce::Image& image, int fromX, int toX)
    {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = fromX; x < toX; ++x)
                count += image.getPixelAt(x, y).getBrightness() < 0.5f ? 1 : 0;
        return count;
    };

    // An empty title paints only the green bar, with no dark pixels at all.
    const auto empty = paint({});
    EXPECT_EQ(darkPixels(empty, 0, 640), 0);
    EXPECT_TRUE(pixelIs(empty, 320, 20, headerGreen));

    const auto title = paint("Norvane");
    EXPECT_EQ(darkPixels(title, 0, 120), 0) << "the title starts at x 120";
    EXPECT_GT(darkPixels(title, 120, 240), 50);

    // Cut with an ellipsis before width - 80.
    const auto longTitle = paint(juce::String::repeatedString("Norvane ", 20));
    EXPECT_EQ(darkPixels(longTitle, 560, 640), 0);
    EXPECT_GT(darkPixels(longTitle, 500, 560), 0);

    EXPECT_EQ(theme.getTitleWidth({}), 0.0f);
    EXPECT_FLOAT_EQ(theme.getTitleWidth("Norvane"), juce::Font(24.0f, juce::Font::bold).getStringWidthFloat("Norvane"));
}

TEST(ReverbTheme, ButtonShapeFollowsConnectedEdges)
{
    ReverbTheme theme;
    juce::TextButton button;
    button.setSize(60, 24);
    juce::Image image(juce::Image::ARGB, 60, 24, true);
    {
        juce::Graphics g(image);
        button.setConnectedEdges(juce::Button::ConnectedOnLeft);
        // With ConnectedOnLeft, the left corners are square and the right corners rounded, so the
        // top-left pixel is nearly opaque and both right corners stay empty.
        theme.drawButtonBackground(g, button, Colours::white, false, false);
    }
    EXPECT_GT(image.getPixelAt(0, 0).getAlpha(), 200) << "square where connected";
    EXPECT_EQ(image.getPixelAt(59, 0).getAlpha(), 0) << "rounded where free";
    EXPECT_EQ(image.getPixelAt(59, 23).getAlpha(), 0);

    // A disabled button keeps its colour's alpha.
    juce::Image disabled(juce::Image::ARGB, 60, 24, true);
    {
        juce::Graphics g(disabled);
        button.setEnabled(false);
        theme.drawButtonBackground(g, button, Colours::red.withAlpha(0.5f), false, false);
    }
    // 0.5 alpha, within 0.02, at the centre shows that being disabled does not change the colour's
    // alpha.
    EXPECT_NEAR(disabled.getPixelAt(30, 12).getFloatAlpha(), 0.5f, 0.02f);
}

TEST(ReverbTheme, GlassAndEngravedRoutines)
{
    juce::Image image(juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g(image);
        // With an outline as thick as the 4-pixel side, the test requires that nothing at all is
        // drawn anywhere in the image.
        ReverbTheme::drawGlassRect(g, 0, 0, 10, 4, 1, Colours::red, 4.0f); // outline as thick as the side
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0);

    {
        juce::Graphics g(image);
        ReverbTheme::drawEngravedRect(g, 0, 0, 40, 40, 2, Colours::black, 0.5f);
    }
    // Sunken: darkest at the top left, fading towards the bottom right.
    EXPECT_GT(image.getPixelAt(5, 5).getAlpha(), image.getPixelAt(35, 35).getAlpha());

    // A degenerate rectangle draws nothing rather than a gradient of no length.
    juce::Image empty(juce::Image::ARGB, 8, 8, true);
    {
        juce::Graphics g(empty);
        // At 0.5 wide the rectangle is degenerate; (2, 4) lies on its left edge and must stay
        // empty.
        ReverbTheme::drawEngravedRect(g, 2, 2, 0.5f, 4, 1, Colours::black, 0.5f);
    }
    EXPECT_EQ(empty.getPixelAt(2, 4).getAlpha(), 0);
}

TEST(ReverbTheme, TickBoxShapes)
{
    ReverbTheme theme;
    const auto draw = [&](juce::Component& component)
    {
        juce::Image image(juce::Image::ARGB, 20, 20, true);
        juce::Graphics g(image);
        // The same ticked, enabled call is used for each component; only the component's kind and
        // radio group decide the shape.
        theme.drawTickBox(g, component, 0, 0, 20, 20, true, true, false, false);
        return image;
    };
    juce::ToggleButton plain, radio;
    radio.setRadioGroupId(3);
    // A component that is not a button still gets the square box.
    juce::Label notAButton;
    // The box is 16 across at (0, 2): a square fills its corner, a circle not.
    EXPECT_GT(draw(plain).getPixelAt(1, 3).getAlpha(), 0);
    EXPECT_GT(draw(notAButton).getPixelAt(1, 3).getAlpha(), 0);
    // A radio group id makes the box round, which leaves its corner pixel empty.
    EXPECT_EQ(draw(radio).getPixelAt(1, 3).getAlpha(), 0);
}

TEST(ReverbTheme, PaletteAndCurves)
{
    ReverbTheme theme;
    EXPECT_EQ(theme.findColour(juce::Slider::thumbColourId), orange);
    EXPECT_EQ(theme.findColour(juce::TextButton::buttonOnColourId), orange);
    EXPECT_EQ(theme.findColour(juce::Slider::textBoxHighlightColourId),
              Colours::sandybrown.withMultipliedBrightness(1.3f));
    EXPECT_EQ(theme.findColour(0x2001302), Colours::black.withMultipliedAlpha(0.15f));
    EXPECT_EQ(theme.getShadowColour(), Colours::transparentBlack);
    EXPECT_EQ(theme.getDefaultCurveThickness(), 1.0f);
    Colour line, fill;
    theme.getActiveBandCurveColours(Colours::red, line, fill);
    EXPECT_EQ(line, Colours::red);
    EXPECT_EQ(fill, Colours::transparentBlack);
}

TEST(Looks, TinyAndEmptyControlsPaintWithoutHarm)
{
    DarkTheme dark;
    ReverbTheme product;
    // Both themes are driven through the BaseTheme pointer, so one loop covers the two of them.
    for (BaseTheme* theme : std::initializer_list<BaseTheme*> { &dark, &product })
    {
        snapshots::LookPanel panel(*theme);
        panel.setSize(40, 40);
        for (int size : { 0, 1, 3, 7 })
        {
            for (auto* child : panel.getChildren())
                child->setBounds(0, 0, size, size);
            for (double value : { 0.0, 1.0 })
            {
                panel.knob.setValue(value);
                panel.linear.setValue(value);
                snapshots::take(panel);
            }
        }
    }
}
