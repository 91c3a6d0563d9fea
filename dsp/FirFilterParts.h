#pragma once

// What the convolver's files share: its constants and small helpers.

#include "FirFilter.h"
#include "MathEx.h"
#include "kit/KitTargets.h"

#include <algorithm>
#include <vector>

namespace velt::audio
{
namespace fir
{
// A piece whose frames follow its queue, wherever that ends.
constexpr int kNoPhase = -1;
// Taps of the direct head; the first FFT piece starts there, with that size.
constexpr int kDirectTaps = 128;
// Samples of the largest transform made whole; larger ones are made in
// steps of transforms of this size, so that a piece can spread them.
constexpr int kLargestStep = 16384;

inline bool isFftHeadLength(int blockSize)
{
    return blockSize >= kDirectTaps && MathEx::findNearestPowerOfTwo(blockSize) == blockSize;
}

using kit::asFloats;

inline bool isSilent(const float* samples, int n)
{
    return std::all_of(samples, samples + n, [](float x) { return x == 0.0f; });
}

inline Signal32 zeros(int numChannels, int numSamples)
{
    return Signal32(numChannels, numSamples, 0.0f);
}

// Working storage of a response set, cleared where the set is prepared: the
// first write to fresh memory faults its pages in, slowly, and that must not
// fall to the audio thread in the first frames after the set is installed.
template <typename T> void ensureCleared(Signal<T>& signal, int numChannels, int numSamples)
{
    if (signal.ensureDimensions(numChannels, numSamples))
        for (int c = 0; c < numChannels; ++c)
            std::fill_n(signal.getWriteChannelPtr(c), numSamples, T {});
}

// Fresh signals of numChannels x numSamples in outputs' count entries; the
// list itself is reused.
inline void makeOutputs(std::vector<Signal32>& outputs, int numChannels, int numSamples)
{
    for (Signal32& output : outputs)
        output = Signal32(numChannels, numSamples);
}

// Piece sizes for a first response of `length` taps: doubling from 128, the
// last one cut to the rest R with a size p, R < p <= 2R. Returns the covered
// length. When balanced, an extra half-size piece follows the first group,
// and from there on every size is laid twice: a piece's frame can then be
// computed over the blocks until its output is due, and from the second
// size on that is most of its period, where a single piece of each size
// (offset = size + the extra) would leave its large transforms only the
// extra's few blocks. The second of a pair lies one frame after the first
// and shares its transforms.
int layOut(int length, bool loadDistribution, int group, std::vector<int>& sizes);

// dst = the sum over the terms t of a[t] x b[t], bin by bin (n complex
// bins, at least one term), rounded as a product followed by
// multiply-accumulates in the order of the terms; two terms per pass halve
// the passes over the sum.
void sumOfProducts(const float* const* KIT_RESTRICT a, const float* const* KIT_RESTRICT b, int terms,
                   float* KIT_RESTRICT dst, int n);
} // namespace fir
// The convolver's classes name these unqualified.
using namespace fir;
} // namespace velt::audio
