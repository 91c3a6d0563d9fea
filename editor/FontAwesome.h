#pragma once

// The icon font: the named glyphs (FontAwesomeIcons.h) and the typeface that
// draws them.

#include "editor/FontAwesomeIcons.h"

#include <juce_graphics/juce_graphics.h>

// The icon typeface, made from the font embedded in the plug-in on first use
// (not while the plug-in is being loaded) and shared by every instance and
// thread until the process ends.
juce::Typeface::Ptr FontAwesome_ptr();
