#pragma once

// Seeded pseudo-random generators. A seed fixes the sequence, and the same
// seed gives the same sequence on every platform and compiler: the integer
// generator is PCG32 and the transforms use only IEEE-exact arithmetic.
// The states live in caller memory of the size the GetSize call reports.

#include "KitCore.h"

struct IppsRandUniState_32f;
struct IppsRandGaussState_32f;

// Uniform values on [low, high].
IppStatus ippsRandUniformGetSize_32f(int* size);
IppStatus ippsRandUniformInit_32f(IppsRandUniState_32f* state, Ipp32f low, Ipp32f high, unsigned int seed);
IppStatus ippsRandUniform_32f(Ipp32f* dst, int length, IppsRandUniState_32f* state);

// Normally distributed values.
IppStatus ippsRandGaussGetSize_32f(int* size);
IppStatus ippsRandGaussInit_32f(IppsRandGaussState_32f* state, Ipp32f mean, Ipp32f stdDev, unsigned int seed);
IppStatus ippsRandGauss_32f(Ipp32f* dst, int length, IppsRandGaussState_32f* state);
