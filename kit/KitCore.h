#pragma once

// The vector kit: the small set of primitives (vectors, transforms, filters,
// generators) that the signal library is written against. Every call returns
// a status: negative is an error, positive a warning, zero success.
// Lengths are int sample counts; a length of 0 is success and touches nothing.

#include <complex>
#include <cstdint>

using Ipp8u = std::uint8_t;
using Ipp32f = float;
using Ipp64f = double;
using Ipp32fc = std::complex<float>;
using Ipp64fc = std::complex<double>;

namespace kit
{
// Complex vectors as the interleaved re/im floats they are stored as.
inline const Ipp32f* asFloats(const Ipp32fc* p)
{
    return reinterpret_cast<const Ipp32f*>(p);
}
inline Ipp32f* asFloats(Ipp32fc* p)
{
    return reinterpret_cast<Ipp32f*>(p);
}
} // namespace kit

enum IppStatus : int
{
    ippStsNoErr = 0,

    // Warnings: the call did its work, with a remark.
    ippStsDivByZero = 6,

    // Errors: the call did nothing (or stopped part-way; see the call).
    ippStsBadArgErr = -5,
    ippStsSizeErr = -6,
    ippStsRangeErr = -7,
    ippStsNullPtrErr = -8,
    ippStsMemAllocErr = -9,
    ippStsFftOrderErr = -15,
    ippStsFftFlagErr = -16,
    ippStsOrderErr = -17,
    ippStsContextMatchErr = -18,
};

// How a call may trade accuracy for speed.
enum IppHintAlgorithm : int
{
    ippAlgHintNone = 0,
    ippAlgHintFast = 1,
    ippAlgHintAccurate = 2,
};

// Start-up. ippInit picks the code path; the denormal modes are per thread.
IppStatus ippInit();
IppStatus ippSetFlushToZero(int value, unsigned int* previousMode);
IppStatus ippSetDenormAreZeros(int value);
IppStatus ippSetNumThreads(int numThreads);

// The text of a status, for error messages. Never null.
const char* ippGetStatusString(IppStatus status);

// Memory aligned to kIppAlignment bytes, from the recycling pool (KitPool.h):
// free it with the matching call, on any thread. A request the system cannot
// satisfy throws std::bad_alloc: callers never receive a null buffer. A
// request for 0 bytes still returns a valid, freeable block.
constexpr int kIppAlignment = 64;
void* ippMalloc(int length);
Ipp8u* ippsMalloc_8u(int length);
void ippFree(void* ptr);
void ippsFree(void* ptr);
