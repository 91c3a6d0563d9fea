#include "KitRandom.h"
#include "KitArguments.h"
#include "KitTargets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{
// PCG32 (XSH-RR variant, O'Neill 2014) on stream 54, the stream of the
// reference implementation's published test vectors.
class Pcg32
{
public:
    explicit Pcg32(std::uint64_t seed)
    {
        next();
        state += seed;
        next();
    }

    std::uint32_t next()
    {
        const std::uint64_t old = state;
        state = old * 6364136223846793005ULL + kIncrement;
        const auto xorShifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rotation = static_cast<std::uint32_t>(old >> 59u);
        return (xorShifted >> rotation) | (xorShifted << ((32u - rotation) & 31u));
    }

    // [0, 1) with 32 bits of resolution.
    double nextUnit() { return next() * 0x1.0p-32; }

private:
    static constexpr std::uint64_t kIncrement = (54u << 1) | 1u;
    std::uint64_t state = 0;
};

// Natural logarithms of positive normal values from exact operations only
// (the library's log may differ in the last bit between platforms):
// x = m 2^e with m in [sqrt 1/2, sqrt 2), log m = 2 atanh(t),
// t = (m - 1)/(m + 1), |t| < 0.172. m and e come from x's bits: exactly what
// frexp gives, without a library call. Branch-free over a batch, so that the
// loop vectorises; every element takes the same IEEE steps in any lane.
KIT_HOT void portableLog(const double* KIT_RESTRICT x, double* KIT_RESTRICT result, int count)
{
    constexpr std::uint64_t kExponentMask = std::uint64_t { 0x7ff } << 52;
    constexpr std::uint64_t kHalfExponent = std::uint64_t { 1022 } << 52; // m in [1/2, 1)
    constexpr std::uint64_t kRootHalfBits = 0x3fe6a09e667f3bcdu;          // sqrt 1/2 as a double
    // 2^52 with an integer in its low bits, minus 2^52: the integer as an
    // exact double without a conversion instruction that lacks a vector form.
    constexpr std::uint64_t kTwoTo52 = std::uint64_t { 0x433 } << 52;
    constexpr double kInverseOdd[] = { 1.0 / 23, 1.0 / 21, 1.0 / 19, 1.0 / 17, 1.0 / 15, 1.0 / 13,
                                       1.0 / 11, 1.0 / 9,  1.0 / 7,  1.0 / 5,  1.0 / 3,  1.0 };
    for (int k = 0; k < count; ++k)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &x[k], sizeof bits);
        std::uint64_t mantissaBits = (bits & ~kExponentMask) | kHalfExponent;
        // Below sqrt 1/2, m doubles (one exponent step up) and e drops by one;
        // positive doubles order like their bit patterns. Integer selects only,
        // since a floating-point select would keep the loop from vectorising.
        const std::uint64_t belowRootHalf = mantissaBits < kRootHalfBits ? 1u : 0u;
        mantissaBits += belowRootHalf << 52;
        const std::uint64_t biasedBits = kTwoTo52 | ((bits >> 52) - belowRootHalf);
        double m = 0.0, biased = 0.0;
        std::memcpy(&m, &mantissaBits, sizeof m);
        std::memcpy(&biased, &biasedBits, sizeof biased);
        const double exponent = (biased - 0x1.0p52) - 1022.0;
        const double t = (m - 1.0) / (m + 1.0);
        const double t2 = t * t;
        // Terms up to t^23 / 23 keep the error below double precision.
        double series = 0.0;
#pragma GCC unroll 12
        for (double inverse : kInverseOdd)
            series = series * t2 + inverse;
        result[k] = exponent * 0.69314718055994531 + 2.0 * t * series;
    }
}

// The polar method's step from points to pairs: (u, v) sqrt(-2 log(s) / s).
KIT_HOT void polarScale(double* KIT_RESTRICT u, double* KIT_RESTRICT v, const double* KIT_RESTRICT s,
                        const double* KIT_RESTRICT logS, int count)
{
    for (int p = 0; p < count; ++p)
    {
        const double factor = std::sqrt(-2.0 * logS[p] / s[p]);
        u[p] *= factor;
        v[p] *= factor;
    }
}

// mean + stdDev standard for pairs (u, v), written interleaved.
KIT_HOT void scalePairs(const double* KIT_RESTRICT u, const double* KIT_RESTRICT v, double mean, double stdDev,
                        float* KIT_RESTRICT destination, int pairs)
{
    for (int p = 0; p < pairs; ++p)
    {
        destination[2 * p] = static_cast<float>(mean + stdDev * u[p]);
        destination[2 * p + 1] = static_cast<float>(mean + stdDev * v[p]);
    }
}
} // namespace

