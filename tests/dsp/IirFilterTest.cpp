/*
 * Runs the IIR filter in single and double precision against a double-precision reference biquad
 * and against fresh filters, to pin down when per-channel memory survives. A coefficient swap of
 * the same order keeps the state, a change of order or channel count clears it, reset clears it
 * outright, and retune rescales it for a new input gain. Helpers build deterministic sine and
 * seeded-noise blocks, so whole channels can be compared exactly.
 */
#include "dsp/IirFilter.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

using velt::audio::IirCoefficients;
using velt::audio::IirFilter32;
using velt::audio::IirFilter64;
using velt::audio::Signal32;
using velt::audio::Signal64;

namespace
{
Signal32 testBlock(int channels, int samples, int offset = 0)
{
    // A sine with a per-channel phase plus a 0.5 offset, so DC passes through the filters as well.
    // The offset shifts time, so blocks made with offsets 0, 64 and 128 join into one continuous
    // signal.
    return makeSignal(channels, samples, [offset](int c, int n) { return std::sin(0.21 * (n + offset) + c) + 0.5; });
}

std::vector<float> samples(const Signal32& s, int channel)
{
    const float* p = s.getReadChannelPtr(channel);
    return { p, p + s.getNumSamples() };
}

// A second-order section in double that keeps its memory when its
// coefficients change: what the filter must match across a swap. The single-
// precision filter gets its taps as floats, and so does this one.
struct ReferenceBiquad
{
    IirCoefficients c;
    double d0 = 0.0, d1 = 0.0;

    float operator()(float input)
    {
        // Rounds each tap to float and back, so the taps match the single-precision filter's while
        // the arithmetic stays in double.
        const auto tap = [](double value) { return static_cast<double>(static_cast<float>(value)); };
        const double x = input, a0 = tap(c.a[0]);
        // Transposed direct form II with every tap divided by a0: the output is the scaled input
        // plus d0, and d0 and d1 carry what later samples still owe.
        const double y = tap(c.b[0]) / a0 * x + d0;
        d0 = tap(c.b[1]) / a0 * x - tap(c.a[1]) / a0 * y + d1;
        d1 = tap(c.b[2]) / a0 * x - tap(c.a[2]) / a0 * y;
        return static_cast<float>(y);
    }
};

TEST(IirFilter, CoefficientSwapOfTheSameShapeKeepsEveryChannelsMemory)
{
    const IirCoefficients first = IirCoefficients::createLowPass(500.0, 48000.0);
    const IirCoefficients second = IirCoefficients::createHighShelf(2000.0, 0.25, 48000.0);
    IirFilter32 filter;
    filter.setFilter(2, first);
    ReferenceBiquad reference[2] = { { first }, { first } };

    for (int block = 0; block < 3; ++block)
    {
        // Blocks 0 and 1 run on the low-pass, and block 2 swaps to the shelf. The references
        // change only their taps, so from sample 128 on the filter passes only if it also kept
        // both channels' states.
        if (block == 2)
        {
            filter.setFilter(2, second);
            reference[0].c = reference[1].c = second;
        }
        const Signal32 input = testBlock(2, 64, 64 * block);
        Signal32 output(2, 64);
        filter.process(input, output);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 64; ++n)
                ASSERT_NEAR(output.getReadChannelPtr(c)[n], reference[c](input.getReadChannelPtr(c)[n]), 1e-6f)
                    << "block " << block << " channel " << c << " sample " << n;
    }
}

TEST(IirFilter, ChangedOrderOrChannelCountStartsFromRest)
{
    const IirCoefficients secondOrder = IirCoefficients::createLowPass(500.0, 48000.0);
    const IirCoefficients firstOrder = IirCoefficients::createSmoothing(0.9);
    struct Case
    {
        const char* name;
        int channelsBefore;
        IirCoefficients before;
        int channelsAfter;
        IirCoefficients after;
    };
    const Case cases[] = {
        { "second to first order", 2, secondOrder, 2, firstOrder },
        { "first to second order", 2, firstOrder, 2, secondOrder },
        { "same order, more channels", 1, secondOrder, 2, secondOrder },
        { "same order, fewer channels", 3, firstOrder, 2, firstOrder },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        IirFilter32 used;
        used.setFilter(c.channelsBefore, c.before);
        // Runs 100 samples first, so the used filter holds non-zero state before the change.
        Signal32 scratch(c.channelsBefore, 100);
        used.process(testBlock(c.channelsBefore, 100), scratch);
        used.setFilter(c.channelsAfter, c.after);

        IirFilter32 fresh;
        fresh.setFilter(c.channelsAfter, c.after);
        // Every case ends with 2 channels and both filters get the same input. The outputs can
        // then match bit for bit only if setFilter cleared the old state.
        const Signal32 input = testBlock(2, 32, 7);
        Signal32 fromUsed(2, 32), fromFresh(2, 32);
        used.process(input, fromUsed);
        fresh.process(input, fromFresh);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ(samples(fromUsed, channel), samples(fromFresh, channel));
    }
}

