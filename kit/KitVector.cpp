/*
 * Implements the kit's real and complex vector operations. Each exported function first validates
 * its pointers and length with checkArguments, then hands the work to a plain loop in the
 * anonymous namespace. Those loops are built by KIT_HOT in an AVX2 and a baseline version. Complex
 * arrays are reinterpreted through asFloats as interleaved re/im floats, so one complex element
 * spans two floats and the complex loops step by two.
 */
#include "KitVector.h"
#include "KitArguments.h"
#include "KitTargets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using kit::detail::checkArguments;

using kit::asFloats;

// Complex vectors are worked on as interleaved re/im floats: the arithmetic
// is written out so that it vectorises instead of going through the
// library's complex multiplication with its NaN/infinity recovery.

KIT_HOT void add(const float* a, const float* b, float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] + b[i];
}
KIT_HOT void subtract(const float* a, const float* b, float* dst, int n)
{
    // The operands are reversed, b - a, to match the kit's subtrahend-first convention declared in
    // the header.
    for (int i = 0; i < n; ++i)
        dst[i] = b[i] - a[i];
}
KIT_HOT void multiply(const float* a, const float* b, float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] * b[i];
}
KIT_HOT void divide(const float* a, const float* b, float* dst, int n)
{
    // The quotient is b / a, divisor first. A zero in a yields the IEEE infinity or NaN here, and
    // ippsDiv_32f reports it separately.
    for (int i = 0; i < n; ++i)
        dst[i] = b[i] / a[i];
}
KIT_HOT void scale(const float* src, float value, float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * value;
}
KIT_HOT void clamp(const float* src, float* dst, int n, float levelLT, float valueLT, float levelGT, float valueGT)
{
    for (int i = 0; i < n; ++i)
    {
        const float x = src[i];
        // The low bound is tested first. Because NaN compares false both ways, a NaN sample passes
        // through unchanged.
        dst[i] = x < levelLT ? valueLT : (x > levelGT ? valueGT : x);
    }
}

KIT_HOT void complexMultiply(const float* a, const float* b, float* dst, int n)
{
    for (int i = 0; i < 2 * n; i += 2)
    {
        // All four components are loaded before either output is stored, so dst may be the same
        // array as a or b.
        const float ar = a[i], ai = a[i + 1], br = b[i], bi = b[i + 1];
        dst[i] = ar * br - ai * bi;
        dst[i + 1] = ar * bi + ai * br;
    }
}
KIT_HOT void complexMultiplyAccumulate(const float* KIT_RESTRICT a, const float* KIT_RESTRICT b,
                                       float* KIT_RESTRICT acc, int n)
{
    for (int i = 0; i < 2 * n; i += 2)
    {
        const float ar = a[i], ai = a[i + 1], br = b[i], bi = b[i + 1];
        acc[i] += ar * br - ai * bi;
        acc[i + 1] += ar * bi + ai * br;
    }
}
} // namespace

IppStatus ippsAdd_32f(const Ipp32f* a, const Ipp32f* b, Ipp32f* dst, int length)
{
    const IppStatus status = checkArguments(length, a, b, dst);
    if (status == ippStsNoErr)
        add(a, b, dst, length);
    return status;
}

IppStatus ippsSub_32f(const Ipp32f* a, const Ipp32f* b, Ipp32f* dst, int length)
{
    const IppStatus status = checkArguments(length, a, b, dst);
    if (status == ippStsNoErr)
        subtract(a, b, dst, length);
    return status;
}

IppStatus ippsMul_32f(const Ipp32f* a, const Ipp32f* b, Ipp32f* dst, int length)
{
    const IppStatus status = checkArguments(length, a, b, dst);
    if (status == ippStsNoErr)
        multiply(a, b, dst, length);
    return status;
}

IppStatus ippsDiv_32f(const Ipp32f* a, const Ipp32f* b, Ipp32f* dst, int length)
{
    const IppStatus status = checkArguments(length, a, b, dst);
    if (status != ippStsNoErr)
        return status;
    bool zeroDivisor = false;
    for (int i = 0; i < length && !zeroDivisor; ++i)
        zeroDivisor = a[i] == 0.0f;
    divide(a, b, dst, length);
    return zeroDivisor ? ippStsDivByZero : ippStsNoErr;
}

IppStatus ippsMulC_32f(const Ipp32f* src, Ipp32f value, Ipp32f* dst, int length)
{
    const IppStatus status = checkArguments(length, src, dst);
    if (status == ippStsNoErr)
        scale(src, value, dst, length);
    return status;
}

IppStatus ippsThreshold_LTValGTVal_32f(const Ipp32f* src, Ipp32f* dst, int length, Ipp32f levelLT, Ipp32f valueLT,
                                       Ipp32f levelGT, Ipp32f valueGT)
{
    const IppStatus status = checkArguments(length, src, dst);
    if (status != ippStsNoErr)
        return status;
    // Rejecting crossed levels keeps the low test from shadowing the high one, and in that case
    // nothing is written.
    if (levelLT > levelGT)
        return ippStsRangeErr;
    clamp(src, dst, length, levelLT, valueLT, levelGT, valueGT);
    return ippStsNoErr;
}

