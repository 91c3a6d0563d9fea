// The embedded pictures as JUCE sees them: sizes, colours, the icons' black
// that the icon button recolours, mirrored pairs, and the steel tile's seams.

#include "Snapshots.h"

#include <NorvaneImages.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Picture
{
    const char* name;
    const char* data;
    int size;
    float width, height;
};

const Picture drawings[] = {
    { "undo", NorvaneImages::undo_svg, NorvaneImages::undo_svgSize, 128, 96 },
    { "redo", NorvaneImages::redo_svg, NorvaneImages::redo_svgSize, 128, 96 },
    { "arrowLeft", NorvaneImages::arrowLeft_svg, NorvaneImages::arrowLeft_svgSize, 96, 96 },
    { "arrowRight", NorvaneImages::arrowRight_svg, NorvaneImages::arrowRight_svgSize, 96, 96 },
    { "menu", NorvaneImages::menu_svg, NorvaneImages::menu_svgSize, 128, 96 },
    { "copyRight", NorvaneImages::copyRight_svg, NorvaneImages::copyRight_svgSize, 128, 96 },
    { "copyLeft", NorvaneImages::copyLeft_svg, NorvaneImages::copyLeft_svgSize, 128, 96 },
    { "norvane", NorvaneImages::norvane_svg, NorvaneImages::norvane_svgSize, 152.8f, 80 },
    { "knobLabels", NorvaneImages::knobLabels_svg, NorvaneImages::knobLabels_svgSize, 640, 100 },
    { "logoWaves", NorvaneImages::logoWaves_svg, NorvaneImages::logoWaves_svgSize, 400, 80 },
    { "headerWaves", NorvaneImages::headerWaves_svg, NorvaneImages::headerWaves_svgSize, 400, 60 },
};

const Picture icons[] = { drawings[0], drawings[1], drawings[2], drawings[3], drawings[4], drawings[5], drawings[6] };

std::unique_ptr<juce::Drawable> decode(const Picture& picture)
{
    return juce::Drawable::createFromImageData(picture.data, static_cast<size_t>(picture.size));
}

// The drawing at `scale` times its own size, on a transparent ground.
juce::Image render(const juce::Drawable& drawable, float scale)
{
    const auto bounds = drawable.getDrawableBounds();
    juce::Image image(juce::Image::ARGB, juce::roundToInt(bounds.getWidth() * scale),
                      juce::roundToInt(bounds.getHeight() * scale), true);
    juce::Graphics g(image);
    drawable.drawWithin(g, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
    return image;
}

// Centre of the ink, as a proportion of the image's width and height.
juce::Point<float> inkCentre(const juce::Image& image)
{
    double sum = 0, sx = 0, sy = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const double a = image.getPixelAt(x, y).getFloatAlpha();
            sum += a;
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
        }
    return { static_cast<float>(sx / sum / image.getWidth()), static_cast<float>(sy / sum / image.getHeight()) };
}

// The smallest rectangle holding every visible pixel.
juce::Rectangle<int> inkBounds(const juce::Image& image)
{
    juce::Rectangle<int> bounds;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 32)
                bounds = bounds.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : bounds.getUnion({ x, y, 1, 1 });
    return bounds;
}

std::string nameOf(const ::testing::TestParamInfo<Picture>& picture)
{
    return picture.param.name;
}

class DrawingTest : public ::testing::TestWithParam<Picture>
{
};

// JUCE places and measures a drawing by the bounds of what it draws, so each
// drawing must span its whole canvas, or it would be drawn shifted and scaled.
TEST_P(DrawingTest, decodesToItsStatedSizeAndIsKeptAsAnArtefact)
{
    const auto& picture = GetParam();
    auto drawable = decode(picture);
    ASSERT_NE(drawable, nullptr) << picture.name;
    EXPECT_EQ(drawable->getDrawableBounds(), juce::Rectangle<float>(0, 0, picture.width, picture.height))
        << picture.name;
    testing_artefacts::save(render(*drawable, 2.0f), juce::String("image-") + picture.name);
}

INSTANTIATE_TEST_SUITE_P(Images, DrawingTest, ::testing::ValuesIn(drawings), nameOf);

class IconTest : public ::testing::TestWithParam<Picture>
{
};