TEST(IirFilter, InPlaceEqualsOutOfPlaceAndLeavesSharersAlone)
{
    const IirCoefficients coefficients = IirCoefficients::createHighShelf(3000.0, 2.0, 44100.0);
    IirFilter32 outOfPlace, inPlace, shared;
    for (IirFilter32* f : { &outOfPlace, &inPlace, &shared })
        f->setFilter(2, coefficients);

    const Signal32 input = testBlock(2, 50);
    Signal32 expected(2, 50);
    outOfPlace.process(input, expected);

    Signal32 block = testBlock(2, 50);
    inPlace.process(block, block);

    Signal32 sharing = input; // shares input's storage
    // Writing through sharing must leave input's samples unchanged, which the third check below
    // tests against a freshly built block.
    shared.process(sharing, sharing);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(samples(block, c), samples(expected, c));
        EXPECT_EQ(samples(sharing, c), samples(expected, c));
        EXPECT_EQ(samples(input, c), samples(testBlock(2, 50), c)) << "the sharer must keep its samples";
    }
}

TEST(IirFilter, ResetSilencesAndSmoothingZeroPassesThrough)
{
    IirFilter32 filter;
    filter.setFilter(1, IirCoefficients::createLowPass(100.0, 48000.0));
    Signal32 scratch(1, 64);
    filter.process(testBlock(1, 64), scratch);
    // After reset, zero input must give exact zeros; any state left from the 64 samples would leak
    // into the output.
    filter.reset();
    Signal32 silence(1, 16, 0.0f);
    filter.process(silence, silence);
    EXPECT_EQ(samples(silence, 0), std::vector<float>(16, 0.0f));

    IirFilter32 passThrough;
    // Smoothing 0 gives b = {1, 0} and a = {1, -0}, an identity, so the output must equal the
    // input exactly.
    passThrough.setFilter(1, IirCoefficients::createSmoothing(0.0));
    const Signal32 input = testBlock(1, 40);
    Signal32 output(1, 40);
    passThrough.process(input, output);
    EXPECT_EQ(samples(output, 0), samples(input, 0));
}

TEST(IirFilter, UnsetFiltersFilterNothingAndBadCoefficientsAreRefused)
{
    IirFilter32 filter32;
    Signal32 output(1, 4, 7.0f);
    // No setFilter has been called yet, so process must leave output as it was, still all 7.0.
    filter32.process(testBlock(1, 4), output);
    EXPECT_EQ(samples(output, 0), std::vector<float>(4, 7.0f));

    IirFilter64 filter64;
    // The returning form of process gives a signal with no channels while the filter is unset.
    EXPECT_EQ(filter64.process(Signal64(2, 8, 1.0)).getNumChannels(), 0);

    // The refused sets are a single tap each, b and a of different lengths, and a[0] of zero.
    const IirCoefficients bad[] = { IirCoefficients({ 1.0 }, { 1.0 }), IirCoefficients({ 1.0, 0.5 }, { 1.0 }),
                                    IirCoefficients({ 1.0, 0.5 }, { 0.0, 1.0 }) };
    for (const auto& coefficients : bad)
        EXPECT_THROW(filter32.setFilter(1, coefficients), std::invalid_argument);
}

TEST(IirFilter, DoublePrecisionMatchesSinglePrecisionAndKeepsMemoryAcrossBlocks)
{
    // A 2 Hz corner at 48 kHz gives a very long memory, so a split that lost state at the block
    // boundary would show.
    const IirCoefficients coefficients = IirCoefficients::createLowPass(2.0, 48000.0);
    IirFilter64 split, whole;
    split.setFilter(2, coefficients);
    whole.setFilter(2, coefficients);
    const Signal64 input = testBlock(2, 200).toSignal64();
    const Signal64 expected = whole.process(input);

    Signal64 first(2, 120), second(2, 80);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 200; ++n)
            (n < 120 ? first.getWriteChannelPtr(c)[n] : second.getWriteChannelPtr(c)[n - 120]) =
                input.getReadChannelPtr(c)[n];
    // The second call continues from the state the first left. ASSERT_EQ demands bit-exact
    // agreement with the single 200-sample call.
    const Signal64 a = split.process(first), b = split.process(second);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 200; ++n)
            ASSERT_EQ(n < 120 ? a.getReadChannelPtr(c)[n] : b.getReadChannelPtr(c)[n - 120],
                      expected.getReadChannelPtr(c)[n]);
}
} // namespace

namespace
{
Signal32 whiteNoise(int samples, unsigned seed, float gain = 1.0f)
{
    // Seeded, so within one build the same seed always yields the same block.
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    return makeSignal(1, samples, [&](int, int) { return gain * gauss(random); });
}

float peakOf(const Signal32& s, int from = 0)
{
    float peak = 0.0f;
    for (int n = from; n < s.getNumSamples(); ++n)
        peak = std::max(peak, std::fabs(s.getReadChannelPtr(0)[n]));
    return peak;
}
} // namespace

