#pragma once

// Single-rate FIR filtering in direct form:
//     dst[n] = sum(k = 0 ... taps - 1) taps[k] src[n - k],
// where the samples before the block come from a delay line of taps - 1
// samples, oldest first. The set-up holds the taps; the work buffer
// is the caller's, so one set-up may serve several delay lines.

#include "KitCore.h"

struct IppsFIRSpec_32f;

// The sample type of the taps; only single precision is supported.
enum IppDataType : int
{
    ipp32f = 13,
};

// How the filter is computed; only the direct form is supported.
enum IppAlgType : int
{
    ippAlgDirect = 1,
};

// tapsLength >= 1, else ippStsSizeErr; another tap type is ippStsBadArgErr.
IppStatus ippsFIRSRGetSize(int tapsLength, IppDataType tapsType, int* specSize, int* bufferSize);

// Builds the set-up in specMemory (specSize bytes from GetSize for
// the same tap count). Initialising it again with new taps is allowed.
IppStatus ippsFIRSRInit_32f(const Ipp32f* taps, int tapsLength, IppAlgType algorithm, IppsFIRSpec_32f* spec);

// Filters length samples (src may equal dst). A null delayIn starts from
// silence; delayOut, when not null, receives the last taps - 1 input samples
// and may equal delayIn.
IppStatus ippsFIRSR_32f(const Ipp32f* src, Ipp32f* dst, int length, IppsFIRSpec_32f* spec, const Ipp32f* delayIn,
                        Ipp32f* delayOut, Ipp8u* buffer);
