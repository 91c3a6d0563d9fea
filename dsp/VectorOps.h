#pragma once

// The library's side of the vector kit: the rule that turns a failed kit
// call into an exception, and the typed copy every container uses.

#include "kit/KitCore.h"

namespace velt::vo
{
// Negative statuses are errors and throw std::runtime_error with
// "IPP exception: " and the kit's text; warnings and success pass.
void checkStatus(IppStatus status);

// Copies count elements; nothing when count <= 0.
template <typename T> void copy(const T* source, T* destination, int count);
} // namespace velt::vo
