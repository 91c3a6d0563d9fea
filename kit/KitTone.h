#pragma once

// Tone generation: dst[n] = magnitude * cos(2 pi relativeFrequency n + phase).

#include "KitCore.h"

// relativeFrequency (cycles per sample) must lie in [0, 0.5) and *phase in
// [0, 2 pi), else ippStsRangeErr and nothing is written. On success *phase
// holds the phase of the sample after the last, again in [0, 2 pi), so that
// the next call continues the tone. Both hints give the accurate result.
IppStatus ippsTone_32f(Ipp32f* dst, int length, Ipp32f magnitude, Ipp32f relativeFrequency, Ipp32f* phase,
                       IppHintAlgorithm hint);
