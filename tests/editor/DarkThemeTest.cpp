/*
 * Checks the dark look both through its measuring and colour methods and through pixels of a
 * rendered panel. Most tests build a fresh DarkTheme, call one method and compare the result with
 * a table of expected values. The snapshot test first installs the theme as JUCE's default look
 * through DefaultLook, then lays out a Panel and samples pixels of the image that snapshots::take
 * returns. Expected colours are built from the three colour constants with JUCE's colour
 * arithmetic, not read back from the theme, so a change to the theme's palette shows up as a
 * failure.
 */
#include "themes/DarkTheme.h"
#include "editor/IconButton.h"

#include "Snapshots.h"

namespace Colours = juce::Colours;
using juce::Colour;
using snapshots::near;
using snapshots::pixelIs;

namespace
{
// The theme's starting control, accent and slate colours as these tests expect them; comparisons
// are exact, so each value must match the theme bit for bit.
const Colour control(0xFFC3C6CC);
const Colour accent(0xFFEEAC18);
const Colour slate(0xFF454954);

// A small editor-like panel holding one of each control the look draws.
struct Panel : snapshots::LookPanel
{
    // Gives each control something to draw: a combo with a selected item, a scroll bar showing 20
    // to 30 of a 0 to 100 range, and a header with two columns and a sort column.
    explicit Panel(DarkTheme& theme) : LookPanel(theme)
    {
        combo.addItemList({ "Hall", "Room" }, 1);
        combo.setSelectedId(1, juce::dontSendNotification);
        scrollBar.setRangeLimits(0.0, 100.0);
        scrollBar.setCurrentRange(20.0, 30.0);
        table.addColumn("Name", 1, 120);
        table.addColumn("Size", 2, 100);
        table.setSortColumnId(1, true);

        // Only the four controls declared in this struct are added here; the knob, slider and
        // buttons placed in resized() are members inherited from the base.
        for (auto* child : std::initializer_list<juce::Component*> { &combo, &group, &scrollBar, &table })
            addAndMakeVisible(child);
        // setSize calls resized(), so every control has its bounds before the snapshot is taken.
        setSize(400, 300);
    }

    // The pixel checks in PanelSnapshot depend on these rectangles. For example, the knob's 100 x
    // 100 box at (10, 50) puts its centre at (60, 100), and the linear slider's row at y 60 to 80
    // puts its groove at y 71.
    void resized() override
    {
        knob.setBounds(10, 50, 100, 100);
        linear.setBounds(120, 60, 200, 20);
        offButton.setBounds(120, 100, 80, 24);
        onButton.setBounds(200, 100, 80, 24);
        tick.setBounds(120, 130, 120, 20);
        radio.setBounds(240, 130, 120, 20);
        combo.setBounds(10, 170, 150, 24);
        group.setBounds(170, 160, 190, 80);
        scrollBar.setBounds(370, 50, 20, 200);
        table.setBounds(10, 260, 250, 24);
    }

    juce::ComboBox combo;
    juce::GroupComponent group { "group", "Group" };
    juce::ScrollBar scrollBar { true };
    juce::TableHeaderComponent table;
};

// Sets the look as JUCE's default for the scope: fonts follow the default
// look's typeface rule.
struct DefaultLook
{
    // Clearing the typeface cache drops any typefaces resolved under the previous default look, so
    // fonts are looked up again through this theme's getTypefaceForFont.
    explicit DefaultLook(juce::LookAndFeel& look)
    {
        juce::LookAndFeel::setDefaultLookAndFeel(&look);
        juce::Typeface::clearTypefaceCache();
    }
    // Resets JUCE to its own default look and clears the cache again, so later tests do not get
    // typefaces that this theme resolved.
    ~DefaultLook()
    {
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        juce::Typeface::clearTypefaceCache();
    }
};
} // namespace

// The table shows the radius growing with the slider's height until it stops at 14, which a height
// of 24 already reaches. The last two cases cover a narrow slider and a square one.
TEST(DarkTheme, SliderThumbRadius)
{
    DarkTheme theme;
    const struct
    {
        int width, height, radius;
    } cases[] = { { 100, 20, 12 }, { 100, 23, 13 }, { 100, 24, 14 }, { 100, 40, 14 }, { 7, 40, 5 }, { 10, 10, 7 } };
    for (const auto& c : cases)
    {
        juce::Slider slider;
        slider.setSize(c.width, c.height);
        // The size is streamed into the message so that a failure names its case.
        EXPECT_EQ(theme.getSliderThumbRadius(slider), c.radius) << c.width << " x " << c.height;
    }
}

