/*
 * Checks the fractional delay. It upsamples each channel by two through a 15-tap interpolator,
 * keeps a history of that upsampled stream, and reads it at positions moved by the modulation
 * offsets, interpolating linearly between neighbouring upsampled samples. Before the first block
 * the tests call setFormat, then setDelay, then reset. Outputs are compared with interpolated taps
 * of a unit impulse, or with a slow double-precision model. The tests also check that setDelay
 * returns the effective delay, raises delays shorter than the interpolator, and throws
 * invalid_argument, leaving the running state untouched, for settings the modulation cannot run.
 */
#include "dsp/FractionalDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using velt::audio::FractionalDelay;
using velt::audio::ModulationGenerator;
using velt::audio::Signal32;

namespace
{
constexpr double sampleRate = 48000.0;

// The interpolator: a 15-tap Hann-windowed sinc for upsampling by two.
const std::vector<float> taps { -0.0034614f, 0.0f, 0.0392996f,  0.0f, -0.1467073f, 0.0f, 0.6123899f, 1.0f,
                                0.6123899f,  0.0f, -0.1467073f, 0.0f, 0.0392996f,  0.0f, -0.0034614f };

// The upsampled response to a unit impulse, read at a fractional upsampled
// position by linear interpolation, as the delay reads it.
double interpolatedTap(double position)
{
    // Taps outside 0..14 count as zero, so positions before or after the response give silence.
    const auto tap = [](int k) { return k >= 0 && k < 15 ? static_cast<double>(taps[k]) : 0.0; };
    // floor rather than truncation keeps negative positions right: −0.5 mixes tap −1 (zero) and
    // tap 0 half each. Likewise 7.5 gives 0.5 × 1 + 0.5 × 0.6123899 ≈ 0.806.
    const int i = static_cast<int>(std::floor(position));
    const double f = position - i;
    return (1.0 - f) * tap(i) + f * tap(i + 1);
}

Signal32 impulse(int channels, int n, int at)
{
    Signal32 block(channels, n, 0.0f);
    for (int c = 0; c < channels; ++c)
        block.getWriteChannelPtr(c)[at] = 1.0f;
    return block;
}

// The owner's order before the first block.
void prepare(FractionalDelay& fractionalDelay, int channels, float delay, ModulationGenerator::ModulationType type,
             float depth, float rate)
{
    fractionalDelay.setFormat(channels, sampleRate);
    fractionalDelay.setDelay(delay, type, depth, rate, 0.0f, 0.0f);
    fractionalDelay.reset();
}

TEST(FractionalDelay, UpsamplingZeroStuffsThroughTheWindowedSinc)
{
    FractionalDelay delay;
    delay.setFormat(2, sampleRate);
    Signal32 block(2, 8, 0.0f);
    block.getWriteChannelPtr(1)[0] = 1.0f;

    // A unit sample at channel 1, index 0, lands at upsampled index 0. Channel 1 must therefore
    // reproduce the 15 taps and then a zero, while silent channel 0 stays exactly zero.
    const Signal32 up = delay.upsample(block);
    ASSERT_EQ(up.getNumChannels(), 2);
    ASSERT_EQ(up.getNumSamples(), 16);
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_EQ(up.getReadChannelPtr(0)[k], 0.0f) << k;
        EXPECT_NEAR(up.getReadChannelPtr(1)[k], k < 15 ? taps[k] : 0.0f, 1e-6f) << k;
    }
}

