#pragma once

// Real Fourier transform of N = 2^order samples. The spectrum is packed as
// N/2 + 1 interleaved complex bins (CCS): bin 0 holds DC and bin N/2 the
// Nyquist value, both with a zero imaginary part. Neither direction scales,
// so a forward transform followed by an inverse one multiplies by N.
//
// Transform plans are made once per order for the whole process and shared
// by every set-up of that order; making one can take a while, so
// initialise set-ups away from the audio thread. The transforms
// themselves allocate nothing and may run on several threads at once, each
// with its own work buffer.

#include "KitCore.h"

struct IppsFFTSpec_R_32f;

// The only flag the kit takes: no division by N or sqrt(N) either way.
constexpr int IPP_FFT_NODIV_BY_ANY = 8;

// Orders 1 ... kFftMaxOrder are supported; others give ippStsFftOrderErr,
// flags other than IPP_FFT_NODIV_BY_ANY ippStsFftFlagErr. Every hint gives
// the same, full-precision transform.
constexpr int kFftMaxOrder = 26;

// Sizes of the set-up, of its initialisation buffer and of the work
// buffer every transform call needs.
IppStatus ippsFFTGetSize_R_32f(int order, int flag, IppHintAlgorithm hint, int* specSize, int* specBufferSize,
                               int* bufferSize);

// Builds the set-up in specMemory (specSize bytes); *spec points into
// it afterwards. specBuffer may be null, as its size is 0.
IppStatus ippsFFTInit_R_32f(IppsFFTSpec_R_32f** spec, int order, int flag, IppHintAlgorithm hint, Ipp8u* specMemory,
                            Ipp8u* specBuffer);

// src: N samples; dst: N + 2 floats (CCS). src and dst may overlap.
IppStatus ippsFFTFwd_RToCCS_32f(const Ipp32f* src, Ipp32f* dst, const IppsFFTSpec_R_32f* spec, Ipp8u* buffer);
// src: N + 2 floats (CCS), left unchanged; dst: N samples. The imaginary
// parts of the DC and Nyquist bins are ignored. src and dst may overlap.
IppStatus ippsFFTInv_CCSToR_32f(const Ipp32f* src, Ipp32f* dst, const IppsFFTSpec_R_32f* spec, Ipp8u* buffer);
