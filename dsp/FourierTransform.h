#pragma once

// Real Fourier transform of every channel of a signal of N = 2^k samples into
// N/2 + 1 packed bins per channel (bin 0 DC, bin N/2 Nyquist) and back,
// unscaled both ways: forward then inverse multiplies by N. The plan is made
// on first use and again whenever the length changes, so an object can be a
// plain member that its owner feeds with whatever length it needs. One
// thread at a time: the work buffer is the object's own.

#include "Signals.h"
#include "kit/KitFft.h"

#include <vector>

namespace velt::audio
{
class FourierTransform
{
public:
    FourierTransform() = default;
    FourierTransform(const FourierTransform&) = delete;
    FourierTransform& operator=(const FourierTransform&) = delete;
    ~FourierTransform();

    // Plans for size samples (a power of two of at least 2), releasing the
    // previous plan. Happens by itself on the first transform of a length.
    void allocate(int size);

    // Every channel of input into the same channel of spectrum, which must
    // have at least input's channel count and N/2 + 1 bins; its shown
    // dimensions stay as they are.
    // With `channels`, only those marked true.
    void forwardReal(const Signal32& input, ComplexSignal32& spectrum, const std::vector<bool>* channels = nullptr);
    // Every channel of spectrum (m bins) into the same channel of output,
    // which must have at least as many channels and 2m - 2 samples.
    void inverseReal(const ComplexSignal32& spectrum, Signal32& output, const std::vector<bool>* channels = nullptr);
    // A new signal of the spectrum's channel count and 2m - 2 samples.
    Signal32 inverseReal(const ComplexSignal32& spectrum);

private:
    void release();

    IppsFFTSpec_R_32f* realSpec = nullptr; // points into specBuffer
    Ipp8u* specBuffer = nullptr;
    Ipp8u* workBuffer = nullptr;
    Ipp8u* initBuffer = nullptr;
    int fftSize = 0; // 0 without a plan
    int fftOrder = 0;
};
} // namespace velt::audio