// The default sans-serif name is expected to map to one bundled face, with bold picking the Bold
// style and italic ignored, so an italic case gets the same style as the upright one. A font asked
// for by another name passes through to that face.
TEST(DarkTheme, DefaultSansSerifFaceIsRoboto)
{
    DarkTheme theme;
    const auto sans = juce::Font::getDefaultSansSerifFontName();
    const struct
    {
        juce::Font font;
        juce::String name, style;
    } cases[] = {
        { juce::Font(sans, 14.0f, juce::Font::plain), "Roboto", "Regular" },
        { juce::Font(sans, 14.0f, juce::Font::italic), "Roboto", "Regular" },
        { juce::Font(sans, 14.0f, juce::Font::bold), "Roboto", "Bold" },
        { juce::Font(sans, 14.0f, juce::Font::bold | juce::Font::italic), "Roboto", "Bold" },
        { juce::Font("DejaVu Sans", 14.0f, juce::Font::plain), "DejaVu Sans", "Book" },
    };
    for (const auto& c : cases)
    {
        const auto typeface = theme.getTypefaceForFont(c.font);
        // ASSERT_NE returns from the test on failure, before the null typeface is dereferenced
        // below.
        ASSERT_NE(typeface, nullptr);
        EXPECT_EQ(typeface->getName(), c.name) << c.font.toString();
        EXPECT_EQ(typeface->getStyle(), c.style) << c.font.toString();
    }
    // Compares raw pointers from two requests that differ only in height, so the theme must return
    // a cached typeface, not build a new one for each call. Flags of 0 mean plain.
    EXPECT_EQ(theme.getTypefaceForFont(juce::Font(sans, 10.0f, 0)).get(),
              theme.getTypefaceForFont(juce::Font(sans, 30.0f, 0)).get())
        << "one typeface per face, not one per call";
}

// Each DocumentWindow button kind must give an IconButton named after it, with a glyph set, the
// control colour as its off text colour and the accent as its on text colour. Values that are not
// a single kind give nullptr.
TEST(DarkTheme, WindowButtonsAreIconOnlyGlyphButtons)
{
    DarkTheme theme;
    const struct
    {
        int kind;
        const char* name;
    } cases[] = { { juce::DocumentWindow::minimiseButton, "minimize" },
                  { juce::DocumentWindow::maximiseButton, "maximize" },
                  { juce::DocumentWindow::closeButton, "close" } };
    for (const auto& c : cases)
    {
        // The caller owns the created button, so the unique_ptr deletes it at the end of each
        // iteration.
        std::unique_ptr<juce::Button> button(theme.createDocumentWindowButton(c.kind));
        auto* iconButton = dynamic_cast<IconButton*>(button.get());
        ASSERT_NE(iconButton, nullptr) << c.name;
        EXPECT_EQ(iconButton->getName(), c.name);
        // The width is above zero only when a glyph or drawing is set; a button without an icon
        // reports 0 (see IconButtonTest).
        EXPECT_GT(iconButton->getIconWidth(20), 0) << "a glyph is set";
        EXPECT_EQ(iconButton->findColour(juce::TextButton::textColourOffId), control);
        EXPECT_EQ(iconButton->findColour(juce::TextButton::textColourOnId), accent);
    }
    EXPECT_EQ(theme.createDocumentWindowButton(3), nullptr);
    EXPECT_EQ(theme.createDocumentWindowButton(0), nullptr);
}

// The band curve colours multiply the given colour's alpha instead of replacing it: opaque red
// gives 0.5 and 0.2, and red at 0.5 gives 0.25 and 0.1. The tolerance allows for alpha stored in 8
// bits, where 0.25 x 255 = 63.75 rounds to 64, which reads back as about 0.251.
TEST(DarkTheme, ColoursAndMeasures)
{
    DarkTheme theme;
    Colour line, fill;
    theme.getActiveBandCurveColours(Colours::red, line, fill);
    EXPECT_EQ(line, Colours::red.withAlpha(0.5f));
    EXPECT_EQ(fill, Colours::red.withAlpha(0.2f));
    theme.getActiveBandCurveColours(Colours::red.withAlpha(0.5f), line, fill);
    EXPECT_NEAR(line.getFloatAlpha(), 0.25f, 0.005f);
    EXPECT_NEAR(fill.getFloatAlpha(), 0.1f, 0.005f);

    // An empty title measures zero, and any text measures more.
    EXPECT_EQ(theme.getTitleWidth({}), 0.0f);
    EXPECT_GT(theme.getTitleWidth("Norvane"), 0.0f);
    EXPECT_EQ(theme.getShadowColour(), Colour(0x32000000));
    EXPECT_EQ(theme.getDefaultCurveThickness(), 1.5f);

    // Derived colours are copies taken when the look is made.
    EXPECT_EQ(theme.findColour(juce::Slider::thumbColourId), theme.findColour(DarkTheme::controlColourId));
    // The slider thumb colour was copied from the control colour when the theme was built, so
    // changing the control colour afterwards leaves the thumb at the old value.
    theme.setColour(DarkTheme::controlColourId, Colours::green);
    EXPECT_EQ(theme.findColour(juce::Slider::thumbColourId), control);
    EXPECT_EQ(theme.findColour(juce::PopupMenu::backgroundColourId), slate.darker(0.4f));
    EXPECT_EQ(theme.findColour(0x2001C00), slate.brighter(0.1f));
}

