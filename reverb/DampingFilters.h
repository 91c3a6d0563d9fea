#pragma once

// One-pole low-passes y[n] = b0 x[n] + b1 x[n-1] - a1 y[n-1] (in the
// transposed direct form of the kit's recursive filters, in double with
// single-precision taps) for many signals at once. One such filter is bound
// by the latency of its recursion, so all filters run side by side: a short
// chunk of every signal is turned sample-major, each step of the recursions
// works on all filters in a few vectors, and the chunk is turned back. The
// results are exactly those of one kit filter per signal.

#include "dsp/IirCoefficients.h"

#include <vector>

namespace velt::audio
{
class DampingFilters
{
public:
    // numFilters filters at rest, each passing its input unchanged.
    void setNumFilters(int numFilters);
    int getNumFilters() const { return numFilters; }

    // First-order coefficients for one filter; its memory is kept (rounded
    // to single precision, as the kit's filters keep it).
    void setCoefficients(int filter, const IirCoefficients& coefficients);
    // Every filter's memory to zero.
    void reset();

    // Filters signals[f] (numSamples values, in place) with filter f, for
    // every filter.
    void process(float* const* signals, int numSamples);
    // Filters gains[f] * inputs[f] (each product in single precision) into
    // outputs[f] with filter f, for every filter; an output may be its own
    // input, but no other filter's.
    void process(const float* const* inputs, const float* gains, float* const* outputs, int numSamples);

private:
    int numFilters = 0;
    // Per lane: the filters, then silent lanes up to a whole group.
    std::vector<double> b0, b1, a1, memory;
    std::vector<float> unitGains;
    std::vector<float> chunk; // a chunk of every lane, sample-major
};
} // namespace velt::audio
