#pragma once

// Scalar helpers the signal library computes with: decibels, powers of two
// and reverberation decay. Each step runs in the precision its comment says,
// so that results match bit for bit across builds.

namespace velt
{
class MathEx
{
public:
    MathEx() = delete;

    // 20 log10(x) in double, rounded to float: 0 gives -inf, negatives NaN.
    static float toDecibel(float x);
    // 10^(dB / 20): the division in float, the power in double.
    static float fromDecibel(float dB);

    // The power of two nearest to n; a tie goes to the smaller one. 0 for
    // n <= 0; at most 2^30, the largest power of two an int holds.
    static int findNearestPowerOfTwo(int n);
    // The smallest power of two >= n, starting from 1 (so 1 for n <= 1).
    // Saturates at 2^30 for larger n instead of overflowing.
    static int findLargerPowerOfTwo(int n);
    // floor(log2 n) for n >= 1; 0 for n <= 0.
    static int log2(int n);

    // Gain after `time` seconds of a decay that falls 60 dB in `reverbTime`
    // seconds: 1000^(-time / reverbTime), the quotient in float.
    static float reverbTimeToGain(float reverbTime, float time);
};
} // namespace velt
