/*
 * Checks CircularBuffer's first block, growth, wrap-around, resizing and clear. The expected
 * values show that countingSignal's samples rise by one from its third argument. peek positions
 * are relative to the point set by advance; negative offsets read history and zeros stand for
 * never-written samples.
 */
#include "dsp/CircularBuffer.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <vector>

using velt::audio::CircularBuffer;
using velt::audio::Signal32;

namespace
{
std::vector<float> samples(const Signal32& s, int channel)
{
    return { s.getReadChannelPtr(channel), s.getReadChannelPtr(channel) + s.getNumSamples() };
}

TEST(CircularBuffer, FirstBlockLandsAtTheStartWithSilenceBeforeIt)
{
    CircularBuffer<Signal32> ring;
    EXPECT_EQ(ring.peek(0, 4).getNumChannels(), 0); // nothing latched yet
    const Signal32 block = countingSignal(2, 512, 1.0f);
    EXPECT_EQ(ring.add(block), 0);
    EXPECT_EQ(ring.getLength(), 4096);
    EXPECT_EQ(ring.getNumChannels(), 2);
    for (int c = 0; c < 2; ++c)
    {
        // Offsets before the first block read as silence.
        EXPECT_EQ(samples(ring.peek(-128, 128), c), std::vector<float>(128, 0.0f));
        EXPECT_EQ(samples(ring.peek(0, 512), c), samples(block, c));
    }
}

TEST(CircularBuffer, ALongFirstBlockRaisesTheCapacityAndFillsTheRing)
{
    CircularBuffer<Signal32> ring;
    const Signal32 block = countingSignal(1, 10000, 1.0f);
    ring.add(block);
    EXPECT_EQ(ring.getBlockCapacity(), 10000);
    EXPECT_EQ(ring.getLength(), 10000);
    EXPECT_EQ(samples(ring.peek(0, 10000), 0), samples(block, 0));
}

TEST(CircularBuffer, BlocksWrapAroundTheEnd)
{
    CircularBuffer<Signal32> ring;
    ring.add(countingSignal(1, 4000, 1.0f));
    // The read point moves to sample 4000, so the next 200 samples run past index 4096 and fold
    // back to the start.
    ring.advance(4000);
    // In these cases add returns 1 for the block that crosses the ring's end and 0 otherwise.
    EXPECT_EQ(ring.add(countingSignal(1, 200, 4001.0f)), 1);
    // The block reads back whole, with the one before it behind.
    EXPECT_EQ(samples(ring.peek(-100, 300), 0), samples(countingSignal(1, 300, 3901.0f), 0));
    ring.advance(200);
    // The write index is now 4200 − 4096 = 104, with no crossing.
    EXPECT_EQ(ring.add(countingSignal(1, 1, 4201.0f)), 0);
    EXPECT_EQ(samples(ring.peek(0, 1), 0), std::vector<float> { 4201.0f });
}

TEST(CircularBuffer, GrowingKeepsTheHistoryWithSilenceOlderThanIt)
{
    CircularBuffer<Signal32> small;
    // A ring of 4096 that received 4099 samples: the history runs backwards
    // from index 2, over the end of the ring.
    small.add(countingSignal(1, 4096, 1.0f));
    small.advance(4096);
    small.add(countingSignal(1, 3, 4097.0f));
    small.advance(3);
    const std::vector<float> before = samples(small.peek(-4096, 4096), 0);
    // Growing by 4 keeps all 4096 samples of history; the 4 new slots read as the oldest silence.
    small.resize(4100);
    EXPECT_EQ(small.getLength(), 4100);
    Signal32 history(1, 4100);
    small.peek(-4100, history);
    std::vector<float> expected(4, 0.0f);
    expected.insert(expected.end(), before.begin(), before.end());
    EXPECT_EQ(samples(history, 0), expected);

    // Shrinking changes nothing.
    small.resize(100);
    EXPECT_EQ(small.getLength(), 4100);
    EXPECT_EQ(samples(small.peek(-4096, 4096), 0), before);
}

TEST(CircularBuffer, ClearForgetsInputButKeepsTheSizes)
{
    CircularBuffer<Signal32> ring;
    ring.add(countingSignal(2, 6000, 1.0f));
    ring.advance(6000);
    // clear drops the channel count to −1 and puts the next block at offset 0 again, but keeps the
    // block capacity of 8192 reached with 6000 samples. Offsets −5 to −1 then read zeros.
    ring.clear();
    EXPECT_EQ(ring.getNumChannels(), -1);
    EXPECT_EQ(ring.getBlockCapacity(), 8192);
    ring.add(countingSignal(1, 10, 1.0f));
    EXPECT_EQ(ring.getNumChannels(), 1);
    EXPECT_EQ(samples(ring.peek(-5, 15), 0), (std::vector<float> { 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
}
} // namespace