TEST(FractionalDelay, FixedDelayReadsTheStreamBetweenNeighbouringUpsampledSamples)
{
    // The output lags the input by (d fs 2 - 1) upsampled samples plus the
    // interpolator's 7: a position of 20 upsampled samples is a plain
    // 13-sample delay, 21 half a sample more.
    for (double upsampledDelay : { 15.0, 20.0, 20.5, 21.25, 37.9 })
    {
        const auto seconds = static_cast<float>(upsampledDelay / (2.0 * sampleRate));
        FractionalDelay delay;
        delay.setFormat(1, sampleRate);
        // Each delay here is at least the 15-sample minimum, so setDelay must return it unchanged.
        // For example, 20 upsampled samples is 20 / 96000 s.
        EXPECT_EQ(delay.setDelay(seconds, ModulationGenerator::none, 0.0f, 0.0f, 0.0f, 0.0f), seconds);
        delay.reset();

        // The position is formed in float as the delay forms it. Output j then reads the impulse
        // response at 2j + 1 − position: at 20.5, sample 13 reads tap 6.5, halfway between
        // 0.6123899 and 1.
        const double position = seconds * static_cast<float>(sampleRate) * 2.0f;
        const Signal32 out = delay.process(impulse(1, 40, 0));
        for (int j = 0; j < 40; ++j)
            ASSERT_NEAR(out.getReadChannelPtr(0)[j], interpolatedTap(2 * j + 1 - position), 1e-5)
                << upsampledDelay << " " << j;
        // At the longest position, 37.9, the last tap falls near output 26, so the whole response
        // fits in the first block. The next silent block must be exactly zero.
        const Signal32 tail = delay.process(Signal32(1, 40, 0.0f));
        for (int j = 0; j < 40; ++j)
            ASSERT_EQ(tail.getReadChannelPtr(0)[j], 0.0f) << upsampledDelay << " " << j;
    }
}

TEST(FractionalDelay, FixedDelayShorterThanTheInterpolatorIsRaisedNotExtrapolated)
{
    const auto shortest = static_cast<float>(15.0 / (2.0 * sampleRate));
    FractionalDelay delay;
    delay.setFormat(1, sampleRate);
    // The interpolator's 15 upsampled samples form the shortest fixed delay. Asking for a third of
    // that must return the shortest, and the output must match a position of 15.
    EXPECT_NEAR(delay.setDelay(shortest / 3.0f, ModulationGenerator::none, 0.0f, 0.0f, 0.0f, 0.0f), shortest, 1e-9f);
    delay.reset();

    const Signal32 out = delay.process(impulse(1, 32, 0));
    for (int j = 0; j < 32; ++j)
        ASSERT_NEAR(out.getReadChannelPtr(0)[j], interpolatedTap(2 * j + 1 - 15.0), 1e-5) << j;
}

TEST(FractionalDelay, ModulationDepthSizesTheHistory)
{
    // With a sinusoidal modulation from phase 0 the offset starts at +depth,
    // the shortest lag; the impulse then appears at (history - 4 depth fs + 7) / 2
    // input samples, which pins the history length.
    struct Case
    {
        float depth, rate;
        int history, blockLength;
    };
    // At 48 kHz the history is three depths of upsampled samples, truncated. For 0.0006, 3 ×
    // 0.0006 × 96000 = 172.8 gives 172. For 0.03f the float product falls just below 8640 and
    // gives 8639. The impulse then appears near (172 − 115.2 + 7) / 2 ≈ 31.9 and (8639 − 5760 + 7)
    // / 2 = 1443, inside blocks of 64 and 2048.
    for (const Case& c : { Case { 0.0006f, 1.0f, 172, 64 }, Case { 0.03f, 0.1f, 8639, 2048 } })
    {
        FractionalDelay delay;
        delay.setFormat(1, sampleRate);
        // The engine passes no delay: the nominal delay becomes the depth.
        EXPECT_EQ(delay.setDelay(0.0f, ModulationGenerator::sinusoidal, c.depth, c.rate, 0.0f, 0.0f), c.depth);
        delay.reset();

        const Signal32 out = delay.process(impulse(1, c.blockLength, 0));
        for (int j = 0; j < c.blockLength; ++j)
        {
            const double offset = c.depth * std::cos(2.0 * M_PI * c.rate * j / sampleRate);
            // A larger offset raises the position and so shortens the lag. The expected value is
            // the tap that this position reaches at output j.
            const double position = (c.depth + offset) * sampleRate * 2.0 + 2.0 * j - c.history;
            ASSERT_NEAR(out.getReadChannelPtr(0)[j], interpolatedTap(position), 2e-3) << c.history << " " << j;
        }
    }
}

