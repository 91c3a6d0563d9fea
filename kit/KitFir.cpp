#include "KitFir.h"
#include "KitArguments.h"
#include "KitTargets.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

struct IppsFIRSpec_32f
{
    std::uint32_t id;
    int numTaps;
};

namespace
{
using kit::detail::checkArguments;

constexpr std::uint32_t kSpecId = 0x46495253; // marks an initialised specification
// Input is filtered in chunks of this many samples behind the delay line.
constexpr int kChunk = 512;
// Outputs computed together, so that their sums stay in vector registers.
constexpr int kGroup = 32;

float* alignUp(void* p)
{
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    return reinterpret_cast<float*>(address + (kIppAlignment - address % kIppAlignment) % kIppAlignment);
}

// The taps, stored in reverse order behind the header.
float* reversedTaps(IppsFIRSpec_32f* spec)
{
    return alignUp(spec + 1);
}

// y[i] = sum(j) taps[j] x[i + j] with the taps reversed: x[i + numTaps - 1] is
// the current sample. Every output sums its products in the same order,
// whichever loop computes it, so a sample does not depend on the block split.
KIT_HOT void filter(const float* KIT_RESTRICT taps, int numTaps, const float* KIT_RESTRICT x, float* KIT_RESTRICT y,
                    int count)
{
    int i = 0;
    for (; i + kGroup <= count; i += kGroup)
    {
        float sums[kGroup] = {};
        for (int j = 0; j < numTaps; ++j)
        {
            const float tap = taps[j];
            const float* window = x + i + j;
            for (int k = 0; k < kGroup; ++k)
                sums[k] += tap * window[k];
        }
        for (int k = 0; k < kGroup; ++k)
            y[i + k] = sums[k];
    }
    for (; i < count; ++i)
    {
        float sum = 0.0f;
        for (int j = 0; j < numTaps; ++j)
            sum += taps[j] * x[i + j];
        y[i] = sum;
    }
}
} // namespace

IppStatus ippsFIRSRGetSize(int tapsLength, IppDataType tapsType, int* specSize, int* bufferSize)
{
    if (specSize == nullptr || bufferSize == nullptr)
        return ippStsNullPtrErr;
    if (tapsLength < 1)
        return ippStsSizeErr;
    if (tapsType != ipp32f)
        return ippStsBadArgErr;
    *specSize = static_cast<int>(sizeof(IppsFIRSpec_32f)) + kIppAlignment + tapsLength * 4;
    *bufferSize = kIppAlignment + (tapsLength - 1 + kChunk) * 4;
    return ippStsNoErr;
}

IppStatus ippsFIRSRInit_32f(const Ipp32f* taps, int tapsLength, IppAlgType algorithm, IppsFIRSpec_32f* spec)
{
    if (taps == nullptr || spec == nullptr)
        return ippStsNullPtrErr;
    if (tapsLength < 1)
        return ippStsSizeErr;
    if (algorithm != ippAlgDirect)
        return ippStsBadArgErr;
    spec->numTaps = tapsLength;
    std::reverse_copy(taps, taps + tapsLength, reversedTaps(spec));
    spec->id = kSpecId;
    return ippStsNoErr;
}

IppStatus ippsFIRSR_32f(const Ipp32f* src, Ipp32f* dst, int length, IppsFIRSpec_32f* spec, const Ipp32f* delayIn,
                        Ipp32f* delayOut, Ipp8u* buffer)
{
    const IppStatus status = checkArguments(length, src, dst);
    if (status != ippStsNoErr)
        return status;
    if (spec == nullptr || buffer == nullptr)
        return ippStsNullPtrErr;
    if (spec->id != kSpecId)
        return ippStsContextMatchErr;

    // The work area holds the history followed by the chunk being filtered,
    // so input and output may share memory.
    const int history = spec->numTaps - 1;
    const std::size_t historyBytes = sizeof(float) * static_cast<std::size_t>(history);
    float* work = alignUp(buffer);
    if (delayIn != nullptr)
        std::memmove(work, delayIn, historyBytes);
    else
        std::fill(work, work + history, 0.0f);

    for (int done = 0; done < length;)
    {
        const int count = std::min(kChunk, length - done);
        std::memcpy(work + history, src + done, sizeof(float) * static_cast<std::size_t>(count));
        filter(reversedTaps(spec), spec->numTaps, work, dst + done, count);
        std::memmove(work, work + count, historyBytes);
        done += count;
    }
    if (delayOut != nullptr)
        std::memmove(delayOut, work, historyBytes);
    return ippStsNoErr;
}
