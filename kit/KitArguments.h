#pragma once

// The checks every kit call makes before touching memory: a negative length
// is a size error, and a null pointer is an error only when there is work.

#include "KitCore.h"

namespace kit::detail
{
template <typename... Pointers> IppStatus checkArguments(int length, Pointers... pointers)
{
    if (length < 0)
        return ippStsSizeErr;
    if (length > 0 && ((pointers == nullptr) || ...))
        return ippStsNullPtrErr;
    return ippStsNoErr;
}
} // namespace kit::detail
