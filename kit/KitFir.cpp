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

constexpr std::uint32_t kSpecId = 0x46495253; // marks an initialised set-up
// Input is filtered in chunks of this many samples behind the delay line.
constexpr int kChunk = 512;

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

// y[i] = sum(j) taps[j] x[i + j] for i = first ... count - 1 in groups of
// Group outputs whose sums stay in vector registers; returns where it stopped.
// The taps are reversed: x[i + numTaps - 1] is the current sample.
template <int Group>
inline int filterGroups(const float* KIT_RESTRICT taps, int numTaps, const float* KIT_RESTRICT x, float* KIT_RESTRICT y,
                        int first, int count)
{
    int i = first;
    for (; i + Group <= count; i += Group)
    {
        float sums[Group] = {};
        for (int j = 0; j < numTaps; ++j)
        {
            const float tap = taps[j];
            const float* window = x + i + j;
            for (int k = 0; k < Group; ++k)
                sums[k] += tap * window[k];
        }
        for (int k = 0; k < Group; ++k)
            y[i + k] = sums[k];
    }
    return i;
}

// Every output sums its products in the same order, whichever loop computes
// it, so a sample does not depend on how the input was split into blocks.
KIT_HOT void filter(const float* KIT_RESTRICT taps, int numTaps, const float* KIT_RESTRICT x, float* KIT_RESTRICT y,
                    int count)
{
    // Wide groups keep enough independent sums in flight to hide the
    // latency of the additions; narrower ones take the rest, so that short
    // blocks still run several sums side by side.
    int i = filterGroups<32>(taps, numTaps, x, y, 0, count);
    i = filterGroups<8>(taps, numTaps, x, y, i, count);
    i = filterGroups<4>(taps, numTaps, x, y, i, count);
    i = filterGroups<2>(taps, numTaps, x, y, i, count);
    filterGroups<1>(taps, numTaps, x, y, i, count);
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

    // The history after the last chunk goes straight out from behind it,
    // rather than being moved to the front of the work area first.
    int count = 0;
    for (int done = 0; done < length; done += count)
    {
        if (done > 0)
            std::memmove(work, work + count, historyBytes);
        count = std::min(kChunk, length - done);
        std::memcpy(work + history, src + done, sizeof(float) * static_cast<std::size_t>(count));
        filter(reversedTaps(spec), spec->numTaps, work, dst + done, count);
    }
    if (delayOut != nullptr)
        std::memmove(delayOut, work + count, historyBytes);
    return ippStsNoErr;
}