// The gradient runs straight down from y 0 to the given bottom, brightened by a factor at the top
// and darkened by its inverse at the bottom. The table has the factor rising by 0.1 for every 16
// pixels of height and capped at 1.2 from 32 on.
TEST(DarkTheme, ControlGradientStrengthGrowsWithTheControlsHeight)
{
    const Colour base(0xFF806040);
    const struct
    {
        int bottom;
        float factor;
    } cases[] = { { 0, 1.0f }, { 16, 1.1f }, { 32, 1.2f }, { 200, 1.2f } };
    for (const auto& c : cases)
    {
        const auto gradient = DarkTheme::createControlGradient(base, 0, c.bottom);
        EXPECT_FALSE(gradient.isRadial);
        EXPECT_EQ(gradient.point1, juce::Point<float>(0.0f, 0.0f));
        EXPECT_EQ(gradient.point2, juce::Point<float>(0.0f, static_cast<float>(c.bottom)));
        // Stop 0 is the top colour and stop 1 is the bottom colour.
        EXPECT_EQ(gradient.getColour(0), base.withMultipliedBrightness(c.factor)) << c.bottom;
        EXPECT_EQ(gradient.getColour(1), base.withMultipliedBrightness(1.0f / c.factor)) << c.bottom;
    }
    // withMultipliedBrightness keeps brightness within 0 to 1, so white cannot get any brighter
    // and its top stop stays white.
    EXPECT_EQ(DarkTheme::createControlGradient(Colours::white, 0, 32).getColour(0), Colours::white);
}

// The locals are destroyed in reverse order: first the panel, then the default-look guard, then
// the theme. So no component is still using the look when the theme is deleted.
TEST(DarkTheme, PanelSnapshot)
{
    DarkTheme theme;
    DefaultLook defaultLook(theme);
    Panel panel(theme);
    const auto image = snapshots::take(panel, "dark-theme-panel");

    // Background: uniform in the upper half, half as bright at the bottom.
    const auto upper = slate.withMultipliedBrightness(0.75f);
    // The first check uses no tolerance, because the upper half is one flat colour; the bottom row
    // at y 299 is checked with a tolerance of 6 for the gradient's rounding.
    EXPECT_TRUE(pixelIs(image, 140, 90, upper));
    EXPECT_TRUE(pixelIs(image, 365, 299, slate.withMultipliedBrightness(0.5f), 6));

    // Header: the white tab at the left, the slate bar with its bottom line.
    EXPECT_TRUE(pixelIs(image, 8, 1, Colours::white, 6));
    EXPECT_TRUE(pixelIs(image, 300, 1, slate, 6));
    // y 39 is the last row of the header bar, where its darker bottom line is drawn.
    EXPECT_TRUE(pixelIs(image, 300, 39, slate.withMultipliedBrightness(0.9f)));

    // Knob at half: centre (60, 100), radius 48, ring from 38.4 to 48. The
    // value arc runs up the left side, the faint rest down the right.
    EXPECT_TRUE(pixelIs(image, 60 - 43, 100, upper.overlaidWith(accent.withAlpha(0.7f))));
    EXPECT_TRUE(pixelIs(image, 60 + 43, 100, upper.overlaidWith(Colour(0x20000000))));
    const auto face = control.withMultipliedSaturation(0.9f);
    // The gradient spans the knob's 100-pixel height. Pixel row 110 is 60 pixels below the knob's
    // top at y 50, so the expected colour is the one at position 0.6.
    EXPECT_TRUE(pixelIs(image, 60, 110, DarkTheme::createControlGradient(face, 0, 100).getColourAtPosition(0.6), 4));
    // 24 pixels straight above the centre lies on the pointer, which at half value points up.
    EXPECT_TRUE(pixelIs(image, 60, 100 - 24, Colours::black)) << "the pointer looks up";

    // Linear slider at half: value fill left of the thumb, bare groove right of it.
    const auto groove = upper.overlaidWith(Colours::black.withAlpha(0.15f));
    // At half value the thumb sits near x 220 on the slider that runs from 120 to 320, so x 150 is
    // on the filled part and x 280 is on the bare groove.
    EXPECT_TRUE(pixelIs(image, 150, 71, groove.overlaidWith(accent.withAlpha(0.7f))));
    EXPECT_TRUE(pixelIs(image, 280, 71, groove));

    // Buttons: the "on" one amber, the "off" one grey.
    const auto onPixel = image.getPixelAt(206, 103);
    const auto offPixel = image.getPixelAt(126, 103);
    // Only the hue is compared for the on button, because the button's shading changes brightness
    // across its face. The off button only needs low saturation and high brightness.
    EXPECT_NEAR(onPixel.getHue(), accent.getHue(), 0.02f);
    EXPECT_LT(offPixel.getSaturation(), 0.15f);
    EXPECT_GT(offPixel.getBrightness(), 0.7f);
}