struct IppsRandUniState_32f
{
    Pcg32 generator;
    double low;
    double range;
};

struct IppsRandGaussState_32f
{
    Pcg32 generator;
    double mean;
    double stdDev;
    // The polar method yields values in pairs; the second waits here.
    double spare;
    bool hasSpare;

    // Marsaglia's polar method: exact except for the portable log and the
    // correctly rounded square root. Points (u, v) inside the unit circle,
    // s = u^2 + v^2, become the pairs (u, v) sqrt(-2 log(s) / s). A rejected
    // point is overwritten by the next draw instead of branching back, so
    // the unpredictable test costs no mispredicted jumps.
    void drawPoints(double* KIT_RESTRICT u, double* KIT_RESTRICT v, double* KIT_RESTRICT s, int count)
    {
        for (int p = 0; p < count;)
        {
            u[p] = 2.0 * generator.nextUnit() - 1.0;
            v[p] = 2.0 * generator.nextUnit() - 1.0;
            s[p] = u[p] * u[p] + v[p] * v[p];
            p += (s[p] < 1.0) & (s[p] != 0.0);
        }
    }

    // count values; the second of a last pair waits in spare. The points are
    // drawn first and turned into pairs a batch at a time, so that the long
    // computations of the pairs run side by side in vector lanes.
    void generate(float* destination, int count)
    {
        int i = 0;
        if (count > 0 && hasSpare)
        {
            destination[i++] = scaled(spare);
            hasSpare = false;
        }
        constexpr int kBatch = 64;
        double u[kBatch], v[kBatch], s[kBatch], logS[kBatch];
        float values[2 * kBatch];
        while (i < count)
        {
            const int pairs = std::min(kBatch, (count - i + 1) / 2);
            drawPoints(u, v, s, pairs);
            portableLog(s, logS, pairs);
            polarScale(u, v, s, logS, pairs);
            scalePairs(u, v, mean, stdDev, values, pairs);
            const int taken = std::min(2 * pairs, count - i);
            std::copy(values, values + taken, destination + i);
            i += taken;
            if (taken < 2 * pairs)
            {
                spare = v[pairs - 1];
                hasSpare = true;
            }
        }
    }

    float scaled(double standard) const { return static_cast<float>(mean + stdDev * standard); }
};

namespace
{
template <typename State> IppStatus reportSize(int* size)
{
    if (size == nullptr)
        return ippStsNullPtrErr;
    *size = static_cast<int>(sizeof(State));
    return ippStsNoErr;
}
} // namespace

IppStatus ippsRandUniformGetSize_32f(int* size)
{
    return reportSize<IppsRandUniState_32f>(size);
}

IppStatus ippsRandUniformInit_32f(IppsRandUniState_32f* state, Ipp32f low, Ipp32f high, unsigned int seed)
{
    if (state == nullptr)
        return ippStsNullPtrErr;
    new (state) IppsRandUniState_32f { Pcg32(seed), low, static_cast<double>(high) - low };
    return ippStsNoErr;
}

IppStatus ippsRandUniform_32f(Ipp32f* dst, int length, IppsRandUniState_32f* state)
{
    if (const IppStatus status = kit::detail::checkArguments(length, dst, state); status != ippStsNoErr)
        return status;
    for (int i = 0; i < length; ++i)
        dst[i] = static_cast<float>(state->low + state->range * state->generator.nextUnit());
    return ippStsNoErr;
}

IppStatus ippsRandGaussGetSize_32f(int* size)
{
    return reportSize<IppsRandGaussState_32f>(size);
}

IppStatus ippsRandGaussInit_32f(IppsRandGaussState_32f* state, Ipp32f mean, Ipp32f stdDev, unsigned int seed)
{
    if (state == nullptr)
        return ippStsNullPtrErr;
    new (state) IppsRandGaussState_32f { Pcg32(seed), mean, stdDev, 0.0, false };
    return ippStsNoErr;
}

IppStatus ippsRandGauss_32f(Ipp32f* dst, int length, IppsRandGaussState_32f* state)
{
    if (const IppStatus status = kit::detail::checkArguments(length, dst, state); status != ippStsNoErr)
        return status;
    state->generate(dst, length);
    return ippStsNoErr;
}
