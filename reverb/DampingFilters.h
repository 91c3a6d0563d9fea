#pragma once

// One-pole low-passes y[n] = b0 x[n] + b1 x[n-1] - a1 y[n-1] (in the
// transposed direct form of the kit's recursive filters, in double with
// single-precision taps) for many signals at once. One such filter is bound
// by the latency of its recursion; running eight side by side overlaps
// them, which makes the network's damping several times faster than one
// kit call per line and channel, with the same results.

#include "dsp/IirCoefficients.h"

#include <vector>

namespace velt::audio
{
class DampingFilters
{
public:
    // numFilters filters at rest, each passing its input unchanged.
    void setNumFilters(int numFilters);
    int getNumFilters() const { return static_cast<int>(memory.size()); }

    // First-order coefficients for one filter; its memory is kept (rounded
    // to single precision, as the kit's filters keep it).
    void setCoefficients(int filter, const IirCoefficients& coefficients);
    // Every filter's memory to zero.
    void reset();

    // Filters signals[f] (numSamples values, in place) with filter f, for
    // every filter.
    void process(float* const* signals, int numSamples);

private:
    std::vector<double> b0, b1, a1, memory;
};
} // namespace velt::audio
