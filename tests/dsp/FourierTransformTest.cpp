/*
 * Checks the real-input transform. A forward pass over n samples fills n/2 + 1 complex bins per
 * channel. The inverse returns n samples, each n times the input, because neither direction
 * normalises. One transform object is reused across changing lengths, and writing its result must
 * leave earlier copies of the destination as they were.
 */
#include "dsp/FourierTransform.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using velt::audio::ComplexSignal32;
using velt::audio::FourierTransform;
using velt::audio::Signal32;

namespace
{
// Builds a block whose sample is step × ((7t + 3c) mod 11) − 0.5, so every channel holds a
// different sequence. At step 0.1, channel 0, sample 1 is 0.7 − 0.5 = 0.2.
Signal32 ramp(int channels, int samples, float step)
{
    return makeSignal(channels, samples,
                      [step](int c, int t) { return step * static_cast<float>((t * 7 + c * 3) % 11) - 0.5f; });
}

TEST(FourierTransform, EightSamplesGiveFiveBinsAndComeBackTimesEight)
{
    FourierTransform transform;
    const Signal32 x = ramp(2, 8, 0.1f);
    ComplexSignal32 spectrum(2, 5);
    transform.forwardReal(x, spectrum);
    EXPECT_EQ(spectrum.getNumSamples(), 5);
    for (int c = 0; c < 2; ++c)
    {
        // DC is the sum; the channels are transformed each on its own.
        double sum = 0.0;
        for (int t = 0; t < 8; ++t)
            sum += x.getReadChannelPtr(c)[t];
        EXPECT_NEAR(spectrum.getReadChannelPtr(c)[0].real(), sum, 1e-5);
        // For real input, the DC bin and, at n = 8, bin 4 (the Nyquist bin) must have imaginary
        // parts of exactly zero.
        EXPECT_EQ(spectrum.getReadChannelPtr(c)[0].imag(), 0.0f);
        EXPECT_EQ(spectrum.getReadChannelPtr(c)[4].imag(), 0.0f);
    }

    const Signal32 back = transform.inverseReal(spectrum);
    ASSERT_EQ(back.getNumChannels(), 2);
    ASSERT_EQ(back.getNumSamples(), 8);
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 8; ++t)
            EXPECT_NEAR(back.getReadChannelPtr(c)[t], 8.0f * x.getReadChannelPtr(c)[t], 1e-5) << c << ", " << t;
}

TEST(FourierTransform, ConstantOneGivesNInBinZeroOnly)
{
    FourierTransform transform;
    ComplexSignal32 spectrum(1, 33);
    transform.forwardReal(Signal32(1, 64, 1.0f), spectrum);
    // All 64 ones add into bin 0, and every other bin must come out exactly zero, not merely near
    // it.
    EXPECT_EQ(spectrum.getReadChannelPtr(0)[0], std::complex<float>(64.0f, 0.0f));
    for (int k = 1; k < 33; ++k)
        EXPECT_EQ(spectrum.getReadChannelPtr(0)[k], std::complex<float>(0.0f, 0.0f)) << k;
}

TEST(FourierTransform, ReplansWhenTheLengthChanges)
{
    // One object goes back and forth between lengths; every result is right.
    FourierTransform transform;
    for (int n : { 16, 16, 128, 16, 2048 })
    {
        SCOPED_TRACE(n);
        const Signal32 x = ramp(1, n, 0.05f);
        ComplexSignal32 spectrum(1, n / 2 + 1);
        transform.forwardReal(x, spectrum);
        Signal32 back(1, n);
        transform.inverseReal(spectrum, back);
        // The tolerance grows with n because the unnormalised inverse scales both the samples and
        // their rounding error by n.
        for (int t = 0; t < n; ++t)
            ASSERT_NEAR(back.getReadChannelPtr(0)[t], static_cast<float>(n) * x.getReadChannelPtr(0)[t], 1e-5 * n);
    }

    // An inverse of 65 bins makes 128 samples per channel.
    const Signal32 back = transform.inverseReal(ComplexSignal32(2, 65));
    EXPECT_EQ(back.getNumChannels(), 2);
    EXPECT_EQ(back.getNumSamples(), 128);
}

TEST(FourierTransform, WritesOnlyTheDestinationNotSignalsSharingIt)
{
    FourierTransform transform;
    ComplexSignal32 spectrum(1, 5);
    spectrum.getWriteChannelPtr(0)[0] = { 42.0f, 0.0f };
    // shared is copied from spectrum before the transform. Its value of 42 surviving shows that
    // forwardReal wrote only into spectrum's own data.
    const ComplexSignal32 shared = spectrum;
    transform.forwardReal(Signal32(1, 8, 1.0f), spectrum);
    EXPECT_EQ(spectrum.getReadChannelPtr(0)[0].real(), 8.0f);
    EXPECT_EQ(shared.getReadChannelPtr(0)[0].real(), 42.0f);
}
} // namespace