TEST(FractionalDelay, ModulatedDelayStaysWithinItsBoundsAndKeepsTheLevel)
{
    // Lags run between depth and 3 depth (plus the interpolator's 3.5 input
    // samples). Impulses far apart show the lag and gain at their moment; a
    // moving lag stretches or squeezes a response by up to 2 pi rate depth,
    // about 2 %, which changes its sum by as much.
    constexpr float depth = 0.003f;
    constexpr int spacing = 1000;
    // With depth 0.003 the bounds are 144 + 3.5 = 147.5 and 432 + 3.5 = 435.5 input samples. Each
    // 1000-sample block starts with an impulse, so the peak's index within a block is that
    // impulse's lag. One sample of slack allows the peak to land on a neighbour.
    const double shortest = depth * sampleRate + 3.5, longest = 3.0 * depth * sampleRate + 3.5;
    for (auto type : { ModulationGenerator::sinusoidal, ModulationGenerator::random })
    {
        FractionalDelay delay;
        prepare(delay, 2, 0.0f, type, depth, 1.0f);
        std::vector<float> stream[2];
        for (int block = 0; block < 72; ++block)
        {
            const Signal32 out = delay.process(impulse(2, spacing, 0));
            for (int c = 0; c < 2; ++c)
                stream[c].insert(stream[c].end(), out.getReadChannelPtr(c), out.getReadChannelPtr(c) + spacing);
        }
        for (int c = 0; c < 2; ++c)
        {
            double minimumLag = 1e9, maximumLag = 0.0;
            // Only the first 71 of the 72 blocks are measured.
            for (int k = 0; k + 1 < 72; ++k)
            {
                const auto begin = stream[c].begin() + k * spacing;
                const auto peak = std::max_element(begin, begin + spacing);
                const double lag = static_cast<double>(peak - begin);
                ASSERT_GE(lag, shortest - 1.0) << type << " " << c << " " << k;
                ASSERT_LE(lag, longest + 1.0) << type << " " << c << " " << k;
                minimumLag = std::min(minimumLag, lag);
                maximumLag = std::max(maximumLag, lag);
                double level = 0.0;
                for (auto it = begin; it != begin + spacing; ++it)
                    level += *it;
                // 1.0015 is the mean of the interpolator's two phase sums. Summing a whole block
                // gives the response's gain at that moment.
                ASSERT_NEAR(level, 1.0015, 0.025) << type << " " << c << " " << k;
            }
            // The lag could span 435.5 − 147.5 = 288 samples. A spread above 20 shows that the
            // read position really moves.
            EXPECT_GT(maximumLag - minimumLag, 20.0) << "the delay is not modulated, type " << type;
        }
    }
}

TEST(FractionalDelay, DcInGivesDcOut)
{
    // The interpolator's two phases sum to 1 and 1.003: DC comes out between.
    struct Case
    {
        ModulationGenerator::ModulationType type;
        float delay, depth;
    };
    for (const Case& c :
         { Case { ModulationGenerator::none, 0.0004f, 0.0f }, Case { ModulationGenerator::random, 0.0f, 0.0006f },
           Case { ModulationGenerator::sinusoidal, 0.001f, 0.0006f } })
    {
        FractionalDelay delay;
        prepare(delay, 2, c.delay, c.type, c.depth, 1.0f);
        const Signal32 dc(2, 480, 0.5f);
        // Three 480-sample blocks run first, filling the history with DC before anything is
        // checked. The longest history here is (2 × 0.0006 + 0.001) s, about 106 input samples.
        for (int block = 0; block < 3; ++block)
            delay.process(dc);
        for (int block = 0; block < 20; ++block)
        {
            const Signal32 out = delay.process(dc);
            for (int ch = 0; ch < 2; ++ch)
                for (int j = 0; j < 480; ++j)
                    ASSERT_NEAR(out.getReadChannelPtr(ch)[j], 0.5f * 1.0015f, 0.5f * 0.002f)
                        << c.type << " " << block << " " << ch << " " << j;
        }
    }
}

TEST(FractionalDelay, ShorterDelayKeepsTheNewestHistory)
{
    FractionalDelay delay;
    prepare(delay, 1, 0.002f, ModulationGenerator::none, 0.0f, 0.0f);
    const Signal32 dc(1, 256, 1.0f);
    for (int block = 0; block < 3; ++block)
        delay.process(dc);
    // After three blocks of ones at a 2 ms delay, the delay is shortened to 0.4 ms. The next block
    // must sit at the DC level from its first sample, so the shorter read lands only on samples
    // already written.
    delay.setDelay(0.0004f, ModulationGenerator::none, 0.0f, 0.0f, 0.0f, 0.0f);
    const Signal32 out = delay.process(dc);
    for (int j = 0; j < 256; ++j)
        ASSERT_NEAR(out.getReadChannelPtr(0)[j], 1.0015f, 0.002f) << j;
}

