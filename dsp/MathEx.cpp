/*
 * Decibel and decay conversions computed by direct formula, and power-of-two searches done by
 * doubling or shifting an int.
 */
#include "MathEx.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace velt
{
namespace
{
constexpr int kLargestPowerOfTwo = 1 << 30;
}

float MathEx::toDecibel(float x)
{
    return static_cast<float>(20.0 * std::log10(static_cast<double>(x)));
}

float MathEx::fromDecibel(float dB)
{
    const float exponent = dB / 20.0f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
}

int MathEx::findNearestPowerOfTwo(int n)
{
    const int larger = findLargerPowerOfTwo(n);
    const int smaller = larger / 2;
    // Distances in 64 bits: n may be as far as INT_MIN.
    const std::int64_t toLarger = std::llabs(static_cast<std::int64_t>(larger) - n);
    const std::int64_t toSmaller = std::llabs(static_cast<std::int64_t>(smaller) - n);
    // Example: n = 12 gives 16 and 8, both 4 away, so the tie yields 8. For n = 0, larger is 1 and
    // smaller is 0, which is nearer.
    return toLarger < toSmaller ? larger : smaller;
}

int MathEx::findLargerPowerOfTwo(int n)
{
    int power = 1;
    while (power < n && power < kLargestPowerOfTwo)
        power *= 2;
    return power;
}

int MathEx::log2(int n)
{
    // A negative n never reaches 0 by arithmetic shifts.
    int halvings = 0;
    for (; n > 0; n >>= 1)
        ++halvings;
    // Example: n = 5 shifts through 5, 2 and 1, counting 3 halvings, so the result is 2.
    return halvings > 0 ? halvings - 1 : 0;
}

float MathEx::reverbTimeToGain(float reverbTime, float time)
{
    // Example: time equal to reverbTime gives 1000^-1 = 0.001, which is -60 dB.
    const float exponent = -time / reverbTime;
    return static_cast<float>(std::pow(1000.0, static_cast<double>(exponent)));
}
} // namespace velt
