#pragma once

// Real and complex vector arithmetic, fills, copies and conversions.
// Argument order and the direction of the non-commutative operations follow
// the kit's convention: Sub and Div take the subtrahend and divisor first.
// In-place use (a source equal to the destination) is allowed everywhere.

#include "KitCore.h"

// dst = a + b
IppStatus ippsAdd_32f(const Ipp32f* a, const Ipp32f* b, Ipp32f* dst, int length);
// dst = b - a
IppStatus ippsSub_32f(const Ipp32f* a, const Ipp32f* b, Ipp32f* dst, int length);
// dst = a * b
IppStatus ippsMul_32f(const Ipp32f* a, const Ipp32f* b, Ipp32f* dst, int length);
// dst = b / a; a zero divisor gives the IEEE result and the ippStsDivByZero warning
IppStatus ippsDiv_32f(const Ipp32f* a, const Ipp32f* b, Ipp32f* dst, int length);
// dst = src * value
IppStatus ippsMulC_32f(const Ipp32f* src, Ipp32f value, Ipp32f* dst, int length);
// Clamp: below levelLT → valueLT, above levelGT → valueGT, else unchanged.
IppStatus ippsThreshold_LTValGTVal_32f(const Ipp32f* src, Ipp32f* dst, int length, Ipp32f levelLT, Ipp32f valueLT,
                                       Ipp32f levelGT, Ipp32f valueGT);
IppStatus ippsZero_32f(Ipp32f* dst, int length);
IppStatus ippsSet_32f(Ipp32f value, Ipp32f* dst, int length);
IppStatus ippsSet_64f(Ipp64f value, Ipp64f* dst, int length);
IppStatus ippsCopy_8u(const Ipp8u* src, Ipp8u* dst, int length);
// max = the largest |src[k]|, NaN when a sample is NaN; 0 for length 0.
IppStatus ippsMaxAbs_32f(const Ipp32f* src, int length, Ipp32f* max);

// dst = a * b (complex)
IppStatus ippsMul_32fc(const Ipp32fc* a, const Ipp32fc* b, Ipp32fc* dst, int length);
// srcDst += a * b (complex multiply-accumulate)
IppStatus ippsAddProduct_32fc(const Ipp32fc* a, const Ipp32fc* b, Ipp32fc* srcDst, int length);
// dst = arg(src), radians in (-pi, pi]
IppStatus ippsPhase_32fc(const Ipp32fc* src, Ipp32f* dst, int length);
// dst = magnitude * (cos phase + i sin phase)
IppStatus ippsPolarToCart_32fc(const Ipp32f* magnitude, const Ipp32f* phase, Ipp32fc* dst, int length);
// dst = re + i im; a null im gives zero imaginary parts
IppStatus ippsRealToCplx_32f(const Ipp32f* re, const Ipp32f* im, Ipp32fc* dst, int length);
IppStatus ippsConvert_32f64f(const Ipp32f* src, Ipp64f* dst, int length);
IppStatus ippsConvert_64f32f(const Ipp64f* src, Ipp32f* dst, int length);
