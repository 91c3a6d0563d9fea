/*
 * Carries out the kit's start-up and thread-mode calls, status texts and memory calls. On targets
 * with an SSE control register, flush-to-zero and denormals-are-zero are set by changing single
 * bits of that register; elsewhere those calls only report success. Allocation and freeing both go
 * through the recycling pool, so a block from ippMalloc or ippsMalloc_8u may be released with
 * either free call.
 */
#include "KitCore.h"

#include "KitPool.h"

#include <cstdlib>
#include <new>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define KIT_HAS_MXCSR 1
#else
#define KIT_HAS_MXCSR 0
#endif

namespace
{
#if KIT_HAS_MXCSR
constexpr unsigned int kFlushToZeroBit = 0x8000;
constexpr unsigned int kDenormalsAreZeroBit = 0x0040;

// Read-modify-write changes only the given bit and keeps the rounding mode, exception masks and
// other flags already in the register.
void setMxcsrBit(unsigned int bit, bool on)
{
    const unsigned int csr = _mm_getcsr();
    _mm_setcsr(on ? (csr | bit) : (csr & ~bit));
}
#endif

// Kit memory comes from the recycling pool, so that block processing that
// makes and drops buffers reaches the system allocator only at first.
void* alignedAllocate(int length)
{
    // A negative length throws like a failed allocation, so callers never get a null return; a
    // length of 0 still goes to the pool.
    if (length < 0)
        throw std::bad_alloc();
    return kitpool::allocate(static_cast<std::size_t>(length));
}
} // namespace

IppStatus ippInit()
{
    // The code path is chosen per function by the compiler's target clones.
    return ippStsNoErr;
}

IppStatus ippSetFlushToZero(int value, unsigned int* previousMode)
{
#if KIT_HAS_MXCSR
    // The old mode is read before the change and reported as 1 or 0, so a caller can restore it
    // afterwards.
    if (previousMode != nullptr)
        *previousMode = (_mm_getcsr() & kFlushToZeroBit) != 0 ? 1u : 0u;
    setMxcsrBit(kFlushToZeroBit, value != 0);
#else
    (void)value;
    if (previousMode != nullptr)
        *previousMode = 0;
#endif
    return ippStsNoErr;
}

IppStatus ippSetDenormAreZeros(int value)
{
#if KIT_HAS_MXCSR
    setMxcsrBit(kDenormalsAreZeroBit, value != 0);
#else
    (void)value;
#endif
    return ippStsNoErr;
}

IppStatus ippSetNumThreads(int numThreads)
{
    // The kit always runs on its callers' threads.
    return numThreads >= 1 ? ippStsNoErr : ippStsSizeErr;
}

const char* ippGetStatusString(IppStatus status)
{
    switch (status)
    {
    case ippStsNoErr:
        return "no error";
    case ippStsDivByZero:
        return "division by zero";
    case ippStsBadArgErr:
        return "invalid argument";
    case ippStsSizeErr:
        return "invalid length";
    case ippStsRangeErr:
        return "lower bound above upper bound";
    case ippStsNullPtrErr:
        return "null pointer";
    case ippStsMemAllocErr:
        return "out of memory";
    case ippStsFftOrderErr:
        return "invalid transform order";
    case ippStsFftFlagErr:
        return "invalid transform flag";
    case ippStsOrderErr:
        return "invalid filter order";
    case ippStsContextMatchErr:
        return "invalid or uninitialised state";
    }
    // Codes outside the enumeration still get a text, chosen by sign: negative is an error,
    // positive a warning.
    return status < 0 ? "unknown error" : "unknown warning";
}

void* ippMalloc(int length)
{
    return alignedAllocate(length);
}

Ipp8u* ippsMalloc_8u(int length)
{
    return static_cast<Ipp8u*>(alignedAllocate(length));
}

void ippFree(void* ptr)
{
    kitpool::release(ptr);
}

void ippsFree(void* ptr)
{
    kitpool::release(ptr);
}
