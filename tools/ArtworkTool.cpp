// Makes the bitmap artwork in resources/images and helps draw the vector art.
//
//   norvane-artwork steel OUT.jpg
//       the seamless brushed-steel tile of the steel look (350 x 350, fixed seed)
//   norvane-artwork png IN.svg OUT.png WIDTH HEIGHT
//       an SVG drawing rasterised to an RGBA PNG, stretched to WIDTH x HEIGHT
//   norvane-artwork text FONT.ttf HEIGHT TRACKING X Y left|centre|right TEXT
//       SVG path data of TEXT set in that font, its baseline at Y, anchored at X;
//       the artwork keeps its lettering as outlines, so it looks the same
//       whatever fonts a user's system has
//
// Every output depends on the arguments only: running a command again gives
// the same bytes.

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
constexpr int steelSize = 350;
constexpr juce::int64 steelSeed = 0x5EE1;

// Circular box blur along one row: the tile must stay seamless.
void blurRow(std::vector<float>& row, int radius)
{
    const auto n = static_cast<int>(row.size());
    std::vector<float> out(row.size());
    float sum = 0.0f;
    for (int i = -radius; i <= radius; ++i)
        sum += row[static_cast<size_t>((i + n) % n)];
    for (int x = 0; x < n; ++x)
    {
        out[static_cast<size_t>(x)] = sum / static_cast<float>(2 * radius + 1);
        sum += row[static_cast<size_t>((x + radius + 1) % n)] - row[static_cast<size_t>((x - radius + n) % n)];
    }
    row.swap(out);
}

float standardDeviation(const std::vector<float>& values)
{
    double sum = 0.0, squares = 0.0;
    for (auto v : values)
    {
        sum += v;
        squares += static_cast<double>(v) * v;
    }
    const auto n = static_cast<double>(values.size());
    return static_cast<float>(std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n))));
}

// Light, cool grey metal: long horizontal streaks, a little brightness change
// from line to line, fine speckle, and a soft sheen across the diagonal. Every
// term repeats with the tile's period in both directions.
juce::Image makeSteel()
{
    constexpr int n = steelSize;
    juce::Random random(steelSeed);
    std::vector<float> level(static_cast<size_t>(n * n));

    std::vector<float> lineOffset(static_cast<size_t>(n));
    for (auto& v : lineOffset)
        v = random.nextFloat() - 0.5f;
    blurRow(lineOffset, 1);
    const float lineScale = 0.018f / standardDeviation(lineOffset);

    for (int y = 0; y < n; ++y)
    {
        std::vector<float> streaks(static_cast<size_t>(n));
        for (auto& v : streaks)
            v = random.nextFloat() - 0.5f;
        for (int pass = 0; pass < 3; ++pass)
            blurRow(streaks, 9);
        const float streakScale = 0.03f / standardDeviation(streaks);

        for (int x = 0; x < n; ++x)
        {
            const float phase = juce::MathConstants<float>::twoPi * static_cast<float>(x + y) / n;
            const float sheen = 0.045f * std::cos(phase) + 0.015f * std::cos(2.0f * phase + 0.7f);
            const float speckle = 0.012f * (random.nextFloat() - 0.5f);
            level[static_cast<size_t>(y * n + x)] = 0.80f + sheen + lineScale * lineOffset[static_cast<size_t>(y)] +
                                                    streakScale * streaks[static_cast<size_t>(x)] + speckle;
        }
    }

    juce::Image image(juce::Image::RGB, n, n, false);
    const auto toByte = [](float v)
    { return static_cast<juce::uint8>(juce::jlimit(0, 255, juce::roundToInt(v * 255.0f))); };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const float v = level[static_cast<size_t>(y * n + x)];
            image.setPixelAt(x, y, juce::Colour(toByte(v - 0.012f), toByte(v), toByte(v + 0.022f)));
        }
    return image;
}

bool writeImage(juce::ImageFileFormat& format, const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && format.writeImageToStream(image, out);
}

int steel(const juce::File& out)
{
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality(0.7f);
    return writeImage(jpeg, makeSteel(), out) ? 0 : 1;
}

int png(const juce::File& in, const juce::File& out, int width, int height)
{
    auto drawable = juce::Drawable::createFromImageFile(in);
    if (drawable == nullptr || width <= 0 || height <= 0)
        return 1;
    juce::Image image(juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g(image);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        drawable->drawWithin(g, { 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height) },
                             juce::RectanglePlacement::stretchToFit, 1.0f);
    }
    juce::PNGImageFormat format;
    return writeImage(format, image, out) ? 0 : 1;
}

juce::String number(float v)
{
    return juce::String(juce::roundToInt(v * 100.0f) / 100.0);
}

// Absolute SVG path commands; JUCE's own path text uses another notation.
juce::String toSvgPathData(const juce::Path& path)
{
    juce::String d;
    const auto point = [](float x, float y) { return number(x) + " " + number(y) + " "; };
    for (juce::Path::Iterator it(path); it.next();)
    {
        switch (it.elementType)
        {
        case juce::Path::Iterator::startNewSubPath:
            d << "M" << point(it.x1, it.y1);
            break;
        case juce::Path::Iterator::lineTo:
            d << "L" << point(it.x1, it.y1);
            break;
        case juce::Path::Iterator::quadraticTo:
            d << "Q" << point(it.x1, it.y1) << point(it.x2, it.y2);
            break;
        case juce::Path::Iterator::cubicTo:
            d << "C" << point(it.x1, it.y1) << point(it.x2, it.y2) << point(it.x3, it.y3);
            break;
        case juce::Path::Iterator::closePath:
            d << "Z";
            break;
        }
    }
    return d.trim();
}

int text(const juce::File& fontFile, float height, float tracking, float x, float y, const juce::String& anchor,
         const juce::String& words)
{
    juce::MemoryBlock data;
    if (!fontFile.loadFileAsData(data))
        return 1;
    juce::Font font(juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize()));
    font.setHeight(height);
    font.setExtraKerningFactor(tracking);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, words, 0.0f, 0.0f);
    const float width = glyphs.getBoundingBox(0, -1, false).getRight() - font.getExtraKerningFactor() * height;
    const float shift = anchor == "right" ? width : anchor == "centre" ? width * 0.5f : 0.0f;
    glyphs.moveRangeOfGlyphs(0, -1, x - shift, y);

    juce::Path path;
    glyphs.createPath(path);
    std::cout << toSvgPathData(path) << std::endl;
    return 0;
}

int usage()
{
    std::cerr << "usage: norvane-artwork steel OUT.jpg\n"
                 "       norvane-artwork png IN.svg OUT.png WIDTH HEIGHT\n"
                 "       norvane-artwork text FONT.ttf HEIGHT TRACKING X Y left|centre|right TEXT\n";
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray args(argv + 1, argc - 1);
    const auto file = [](const juce::String& path)
    { return juce::File::getCurrentWorkingDirectory().getChildFile(path); };

    if (args[0] == "steel" && args.size() == 2)
        return steel(file(args[1]));
    if (args[0] == "png" && args.size() == 5)
        return png(file(args[1]), file(args[2]), args[3].getIntValue(), args[4].getIntValue());
    if (args[0] == "text" && args.size() == 8)
        return text(file(args[1]), args[2].getFloatValue(), args[3].getFloatValue(), args[4].getFloatValue(),
                    args[5].getFloatValue(), args[6], args[7]);
    return usage();
}
