/*
 * Exercises SignalQueue<Signal32> as a sample FIFO. Blocks are added whole, get consumes samples
 * across block boundaries, peek reads at an offset without consuming, and reads past the end are
 * padded with zeros. totalSamples counts what is still queued, and the channel count is latched
 * from the first non-empty block until clear.
 */
#include "dsp/SignalQueue.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

using velt::audio::Signal32;
using Queue = velt::audio::SignalQueue<Signal32>;

namespace
{
TEST(SignalQueue, EmptyBlocksChangeNothing)
{
    Queue q;
    q.add(Signal32::empty);
    q.add(Signal32(2, 0));
    EXPECT_EQ(q.totalSamples, 0);
    // -1 means no channel count has been latched yet; empty blocks do not latch one.
    EXPECT_EQ(q.getNumChannels(), -1);
    EXPECT_FALSE(q.get(10).hasStorage()) << "nothing latched: the empty signal";
    EXPECT_EQ(q.totalSamples, 0);
}

TEST(SignalQueue, ReadsAcrossBlockBoundaries)
{
    Queue q;
    q.add(countingSignal(2, 100, 0.0f));
    q.add(countingSignal(2, 50, 100.0f));
    // 120 samples take all 100 of the first block and 20 of the second, which leaves 30.
    const Signal32 out = q.get(120);
    ASSERT_EQ(out.getNumChannels(), 2);
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ(out.getReadChannelPtr(1)[i], 1000.0f + i);
    EXPECT_EQ(q.totalSamples, 30);

    // The rest, exactly to the end of the last block, then nothing is left.
    const Signal32 rest = q.get(30);
    EXPECT_EQ(rest.getReadChannelPtr(0)[29], 149.0f);
    EXPECT_EQ(q.totalSamples, 0);
}

TEST(SignalQueue, PeekDoesNotConsumeAndStopsAtTheEnd)
{
    Queue q;
    q.add(countingSignal(1, 8, 0.0f));
    q.add(countingSignal(1, 4, 8.0f));
    // Discarding 2 moves the read position to value 2, so offset 8 from there is value 10.
    q.discard(2);

    // Pre-filled with -1 to show that peek writes only the samples the queue holds and leaves the
    // rest of out alone.
    Signal32 out(1, 5, -1.0f);
    q.peek(8, out); // queued samples 8 and 9 after the read position: values 10, 11
    const float expected[] = { 10, 11, -1, -1, -1 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out.getReadChannelPtr(0)[i], expected[i]) << i;
    EXPECT_EQ(q.totalSamples, 10);

    const Signal32 fresh = q.peek(7, 5);
    // Offset 7 is value 9; indices 3 and 4 lie past the 10 queued samples.
    EXPECT_EQ(fresh.getReadChannelPtr(0)[0], 9.0f);
    EXPECT_EQ(fresh.getReadChannelPtr(0)[4], 0.0f) << "beyond the queue a new signal reads silence";
}

TEST(SignalQueue, ReadPastTheEndIsClampedAndZeroFilled)
{
    Queue q;
    q.add(countingSignal(2, 10, 1.0f));
    // 25 samples are asked for and 10 are held. The result keeps the requested length, with zeros
    // after sample 9, and the queue is left empty.
    const Signal32 out = q.get(25);
    ASSERT_EQ(out.getNumSamples(), 25);
    EXPECT_EQ(out.getReadChannelPtr(1)[9], 1010.0f);
    for (int i = 10; i < 25; ++i)
        ASSERT_EQ(out.getReadChannelPtr(1)[i], 0.0f);
    EXPECT_EQ(q.totalSamples, 0);

    // Discarding from an empty queue keeps the count at 0 rather than taking it below zero.
    q.discard(5);
    EXPECT_EQ(q.totalSamples, 0);
    q.add(countingSignal(2, 3, 7.0f));
    EXPECT_EQ(q.get(3).getReadChannelPtr(0)[0], 7.0f) << "the queue still works after an over-read";
}

TEST(SignalQueue, QueuedBlocksKeepTheirValuesWhenTheProducerWrites)
{
    Queue q;
    Signal32 produced = countingSignal(1, 4, 0.0f);
    q.add(produced);
    // Writing into the producer's signal after add must not reach the queued block.
    produced.getWriteChannelPtr(0)[0] = 99.0f;
    EXPECT_EQ(q.get(1).getReadChannelPtr(0)[0], 0.0f);
}

TEST(SignalQueue, ClearForgetsTheChannelCount)
{
    Queue q;
    q.add(countingSignal(2, 4, 0.0f));
    q.clear();
    EXPECT_EQ(q.totalSamples, 0);
    // After clear, a different channel count can be latched.
    q.add(countingSignal(4, 4, 0.0f));
    EXPECT_EQ(q.get(2).getNumChannels(), 4);
}
} // namespace
