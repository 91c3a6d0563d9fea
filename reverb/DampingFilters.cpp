#include "DampingFilters.h"

#include <algorithm>

namespace velt::audio
{
namespace
{
constexpr int kLanes = 8;

// The kit takes its taps in the filter's precision.
double tap(double value)
{
    return static_cast<double>(static_cast<float>(value));
}
} // namespace

void DampingFilters::setNumFilters(int numFilters)
{
    const auto count = static_cast<std::size_t>(std::max(numFilters, 0));
    b0.assign(count, 1.0);
    b1.assign(count, 0.0);
    a1.assign(count, 0.0);
    memory.assign(count, 0.0);
}

void DampingFilters::setCoefficients(int filter, const IirCoefficients& coefficients)
{
    const auto f = static_cast<std::size_t>(filter);
    const double a0 = tap(coefficients.a[0]);
    b0[f] = tap(coefficients.b[0]) / a0;
    b1[f] = tap(coefficients.b[1]) / a0;
    a1[f] = tap(coefficients.a[1]) / a0;
    // The kit's filters carry their memory across a change in single precision.
    memory[f] = tap(memory[f]);
}

void DampingFilters::reset()
{
    std::fill(memory.begin(), memory.end(), 0.0);
}

void DampingFilters::process(float* const* signals, int numSamples)
{
    const int count = getNumFilters();
    for (int first = 0; first < count; first += kLanes)
    {
        const int lanes = std::min(kLanes, count - first);
        if (lanes < kLanes)
        {
            // A remainder runs one filter at a time.
            for (int f = first; f < count; ++f)
            {
                const auto i = static_cast<std::size_t>(f);
                float* x = signals[f];
                double d = memory[i];
                for (int n = 0; n < numSamples; ++n)
                {
                    const double in = static_cast<double>(x[n]);
                    const double y = b0[i] * in + d;
                    d = b1[i] * in - a1[i] * y;
                    x[n] = static_cast<float>(y);
                }
                memory[i] = d;
            }
            return;
        }
        double d[kLanes], c0[kLanes], c1[kLanes], p1[kLanes];
        float* x[kLanes];
        for (int l = 0; l < kLanes; ++l)
        {
            const auto i = static_cast<std::size_t>(first + l);
            d[l] = memory[i];
            c0[l] = b0[i];
            c1[l] = b1[i];
            p1[l] = a1[i];
            x[l] = signals[first + l];
        }
        for (int n = 0; n < numSamples; ++n)
            for (int l = 0; l < kLanes; ++l)
            {
                const double in = static_cast<double>(x[l][n]);
                const double y = c0[l] * in + d[l];
                d[l] = c1[l] * in - p1[l] * y;
                x[l][n] = static_cast<float>(y);
            }
        for (int l = 0; l < kLanes; ++l)
            memory[static_cast<std::size_t>(first + l)] = d[l];
    }
}
} // namespace velt::audio