// After a reset the delay is silent and moves as a new one does: the same
// input gives the same output, whatever it ran before.
TEST(FractionalDelay, ResetGivesSilenceAndTheModulationOfANewDelay)
{
    FractionalDelay delay;
    prepare(delay, 2, 0.0f, ModulationGenerator::random, 0.0006f, 1.0f);
    Signal32 loud(2, 512);
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 512; ++j)
            loud.getWriteChannelPtr(c)[j] = (j % 7 == 0) ? 1.0f : -0.3f;
    delay.process(loud);
    delay.process(loud);

    // A reset after loud blocks must give a silent block, so no history survives.
    delay.reset();
    const Signal32 out = delay.process(Signal32(2, 512, 0.0f));
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 512; ++j)
            ASSERT_EQ(out.getReadChannelPtr(c)[j], 0.0f) << c << " " << j;

    FractionalDelay fresh;
    prepare(fresh, 2, 0.0f, ModulationGenerator::random, 0.0006f, 1.0f);
    // delay is reset again after its silent block, so both objects start from the same point. With
    // the random type, equal outputs over three blocks show that reset also restarts the
    // modulation sequence.
    delay.reset();
    for (int block = 0; block < 3; ++block)
    {
        const Signal32 a = delay.process(loud);
        const Signal32 b = fresh.process(loud);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < 512; ++j)
                ASSERT_EQ(a.getReadChannelPtr(c)[j], b.getReadChannelPtr(c)[j]) << block << " " << c << " " << j;
    }
}
} // namespace

namespace
{
TEST(FractionalDelay, NonFiniteSettingsAreRefusedAndAStillSineReadsInBounds)
{
    const float nan = std::nanf(""), inf = INFINITY;
    struct Refused
    {
        float delay, depth, rate;
    };
    // Each row carries one bad value. 1e30 s is finite yet must be refused as well, and each row
    // must throw for both the random and the none types.
    const Refused refused[] = { { nan, 0.0006f, 1.0f }, { inf, 0.0006f, 1.0f },  { 0.0f, nan, 1.0f },
                                { 0.0f, 0.0006f, nan }, { 0.0f, 0.0006f, -inf }, { 1e30f, 0.0f, 1.0f } };
    FractionalDelay delay;
    prepare(delay, 2, 0.0f, ModulationGenerator::random, 0.0006f, 1.0f);
    for (const Refused& r : refused)
    {
        SCOPED_TRACE(testing::Message() << r.delay << ", " << r.depth << ", " << r.rate);
        EXPECT_THROW(delay.setDelay(r.delay, ModulationGenerator::random, r.depth, r.rate, 0.0f, 0.0f),
                     std::invalid_argument);
        EXPECT_THROW(delay.setDelay(r.delay, ModulationGenerator::none, r.depth, r.rate, 0.0f, 0.0f),
                     std::invalid_argument);
    }

    // A sine at rate 0 holds its offset at +depth, the end of the history:
    // every read stays inside it.
    {
        // prepare reruns on the same object and switches it to a still sine. At phase 0 and rate 0
        // the offset stays at +depth for every sample.
        prepare(delay, 2, 0.0f, ModulationGenerator::sinusoidal, 0.0006f, 0.0f);
        for (int b = 0; b < 4; ++b)
        {
            const Signal32 out = delay.process(Signal32(2, 256, 0.5f));
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < 256; ++j)
                    ASSERT_TRUE(std::isfinite(out.getReadChannelPtr(c)[j])) << "block " << b << ", sample " << j;
        }
    }
}

