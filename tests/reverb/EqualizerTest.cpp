#include "reverb/Equalizer.h"

#include "TestSignals.h"
#include "reverb/PhaseRandomization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using velt::audio::AudioFormat;
using velt::audio::Equalizer;
using velt::audio::EqualizerSettings;
using velt::audio::PhaseRandomization;
using velt::audio::Signal32;

namespace
{
// The four sections in double precision: Butterworth passes of order
// slope / 6, shelves of 1 + (gain - 1) x pass, a cut the reciprocal of the
// boost of the same size.
double referenceCurve(const EqualizerSettings& s, double f)
{
    const auto pass = [](double ratio, double slope) { return 1.0 / std::sqrt(1.0 + std::pow(ratio, slope / 3.0)); };
    const auto shelf = [](double gainDb, double passValue)
    {
        const double boost = 1.0 + (std::pow(10.0, std::abs(gainDb) / 20.0) - 1.0) * passValue;
        return gainDb >= 0.0 ? boost : 1.0 / boost;
    };
    if (f <= 0.0)
        return 0.0;
    return pass(s.lowCutFrequency / f, s.lowCutSlope) *
           shelf(s.lowShelfGain, pass(f / s.lowShelfFrequency, s.lowShelfSlope)) *
           shelf(s.highShelfGain, pass(s.highShelfFrequency / f, s.highShelfSlope)) *
           pass(f / s.highCutFrequency, s.highCutSlope);
}

EqualizerSettings randomSettings(std::mt19937& random)
{
    const auto in = [&random](float low, float high)
    { return std::uniform_real_distribution<float>(low, high)(random); };
    // Frequencies spread evenly in octaves, as a user sets them.
    const auto frequency = [&in](float low, float high)
    { return low * std::pow(2.0f, in(0.0f, std::log2(high / low))); };
    EqualizerSettings s;
    s.lowCutFrequency = frequency(1.0f, 5000.0f);
    s.lowCutSlope = in(3.0f, 24.0f);
    s.lowShelfFrequency = frequency(20.0f, 20000.0f);
    s.lowShelfGain = in(-12.0f, 12.0f);
    s.lowShelfSlope = in(3.0f, 24.0f);
    s.highShelfFrequency = frequency(20.0f, 20000.0f);
    s.highShelfGain = in(-12.0f, 12.0f);
    s.highShelfSlope = in(3.0f, 24.0f);
    s.highCutFrequency = frequency(200.0f, 25000.0f);
    s.highCutSlope = in(3.0f, 24.0f);
    return s;
}

// x convolved with h in double, starting `skip` samples into the full convolution.
std::vector<double> slowConvolution(const float* x, int n, const float* h, int m, int skip)
{
    std::vector<double> y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
        {
            const int k = i + skip - j;
            if (k >= 0 && k < n)
                y[i] += double(h[j]) * x[k];
        }
    return y;
}
} // namespace

TEST(Equalizer, CurveSamplesTheBinsOfARealTransform)
{
    // 5 bins at 48 kHz: 0, 6, 12, 18 and 24 kHz.
    const EqualizerSettings defaults;
    const Signal32 curve = Equalizer(defaults, 48000.0).getFrequencyResponse(5);
    ASSERT_EQ(curve.getNumChannels(), 1);
    ASSERT_EQ(curve.getNumSamples(), 5);
    EXPECT_EQ(curve.getReadChannelPtr(0)[0], 0.0f) << "the low cut removes DC";
    for (int i = 1; i < 5; ++i)
        EXPECT_NEAR(curve.getReadChannelPtr(0)[i], referenceCurve(defaults, 6000.0 * i), 1e-6) << i;

    // Shelves at 0 dB are exactly flat: the curve is the two cuts alone.
    EqualizerSettings cutsOnly = defaults;
    cutsOnly.lowShelfFrequency = 1000.0f;
    cutsOnly.highShelfFrequency = 1000.0f;
    const Signal32 same = Equalizer(cutsOnly, 48000.0).getFrequencyResponse(5);
    EXPECT_TRUE(std::equal(same.getReadChannelPtr(0), same.getReadChannelPtr(0) + 5, curve.getReadChannelPtr(0)));
}

TEST(Equalizer, CurveMatchesADoublePrecisionReferenceOverTheWholeRange)
{
    std::mt19937 random(7);
    for (int trial = 0; trial < 40; ++trial)
    {
        const EqualizerSettings s = randomSettings(random);
        const double sampleRate = trial % 2 == 0 ? 44100.0 : 96000.0;
        const int numBins = trial % 3 == 0 ? 8193 : 1025;
        const Signal32 curve = Equalizer(s, sampleRate).getFrequencyResponse(numBins);
        for (int i = 1; i < numBins; ++i)
        {
            const double f = double(static_cast<float>(i * sampleRate / (2 * numBins - 2)));
            const double expected = referenceCurve(s, f);
            ASSERT_NEAR(curve.getReadChannelPtr(0)[i], expected, 1e-5 + 1e-4 * expected)
                << "trial " << trial << " bin " << i;
        }
    }
}

