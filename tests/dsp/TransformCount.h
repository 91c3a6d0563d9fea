#pragma once

// The transforms this test program runs: every execution of an FFTW plan by
// the kit on the calling thread is counted on its way to FFTW.

#include <cstdint>

namespace transforms
{
// Transforms run on this thread so far.
std::int64_t count();
} // namespace transforms