// Settings the modulation generator cannot run would only fail later, on the
// audio thread (NaN offsets, or a throw from the generator): setDelay refuses
// them and the delay runs on exactly as before; the edges just inside are kept.
TEST(FractionalDelay, SettingsTheModulationCannotRunAreRefusedWithoutChange)
{
    const float nan = std::nanf(""), twoPi = 6.2831855f; // the float just above 2 pi
    struct Setting
    {
        ModulationGenerator::ModulationType type;
        float depth, rate, phase;
    };
    // The refused settings are: random at rate 0, negative rates, 24000 Hz (half the 48 kHz sample
    // rate), a negative depth for any type, and a sine phase below 0, above 2π, or NaN.
    const Setting refused[] = {
        { ModulationGenerator::random, 0.0006f, 0.0f, 0.0f },
        { ModulationGenerator::random, 0.0006f, -1.0f, 0.0f },
        { ModulationGenerator::random, 0.0006f, 24000.0f, 0.0f },
        { ModulationGenerator::random, -0.0006f, 1.0f, 0.0f },
        { ModulationGenerator::sinusoidal, 0.0006f, -1.0f, 0.0f },
        { ModulationGenerator::sinusoidal, 0.0006f, 24000.0f, 0.0f },
        { ModulationGenerator::sinusoidal, -0.0006f, 1.0f, 0.0f },
        { ModulationGenerator::sinusoidal, 0.0006f, 1.0f, -0.1f },
        { ModulationGenerator::sinusoidal, 0.0006f, 1.0f, twoPi },
        { ModulationGenerator::sinusoidal, 0.0006f, 1.0f, nan },
        { ModulationGenerator::none, -0.0006f, 0.0f, 0.0f },
    };
    // These settings lie just inside the edges: 23999 Hz, and a phase of 6.283185f, the float
    // below 2π. A sine at rate 0 is allowed even though random at rate 0 is refused.
    const Setting accepted[] = {
        { ModulationGenerator::random, 0.0006f, 23999.0f, 0.0f },
        { ModulationGenerator::sinusoidal, 0.0006f, 23999.0f, 0.0f },
        { ModulationGenerator::sinusoidal, 0.0006f, 0.0f, 6.283185f },
    };

    FractionalDelay tried, untouched;
    prepare(tried, 2, 0.0f, ModulationGenerator::random, 0.0006f, 1.0f);
    prepare(untouched, 2, 0.0f, ModulationGenerator::random, 0.0006f, 1.0f);
    const Signal32 block = impulse(2, 256, 3);
    for (const Setting& s : refused)
    {
        SCOPED_TRACE(testing::Message() << s.type << ": depth " << s.depth << ", rate " << s.rate << ", phase "
                                        << s.phase);
        EXPECT_THROW(tried.setDelay(0.0f, s.type, s.depth, s.rate, s.phase, 0.0f), std::invalid_argument);
        // tried and untouched process the same blocks in step. Equal outputs after each refusal
        // show that neither the history nor the modulation state moved.
        const Signal32 out = tried.process(block), expected = untouched.process(block);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < 256; ++j)
                ASSERT_EQ(out.getReadChannelPtr(c)[j], expected.getReadChannelPtr(c)[j]) << c << ", " << j;
    }
    for (const Setting& s : accepted)
    {
        SCOPED_TRACE(testing::Message() << s.type << ": depth " << s.depth << ", rate " << s.rate << ", phase "
                                        << s.phase);
        ASSERT_NO_THROW(tried.setDelay(0.0f, s.type, s.depth, s.rate, s.phase, 0.0f));
        for (int b = 0; b < 4; ++b)
        {
            Signal32 out;
            // Only channel 0 is checked for finite samples.
            ASSERT_NO_THROW(out = tried.process(Signal32(2, 256, 0.5f)));
            for (int j = 0; j < 256; ++j)
                ASSERT_TRUE(std::isfinite(out.getReadChannelPtr(0)[j])) << "block " << b << ", sample " << j;
        }
    }
}