TEST(Equalizer, ImpulseResponseIsTheCurveWithLinearPhase)
{
    // The response of a real spectrum H, moved to peak at L / 2, in double.
    std::mt19937 random(3);
    for (const int length : { 2, 64, 2048 })
    {
        const EqualizerSettings s = randomSettings(random);
        const Equalizer equalizer(s, 48000.0);
        const Signal32 curve = equalizer.getFrequencyResponse(length / 2 + 1);
        const Signal32 response = equalizer.createImpulseResponse(3, length);
        ASSERT_EQ(response.getNumChannels(), 3);
        ASSERT_EQ(response.getNumSamples(), length);
        const float* h = curve.getReadChannelPtr(0);
        for (int j = 0; j < length; j += std::max(1, length / 64))
        {
            const int t = j - length / 2;
            double sum = h[0] + h[length / 2] * (t % 2 == 0 ? 1.0 : -1.0);
            for (int k = 1; k < length / 2; ++k)
                sum += 2.0 * h[k] * std::cos(2.0 * M_PI * k * t / length);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(response.getReadChannelPtr(c)[j], sum / length, 1e-6) << length << " sample " << j;
        }
    }
}

TEST(Equalizer, FilteringRemovesTheDelayButOneSample)
{
    // An impulse at 10 through a filter that is a single 1 at L / 2 comes back at 11.
    Signal32 impulse(1, 40, 0.0f);
    impulse.getWriteChannelPtr(0)[10] = 1.0f;
    Signal32 delta(1, 16, 0.0f);
    delta.getWriteChannelPtr(0)[8] = 1.0f;
    const Signal32 moved = Equalizer::applyFilter(impulse, delta);
    ASSERT_EQ(moved.getNumSamples(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR(moved.getReadChannelPtr(0)[i], i == 11 ? 1.0f : 0.0f, 1e-6f) << i;

    // The equaliser's own response keeps a one-sample-late impulse centred:
    // the result is symmetric about sample 11.
    const Signal32 response = Equalizer(EqualizerSettings(), 48000.0).createImpulseResponse(1, 2048);
    const Signal32 equalised = Equalizer::applyFilter(impulse, response);
    const float* y = equalised.getReadChannelPtr(0);
    EXPECT_EQ(std::max_element(y, y + 40, [](float a, float b) { return std::abs(a) < std::abs(b); }) - y, 11);
    for (int d = 1; d <= 10; ++d)
        EXPECT_NEAR(y[11 - d], y[11 + d], 1e-6f * std::abs(y[11])) << d;
}

TEST(Equalizer, FilteringMatchesADirectConvolution)
{
    // Long enough for the convolver's direct head and its FFT pieces.
    std::mt19937 random(11);
    std::normal_distribution<float> gauss;
    for (const auto& [samples, taps] : { std::pair { 300, 2 }, std::pair { 1000, 256 }, std::pair { 5000, 2048 } })
    {
        const Signal32 x = makeSignal(2, samples, [&](int, int) { return gauss(random); });
        const Signal32 h = makeSignal(2, taps, [&](int, int) { return gauss(random) * 0.1f; });
        const Signal32 y = Equalizer::applyFilter(x, h);
        ASSERT_EQ(y.getNumChannels(), 2);
        ASSERT_EQ(y.getNumSamples(), samples);
        for (int c = 0; c < 2; ++c)
        {
            const std::vector<double> expected =
                slowConvolution(x.getReadChannelPtr(c), samples, h.getReadChannelPtr(c), taps, (taps - 1) / 2);
            for (int i = 0; i < samples; ++i)
                ASSERT_NEAR(y.getReadChannelPtr(c)[i], expected[i], 1e-4 * std::sqrt(double(taps)))
                    << taps << " taps, channel " << c << " sample " << i;
        }
    }
}

TEST(Equalizer, DecorrelatedResponsesCarryTheCurve)
{
    // A 6 dB low shelf far below and a high cut far above a band in the
    // middle: every channel's response is about 6 dB louder below 100 Hz
    // than at 1 to 2 kHz, and its energy at 1 to 2 kHz is about unity gain.
    EqualizerSettings s;
    s.lowCutFrequency = 1.0f;
    s.lowCutSlope = 24.0f;
    s.lowShelfFrequency = 200.0f;
    s.lowShelfGain = 6.0f;
    s.highCutFrequency = 25000.0f;
    PhaseRandomization phases;
    phases.initPhaseDistribution(AudioFormat(2, 48000.0), 0.1f, 0.6f, 1);
    const Signal32 responses = Equalizer(s, 48000.0).createDecorrelatedResponses(phases);
    ASSERT_EQ(responses.getNumChannels(), 2);
    ASSERT_EQ(responses.getNumSamples(), 4800);

    const auto bandLevel = [&](int c, double low, double high)
    {
        const int n = 16384;
        double sum = 0.0;
        int count = 0;
        for (int k = int(low * n / 48000.0); k <= int(high * n / 48000.0); k += 3, ++count)
        {
            std::complex<double> bin = 0.0;
            for (int t = 0; t < 4800; ++t)
                bin += double(responses.getReadChannelPtr(c)[t]) * std::polar(1.0, -2.0 * M_PI * k * t / n);
            sum += std::norm(bin);
        }
        return 10.0 * std::log10(sum / count);
    };
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_NEAR(bandLevel(c, 1000.0, 2000.0), 0.0, 0.5) << c;
        EXPECT_NEAR(bandLevel(c, 20.0, 60.0), 6.0, 1.0) << c;
    }
}
