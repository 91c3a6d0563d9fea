/*
 * Evaluates Butterworth magnitude curves on a frequency grid, point by point. evaluatePass
 * computes a low-pass or high-pass curve. evaluateShelf turns such a curve into a shelf as 1 + a ×
 * pass, with a set by the gain, and makes a cut the reciprocal of the matching boost. The public
 * functions only choose the side.
 */
#include "Butterworth.h"

#include "MathEx.h"
#include "kit/KitVector.h"

#include <algorithm>
#include <cmath>

namespace velt::audio
{
namespace
{
enum class Side
{
    lowPass,
    highPass
};

// Steps in float except the powers, the sum, the root and the quotient.
Signal32 evaluatePass(const std::vector<float>& grid, float cutoffFrequency, float order, float resonance, Side side)
{
    const float g = MathEx::fromDecibel(2.0f * resonance);
    // At the corner x is 1 and the sum is 1 + k + 1 = 2 / g, so the curve there is sqrt(g / 2):
    // the usual -3 dB corner raised by the resonance. At zero resonance k is 0.
    const float k = 2.0f / g - 2.0f;
    const double halfOrder = static_cast<double>(order / 2.0f);

    Signal32 curve(1, static_cast<int>(grid.size()));
    float* values = curve.getWriteChannelPtr(0);
    for (std::size_t i = 0; i < grid.size(); ++i)
    {
        const float f = grid[i];
        // The mirrored ratio would divide by zero at f = 0, so the high-pass is 0 there.
        if (side == Side::highPass && f <= 0.0f)
        {
            values[i] = 0.0f;
            continue;
        }
        const float x = side == Side::lowPass ? f / cutoffFrequency : cutoffFrequency / f;
        const double xx = static_cast<double>(x * x);
        const double sum = std::pow(xx, static_cast<double>(order)) + k * std::pow(xx, halfOrder) + 1.0;
        values[i] = static_cast<float>(1.0 / std::sqrt(sum));
    }
    return curve;
}

Signal32 evaluateShelf(const std::vector<float>& grid, float gain, float frequency, float order, float resonance,
                       Side side)
{
    const int numPoints = static_cast<int>(grid.size());
    const Signal32 ones(1, numPoints, 1.0f);
    const float magnitude = std::abs(gain);
    const float a = MathEx::fromDecibel(magnitude) - 1.0f;
    // A gain this small leaves the shelf flat; the corner resonance below
    // would divide 0 by 0.
    if (a == 0.0f)
        return ones;

    // Chosen so that, with toDecibel undoing fromDecibel, a pass value of
    // fromDecibel(cornerResonance) lifts the shelf to the gain plus the resonance; capped at 48
    // dB.
    const float cornerResonance =
        std::min(MathEx::toDecibel((MathEx::fromDecibel(magnitude + resonance) - 1.0f) / a), 48.0f);
    const Signal32 pass = evaluatePass(grid, frequency, order, cornerResonance, side);
    // Where the pass curve is 1 the shelf is 1 + a, the full gain; where it is 0 the shelf is 1.
    const Signal32 boost = ones + a * pass;
    if (gain > 0.0f)
        return boost;

    // A cut mirrors the boost of the same size in dB.
    Signal32 cut(1, numPoints);
    // IPP divides its second source by its first, so each cut value is 1 / boost.
    vo::checkStatus(
        ippsDiv_32f(boost.getReadChannelPtr(0), ones.getReadChannelPtr(0), cut.getWriteChannelPtr(0), numPoints));
    return cut;
}
} // namespace

Signal<float> Butterworth::evaluateLowPassFilter(const std::vector<float>& grid, float cutoffFrequency, float order,
                                                 float resonance)
{
    return evaluatePass(grid, cutoffFrequency, order, resonance, Side::lowPass);
}

Signal<float> Butterworth::evaluateHighPassFilter(const std::vector<float>& grid, float cutoffFrequency, float order,
                                                  float resonance)
{
    return evaluatePass(grid, cutoffFrequency, order, resonance, Side::highPass);
}

Signal<float> Butterworth::evaluateLowShelfFilter(const std::vector<float>& grid, float gain, float frequency,
                                                  float order, float resonance)
{
    return evaluateShelf(grid, gain, frequency, order, resonance, Side::lowPass);
}

// The high-pass curve is 0 at f <= 0, so the high shelf, boost or cut, is 1 there.
Signal<float> Butterworth::evaluateHighShelfFilter(const std::vector<float>& grid, float gain, float frequency,
                                                   float order, float resonance)
{
    return evaluateShelf(grid, gain, frequency, order, resonance, Side::highPass);
}
} // namespace velt::audio