// The icon button shows an icon in its text colour by replacing pure black:
// any other shade in an icon would stay dark on a coloured button.
TEST_P(IconTest, isPureBlackSoThatTheButtonCanRecolourItAndIsCentred)
{
    auto drawable = decode(GetParam());
    ASSERT_NE(drawable, nullptr);
    const auto black = render(*drawable, 1.0f);

    drawable->replaceColour(juce::Colours::black, juce::Colours::red);
    const auto red = render(*drawable, 1.0f);

    int inked = 0;
    for (int y = 0; y < red.getHeight(); ++y)
        for (int x = 0; x < red.getWidth(); ++x)
        {
            const auto before = black.getPixelAt(x, y);
            const auto after = red.getPixelAt(x, y);
            if (before.getAlpha() == 0)
                continue;
            ++inked;
            ASSERT_EQ(before.getRed() + before.getGreen() + before.getBlue(), 0) << "not black at " << x << "," << y;
            ASSERT_EQ(after.getAlpha(), before.getAlpha());
            ASSERT_EQ(after.getGreen() + after.getBlue(), 0) << "not recoloured at " << x << "," << y;
        }
    EXPECT_GT(inked, red.getWidth() * red.getHeight() / 8);

    const auto ink = inkBounds(black);
    EXPECT_NEAR(ink.getCentreX(), black.getWidth() / 2, 3) << ink.toString();
    EXPECT_NEAR(ink.getCentreY(), black.getHeight() / 2, 3) << ink.toString();
}

INSTANTIATE_TEST_SUITE_P(Images, IconTest, ::testing::ValuesIn(icons), nameOf);

// Paired icons point opposite ways and are otherwise the same picture.
TEST(IconPairs, areMirrorImagesOfEachOther)
{
    const std::pair<Picture, Picture> pairs[] = { { drawings[0], drawings[1] },
                                                  { drawings[2], drawings[3] },
                                                  { drawings[5], drawings[6] } };
    for (const auto& [left, right] : pairs)
    {
        const auto a = render(*decode(left), 1.0f);
        const auto b = render(*decode(right), 1.0f);
        ASSERT_EQ(a.getBounds(), b.getBounds());
        int differing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (std::abs(a.getPixelAt(x, y).getAlpha() - b.getPixelAt(a.getWidth() - 1 - x, y).getAlpha()) > 64)
                    ++differing;
        EXPECT_LT(differing, a.getWidth() * a.getHeight() / 200) << left.name << " and " << right.name;
        EXPECT_GT(std::abs(inkCentre(a).x - inkCentre(b).x), 0.02f) << left.name << " and " << right.name;
    }
}

// The header's waves: the rear band pale green, the front one lighter, both
// along the bottom, rising steeply to their greatest height at the right edge.
TEST(HeaderWaves, showTheTwoGreensAndRiseToTheRightEdge)
{
    const auto image = render(*decode(drawings[10]), 1.0f);
    EXPECT_TRUE(snapshots::near(image.getPixelAt(396, 10), juce::Colour(0xFFCDE7C8)));
    EXPECT_TRUE(snapshots::near(image.getPixelAt(200, 58), juce::Colour(0xFFE0F1E5)));
    EXPECT_EQ(image.getPixelAt(200, 10).getAlpha(), 0);

    const auto top = [&image](int x)
    {
        int y = 0;
        while (y < image.getHeight() && image.getPixelAt(x, y).getAlpha() < 128)
            ++y;
        return y;
    };
    EXPECT_GT(top(2), 50);              // thin at the left
    EXPECT_LT(top(140), top(2));        // a crest left of the middle
    EXPECT_GT(top(270), top(140));      // a dip right of it
    EXPECT_LT(top(398), top(140) - 20); // the greatest height at the right edge
}

// The About box's waves lie under black lettering: every pixel stays light.
TEST(LogoWaves, areLightGreenEverywhere)
{
    const auto image = render(*decode(drawings[9]), 1.0f);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            if (c.getAlpha() == 0)
                continue;
            ASSERT_GT(c.getBrightness(), 0.85f) << x << "," << y;
            ASSERT_GE(c.getGreen(), c.getRed()) << x << "," << y;
            ASSERT_GE(c.getGreen(), c.getBlue()) << x << "," << y;
        }
}

