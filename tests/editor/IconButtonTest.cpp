/*
 * Renders IconButton into images and checks pixels for several behaviours: where a drawing sits
 * inside the margins, how black is recoloured to the text colours, the half alpha used when
 * disabled, how icon-only glyphs shade by state, the icon-and-text layout, and a button with no
 * icon. The fixture gives the button FlatLook, whose background is a plain fill, and sets every
 * background and text colour it uses. Each test then changes only the colours it checks.
 */
#include "editor/IconButton.h"
#include "editor/FontAwesome.h"

#include "Snapshots.h"

using juce::Colour;
namespace Colours = juce::Colours;
using snapshots::pixelIs;

namespace
{
// A look whose button background is a plain fill of the colour it is given,
// so that the icon's pixels stand apart from it.
struct FlatLook : juce::LookAndFeel_V4
{
    // Ignores the highlighted and pressed flags, so any change between button states comes from
    // the icon's own drawing.
    void drawButtonBackground(juce::Graphics& g, juce::Button&, const Colour& colour, bool, bool) override
    {
        g.fillAll(colour);
    }
};

// A drawing of w x h units: black, with a white square in its top-left
// quarter.
std::unique_ptr<juce::Drawable> blackDrawing(float w, float h)
{
    // The white quarter is added after the black rectangle, so it is drawn on top of it.
    auto drawing = std::make_unique<juce::DrawableComposite>();
    auto black = std::make_unique<juce::DrawableRectangle>();
    black->setRectangle(juce::Parallelogram<float>(juce::Rectangle<float>(0, 0, w, h)));
    black->setFill(Colours::black);
    auto white = std::make_unique<juce::DrawableRectangle>();
    white->setRectangle(juce::Parallelogram<float>(juce::Rectangle<float>(0, 0, w / 2, h / 2)));
    white->setFill(Colours::white);
    drawing->addAndMakeVisible(black.release());
    drawing->addAndMakeVisible(white.release());
    drawing->resetBoundingBoxToContentArea();
    // static_cast drops any fraction of w and h when the bounds are set.
    drawing->setBounds(0, 0, static_cast<int>(w), static_cast<int>(h));
    return drawing;
}

struct IconButtonFixture : ::testing::Test
{
    // Transparent backgrounds mean that every pixel outside the icon stays transparent black.
    IconButtonFixture()
    {
        button.setLookAndFeel(&look);
        button.setColour(juce::TextButton::buttonColourId, Colours::transparentBlack);
        button.setColour(juce::TextButton::buttonOnColourId, Colours::transparentBlack);
        button.setColour(juce::TextButton::textColourOffId, Colours::black);
        button.setColour(juce::TextButton::textColourOnId, Colours::black);
        button.setSize(24, 24);
    }
    // Detaches the look in the destructor body, which runs before the look member is destroyed.
    ~IconButtonFixture() override { button.setLookAndFeel(nullptr); }

    FlatLook look;
    IconButton button { "icon", "tip" };
};

// The most opaque pixel of an image: the icon's own colour where it is solid.
Colour strongestPixel(const juce::Image& image)
{
    // A strictly-greater comparison keeps the first of equally opaque pixels. Antialiased edges
    // are less opaque, so the winner is a solid pixel of the glyph.
    Colour strongest = Colours::transparentBlack;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > strongest.getAlpha())
                strongest = image.getPixelAt(x, y);
    return strongest;
}
} // namespace

TEST_F(IconButtonFixture, FitsADrawingInsideTheMarginsKeepingItsProportions)
{
    // 24 x 24 with a 128 x 96 drawing: margin 6, icon 12 high, width
    // min(12, 16) = 12; the drawing sits in (6, 6, 12, 12) as 12 x 9.
    button.setIcon(blackDrawing(128, 96));
    // The width at height 12 keeps the 128 : 96 aspect ratio: 12 x 128 / 96 = 16.
    EXPECT_EQ(button.getIconWidth(12), 16);

    const auto image = snapshots::take(button, "icon-button-24");
    EXPECT_TRUE(pixelIs(image, 15, 9, Colours::black)); // lower right of the white quarter: black
    EXPECT_TRUE(pixelIs(image, 7, 9, Colours::white));  // the white quarter
    EXPECT_TRUE(pixelIs(image, 16, 15, Colours::black));
    // The 12 x 9 drawing is centred vertically in its 12 x 12 box, spanning about y 7.5 to 16.5.
    // Rows 6 and 17 and the columns just outside x 6 to 18 therefore stay empty.
    for (auto [x, y] : { std::pair { 5, 12 }, { 18, 12 }, { 12, 6 }, { 12, 17 } })
        EXPECT_TRUE(pixelIs(image, x, y, Colours::transparentBlack)) << "outside the icon";
}

TEST_F(IconButtonFixture, RecoloursOnlyTheBlackOfTheDrawing)
{
    button.setIcon(blackDrawing(96, 96));
    button.setColour(juce::TextButton::textColourOffId, Colours::red);
    auto image = snapshots::take(button);
    // A 96 x 96 drawing fills the 12 x 12 box at (6, 6). Its white quarter covers x and y from 6
    // to 12, so (7, 7) is white and (15, 15) is in the recoloured black part.
    EXPECT_TRUE(pixelIs(image, 15, 15, Colours::red));
    EXPECT_TRUE(pixelIs(image, 7, 7, Colours::white));

    // The "on" text colour follows the toggle state.
    button.setColour(juce::TextButton::textColourOnId, Colours::blue);
    // With the toggle on, the icon takes textColourOnId instead of textColourOffId.
    button.setToggleState(true, juce::dontSendNotification);
    image = snapshots::take(button);
    EXPECT_TRUE(pixelIs(image, 15, 15, Colours::blue));
}

