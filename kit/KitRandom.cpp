#include "KitRandom.h"
#include "KitArguments.h"

#include <cmath>
#include <cstdint>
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

// Natural logarithm of x > 0 from exact operations only (the library's log
// may differ in the last bit between platforms): x = m 2^e with m in
// [sqrt 1/2, sqrt 2), log m = 2 atanh(t), t = (m - 1)/(m + 1), |t| < 0.172.
double portableLog(double x)
{
    int exponent = 0;
    double m = std::frexp(x, &exponent);
    if (m < 0.70710678118654752)
    {
        m *= 2.0;
        --exponent;
    }
    const double t = (m - 1.0) / (m + 1.0);
    const double t2 = t * t;
    // Terms up to t^23 / 23 keep the error below double precision.
    double series = 0.0;
    for (int k = 23; k >= 1; k -= 2)
        series = series * t2 + 1.0 / k;
    return exponent * 0.69314718055994531 + 2.0 * t * series;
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
    // correctly rounded square root.
    double nextStandard()
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }
        double u, v, s;
        do
        {
            u = 2.0 * generator.nextUnit() - 1.0;
            v = 2.0 * generator.nextUnit() - 1.0;
            s = u * u + v * v;
        } while (s >= 1.0 || s == 0.0);
        const double factor = std::sqrt(-2.0 * portableLog(s) / s);
        spare = v * factor;
        hasSpare = true;
        return u * factor;
    }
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
    for (int i = 0; i < length; ++i)
        dst[i] = static_cast<float>(state->mean + state->stdDev * state->nextStandard());
    return ippStsNoErr;
}
