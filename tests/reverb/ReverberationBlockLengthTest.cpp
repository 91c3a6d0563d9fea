#include "reverb/Reverberation.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace velt::audio;

namespace
{
// The first `total` samples of stereo input at 48 kHz through an engine at
// its defaults that expects blocks of `expected` samples, in blocks whose
// lengths cycle through `blocks`.
Signal32 render(const Signal32& input, int total, int expected, const std::vector<int>& blocks)
{
    Reverberation engine;
    engine.expectedBlockSize = expected;
    EXPECT_TRUE(engine.setFormat(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0)));
    Signal32 output(2, total);
    int position = 0;
    for (std::size_t b = 0; position < total; ++b)
    {
        const int n = std::min(blocks[b % blocks.size()], total - position);
        Signal32 block(2, n);
        for (int c = 0; c < 2; ++c)
            std::copy_n(input.getReadChannelPtr(c) + position, n, block.getWriteChannelPtr(c));
        const Signal32 out = engine.process(block, false);
        for (int c = 0; c < 2; ++c)
            std::copy_n(out.getReadChannelPtr(c), n, output.getWriteChannelPtr(c) + position);
        position += n;
    }
    return output;
}

struct BlockLengthCase
{
    int expected; // the block length the engine was told
    std::vector<int> blocks;
};
} // namespace

// Offline renders send long blocks, and a host may switch to longer blocks
// than it announced: the output is the one blocks of 512 give.
TEST(ReverberationBlockLength, LongBlocksGiveTheOutputOfShortOnes)
{
    // Several of the longest blocks: the input history's read position
    // takes many places in the ring.
    const int longest = 8 * 65536;
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    const Signal32 input = makeSignal(2, longest, [&](int, int) { return gauss(random); });
    const Signal32 reference = render(input, longest, 512, { 512 });
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < reference.getNumSamples(); ++t)
            peak = std::max(peak, std::fabs(reference.getReadChannelPtr(c)[t]));

    const std::vector<BlockLengthCase> cases {
        { 8192, { 8192 } },   { 16384, { 16384 } }, { 32768, { 32768 } },
        { 65536, { 65536 } }, { 512, { 8192 } },    { 512, { 512, 512, 512, 512, 16384 } },
    };
    for (const BlockLengthCase& lengths : cases)
    {
        const int maximum = *std::max_element(lengths.blocks.begin(), lengths.blocks.end());
        SCOPED_TRACE(testing::Message() << "told " << lengths.expected << ", blocks up to " << maximum);
        const Signal32 output = render(input, 8 * maximum, lengths.expected, lengths.blocks);
        float worst = 0.0f;
        int nonFinite = 0;
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < output.getNumSamples(); ++t)
            {
                const float difference = output.getReadChannelPtr(c)[t] - reference.getReadChannelPtr(c)[t];
                if (std::isfinite(difference))
                    worst = std::max(worst, std::fabs(difference));
                else
                    ++nonFinite;
            }
        EXPECT_EQ(nonFinite, 0);
        // The transforms of long blocks round a little more; the faults this
        // guards against were per cent and more.
        EXPECT_LT(worst, 1e-4f * peak);
    }
}
