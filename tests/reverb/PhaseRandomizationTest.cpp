/*
 * Tests PhaseRandomization: bin and response sizes per sample rate, unit gain and unrelated
 * channels from a flat curve, agreement with a slow double-precision reference, identical results
 * across objects and threads, and empty results for formats without samples or channels.
 * flatResponses passes a curve of ones to getCoefficients, so the responses carry only the random
 * phases. The reference repeats two steps: it flattens the magnitude to one and then applies a
 * falling linear envelope.
 */
#include "reverb/PhaseRandomization.h"

#include "dsp/NoiseGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

using velt::audio::AudioFormat;
using velt::audio::NoiseGenerator;
using velt::audio::PhaseRandomization;
using velt::audio::Signal32;

namespace
{
using Spectrum = std::vector<std::complex<double>>;

// Plain double-precision transforms of N real samples and N/2 + 1 bins,
// unscaled both ways like the library's.
struct SlowTransform
{
    // roots[j] is e^(2πij/n). forward uses the conjugates and inverse uses the roots as they are.
    // The product k·t is formed in long before it is reduced mod n.
    explicit SlowTransform(int size) : n(size)
    {
        for (int j = 0; j < n; ++j)
            roots.push_back(std::polar(1.0, 2.0 * M_PI * j / n));
    }

    Spectrum forward(const std::vector<double>& x) const
    {
        Spectrum bins(static_cast<std::size_t>(n / 2 + 1));
        for (int k = 0; k <= n / 2; ++k)
            for (int t = 0; t < n; ++t)
                bins[k] += x[t] * std::conj(roots[(static_cast<long>(k) * t) % n]);
        return bins;
    }

    std::vector<double> inverse(const Spectrum& bins) const
    {
        std::vector<double> x(static_cast<std::size_t>(n));
        for (int t = 0; t < n; ++t)
        {
            // Uses the symmetry of a real signal: DC and Nyquist count once, every other bin twice
            // through its real part. The result is unscaled; with n = 4 and all bins 1, t = 0
            // gives 1 + 1 + 2 = 4.
            double sum = bins[0].real() + bins[n / 2].real() * (t % 2 == 0 ? 1.0 : -1.0);
            for (int k = 1; k < n / 2; ++k)
                sum += 2.0 * (bins[k] * roots[(static_cast<long>(k) * t) % n]).real();
            x[t] = sum;
        }
        return x;
    }

    int n;
    std::vector<std::complex<double>> roots;
};

Spectrum unitPhasors(const Spectrum& bins)
{
    Spectrum result;
    for (const auto& bin : bins)
        result.push_back(std::abs(bin) > 0.0 ? bin / std::abs(bin) : 1.0);
    return result;
}

// The flat-magnitude responses of one channel, computed in double.
std::vector<double> referenceResponse(int irLength, float slope, int seed, int channel, int passes)
{
    // The smallest power of two at least twice irLength: 100 gives 256.
    int n = 1;
    while (n < 2 * irLength)
        n *= 2;
    const SlowTransform transform(n);
    // Generates channel + 1 channels and reads the one at `channel`, so each channel's starting
    // noise is taken at its own index.
    NoiseGenerator noise(channel + 1, velt::vo::gaussian, 1.0f, 0.0f, static_cast<unsigned>(seed));
    const Signal32 start = noise.generate(n);
    std::vector<double> x(start.getReadChannelPtr(channel), start.getReadChannelPtr(channel) + n);
    for (int pass = 0; pass < passes; ++pass)
    {
        x = transform.inverse(unitPhasors(transform.forward(x)));
        for (int t = 0; t < n; ++t)
            x[t] *= t < irLength ? 1.0 + std::max(2.0 * slope, 0.0) - 2.0 * slope * t / irLength : 0.0;
    }
    // A last flattening pass, then the result is cut to irLength and divided by n to undo the
    // unscaled inverse.
    std::vector<double> response = transform.inverse(unitPhasors(transform.forward(x)));
    response.resize(static_cast<std::size_t>(irLength));
    for (double& value : response)
        value /= n;
    return response;
}

Signal32 flatResponses(PhaseRandomization& phases)
{
    return phases.getCoefficients(Signal32(1, phases.getNumOfBins(), 1.0f));
}

// Normalised cross-correlation at one lag. The energies use the full length whatever the lag, so
// an edge shift shrinks only the numerator.
double correlation(const float* a, const float* b, int n, int lag)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int t = 0; t < n; ++t)
    {
        aa += double(a[t]) * a[t];
        bb += double(b[t]) * b[t];
        if (t + lag >= 0 && t + lag < n)
            ab += double(a[t]) * b[t + lag];
    }
    return ab / std::sqrt(aa * bb);
}
} // namespace

TEST(PhaseRandomization, SizesFollowTheSampleRate)
{
    struct Case
    {
        double sampleRate;
        int irLength, numBins;
    };
    // In these cases the response lasts a tenth of a second and the bins are half of the next
    // power of two at or above twice that, plus one: 4800 samples give 16384 points and 8193 bins.
    for (const Case& c : { Case { 48000.0, 4800, 8193 }, Case { 44100.0, 4410, 8193 }, Case { 96000.0, 9600, 16385 } })
    {
        PhaseRandomization phases;
        EXPECT_EQ(phases.getNumOfBins(), 0);
        // Before initPhaseDistribution, getCoefficients gives no channels.
        EXPECT_EQ(phases.getCoefficients(Signal32(1, 8193, 1.0f)).getNumChannels(), 0) << "no phases yet";
        phases.initPhaseDistribution(AudioFormat(3, c.sampleRate), 0.1f, 0.6f, 1);
        EXPECT_EQ(phases.getImpulseResponseLength(), c.irLength) << c.sampleRate;
        EXPECT_EQ(phases.getNumOfBins(), c.numBins) << c.sampleRate;
        const Signal32 responses = flatResponses(phases);
        EXPECT_EQ(responses.getNumChannels(), 3);
        EXPECT_EQ(responses.getNumSamples(), c.irLength);
    }
}

