#pragma once

// Integer-factor resampling without filtering: zero-stuffing up and
// decimation down. The phase says which sample of each group of factor
// samples carries the signal; it is read and written back so that a stream
// cut into blocks can be resampled block by block.

#include "KitCore.h"

// dst[factor * n + phase] = src[n], every other sample 0; *dstLen = factor * srcLen.
// The phase comes back unchanged, since every block fills whole groups.
IppStatus ippsSampleUp_32f(const Ipp32f* src, int srcLen, Ipp32f* dst, int* dstLen, int factor, int* phase);

// dst[k] = src[phase + factor * k] for every such index below srcLen; *dstLen is
// their count and *phase becomes the index of the next kept sample counted from
// the start of the following block.
IppStatus ippsSampleDown_32f(const Ipp32f* src, int srcLen, Ipp32f* dst, int* dstLen, int factor, int* phase);