IppStatus ippsZero_32f(Ipp32f* dst, int length)
{
    const IppStatus status = checkArguments(length, dst);
    // An all-zero byte pattern is 0.0f in IEEE single precision, so memset fills the vector. The
    // length check keeps memset from being called when there is nothing to clear.
    if (status == ippStsNoErr && length > 0)
        std::memset(dst, 0, sizeof(Ipp32f) * static_cast<std::size_t>(length));
    return status;
}

IppStatus ippsMaxAbs_32f(const Ipp32f* src, int length, Ipp32f* max)
{
    const IppStatus status = checkArguments(length, src, max);
    if (status != ippStsNoErr)
        return status;
    // Starting at zero is what makes length 0 return 0.
    float largest = 0.0f;
    bool nan = false;
    for (int k = 0; k < length; ++k)
    {
        const float magnitude = std::fabs(src[k]);
        // std::max(largest, NaN) keeps largest, because largest < NaN is false. That is why NaN is
        // tracked by its own flag below.
        largest = std::max(largest, magnitude);
        // Only NaN differs from itself, so this test catches a NaN input that the max would drop.
        nan |= magnitude != magnitude;
    }
    if (nan)
        largest = std::numeric_limits<float>::quiet_NaN();
    *max = largest;
    return status;
}

IppStatus ippsSet_32f(Ipp32f value, Ipp32f* dst, int length)
{
    const IppStatus status = checkArguments(length, dst);
    if (status == ippStsNoErr)
        std::fill(dst, dst + length, value);
    return status;
}

IppStatus ippsSet_64f(Ipp64f value, Ipp64f* dst, int length)
{
    const IppStatus status = checkArguments(length, dst);
    if (status == ippStsNoErr)
        std::fill(dst, dst + length, value);
    return status;
}

IppStatus ippsCopy_8u(const Ipp8u* src, Ipp8u* dst, int length)
{
    const IppStatus status = checkArguments(length, src, dst);
    // memmove rather than memcpy, so overlapping source and destination ranges copy correctly.
    if (status == ippStsNoErr && length > 0)
        std::memmove(dst, src, static_cast<std::size_t>(length));
    return status;
}

IppStatus ippsMul_32fc(const Ipp32fc* a, const Ipp32fc* b, Ipp32fc* dst, int length)
{
    const IppStatus status = checkArguments(length, a, b, dst);
    if (status == ippStsNoErr)
        complexMultiply(asFloats(a), asFloats(b), asFloats(dst), length);
    return status;
}

IppStatus ippsAddProduct_32fc(const Ipp32fc* a, const Ipp32fc* b, Ipp32fc* srcDst, int length)
{
    const IppStatus status = checkArguments(length, a, b, srcDst);
    if (status == ippStsNoErr)
        complexMultiplyAccumulate(asFloats(a), asFloats(b), asFloats(srcDst), length);
    return status;
}

IppStatus ippsPhase_32fc(const Ipp32fc* src, Ipp32f* dst, int length)
{
    const IppStatus status = checkArguments(length, src, dst);
    if (status == ippStsNoErr)
        for (int i = 0; i < length; ++i)
            dst[i] = std::atan2(src[i].imag(), src[i].real());
    return status;
}

IppStatus ippsPolarToCart_32fc(const Ipp32f* magnitude, const Ipp32f* phase, Ipp32fc* dst, int length)
{
    const IppStatus status = checkArguments(length, magnitude, phase, dst);
    if (status == ippStsNoErr)
        for (int i = 0; i < length; ++i)
            dst[i] = Ipp32fc(magnitude[i] * std::cos(phase[i]), magnitude[i] * std::sin(phase[i]));
    return status;
}

IppStatus ippsRealToCplx_32f(const Ipp32f* re, const Ipp32f* im, Ipp32fc* dst, int length)
{
    // im is left out of the argument check because a null im is allowed and gives zero imaginary
    // parts.
    const IppStatus status = checkArguments(length, re, dst);
    if (status == ippStsNoErr)
        for (int i = 0; i < length; ++i)
            dst[i] = Ipp32fc(re[i], im != nullptr ? im[i] : 0.0f);
    return status;
}

IppStatus ippsConvert_32f64f(const Ipp32f* src, Ipp64f* dst, int length)
{
    const IppStatus status = checkArguments(length, src, dst);
    if (status == ippStsNoErr)
        for (int i = 0; i < length; ++i)
            dst[i] = src[i];
    return status;
}

IppStatus ippsConvert_64f32f(const Ipp64f* src, Ipp32f* dst, int length)
{
    // Each double is rounded to the nearest float, so precision beyond single precision is lost.
    const IppStatus status = checkArguments(length, src, dst);
    if (status == ippStsNoErr)
        for (int i = 0; i < length; ++i)
            dst[i] = static_cast<Ipp32f>(src[i]);
    return status;
}