TEST(PhaseRandomization, FlatCurveGivesUnitGainAllPassesWithUnrelatedChannels)
{
    PhaseRandomization phases;
    phases.initPhaseDistribution(AudioFormat(8, 48000.0), 0.1f, 0.6f, 1);
    const Signal32 responses = flatResponses(phases);
    const int length = responses.getNumSamples();
    // The transform size comes back from the bin count: 2·8193 − 2 = 16384.
    const int n = 2 * phases.getNumOfBins() - 2;
    const SlowTransform transform(n);

    for (int c = 0; c < 8; ++c)
    {
        const float* h = responses.getReadChannelPtr(c);
        std::vector<double> padded(h, h + length);
        padded.resize(static_cast<std::size_t>(n));

        // Unit energy, most of it early: the envelope falls over the response.
        double energy = 0.0, secondHalf = 0.0;
        for (int t = 0; t < length; ++t)
        {
            energy += double(h[t]) * h[t];
            secondHalf += t >= length / 2 ? double(h[t]) * h[t] : 0.0;
        }
        EXPECT_NEAR(energy, 1.0, 0.002) << "channel " << c;
        EXPECT_LT(secondHalf, 0.25 * energy) << "channel " << c;

        // Flat within a fraction of a dB at spot bins (cut to its length, the
        // response is no longer exactly all-pass).
        for (int k = 1; k < n / 2; k += 331)
        {
            std::complex<double> bin = 0.0;
            for (int t = 0; t < length; ++t)
                bin += padded[t] * std::conj(transform.roots[(static_cast<long>(k) * t) % n]);
            EXPECT_NEAR(20.0 * std::log10(std::abs(bin)), 0.0, 1.0) << "channel " << c << " bin " << k;
        }

        // Each pair of channels is checked once, at lags both ways and at zero.
        for (int other = 0; other < c; ++other)
            for (const int lag : { -50, -1, 0, 1, 50 })
                EXPECT_LT(std::abs(correlation(h, responses.getReadChannelPtr(other), length, lag)), 0.1)
                    << "channels " << c << ", " << other << " lag " << lag;
    }
}

TEST(PhaseRandomization, MatchesADoublePrecisionReference)
{
    // A small transform keeps the slow reference quick: 100 samples on 256 points.
    PhaseRandomization phases;
    // A rate of 1000 gives 100-sample responses on 256 points. The reference runs 128 passes with
    // slope 0.6 and seed 1.
    phases.initPhaseDistribution(AudioFormat(2, 1000.0), 0.1f, 0.6f, 1);
    const Signal32 responses = flatResponses(phases);
    for (int c = 0; c < 2; ++c)
    {
        const std::vector<double> expected = referenceResponse(100, 0.6f, 1, c, 128);
        double worst = 0.0;
        for (int t = 0; t < 100; ++t)
            worst = std::max(worst, std::abs(responses.getReadChannelPtr(c)[t] - expected[t]));
        EXPECT_LT(worst, 2e-5) << "channel " << c;
    }
}

TEST(PhaseRandomization, SameFormatSameResponsesAcrossObjectsAndThreads)
{
    // A rate no other test uses, so the threads race to compute it first.
    const AudioFormat format(2, 22050.0);
    std::vector<Signal32> results(4);
    std::vector<std::thread> threads;
    for (Signal32& result : results)
        threads.emplace_back(
            [&result, &format]
            {
                PhaseRandomization phases;
                phases.initPhaseDistribution(format, 0.1f, 0.6f, 1);
                result = flatResponses(phases);
            });
    for (std::thread& thread : threads)
        thread.join();

    // 2205 is the response length at 22050 Hz. Every thread's result must match the first one bit
    // for bit.
    for (const Signal32& result : results)
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE(std::equal(result.getReadChannelPtr(c), result.getReadChannelPtr(c) + 2205,
                                   results[0].getReadChannelPtr(c)));

    // Another seed gives other phases; channel 0 does not depend on the channel count.
    PhaseRandomization other, mono;
    other.initPhaseDistribution(format, 0.1f, 0.6f, 2);
    // A mono object with the same seed must reproduce channel 0 of the stereo results.
    mono.initPhaseDistribution(AudioFormat(1, 22050.0), 0.1f, 0.6f, 1);
    EXPECT_FALSE(std::equal(results[0].getReadChannelPtr(0), results[0].getReadChannelPtr(0) + 2205,
                            flatResponses(other).getReadChannelPtr(0)));
    EXPECT_TRUE(std::equal(results[0].getReadChannelPtr(0), results[0].getReadChannelPtr(0) + 2205,
                           flatResponses(mono).getReadChannelPtr(0)));
}

TEST(PhaseRandomization, NoResponsesForFormatsWithoutSamplesOrChannels)
{
    // A zero rate, zero channels and a NaN rate each leave zero bins and give no responses.
    for (const AudioFormat& format : { AudioFormat(2, 0.0), AudioFormat(0, 48000.0), AudioFormat(2, std::nan("")) })
    {
        PhaseRandomization phases;
        phases.initPhaseDistribution(format, 0.1f, 0.6f, 1);
        EXPECT_EQ(phases.getNumOfBins(), 0);
        EXPECT_EQ(flatResponses(phases).getNumChannels(), 0);
    }
}
