#include "dsp/FirFilter.h"
#include "TransformCount.h"
#include "kit/KitPool.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

using velt::audio::FirFilter;
using velt::audio::Signal32;

namespace
{
Signal32 noise(int channels, int samples, unsigned seed, float decay = 0.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Signal32 s(channels, samples);
    for (int c = 0; c < channels; ++c)
    {
        float* p = s.getWriteChannelPtr(c);
        for (int t = 0; t < samples; ++t)
            p[t] = uniform(random) * std::exp(-decay * static_cast<float>(t));
    }
    return s;
}

Signal32 slice(const Signal32& s, int start, int count)
{
    Signal32 part(s.getNumChannels(), count);
    for (int c = 0; c < s.getNumChannels(); ++c)
        std::copy_n(s.getReadChannelPtr(c) + start, count, part.getWriteChannelPtr(c));
    return part;
}

double sumOfMagnitudes(const Signal32& s, int channel)
{
    double sum = 0.0;
    for (int t = 0; t < s.getNumSamples(); ++t)
        sum += std::abs(s.getReadChannelPtr(channel)[t]);
    return sum;
}

// Sample t of x convolved with h, in double.
double convolved(const float* x, const float* h, int numTaps, int t)
{
    double sum = 0.0;
    for (int k = 0; k < numTaps && k <= t; ++k)
        sum += static_cast<double>(h[k]) * x[t - k];
    return sum;
}

// Output samples to compare with the reference: every sample of the first
// blocks, then a stride that lands on every position within the blocks,
// longer past the first 100000 samples.
std::vector<int> checkedSamples(int total)
{
    std::vector<int> samples;
    for (int t = 0; t < total; t += t < 1200 ? 1 : t < 100000 ? 37 : 401)
        samples.push_back(t);
    samples.push_back(total - 1);
    return samples;
}

// Feeds x through the filter in blocks whose lengths cycle through the
// sequence; summed chooses the matrix form. Returns the concatenated output.
std::vector<Signal32> run(FirFilter& filter, const Signal32& x, const std::vector<int>& blockLengths, bool summed)
{
    std::vector<Signal32> outputs;
    int position = 0;
    for (std::size_t b = 0; position < x.getNumSamples(); ++b)
    {
        const int n = std::min(blockLengths[b % blockLengths.size()], x.getNumSamples() - position);
        const Signal32 block = slice(x, position, n);
        std::vector<Signal32> y =
            summed ? std::vector<Signal32> { filter.processSummed(block) } : filter.processMultiple(block);
        if (outputs.empty())
            for (const Signal32& first : y)
                outputs.emplace_back(first.getNumChannels(), x.getNumSamples());
        for (std::size_t k = 0; k < y.size(); ++k)
        {
            EXPECT_EQ(y[k].getNumSamples(), n);
            for (int c = 0; c < y[k].getNumChannels(); ++c)
                std::copy_n(y[k].getReadChannelPtr(c), n, outputs[k].getWriteChannelPtr(c) + position);
        }
        position += n;
    }
    return outputs;
}

struct LayoutCase
{
    int length;
    bool loadDistribution;
    std::vector<int> sizes;
    int coveredLength;
    int group = 4;
};

TEST(FirFilter, LayoutDoublesPieceSizesAndCutsTheLastToTheRest)
{
    const std::vector<LayoutCase> cases {
        { 1, false, {}, 128 },
        { 128, false, {}, 128 },
        { 129, false, { 2 }, 129 },
        { 3000, false, { 128, 256, 512, 1024, 1024 }, 3000 },
        { 4800, false, { 128, 256, 512, 1024, 2048, 1024 }, 4800 },
        { 4800, true, { 128, 256, 512, 1024, 2048, 1024 }, 5120 },
        // After the first group's extra piece every size comes twice; a pair
        // that does not fit is cut like a single piece.
        { 13312, true, { 128, 256, 512, 1024, 2048, 1024, 4096, 4096 }, 13312 },
        { 10170, true, { 128, 256, 512, 1024, 2048, 1024, 4096, 1024 }, 10170 },
        { 100000,
          true,
          { 128, 256, 512, 1024, 2048, 1024, 4096, 4096, 8192, 8192, 16384, 16384, 32768, 8192 },
          100000 },
        { 5000, true, { 128, 256, 128, 512, 512, 1024, 1024, 2048 }, 5000, 1 },
    };
    for (const LayoutCase& layout : cases)
    {
        SCOPED_TRACE(layout.length);
        FirFilter filter;
        filter.setLoadDistribution(layout.loadDistribution, layout.group);
        filter.setImpulseResponse(Signal32(1, layout.length, 0.5f));
        EXPECT_EQ(filter.getPartitionSizes(), layout.sizes);
        EXPECT_EQ(filter.getCoveredLength(), layout.coveredLength);
    }
}

struct ResponseCase
{
    int length;
    int channels;
    bool loadDistribution;
};

// When the filter learns the longest block: not at all, before or after the
// responses are set, or too low (a host may send longer blocks unannounced).
enum class Announce
{
    never,
    before,
    after,
    lower
};

struct BlockCase
{
    std::vector<int> lengths; // cycled through
    Announce announce;
};

// x convolved with h at the samples checkedSamples(total) gives, per channel.
std::vector<std::vector<double>> directConvolution(const Signal32& x, const Signal32& h)
{
    std::vector<std::vector<double>> expected(static_cast<std::size_t>(x.getNumChannels()));
    for (int c = 0; c < x.getNumChannels(); ++c)
        for (int t : checkedSamples(x.getNumSamples()))
            expected[static_cast<std::size_t>(c)].push_back(
                convolved(x.getReadChannelPtr(c), h.getReadChannelPtr(c), h.getNumSamples(), t));
    return expected;
}

TEST(FirFilter, MatchesTheDirectConvolutionForEveryResponseLengthGroupAndBlockSequence)
{
    const std::vector<ResponseCase> responses {
        { 1, 2, false },     { 129, 2, false },  { 700, 2, false },  { 3000, 2, false },
        { 3233, 1, true },   { 4800, 2, false }, { 4800, 2, true },  { 6046, 2, true },
        { 20000, 2, false }, { 20000, 2, true }, { 41041, 2, true },
    };
    // Power-of-two blocks of 128 and more run an FFT head as long as the
    // block, which reads the block before it too, however short the
    // response; the mixes switch between it and the direct head, turning
    // pieces off and on again.
    const std::vector<BlockCase> blockCases {
        { { 100 }, Announce::never },
        { { 512 }, Announce::never },
        { { 1024 }, Announce::never },
        { { 8192 }, Announce::never },
        { { 8192 }, Announce::after },
        { { 8192 }, Announce::lower },
        { { 16384 }, Announce::before },
        { { 65536 }, Announce::before },
        { { 512, 512, 512, 512, 16384 }, Announce::lower },
        { { 100, 256, 512, 77 }, Announce::before },
        { { 1, 37, 1, 256 }, Announce::before },
        { { 512, 512, 500, 512, 500, 500, 1024 }, Announce::before },
    };
    for (const ResponseCase& response : responses)
    {
        const Signal32 h = noise(response.channels, response.length, 11, 3.0f / static_cast<float>(response.length));
        // Eight of the longest blocks after the response, so that the input
        // history's read position takes many places in its ring; shorter
        // blocks run on the first part only.
        const int longest = response.length + 8 * 65536;
        // A silent stretch on the last channel, as long as the largest
        // frames: their transforms are skipped, and taken up again after it.
        Signal32 x = noise(response.channels, longest, 12);
        std::fill_n(x.getWriteChannelPtr(response.channels - 1) + 4000, 16384, 0.0f);
        const std::vector<std::vector<double>> expected = directConvolution(x, h);
        const std::vector<int> samples = checkedSamples(longest);

        // Load distribution takes any group from 1 on.
        for (int group = 1; group <= (response.loadDistribution ? 8 : 1); ++group)
            for (const BlockCase& blocks : blockCases)
            {
                const int maximum = *std::max_element(blocks.lengths.begin(), blocks.lengths.end());
                // A head that long leaves the groups little to do: one is enough.
                if (group > 1 && maximum > 8192)
                    continue;
                SCOPED_TRACE(testing::Message()
                             << response.length << " x " << response.channels << ", group "
                             << (response.loadDistribution ? group : 0) << ", blocks up to " << maximum << " of "
                             << blocks.lengths.size() << ", announced " << static_cast<int>(blocks.announce));
                const int total = response.length + std::max(3 * 8192, 8 * maximum);
                FirFilter filter;
                filter.setLoadDistribution(response.loadDistribution, group);
                if (blocks.announce == Announce::before)
                    filter.setMaximumBlockLength(maximum);
                if (blocks.announce == Announce::lower)
                    filter.setMaximumBlockLength(maximum / 4);
                filter.setImpulseResponse(h);
                if (blocks.announce == Announce::after)
                    filter.setMaximumBlockLength(maximum);
                const Signal32 y = run(filter, slice(x, 0, total), blocks.lengths, false).front();
                // One failure per case, the first sample off.
                [&]
                {
                    for (int c = 0; c < response.channels; ++c)
                    {
                        // Each channel's own response; x is noise of at most 1.
                        const double tolerance = 1e-5 * sumOfMagnitudes(h, c);
                        for (std::size_t i = 0; i < samples.size() && samples[i] < total; ++i)
                            ASSERT_NEAR(y.getReadChannelPtr(c)[samples[i]], expected[static_cast<std::size_t>(c)][i],
                                        tolerance)
                                << "channel " << c << ", sample " << samples[i];
                    }
                }();
            }
    }
}

TEST(FirFilter, ALastPieceReachingPastTheResponseReadsOnlyKeptHistory)
{
    // With load distribution the last piece of 29500 taps ends at 33792: its
    // frames reach input older than the response is long, on a fresh filter
    // and after reset alike.
    const Signal32 h = noise(2, 29500, 15, 3.0f / 29500.0f);
    const int total = 29500 + 8 * 512;
    const Signal32 x = noise(2, total, 16);
    FirFilter filter;
    filter.setLoadDistribution(true, 4);
    filter.setImpulseResponse(h);
    for (const char* pass : { "fresh", "after reset" })
    {
        SCOPED_TRACE(pass);
        const Signal32 y = run(filter, x, { 512 }, false).front();
        filter.reset();
        for (int c = 0; c < 2; ++c)
            for (int t : checkedSamples(total))
                ASSERT_NEAR(y.getReadChannelPtr(c)[t],
                            convolved(x.getReadChannelPtr(c), h.getReadChannelPtr(c), 29500, t),
                            1e-5 * sumOfMagnitudes(h, c))
                    << "channel " << c << ", sample " << t;
    }
}

struct MatrixCase
{
    int channels;
    std::vector<int> lengths; // of the responses, one per output
};

TEST(FirFilter, SummedFormAddsEveryInputConvolvedWithItsChannelOfEachResponse)
{
    // Four responses; the later ones are shorter than the first and
    // contribute zeros past their ends, and one channel is silent
    // throughout, as a low-frequency speaker's is. The longer sets have
    // pairs of pieces of 4096 and 8192, as the early reflections at high
    // rates do, and the longest a piece of 16384, whose transforms of 32768
    // samples run in steps, over many blocks when they are short.
    const std::vector<MatrixCase> cases {
        { 2, { 5000, 5000, 3000, 100 } },
        { 2, { 30000, 30000, 20000, 100 } },
        { 3, { 41041, 41041, 20000, 100 } },
    };
    for (const MatrixCase& matrix : cases)
    {
        SCOPED_TRACE(testing::Message() << matrix.channels << " x " << matrix.lengths.front());
        std::vector<Signal32> irs;
        for (std::size_t k = 0; k < matrix.lengths.size(); ++k)
            irs.push_back(noise(matrix.channels, matrix.lengths[k], 20 + static_cast<unsigned>(k),
                                2.0f / static_cast<float>(matrix.lengths[k])));
        std::fill_n(irs[1].getWriteChannelPtr(1), matrix.lengths[1], 0.0f);
        const int total = matrix.lengths.front() + 4 * 1024;
        const Signal32 x = noise(matrix.channels, total, 30);

        for (const std::vector<int>& blocks : { std::vector<int> { 64 }, std::vector<int> { 256 },
                                                std::vector<int> { 512 }, std::vector<int> { 100, 1024, 77 } })
        {
            SCOPED_TRACE(blocks.front());
            FirFilter filter;
            filter.setLoadDistribution(true, 4);
            filter.setMultipleIRs(irs);
            const Signal32 y = run(filter, x, blocks, true).front();
            ASSERT_EQ(y.getNumChannels(), 4);
            for (int k = 0; k < 4; ++k)
            {
                const Signal32& h = irs[static_cast<std::size_t>(k)];
                double tolerance = 0.0;
                for (int c = 0; c < matrix.channels; ++c)
                    tolerance += 1e-5 * sumOfMagnitudes(h, c);
                for (int t : checkedSamples(total))
                {
                    double expected = 0.0;
                    for (int c = 0; c < matrix.channels; ++c)
                        expected += convolved(x.getReadChannelPtr(c), h.getReadChannelPtr(c), h.getNumSamples(), t);
                    ASSERT_NEAR(y.getReadChannelPtr(k)[t], expected, tolerance) << "output " << k << ", sample " << t;
                }
            }
        }
    }
}

TEST(FirFilter, SilentChannelsAndResponsesOfTheSummedFormStayOutOfTheSums)
{
    // Three inputs of which no response reads the last, and a silent second
    // response, as the low-frequency speaker's row and column of a matrix:
    // what arrives on that input never reaches an output (not even NaN, which
    // a product with zero would spread), and the silent output is exact zero.
    std::vector<Signal32> irs { noise(3, 6000, 50, 0.001f), Signal32(3, 6000, 0.0f), noise(3, 2000, 51, 0.002f) };
    for (const int k : { 0, 2 })
        std::fill_n(irs[static_cast<std::size_t>(k)].getWriteChannelPtr(2),
                    irs[static_cast<std::size_t>(k)].getNumSamples(), 0.0f);
    const int total = 6000 + 8 * 512;
    Signal32 x = noise(3, total, 52);
    std::fill_n(x.getWriteChannelPtr(2), total, std::numeric_limits<float>::quiet_NaN());

    FirFilter filter;
    filter.setLoadDistribution(true, 4);
    filter.setMultipleIRs(irs);
    const Signal32 y = run(filter, x, { 512 }, true).front();
    for (int t : checkedSamples(total))
    {
        ASSERT_EQ(y.getReadChannelPtr(1)[t], 0.0f) << t;
        for (const int k : { 0, 2 })
        {
            const Signal32& h = irs[static_cast<std::size_t>(k)];
            const double expected = convolved(x.getReadChannelPtr(0), h.getReadChannelPtr(0), h.getNumSamples(), t) +
                                    convolved(x.getReadChannelPtr(1), h.getReadChannelPtr(1), h.getNumSamples(), t);
            ASSERT_NEAR(y.getReadChannelPtr(k)[t], expected, 1e-5 * (sumOfMagnitudes(h, 0) + sumOfMagnitudes(h, 1)))
                << "output " << k << ", sample " << t;
        }
    }
}

TEST(FirFilter, PerResponseFormGivesOneOutputPerResponse)
{
    const std::vector<Signal32> irs { noise(2, 1500, 40, 0.002f), noise(2, 900, 41, 0.002f) };
    const int total = 4000;
    const Signal32 x = noise(2, total, 42);
    FirFilter filter;
    filter.setMultipleIRs(irs);
    const std::vector<Signal32> y = run(filter, x, { 300, 128 }, false);
    ASSERT_EQ(y.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k)
        for (int c = 0; c < 2; ++c)
            for (int t : checkedSamples(total))
                ASSERT_NEAR(y[k].getReadChannelPtr(c)[t],
                            convolved(x.getReadChannelPtr(c), irs[k].getReadChannelPtr(c), irs[k].getNumSamples(), t),
                            1e-5 * sumOfMagnitudes(irs[k], c))
                    << "output " << k << ", channel " << c << ", sample " << t;
}

TEST(FirFilter, UnitImpulsePassesTheInputSampleForSample)
{
    Signal32 h(1, 3000, 0.0f);
    h.getWriteChannelPtr(0)[0] = 1.0f;
    FirFilter filter(h);
    const Signal32 x = noise(1, 4000, 50);
    const Signal32 y = run(filter, x, { 100, 1, 77 }, false).front();
    for (int t = 0; t < 4000; ++t)
        ASSERT_EQ(y.getReadChannelPtr(0)[t], x.getReadChannelPtr(0)[t]) << t;
}

TEST(FirFilter, ResetGivesTheOutputOfAFreshFilter)
{
    const std::vector<Signal32> irs { noise(2, 6000, 60, 0.001f), noise(2, 6000, 61, 0.001f) };
    const Signal32 first = noise(2, 9000, 62), second = noise(2, 9000, 63);
    for (bool summed : { false, true })
        for (const std::vector<int>& blocks : { std::vector<int> { 512 }, std::vector<int> { 333, 1024 } })
        {
            SCOPED_TRACE(testing::Message() << (summed ? "summed, " : "per response, ") << blocks.front());
            FirFilter used;
            used.setLoadDistribution(true, 4);
            used.setMultipleIRs(irs);
            run(used, first, blocks, summed);
            used.reset();
            FirFilter fresh;
            fresh.setLoadDistribution(true, 4);
            fresh.setMultipleIRs(irs);
            const std::vector<Signal32> expected = run(fresh, second, blocks, summed);
            const std::vector<Signal32> actual = run(used, second, blocks, summed);
            for (std::size_t k = 0; k < expected.size(); ++k)
                for (int c = 0; c < expected[k].getNumChannels(); ++c)
                    ASSERT_TRUE(std::equal(expected[k].getReadChannelPtr(c),
                                           expected[k].getReadChannelPtr(c) + second.getNumSamples(),
                                           actual[k].getReadChannelPtr(c)))
                        << "output " << k << ", channel " << c;
        }
}

TEST(FirFilter, NewResponsesApplyToTheInputHistory)
{
    const Signal32 before = noise(1, 5000, 70, 0.001f), after = noise(1, 5000, 71, 0.001f);
    const Signal32 x = noise(1, 16000, 72);
    FirFilter filter(before);
    const std::vector<int> blocks { 256, 100 };
    run(filter, slice(x, 0, 8000), blocks, false);
    filter.setImpulseResponse(after);
    const Signal32 y = run(filter, slice(x, 8000, 8000), blocks, false).front();

    // Kept pieces first deliver what they queued, computed as soon as their
    // input was there: at most their offset, so less than the response's
    // length, ahead. After that every output sample is the whole input
    // history convolved with the new response.
    const double tolerance = 1e-5 * sumOfMagnitudes(after, 0);
    for (int t = 5000; t < 8000; t += 7)
        ASSERT_NEAR(y.getReadChannelPtr(0)[t],
                    convolved(x.getReadChannelPtr(0), after.getReadChannelPtr(0), 5000, t + 8000), tolerance)
            << t;
}

TEST(FirFilter, ANewDirectHeadContinuesFromTheInputHistory)
{
    // Short responses run in direct form only; a new tap count makes a new
    // direct head, which must still see the input that came before.
    const Signal32 before = noise(1, 100, 73), after = noise(1, 120, 74);
    const Signal32 x = noise(1, 600, 75);
    FirFilter filter(before);
    run(filter, slice(x, 0, 300), { 100 }, false);
    filter.setImpulseResponse(after);
    const Signal32 y = run(filter, slice(x, 300, 300), { 100 }, false).front();
    for (int t = 0; t < 300; ++t)
        ASSERT_NEAR(y.getReadChannelPtr(0)[t],
                    convolved(x.getReadChannelPtr(0), after.getReadChannelPtr(0), 120, t + 300),
                    1e-5 * sumOfMagnitudes(after, 0))
            << t;
}

TEST(FirFilter, ANewChannelCountStartsFromSilence)
{
    FirFilter filter(noise(1, 1000, 80, 0.003f));
    run(filter, noise(1, 3000, 81), { 256 }, false);

    const Signal32 stereo = noise(2, 1000, 82, 0.003f);
    filter.setImpulseResponse(stereo);
    const Signal32 x = noise(2, 3000, 83);
    const Signal32 y = run(filter, x, { 256, 100 }, false).front();
    for (int c = 0; c < 2; ++c)
        for (int t : checkedSamples(3000))
            ASSERT_NEAR(y.getReadChannelPtr(c)[t],
                        convolved(x.getReadChannelPtr(c), stereo.getReadChannelPtr(c), 1000, t),
                        1e-5 * sumOfMagnitudes(stereo, c))
                << "channel " << c << ", sample " << t;
}

TEST(FirFilter, EmptyBlocksChangeNothing)
{
    const Signal32 h = noise(1, 2000, 90, 0.002f);
    const Signal32 x = noise(1, 6000, 91);
    FirFilter plain(h), interrupted(h);
    const Signal32 expected = run(plain, x, { 512 }, false).front();
    std::vector<Signal32> outputs;
    for (int position = 0; position < 6000; position += 512)
    {
        EXPECT_EQ(interrupted.process(Signal32(1, 0)).getNumSamples(), 0);
        outputs.push_back(interrupted.process(slice(x, position, std::min(512, 6000 - position))));
    }
    for (std::size_t b = 0; b < outputs.size(); ++b)
        ASSERT_TRUE(std::equal(outputs[b].getReadChannelPtr(0),
                               outputs[b].getReadChannelPtr(0) + outputs[b].getNumSamples(),
                               expected.getReadChannelPtr(0) + 512 * b))
            << b;
}

struct SwapCase
{
    const char* what;
    std::vector<int> before, after; // response lengths; the first decides the layout
    int channels;
    bool summed;
    std::vector<int> blocks;
    int maximumBlock; // 0: heads made when first needed
};

// Responses prepared on another thread while the filter runs, then swapped
// in between two blocks: once every piece has delivered what it queued
// before, the output is the whole input convolved with the new responses.
TEST(FirFilter, SwappedResponsesTakeOverTheRunningStream)
{
    const std::vector<SwapCase> cases {
        { "same layout", { 6000 }, { 6000 }, 1, false, { 512 }, 512 },
        { "same layout, mixed blocks", { 6000, 6000 }, { 6000, 4000 }, 2, false, { 512, 480, 1024, 37 }, 1024 },
        { "longer, beyond the history kept", { 1000 }, { 29500 }, 2, false, { 256, 100 }, 256 },
        { "shorter", { 20000 }, { 3000 }, 1, false, { 128 }, 0 },
        { "matrix", { 10170, 10170 }, { 10170, 9000 }, 2, true, { 480, 512 }, 512 },
        { "matrix, another count", { 4000, 4000 }, { 4000, 4000, 4000 }, 2, true, { 512 }, 512 },
        { "another channel count", { 3000 }, { 3000 }, 3, false, { 256 }, 256 },
        // The early reflections' shape at small blocks: pieces spread their
        // frames over several blocks, and the swap falls inside frames.
        { "matrix, small blocks", { 10170, 10170 }, { 10170, 10170 }, 2, true, { 64 }, 64 },
    };
    for (const SwapCase& swap : cases)
    {
        SCOPED_TRACE(swap.what);
        const int longest = std::max(swap.before.front(), swap.after.front());
        const int first = 3 * 1024 + 77, total = first + longest + 4 * 1024;
        const int channelsBefore = swap.what == std::string("another channel count") ? 1 : swap.channels;
        const auto responses = [](const std::vector<int>& lengths, int channels, unsigned seed)
        {
            std::vector<Signal32> irs;
            for (std::size_t k = 0; k < lengths.size(); ++k)
                irs.push_back(noise(channels, lengths[k], seed + static_cast<unsigned>(k),
                                    3.0f / static_cast<float>(lengths[k])));
            return irs;
        };
        const std::vector<Signal32> before = responses(swap.before, channelsBefore, 200);
        const std::vector<Signal32> after = responses(swap.after, swap.channels, 300);
        const Signal32 x = noise(swap.channels, total, 400);

        FirFilter filter;
        filter.setLoadDistribution(true, 4);
        filter.setMaximumBlockLength(swap.maximumBlock);
        filter.setMultipleIRs(before);
        const Signal32 head = noise(channelsBefore, first, 401);
        FirFilter::PreparedResponses prepared;
        std::thread preparing([&] { prepared = filter.prepareResponses(after); });
        run(filter, head, swap.blocks, swap.summed);
        preparing.join();
        filter.swapResponses(std::move(prepared)).reset(); // the old set, released outside the audio thread
        const std::vector<Signal32> y = run(filter, x, swap.blocks, swap.summed);

        // With another channel count the history starts afresh; otherwise it
        // is the input before the swap followed by x.
        const bool keepsHistory = channelsBefore == swap.channels;
        Signal32 history = keepsHistory ? Signal32::concatenate(head, x) : x;
        const int shift = keepsHistory ? first : 0;
        // Old results may still come out for up to the old response's length.
        const int settled = keepsHistory ? swap.before.front() : 0;
        // Per response: output k, channel c = x[c] * after[k][c]. Summed:
        // the only output's channel k = the sum over c of x[c] * after[k][c].
        for (std::size_t k = 0; k < y.size(); ++k)
            for (int c = 0; c < y[k].getNumChannels(); ++c)
            {
                const Signal32& h = after[swap.summed ? static_cast<std::size_t>(c) : k];
                std::vector<int> inputs;
                for (int i = 0; i < swap.channels; ++i)
                    if (swap.summed || i == c)
                        inputs.push_back(i);
                double tolerance = 0.0;
                for (int i : inputs)
                    tolerance += 1e-5 * sumOfMagnitudes(h, i);
                for (int t = settled; t < total; t += 13)
                {
                    double expected = 0.0;
                    for (int i : inputs)
                        expected += convolved(history.getReadChannelPtr(i), h.getReadChannelPtr(i), h.getNumSamples(),
                                              t + shift);
                    ASSERT_NEAR(y[k].getReadChannelPtr(c)[t], expected, tolerance)
                        << "output " << k << ", channel " << c << ", sample " << t;
                }
            }
    }
}

// A new set takes over the spectra of the input frames that the set before
// it made, but not for a channel the old responses left out, whose spectra
// were never made. Two filters whose old responses differ only in whether
// the second input channel is read at all, by a tap of the direct head that
// no piece sees, queue the same results in their pieces: after the swap to
// the same new responses their outputs must be the same.
TEST(FirFilter, ANewSetReadsAfreshAChannelTheOldResponsesLeftOut)
{
    const int length = 10170;
    std::vector<Signal32> leftOut, headOnly;
    for (unsigned k = 0; k < 2; ++k)
    {
        Signal32 h = noise(2, length, 500 + k, 3.0f / length);
        std::fill_n(h.getWriteChannelPtr(1), length, 0.0f);
        leftOut.push_back(h);
        h.getWriteChannelPtr(1)[5] = 0.5f;
        headOnly.push_back(h);
    }
    const std::vector<Signal32> after { noise(2, length, 510, 3.0f / length), noise(2, length, 511, 3.0f / length) };
    const Signal32 x = noise(2, 3 * length, 512);
    const int swapAt = length + 77 * 64;

    std::vector<Signal32> outputs;
    for (const std::vector<Signal32>* before : { &leftOut, &headOnly })
    {
        FirFilter filter;
        filter.setLoadDistribution(true, 4);
        filter.setMaximumBlockLength(64);
        filter.setMultipleIRs(*before);
        run(filter, slice(x, 0, swapAt), { 64 }, true);
        filter.swapResponses(filter.prepareResponses(after)).reset();
        outputs.push_back(run(filter, slice(x, swapAt, x.getNumSamples() - swapAt), { 64 }, true).front());
    }
    for (int c = 0; c < 2; ++c)
        ASSERT_TRUE(std::equal(outputs[0].getReadChannelPtr(c),
                               outputs[0].getReadChannelPtr(c) + outputs[0].getNumSamples(),
                               outputs[1].getReadChannelPtr(c)))
            << "channel " << c;
}

// The input frames' spectra do not depend on the responses: a new set
// takes over those the set before it made, so that after a swap a group,
// whose followers read frames as far back as their offsets lie behind the
// leader's, does not transform those frames again. Against a twin that
// keeps its responses, the swap may add no transform. The per-response form
// with two responses computes each frame whole, in the block it is due.
TEST(FirFilter, ASwapTransformsNoInputFrameAgain)
{
    const int length = 100000;
    const auto responses = [](unsigned seed)
    {
        return std::vector<Signal32> { noise(2, length, seed, 3.0f / length),
                                       noise(2, length, seed + 1, 3.0f / length) };
    };
    const Signal32 x = noise(2, 3 * length, 700);
    const int swapAt = length + 77 * 512;
    std::vector<std::int64_t> counts;
    for (const bool swaps : { false, true })
    {
        FirFilter filter;
        filter.setLoadDistribution(true, 4);
        filter.setMaximumBlockLength(512);
        filter.setMultipleIRs(responses(710));
        run(filter, slice(x, 0, swapAt), { 512 }, false);
        if (swaps)
            filter.swapResponses(filter.prepareResponses(responses(720))).reset();
        const std::int64_t before = transforms::count();
        run(filter, slice(x, swapAt, x.getNumSamples() - swapAt), { 512 }, false);
        counts.push_back(transforms::count() - before);
    }
    EXPECT_GT(counts[0], 0);
    EXPECT_EQ(counts[1], counts[0]);
}

// Pages this thread has faulted in so far.
long pageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// The first write to fresh memory faults its page in, slowly enough to
// take an audio thread past its deadline when many pages come at once. A
// set of responses is made ready, pages and all, where it is prepared: the
// thread that swaps it in and runs it touches no memory for the first time.
// The shapes of the engine's two convolvers, at blocks of 64.
TEST(FirFilter, ASwappedInSetFaultsInNoPagesOnTheThreadThatRunsIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators and shadow memory fault pages in by themselves";
#endif
    // Blocks of a page and more come fresh from the system, as in a new
    // process, whatever the tests before this one have freed; afterwards
    // the threshold goes back to its default.
    mallopt(M_MMAP_THRESHOLD, 4096);
    struct Restore
    {
        ~Restore() { mallopt(M_MMAP_THRESHOLD, 128 * 1024); }
    } restore;
    struct Case
    {
        const char* what;
        int numIRs;
        int length;
        bool summed;
    };
    for (const Case& c : { Case { "early reflections", 2, 10170, true }, Case { "post filter", 1, 4800, false } })
    {
        SCOPED_TRACE(c.what);
        const auto responses = [&c](unsigned seed)
        {
            std::vector<Signal32> irs;
            for (int k = 0; k < c.numIRs; ++k)
                irs.push_back(noise(2, c.length, seed + static_cast<unsigned>(k), 3.0f / static_cast<float>(c.length)));
            return irs;
        };
        std::vector<Signal32> blocks;
        for (unsigned b = 0; b < 16; ++b)
            blocks.push_back(noise(2, 64, 610 + b));
        double sum = 0.0;
        // Longer than the responses, so that every piece takes its turn.
        const auto play = [&](FirFilter& filter)
        {
            for (int b = 0; b < 4 * 16384 / 64; ++b)
            {
                const Signal32& block = blocks[static_cast<std::size_t>(b) % blocks.size()];
                sum += c.summed ? filter.processSummed(block).getReadChannelPtr(0)[63]
                                : filter.process(block).getReadChannelPtr(0)[63];
            }
        };

        FirFilter filter;
        filter.setLoadDistribution(true, 4);
        filter.setMaximumBlockLength(64);
        filter.setMultipleIRs(responses(600));
        play(filter);
        FirFilter::PreparedResponses prepared;
        // Off the pool's stores, as the engine prepares.
        std::thread preparing(
            [&]
            {
                const kitpool::BackgroundScope offAudioThread;
                prepared = filter.prepareResponses(responses(620));
            });
        preparing.join();

        const long before = pageFaults();
        prepared = filter.swapResponses(std::move(prepared));
        play(filter);
        const long faults = pageFaults() - before;
        EXPECT_EQ(faults, 0);
        EXPECT_TRUE(std::isfinite(sum));
    }
}
} // namespace
