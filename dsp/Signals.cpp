/*
 * Implements storage and arithmetic for the signal types. SignalData allocates one kit buffer per
 * channel and frees them all on destruction or after a failed allocation. The Signal32 operators
 * run kit vector routines channel by channel over the left operand's dimensions. They write
 * through getWriteChannelPtr, so storage shared with other signals is copied before any result
 * lands in it. DspCore configures the kit when this unit is statically initialised.
 */
#include "Signals.h"

#include "kit/KitVector.h"

#include <algorithm>
#include <climits>

namespace velt::audio
{
template <typename T>
SignalData<T>::SignalData(int numChannels_, int numSamples_) : numSamples(numSamples_), numChannels(numChannels_)
{
    // The kit allocates by an int byte count: a size beyond it is refused,
    // never wrapped round to a small buffer.
    const std::size_t bytes = static_cast<std::size_t>(std::max(numSamples, 0)) * sizeof(T);
    // A negative dimension, or a per-channel byte count above INT_MAX, goes to checkStatus as the
    // kit's size error before anything is allocated.
    if (numSamples < 0 || numChannels < 0 || bytes > static_cast<std::size_t>(INT_MAX))
        vo::checkStatus(ippStsSizeErr);
    // Up to kInlineChannels channels use the inline array, and more channels take a pooled vector.
    // channelBuffers points into whichever table is in use.
    if (numChannels > kInlineChannels)
        longTable.assign(static_cast<std::size_t>(numChannels), nullptr);
    channelBuffers = numChannels > kInlineChannels ? longTable.data() : inlineTable.data();
    try
    {
        for (int c = 0; c < numChannels; ++c)
            channelBuffers[c] = static_cast<T*>(ippMalloc(static_cast<int>(bytes)));
    }
    catch (...)
    {
        // Both tables start as null pointers, so on a failed allocation the entries the loop never
        // reached still hold null when every entry is passed to ippFree. The exception is then
        // rethrown.
        for (int c = 0; c < numChannels; ++c)
            ippFree(channelBuffers[c]);
        throw;
    }
}

template <typename T>
SignalData<T>::SignalData(const SignalData& other) : SignalData(other.numChannels, other.numSamples)
{
    // The copy covers the source storage's full numSamples per channel, which may exceed what the
    // signals sharing it show.
    for (int c = 0; c < numChannels; ++c)
        vo::copy(other.getChannelPtr(c), getChannelPtr(c), numSamples);
}

template <typename T> SignalData<T>::~SignalData()
{
    for (int c = 0; c < numChannels; ++c)
        ippFree(channelBuffers[c]);
}

// Explicit instantiations for the four sample types that the signal classes use.
template class SignalData<float>;
template class SignalData<double>;
template class SignalData<std::complex<float>>;
template class SignalData<std::complex<double>>;

namespace detail
{
void fill(float value, float* destination, int count)
{
    vo::checkStatus(ippsSet_32f(value, destination, count));
}

void fill(double value, double* destination, int count)
{
    vo::checkStatus(ippsSet_64f(value, destination, count));
}
} // namespace detail

// The empty values are constant-initialised, so they are usable from any
// other unit's static initialisation.
const Signal32 Signal32::empty;
const Signal64 Signal64::empty;
const ComplexSignal32 ComplexSignal32::empty;
const ComplexSignal64 ComplexSignal64::empty;

namespace
{
using BinaryKitOp = IppStatus (*)(const Ipp32f*, const Ipp32f*, Ipp32f*, int);

// target[c] = op(left[c], right[c]) over left's dimensions. target may be
// left itself: its write pointer is taken first, so a shared storage is
// copied before it is read.
void applySampleWise(Signal32& target, const Signal32& left, const Signal32& right, BinaryKitOp op)
{
    for (int c = 0; c < left.getNumChannels(); ++c)
    {
        // The write pointer is fetched even for zero samples, so target always ends up unshared.
        // Only the kit call is skipped when the length is empty.
        float* destination = target.getWriteChannelPtr(c);
        if (left.getNumSamples() > 0)
            vo::checkStatus(
                op(left.getReadChannelPtr(c), right.getReadChannelPtr(c), destination, left.getNumSamples()));
    }
}

void applyScale(Signal32& target, const Signal32& source, float factor)
{
    for (int c = 0; c < source.getNumChannels(); ++c)
    {
        float* destination = target.getWriteChannelPtr(c);
        if (source.getNumSamples() > 0)
            vo::checkStatus(ippsMulC_32f(source.getReadChannelPtr(c), factor, destination, source.getNumSamples()));
    }
}

// The kit's subtraction takes the subtrahend first.
IppStatus subtractRightFromLeft(const Ipp32f* left, const Ipp32f* right, Ipp32f* destination, int length)
{
    // For left 5 and right 2, the kit receives (2, 5) and computes 5 - 2 = 3.
    return ippsSub_32f(right, left, destination, length);
}
} // namespace

Signal64 Signal32::toSignal64() const
{
    // Fresh storage with this signal's dimensions; each channel is widened sample by sample.
    Signal64 result(getNumChannels(), getNumSamples());
    for (int c = 0; c < getNumChannels(); ++c)
        vo::checkStatus(ippsConvert_32f64f(getReadChannelPtr(c), result.getWriteChannelPtr(c), getNumSamples()));
    return result;
}

Signal32 Signal64::toSignal32() const
{
    Signal32 result(getNumChannels(), getNumSamples());
    for (int c = 0; c < getNumChannels(); ++c)
        vo::checkStatus(ippsConvert_64f32f(getReadChannelPtr(c), result.getWriteChannelPtr(c), getNumSamples()));
    return result;
}

Signal32& Signal32::operator*=(float factor)
{
    applyScale(*this, *this, factor);
    return *this;
}

Signal32& Signal32::operator+=(const Signal32& other)
{
    // In place: applySampleWise takes this signal's write pointer before reading. If this signal
    // shares storage with other, this signal is unshared first, and other keeps its samples.
    applySampleWise(*this, *this, other, ippsAdd_32f);
    return *this;
}

Signal32 Signal32::operator+(const Signal32& other) const
{
    // The result takes this signal's dimensions, and other supplies only the matching channels and
    // samples.
    Signal32 result(getNumChannels(), getNumSamples());
    applySampleWise(result, *this, other, ippsAdd_32f);
    return result;
}

Signal32 Signal32::operator-(const Signal32& other) const
{
    Signal32 result(getNumChannels(), getNumSamples());
    applySampleWise(result, *this, other, subtractRightFromLeft);
    return result;
}

Signal32 Signal32::operator*(const Signal32& other) const
{
    Signal32 result(getNumChannels(), getNumSamples());
    applySampleWise(result, *this, other, ippsMul_32f);
    return result;
}

Signal32 operator*(float factor, const Signal32& signal)
{
    Signal32 result(signal.getNumChannels(), signal.getNumSamples());
    applyScale(result, signal, factor);
    return result;
}

Signal32 Signal32::concatenate(const Signal32& first, const Signal32& second)
{
    // The channel count comes from first, so second needs at least as many channels. For 3 and 5
    // samples the result has 8, with second's samples starting at index 3.
    Signal32 result(first.getNumChannels(), first.getNumSamples() + second.getNumSamples());
    for (int c = 0; c < first.getNumChannels(); ++c)
    {
        float* destination = result.getWriteChannelPtr(c);
        vo::copy(first.getReadChannelPtr(c), destination, first.getNumSamples());
        vo::copy(second.getReadChannelPtr(c), destination + first.getNumSamples(), second.getNumSamples());
    }
    return result;
}

ComplexSignal32::ComplexSignal32(const Signal32& magnitude, const Signal32& phase)
    : ComplexSignal32(magnitude.getNumChannels(), magnitude.getNumSamples())
{
    // Each channel is converted from polar to Cartesian by the kit, so phase must cover
    // magnitude's channels and samples.
    for (int c = 0; c < getNumChannels(); ++c)
        vo::checkStatus(ippsPolarToCart_32fc(magnitude.getReadChannelPtr(c), phase.getReadChannelPtr(c),
                                             getWriteChannelPtr(c), getNumSamples()));
}

DspCore::DspCore()
{
    // Kit start-up, then flush-to-zero and denormals-are-zero on the calling thread, and one kit
    // thread.
    ippInit();
    ippSetFlushToZero(1, nullptr);
    ippSetDenormAreZeros(1);
    ippSetNumThreads(1);
}

// Its constructor runs during this unit's static initialisation.
const DspCore globalDspCore;
} // namespace velt::audio