TEST_F(IconButtonFixture, DisabledButtonDrawsItsIconAtHalfAlpha)
{
    button.setIcon(blackDrawing(96, 96));
    button.setEnabled(false);
    const auto image = snapshots::take(button);
    // Only the recoloured black is drawn at half alpha; the white pixel stays fully opaque.
    EXPECT_TRUE(pixelIs(image, 15, 15, Colours::black.withAlpha(0.5f)));
    EXPECT_TRUE(pixelIs(image, 7, 7, Colours::white)) << "only black is replaced";
}

// buttonColourId is green. In iconOnly style the corner must stay transparent, showing that no
// background is drawn, and the glyph itself is shaded by 0.4 darker or brighter. In
// backgroundAndIcon style the background shows and the glyph keeps the base colour.
TEST_F(IconButtonFixture, IconOnlyGlyphDarkensWhilePressedAndBrightensUnderTheMouse)
{
    const Colour base(0xFF4080C0);
    button.setIconFromFontAwesome(FontAwesomeIcons::SQUARE);
    button.setColour(juce::TextButton::textColourOffId, base);
    button.setColour(juce::TextButton::buttonColourId, Colours::green);

    const struct
    {
        IconButton::ButtonStyle style;
        juce::Button::ButtonState state;
        Colour glyph;
        Colour corner;
    } cases[] = {
        { IconButton::iconOnly, juce::Button::buttonNormal, base, Colours::transparentBlack },
        { IconButton::iconOnly, juce::Button::buttonDown, base.darker(0.4f), Colours::transparentBlack },
        { IconButton::iconOnly, juce::Button::buttonOver, base.brighter(0.4f), Colours::transparentBlack },
        // With a background the look shows hover and press; the icon keeps its colour.
        { IconButton::backgroundAndIcon, juce::Button::buttonDown, base, Colours::green },
        { IconButton::backgroundAndIcon, juce::Button::buttonOver, base, Colours::green },
    };
    for (const auto& c : cases)
    {
        button.setButtonStyle(c.style);
        button.setState(c.state);
        const auto image = snapshots::take(button);
        // The enum values are streamed as numbers to name the failing case.
        EXPECT_TRUE(pixelIs(image, 0, 0, c.corner)) << c.style << "/" << c.state;
        if (c.style == IconButton::iconOnly)
            EXPECT_TRUE(snapshots::near(strongestPixel(image), c.glyph)) << c.state;
        else
            EXPECT_TRUE(pixelIs(image, 12, 12, c.glyph)) << c.state;
    }
}

TEST_F(IconButtonFixture, IconAndTextDrawsTheTextInTheOnColourBesideTheIcon)
{
    button.setSize(120, 24);
    button.setButtonText("Text");
    button.setButtonStyle(IconButton::iconAndText);
    button.setIcon(blackDrawing(96, 96));
    button.setColour(juce::TextButton::textColourOffId, Colours::blue);
    button.setColour(juce::TextButton::textColourOnId, Colours::red);

    const auto image = snapshots::take(button, "icon-button-text");
    const int textWidth = juce::Font().getStringWidth("Text");
    // The 12-pixel icon, a 6-pixel gap and the text are centred as one block in the 120-pixel
    // width. iconX + 10 at row 15 lands in the icon's black part.
    const int iconX = (120 - 12 - textWidth - 6) / 2;
    EXPECT_TRUE(pixelIs(image, iconX + 10, 15, Colours::blue)) << "the icon in the off colour";

    // Counts strongly red pixels to the right of iconX + 18, the icon plus its gap, where only the
    // text can be.
    int redPixels = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = iconX + 18; x < 120; ++x)
            redPixels += image.getPixelAt(x, y).getRed() > 200 && image.getPixelAt(x, y).getBlue() < 50 ? 1 : 0;
    EXPECT_GT(redPixels, 10) << "the text in the on colour though the toggle is off";
}

// Even with button text set, a button with no icon draws only its background. Every third pixel
// must be green, and ASSERT stops at the first one that is not.
TEST_F(IconButtonFixture, WithoutAnIconOnlyTheBackgroundIsDrawn)
{
    button.setColour(juce::TextButton::buttonColourId, Colours::green);
    button.setButtonText("hidden");
    EXPECT_EQ(button.getIconWidth(12), 0);
    const auto image = snapshots::take(button);
    for (int y = 0; y < 24; y += 3)
        for (int x = 0; x < 24; x += 3)
            ASSERT_TRUE(pixelIs(image, x, y, Colours::green));
}

TEST_F(IconButtonFixture, IconWidthOfAGlyphAndOfAnEmptyDrawing)
{
    button.setIconFromFontAwesome(FontAwesomeIcons::SQUARE_O);
    EXPECT_EQ(button.getIconWidth(12),
              juce::Font(FontAwesome_ptr()).withHeight(12.0f).getStringWidth(FontAwesomeIcons::SQUARE_O));
    EXPECT_GT(button.getIconWidth(12), 0);

    // A drawing without height has no width, and painting it is harmless.
    button.setIcon(std::make_unique<juce::DrawablePath>());
    EXPECT_EQ(button.getIconWidth(12), 0);
    snapshots::take(button);
}