// A retune that only rescales the input by k (the coefficients unchanged)
// must leave the filter exactly where one fed k times the input all along
// would be: the memory counts in units of the unscaled input.
TEST(IirFilter, RetuneCarriesTheMemoryInUnitsOfTheUnscaledInput)
{
    // One shape has three taps and one has two, so both orders are covered; the trace labels each
    // by b's size.
    const IirCoefficients shapes[] = { IirCoefficients::createHighShelf(250.0, 40.0, 48000.0),
                                       IirCoefficients::createSmoothing(0.3) };
    for (const IirCoefficients& shape : shapes)
    {
        SCOPED_TRACE(shape.b.size());
        const Signal32 x = whiteNoise(400, 3);
        const auto scaled = [&](float k, int from, int count)
        { return makeSignal(1, count, [&](int, int n) { return k * x.getReadChannelPtr(0)[from + n]; }); };
        IirFilter32 retuned, reference;
        retuned.retune(1, shape, 0.5);
        reference.retune(1, shape, 0.5);
        Signal32 a(1, 200), b(1, 200);
        retuned.process(scaled(0.5f, 0, 200), a);
        reference.process(scaled(0.5f, 0, 200), b);
        // Trace: both filters first ran on 0.5·x with gain 0.5. Now retuned is told 0.125 and fed
        // 0.125·x, while the reference keeps 0.5·x. So retuned must give 0.125 / 0.5 = 0.25 of the
        // reference's output, its memory rescaled by the same ratio.
        retuned.retune(1, shape, 0.125); // the input now a quarter as loud
        retuned.process(scaled(0.125f, 200, 200), a);
        reference.process(scaled(0.5f, 200, 200), b);
        for (int n = 0; n < 200; ++n)
            ASSERT_NEAR(a.getReadChannelPtr(0)[n], 0.25f * b.getReadChannelPtr(0)[n],
                        1e-6f * std::fabs(b.getReadChannelPtr(0)[n]) + 1e-9f)
                << "sample " << n;
    }
}

// The late tail's jump of one line from a long to a short decay: the line's
// gain falls by 1e10 while its shelf lifts the mids by 6e8. Kept as partial
// sums, the old memory came out at the old level and rang at the new shelf's
// poles near the Nyquist frequency; retuned, the filter gives no more than a
// filter with the new settings from the start gives on the same input.
TEST(IirFilter, RetuneReleasesNoMoreThanTheNewFilterGives)
{
    const struct
    {
        // Three jumps: the long-to-short decay described above, its reverse, and equal gain with
        // the shelf flipping from 1e4 to 1e-2.
        double fromGain, fromShelf, toGain, toShelf;
    } jumps[] = { { 0.24, 1.7, 2.5e-12, 6.3e8 }, { 2.5e-12, 6.3e8, 0.24, 1.7 }, { 0.2, 1.0e4, 0.2, 1.0e-2 } };
    for (const auto& jump : jumps)
    {
        SCOPED_TRACE(jump.toShelf);
        const IirCoefficients from = IirCoefficients::createHighShelf(250.0, jump.fromShelf, 48000.0);
        const IirCoefficients to = IirCoefficients::createHighShelf(250.0, jump.toShelf, 48000.0);
        const Signal32 before = whiteNoise(4096, 5, static_cast<float>(jump.fromGain));
        const Signal32 after = whiteNoise(4096, 6, static_cast<float>(jump.toGain));
        IirFilter32 filter, settled;
        filter.retune(1, from, jump.fromGain);
        settled.retune(1, to, jump.toGain);
        Signal32 scratch(1, 4096);
        filter.process(before, scratch);
        // The settled filter warms up on the same seed-5 noise but at the new gain, so its memory
        // holds the same signal at the new level.
        settled.process(whiteNoise(4096, 5, static_cast<float>(jump.toGain)), scratch);
        filter.retune(1, to, jump.toGain);
        Signal32 got(1, 4096), expected(1, 4096);
        filter.process(after, got);
        settled.process(after, expected);
        // A factor of 2 on the peak over 4096 samples lets the carried memory differ from the
        // settled filter's, but not ring far above it.
        EXPECT_LT(peakOf(got), 2.0f * peakOf(expected));
        // The memory is carried, not dropped: the first samples differ from a
        // filter starting from rest.
        IirFilter32 rest;
        rest.retune(1, to, jump.toGain);
        Signal32 fromRest(1, 4096);
        rest.process(after, fromRest);
        // Differing first samples show that the state was carried, not cleared.
        EXPECT_NE(got.getReadChannelPtr(0)[0], fromRest.getReadChannelPtr(0)[0]);
    }
}
