#pragma once

#include <cstddef>

// Whether the bytes are well-formed UTF-8: no overlong forms, surrogates,
// code points above U+10FFFF or cut-off sequences. JUCE's own check lets
// overlong forms through, on which its string copies write past their end.
bool isWellFormedUtf8(const void* data, std::size_t size);
