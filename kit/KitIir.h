#pragma once

// Recursive filters of any order:
//     y[n] = (sum(k >= 0) bk x[n-k] - sum(k >= 1) ak y[n-k]) / a0,
// with taps given as b0 ... bN a0 ... aN. The state lives in a caller's
// buffer of the size GetStateSize asks for. The delay line (order values) is
// the filter's whole memory: initialising a state again with the delay line
// read from it keeps the filter running without a break, even with new taps.
// Both precisions compute and keep their memory in double.

#include "KitCore.h"

struct IppsIIRState_32f;
struct IppsIIRState_64f;

IppStatus ippsIIRGetStateSize_32f(int order, int* bufferSize);
IppStatus ippsIIRGetStateSize_64f(int order, int* bufferSize);

// order >= 1, else ippStsOrderErr; a0 = 0 is ippStsBadArgErr. A null delay
// line starts from rest. *state points into buffer afterwards.
IppStatus ippsIIRInit_32f(IppsIIRState_32f** state, const Ipp32f* taps, int order, const Ipp32f* delayLine,
                          Ipp8u* buffer);
IppStatus ippsIIRInit_64f(IppsIIRState_64f** state, const Ipp64f* taps, int order, const Ipp64f* delayLine,
                          Ipp8u* buffer);

// delayLine holds order values.
IppStatus ippsIIRGetDlyLine_32f(const IppsIIRState_32f* state, Ipp32f* delayLine);
IppStatus ippsIIRGetDlyLine_64f(const IppsIIRState_64f* state, Ipp64f* delayLine);
IppStatus ippsIIRSetDlyLine_32f(IppsIIRState_32f* state, const Ipp32f* delayLine);

// Filters length samples, advancing the state; src may equal dst.
IppStatus ippsIIR_32f(const Ipp32f* src, Ipp32f* dst, int length, IppsIIRState_32f* state);
IppStatus ippsIIR_64f(const Ipp64f* src, Ipp64f* dst, int length, IppsIIRState_64f* state);