TEST(MakersLogo, isAnRgbaPngOf83By32WithTransparentCornersAndAnOpaquePlate)
{
    juce::PNGImageFormat png;
    juce::MemoryInputStream in(NorvaneImages::veltDigitalLogo_png, NorvaneImages::veltDigitalLogo_pngSize, false);
    ASSERT_TRUE(png.canUnderstand(in));
    const auto image =
        juce::ImageCache::getFromMemory(NorvaneImages::veltDigitalLogo_png, NorvaneImages::veltDigitalLogo_pngSize);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 83);
    EXPECT_EQ(image.getHeight(), 32);
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(82, 31).getAlpha(), 0);
    EXPECT_TRUE(snapshots::near(image.getPixelAt(41, 2), juce::Colour(0xFF2E3138)));
    testing_artefacts::save(image.rescaled(83 * 4, 32 * 4, juce::Graphics::lowResamplingQuality), "image-veltDigitalLogo");
}

class SteelTexture : public ::testing::Test
{
protected:
    juce::Image image = juce::ImageCache::getFromMemory(NorvaneImages::steel_jpg, NorvaneImages::steel_jpgSize);

    // Mean brightness difference between two columns (or rows) of the tile.
    double difference(int a, int b, bool columns) const
    {
        double sum = 0;
        for (int i = 0; i < 350; ++i)
        {
            const auto p = columns ? image.getPixelAt(a, i) : image.getPixelAt(i, a);
            const auto q = columns ? image.getPixelAt(b, i) : image.getPixelAt(i, b);
            sum += std::abs(p.getBrightness() - q.getBrightness());
        }
        return sum / 350;
    }
};

TEST_F(SteelTexture, isABaselineThreeComponentJpegOf350By350)
{
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 350);
    EXPECT_EQ(image.getHeight(), 350);

    // The frame header: a baseline start-of-frame marker, 8 bits, 350 x 350, 3 components.
    const auto* bytes = reinterpret_cast<const juce::uint8*>(NorvaneImages::steel_jpg);
    const int size = NorvaneImages::steel_jpgSize;
    int frame = -1;
    for (int i = 2; i + 1 < size && frame < 0;)
    {
        ASSERT_EQ(bytes[i], 0xFF);
        if (bytes[i + 1] >= 0xC0 && bytes[i + 1] <= 0xCF && bytes[i + 1] != 0xC4 && bytes[i + 1] != 0xCC)
        {
            EXPECT_EQ(bytes[i + 1], 0xC0) << "not baseline";
            frame = i;
        }
        i += 2 + (bytes[i + 2] << 8 | bytes[i + 3]);
    }
    ASSERT_GT(frame, 0);
    EXPECT_EQ(bytes[frame + 4], 8);
    EXPECT_EQ(bytes[frame + 5] << 8 | bytes[frame + 6], 350);
    EXPECT_EQ(bytes[frame + 7] << 8 | bytes[frame + 8], 350);
    EXPECT_EQ(bytes[frame + 9], 3);
}

// Tiled from the top-left corner, the tile's edges meet each other: the seam
// may differ no more than the most different neighbouring lines inside it
// (JPEG's 8-pixel blocks set that measure).
TEST_F(SteelTexture, tilesWithoutSeamsAndIsALightCoolGrey)
{
    ASSERT_TRUE(image.isValid());
    double columns = 0, rows = 0, meanColumns = 0, meanRows = 0;
    for (int i = 0; i + 1 < 350; ++i)
    {
        columns = std::max(columns, difference(i, i + 1, true));
        rows = std::max(rows, difference(i, i + 1, false));
        meanColumns += difference(i, i + 1, true) / 349;
        meanRows += difference(i, i + 1, false) / 349;
    }
    EXPECT_LT(difference(349, 0, true), 1.2 * columns);
    EXPECT_LT(difference(349, 0, false), 1.2 * rows);
    EXPECT_GT(meanRows, 2 * meanColumns) << "the grain runs across, so lines differ more than columns";

    double brightness = 0, red = 0, blue = 0;
    for (int y = 0; y < 350; y += 5)
        for (int x = 0; x < 350; x += 5)
        {
            const auto c = image.getPixelAt(x, y);
            brightness += c.getPerceivedBrightness() / 4900;
            red += c.getRed() / 4900.0;
            blue += c.getBlue() / 4900.0;
        }
    EXPECT_GT(brightness, 0.7);
    EXPECT_LT(brightness, 0.9);
    EXPECT_GT(blue, red);

    juce::Image tiled(juce::Image::RGB, 700, 700, false);
    juce::Graphics g(tiled);
    g.setTiledImageFill(image, 0, 0, 1.0f);
    g.fillAll();
    testing_artefacts::save(tiled, "image-steel-tiled");
}
} // namespace