// The modulated delay against a slow model in double precision: the
// zero-stuffed stream through the interpolator's taps, read between
// neighbouring upsampled samples at the positions the offsets give, over
// random block lengths and the engine's channel counts, rates and depths.
TEST(FractionalDelay, ModulatedReadMatchesADoublePrecisionModelOverRandomBlocks)
{
    struct Setting
    {
        int channels;
        double sampleRate;
        float depth, rate;
    };
    // Channel counts run from 1 to 4, paired with four sample rates and a range of depths and
    // rates.
    const Setting settings[] = { { 1, 44100.0, 0.0006f, 1.0f },
                                 { 2, 48000.0, 0.003f, 0.1f },
                                 { 3, 96000.0, 0.00006f, 5.0f },
                                 { 4, 192000.0, 0.03f, 0.1f } };
    // The fixed seed makes the block lengths and samples the same on every run.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::uniform_int_distribution<int> blockLength(1, 4096);
    for (const Setting& setting : settings)
    {
        SCOPED_TRACE(testing::Message() << setting.channels << " channels at " << setting.sampleRate);
        FractionalDelay delay;
        delay.setFormat(setting.channels, setting.sampleRate);
        // The interpolator's taps, read from its response to an impulse.
        const Signal32 response = delay.upsample(impulse(setting.channels, 8, 0));
        delay.setDelay(0.0f, ModulationGenerator::random, setting.depth, setting.rate, 0.0f, 0.0f);
        delay.reset();
        // The model's offsets come from a second generator given the same format and settings. The
        // comparison therefore depends on generators set up alike yielding the same sequence as
        // the delay's own.
        ModulationGenerator offsets;
        offsets.setFormat(setting.channels, setting.sampleRate);
        offsets.setModulation(ModulationGenerator::random, 0.0f, setting.rate, setting.depth, 0.0f, 0.0f);

        const auto fs = static_cast<float>(setting.sampleRate);
        const float nominal = setting.depth;
        // This mirrors the delay's history: upsampled samples covering the nominal delay plus two
        // depths, never fewer than 15. At 44.1 kHz with depth 0.0006 it is 3 × 0.0006 × 88200 =
        // 158.76, which truncates to 158.
        const int history =
            std::max(15, static_cast<int>(static_cast<double>(2.0f * setting.depth + nominal) * (2.0 * fs)));
        // Per channel the whole input and its upsampled stream after history zeros.
        std::vector<std::vector<double>> input(setting.channels), upsampled(setting.channels);
        for (auto& stream : upsampled)
            stream.assign(static_cast<std::size_t>(history), 0.0);
        int start = 0;
        for (int b = 0; b < 10; ++b)
        {
            const int n = blockLength(random);
            Signal32 block(setting.channels, n);
            for (int c = 0; c < setting.channels; ++c)
                for (int j = 0; j < n; ++j)
                {
                    block.getWriteChannelPtr(c)[j] = sample(random);
                    input[c].push_back(block.getReadChannelPtr(c)[j]);
                }
            const Signal32 out = delay.process(block);
            const Signal32 offset = offsets.generate(n);
            for (int c = 0; c < setting.channels; ++c)
            {
                // Input sample i sits at upsampled index 2i in the zero-stuffed stream. Upsampled
                // index m therefore sums only the taps k for which m − k is even and non-negative.
                for (int m = 2 * start; m < 2 * (start + n); ++m)
                {
                    double sum = 0.0;
                    for (int k = 0; k < 15; ++k)
                        if (m - k >= 0 && (m - k) % 2 == 0)
                            sum += static_cast<double>(response.getReadChannelPtr(0)[k]) * input[c][(m - k) / 2];
                    upsampled[c].push_back(sum);
                }
                // window begins history upsampled samples before this block's first one, so it
                // holds history + 2n values. lastPair is the last index whose right-hand neighbour
                // still lies inside.
                const double* window = upsampled[c].data() + 2 * start;
                const int lastPair = history + 2 * n - 2;
                for (int j = 0; j < n; ++j)
                {
                    // The position is the delay's own float arithmetic; the reading is modelled.
                    const float position = std::min(
                        std::max(((nominal + offset.getReadChannelPtr(c)[j]) * fs + static_cast<float>(j)) * 2.0f,
                                 0.0f),
                        static_cast<float>(lastPair + 1));
                    // The position counts forward from the oldest kept sample, so a larger nominal
                    // + offset means a shorter lag. At 44.1 kHz with offset +0.0006, j = 0 reads
                    // near 105.84, about 26 input samples behind the block start. At the clamp's
                    // top, i is held at lastPair and f becomes 1, so the read stays inside the
                    // window.
                    const int i = std::min(static_cast<int>(position), lastPair);
                    const double f = position - static_cast<float>(i);
                    const double expected = (1.0 - f) * window[i] + f * window[i + 1];
                    ASSERT_NEAR(out.getReadChannelPtr(c)[j], expected, 2e-6)
                        << "block " << b << " of " << n << ", channel " << c << ", sample " << j;
                }
            }
            // start counts the input samples already consumed, which places the next block's
            // upsampled samples at 2 × start.
            start += n;
        }
    }
}
} // namespace
