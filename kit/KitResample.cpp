/*
 * Upsampling puts each source sample at offset phase within a group of factor output slots and
 * fills the other slots with zeros; downsampling keeps every factor-th sample starting at phase.
 * Both entry points validate through checkResampling before writing anything, then report the
 * output length. Downsampling also returns the phase for the next call, so consecutive buffers
 * stay on one sample grid.
 */
#include "KitResample.h"
#include "KitArguments.h"
#include "KitTargets.h"

#include <climits>
#include <cstdint>

namespace
{
using kit::detail::checkArguments;

// The lengths and the phase are outputs as well, so they are needed even
// when there is no work; the factor and phase checks come after the pointers.
IppStatus checkResampling(int srcLen, const Ipp32f* src, Ipp32f* dst, int* dstLen, int factor, int* phase)
{
    if (dstLen == nullptr || phase == nullptr)
        return ippStsNullPtrErr;
    const IppStatus status = checkArguments(srcLen, src, dst);
    if (status != ippStsNoErr)
        return status;
    if (factor < 1 || *phase < 0 || *phase >= factor)
        return ippStsBadArgErr;
    return ippStsNoErr;
}

KIT_HOT void zeroStuff(const float* KIT_RESTRICT src, int srcLen, float* KIT_RESTRICT dst, int factor, int phase)
{
    const std::int64_t dstLen = static_cast<std::int64_t>(srcLen) * factor;
    // Every slot is zeroed first, so the scatter below only has to write the kept samples.
    for (std::int64_t i = 0; i < dstLen; ++i)
        dst[i] = 0.0f;
    for (int n = 0; n < srcLen; ++n)
        dst[static_cast<std::int64_t>(n) * factor + phase] = src[n];
}

KIT_HOT void decimate(const float* KIT_RESTRICT src, float* KIT_RESTRICT dst, int dstLen, int factor, int phase)
{
    for (int k = 0; k < dstLen; ++k)
        dst[k] = src[phase + static_cast<std::int64_t>(k) * factor];
}
} // namespace

IppStatus ippsSampleUp_32f(const Ipp32f* src, int srcLen, Ipp32f* dst, int* dstLen, int factor, int* phase)
{
    const IppStatus status = checkResampling(srcLen, src, dst, dstLen, factor, phase);
    if (status != ippStsNoErr)
        return status;
    // The output length must fit the int in *dstLen, so an oversized request is rejected before
    // dst is touched.
    if (static_cast<std::int64_t>(srcLen) * factor > INT_MAX)
        return ippStsSizeErr;
    zeroStuff(src, srcLen, dst, factor, *phase);
    *dstLen = srcLen * factor;
    return ippStsNoErr;
}

IppStatus ippsSampleDown_32f(const Ipp32f* src, int srcLen, Ipp32f* dst, int* dstLen, int factor, int* phase)
{
    const IppStatus status = checkResampling(srcLen, src, dst, dstLen, factor, phase);
    if (status != ippStsNoErr)
        return status;
    // In 64 bits: srcLen + factor may pass INT_MAX.
    const std::int64_t kept = (static_cast<std::int64_t>(srcLen) + factor - 1 - *phase) / factor;
    // srcLen 10, factor 3, phase 1 gives kept 3 (indices 1, 4, 7) and a new phase of 1 + 9 - 10 =
    // 0, so the next buffer resumes at overall index 10.
    decimate(src, dst, static_cast<int>(kept), factor, *phase);
    *dstLen = static_cast<int>(kept);
    *phase = static_cast<int>(*phase + kept * factor - srcLen);
    return ippStsNoErr;
}
