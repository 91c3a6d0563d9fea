/*
 * Builds the icon typeface once, from the embedded font data, on the first call; every later call
 * returns the same shared typeface.
 */
#include "editor/FontAwesome.h"

#include "FontAwesomeData.h"

juce::Typeface::Ptr FontAwesome_ptr()
{
    static const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor(
        FontAwesomeData::fontawesomewebfont_ttf, static_cast<size_t>(FontAwesomeData::fontawesomewebfont_ttfSize));
    return typeface;
}
