/*
 * Checks the icon font support in three ways. Each named constant must hold a single code point
 * that takes three UTF-8 bytes. The table's source must list the expected number of distinct code
 * points. The shared typeface must have a real outline for every one of them. The table is read as
 * text from the file at NORVANE_ICON_TABLE, so the checks follow every line that carries a "// U+"
 * comment.
 */
#include "editor/FontAwesome.h"

#include <gtest/gtest.h>

namespace
{
// Uses EXPECT rather than ASSERT, so it still returns the first character when a check fails. One
// character and 4 bytes with the terminator mean a 3-byte UTF-8 sequence.
juce::juce_wchar codePointOf(juce::CharPointer_UTF8 glyph)
{
    EXPECT_EQ(glyph.length(), 1u);
    EXPECT_EQ(glyph.sizeInBytes(), 4u); // three bytes and the terminator
    return *glyph;
}

// Every code point the table names, read back from the table's own source.
juce::Array<juce::juce_wchar> codePointsOfTable()
{
    // Takes the hex after the last "U+" on each line that contains one. addIfNotAlreadyThere keeps
    // aliases such as TIMES and REMOVE once, in the order first seen, so first and last are the
    // table's first and last distinct points.
    juce::Array<juce::juce_wchar> codePoints;
    juce::StringArray lines;
    juce::File(NORVANE_ICON_TABLE).readLines(lines);
    for (const auto& line : lines)
        if (line.contains("// U+"))
            codePoints.addIfNotAlreadyThere(
                static_cast<juce::juce_wchar>(line.fromLastOccurrenceOf("U+", false, false).getHexValue32()));
    return codePoints;
}

// A character the font cannot map may give no glyph index; the path is then left empty.
juce::Path outlineOf(juce::Typeface& typeface, juce::juce_wchar codePoint)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions(juce::String::charToString(codePoint), glyphs, offsets);
    juce::Path outline;
    if (!glyphs.isEmpty())
        typeface.getOutlineForGlyph(glyphs.getFirst(), outline);
    return outline;
}
} // namespace

TEST(FontAwesomeIcons, NamesMapToTheirCodePoints)
{
    const struct
    {
        const char* name;
        juce::CharPointer_UTF8 glyph;
        juce::juce_wchar codePoint;
    } cases[] = {
        { "GLASS", FontAwesomeIcons::GLASS, 0xF000 },
        { "REMOVE", FontAwesomeIcons::REMOVE, 0xF00D },
        { "TIMES", FontAwesomeIcons::TIMES, 0xF00D },
        { "MINUS", FontAwesomeIcons::MINUS, 0xF068 },
        { "SQUARE_O", FontAwesomeIcons::SQUARE_O, 0xF096 },
        { "CARET_DOWN", FontAwesomeIcons::CARET_DOWN, 0xF0D7 },
        { "CARET_UP", FontAwesomeIcons::CARET_UP, 0xF0D8 },
        { "CARET_LEFT", FontAwesomeIcons::CARET_LEFT, 0xF0D9 },
        { "CARET_RIGHT", FontAwesomeIcons::CARET_RIGHT, 0xF0DA },
        { "CNY", FontAwesomeIcons::CNY, 0xF157 },
        { "JPY", FontAwesomeIcons::JPY, 0xF157 },
        { "RMB", FontAwesomeIcons::RMB, 0xF157 },
        { "YEN", FontAwesomeIcons::YEN, 0xF157 },
        { "LIFE_BOUY", FontAwesomeIcons::LIFE_BOUY, 0xF1CD },
        { "LIFE_RING", FontAwesomeIcons::LIFE_RING, 0xF1CD },
        { "LIFE_SAVER", FontAwesomeIcons::LIFE_SAVER, 0xF1CD },
        { "SUPPORT", FontAwesomeIcons::SUPPORT, 0xF1CD },
        { "BOMB", FontAwesomeIcons::BOMB, 0xF1E2 },
        { "PAINT_BRUSH", FontAwesomeIcons::PAINT_BRUSH, 0xF1FC },
    };
    for (const auto& c : cases)
        EXPECT_EQ(codePointOf(c.glyph), c.codePoint) << c.name;

    // Compares the whole string against raw UTF-8 bytes, which checks how the constant is encoded
    // and not only which code point it decodes to.
    EXPECT_EQ(juce::String(FontAwesomeIcons::GLASS), juce::String::fromUTF8("\xef\x80\x80"));
}

TEST(FontAwesomeIcons, TableHoldsEveryIconOnce)
{
    const auto codePoints = codePointsOfTable();
    // The count is of distinct code points, so names that share a point count once.
    EXPECT_EQ(codePoints.size(), 440);
    EXPECT_EQ(codePoints.getFirst(), 0xF000);
    EXPECT_EQ(codePoints.getLast(), 0xF1FC);
}

TEST(FontAwesomeTypeface, HasAGlyphForEveryIcon)
{
    auto typeface = FontAwesome_ptr();
    ASSERT_NE(typeface, nullptr);
    // Pointer equality shows that every call hands out the same shared typeface.
    EXPECT_EQ(typeface.get(), FontAwesome_ptr().get()) << "one typeface for the process";

    // A code point inside the range that the font leaves empty shows what
    // "no glyph" looks like.
    const auto missing = outlineOf(*typeface, 0xF0B3).getBounds();
    // Depending on the font, the missing outline may be empty or a fallback shape. Every icon must
    // have a non-empty outline whose bounds differ from it.
    for (auto codePoint : codePointsOfTable())
    {
        const auto outline = outlineOf(*typeface, codePoint);
        EXPECT_FALSE(outline.isEmpty()) << std::hex << codePoint;
        EXPECT_NE(outline.getBounds(), missing) << std::hex << codePoint;
    }
}
