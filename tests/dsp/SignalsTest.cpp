/*
 * Tests the Signal value types. Covered are the shared empty values without storage, copies that
 * share samples until one of them is written, channel tables at small and large channel counts,
 * and reuse of storage when reshaping. Also covered are refusal of byte counts beyond int range,
 * element-wise operators, concatenation, conversions, and the flush-to-zero mode set at start-up.
 * Samples come from countingSignal, so each value shows its channel and index.
 */
#include "dsp/Signals.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <cfloat>

using velt::audio::ComplexSignal32;
using velt::audio::Signal32;
using velt::audio::Signal64;

namespace
{
TEST(Signals, EmptyValuesHaveNoStorage)
{
    EXPECT_EQ(Signal32::empty.getNumChannels(), 0);
    EXPECT_EQ(Signal32::empty.getNumSamples(), 0);
    EXPECT_FALSE(Signal32::empty.hasStorage());
    EXPECT_FALSE(Signal64::empty.hasStorage());
    EXPECT_FALSE(ComplexSignal32::empty.hasStorage());
    // Copying the empty value must not allocate.
    const Signal32 copy = Signal32::empty;
    EXPECT_FALSE(copy.hasStorage());
}

TEST(Signals, CopiesShareUntilTheFirstWrite)
{
    Signal32 a = countingSignal(2, 8);
    // The address of channel 1's samples identifies the storage, so pointer comparisons show
    // whether it is shared or copied.
    const float* before = a.getReadChannelPtr(1);
    {
        Signal32 b = a;
        EXPECT_EQ(b.getReadChannelPtr(1), before) << "assignment must not copy samples";
        // The first write through b gives b a private copy, while a keeps the original samples and
        // address.
        b.getWriteChannelPtr(1)[3] = -1.0f;
        EXPECT_NE(b.getReadChannelPtr(1), before);
        EXPECT_EQ(a.getReadChannelPtr(1)[3], 1003.0f);
        EXPECT_EQ(b.getReadChannelPtr(0)[7], 7.0f) << "the private copy carries every channel";
    }
    // a owns its storage alone again: written in place.
    EXPECT_EQ(a.getWriteChannelPtr(1), before);
}

TEST(Signals, EveryChannelKeepsItsOwnSamplesAtAnyChannelCount)
{
    // Small channel counts keep their table of buffers inside the storage,
    // larger ones in a table of their own: both, and the edge between them.
    for (int channels : { 1, 2, 8, 9, 24 })
    {
        SCOPED_TRACE(channels);
        const Signal32 a = countingSignal(channels, 5);
        Signal32 b = a;
        // The write makes b copy its storage. Every other sample of every channel must then still
        // match in both signals, so a wrong channel table would show up as a misplaced value.
        b.getWriteChannelPtr(0)[0] = -1.0f;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 5; ++i)
            {
                const float expected = static_cast<float>(i) + 1000.0f * static_cast<float>(c);
                ASSERT_EQ(a.getReadChannelPtr(c)[i], expected) << c << ", " << i;
                ASSERT_EQ(b.getReadChannelPtr(c)[i], c == 0 && i == 0 ? -1.0f : expected) << c << ", " << i;
            }
    }
}

TEST(Signals, EnsureDimensionsReusesLargeEnoughStorage)
{
    struct Case
    {
        int channels, samples;
        bool keepsStorage;
    };
    // The signal starts at 2 × 1024. 1 × 100 and 2 × 1024 fit in the same storage. 2 × 2048 needs
    // more samples and 3 × 10 needs more channels, so both of those reallocate, although 3 × 10
    // holds fewer samples in all.
    const Case cases[] = { { 1, 100, true }, { 2, 1024, true }, { 2, 2048, false }, { 3, 10, false } };
    for (const auto& c : cases)
    {
        Signal32 s = countingSignal(2, 1024);
        const float* storage = s.getReadChannelPtr(0);
        s.ensureDimensions(c.channels, c.samples);
        EXPECT_EQ(s.getNumChannels(), c.channels);
        EXPECT_EQ(s.getNumSamples(), c.samples);
        EXPECT_EQ(s.getReadChannelPtr(0) == storage, c.keepsStorage) << c.channels << "x" << c.samples;
    }

    Signal32 s = countingSignal(2, 1024);
    s.ensureDimensions(1, 100);
    // Shrinking and then growing back within the capacity keeps the samples, so channel 1 still
    // ends at 1000 + 1023.
    s.ensureDimensions(2, 1024);
    EXPECT_EQ(s.getReadChannelPtr(1)[1023], 2023.0f) << "a smaller view keeps the contents";

    Signal32 shared = s;
    // Reshaping a shared copy is not a write, so both signals still point at the same samples.
    shared.ensureDimensions(1, 10);
    EXPECT_EQ(shared.getReadChannelPtr(0), s.getReadChannelPtr(0)) << "reshaping does not break sharing";
}

TEST(Signals, StorageBeyondTheKitsByteCountIsRefusedNotWrapped)
{
    // 4 x (2^30 + 1) bytes wrap round to 4 in int arithmetic.
    EXPECT_THROW(Signal32(1, (1 << 30) + 1), std::runtime_error);
    // 2 channels of 2^28 complex floats, at 8 bytes each, come to 2^32 bytes, which is beyond int
    // range.
    EXPECT_THROW(velt::audio::ComplexSignal32(2, 1 << 28), std::runtime_error);
    // A negative length is refused the same way.
    EXPECT_THROW(Signal32(1, -1), std::runtime_error);
}

TEST(Signals, FillConstructor)
{
    const Signal32 s(2, 3, 0.5f);
    EXPECT_EQ(s.getReadChannelPtr(1)[2], 0.5f);
    // A signal with zero samples still keeps its channel count.
    const Signal32 none(2, 0, 1.0f);
    EXPECT_EQ(none.getNumChannels(), 2);
    EXPECT_EQ(none.getNumSamples(), 0);
}

TEST(Signals, OperatorsUseTheLeftOperandsDimensions)
{
    const Signal32 left = countingSignal(1, 4, 1.0f);
    const Signal32 right = countingSignal(2, 10, 10.0f);

    // Results take the left operand's shape, 1 × 4, so right's extra channel and samples are
    // ignored. Sample 3 is 4 + 13, since left counts from 1 and right from 10.
    const Signal32 sum = left + right;
    EXPECT_EQ(sum.getNumChannels(), 1);
    EXPECT_EQ(sum.getNumSamples(), 4);
    EXPECT_EQ(sum.getReadChannelPtr(0)[3], 4.0f + 13.0f);
    EXPECT_EQ((left - right).getReadChannelPtr(0)[3], 4.0f - 13.0f);
    EXPECT_EQ((left * right).getReadChannelPtr(0)[3], 4.0f * 13.0f);
    EXPECT_EQ((2.0f * left).getReadChannelPtr(0)[3], 8.0f);

    Signal32 inPlace = left;
    inPlace += right;
    inPlace *= 0.5f;
    // (4 + 13) × 0.5 = 8.5, while left, which inPlace shared, keeps 4.
    EXPECT_EQ(inPlace.getReadChannelPtr(0)[3], 8.5f);
    EXPECT_EQ(left.getReadChannelPtr(0)[3], 4.0f) << "in-place operators honour sharing";

    const Signal32 noChannels(0, 16);
    // A left operand without channels gives a result without channels.
    EXPECT_EQ((noChannels + right).getNumChannels(), 0);
}

TEST(Signals, ConcatenateAppendsChannelWise)
{
    // Samples are appended per channel, and the result keeps the first signal's channel count, so
    // the second signal's third channel is dropped.
    const Signal32 joined = Signal32::concatenate(countingSignal(2, 3), countingSignal(3, 2, 50.0f));
    ASSERT_EQ(joined.getNumChannels(), 2);
    ASSERT_EQ(joined.getNumSamples(), 5);
    const float expected[] = { 1000, 1001, 1002, 1050, 1051 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(joined.getReadChannelPtr(1)[i], expected[i]);

    // Appending an empty block leaves the samples unchanged.
    const Signal32 same = Signal32::concatenate(countingSignal(2, 3), Signal32(2, 0));
    EXPECT_EQ(same.getNumSamples(), 3);
    EXPECT_EQ(same.getReadChannelPtr(1)[2], 1002.0f);
}

TEST(Signals, ConversionsAndPolarConstruction)
{
    Signal32 s(1, 2);
    s.getWriteChannelPtr(0)[0] = 0.1f;
    s.getWriteChannelPtr(0)[1] = -3.0f;
    const Signal64 wide = s.toSignal64();
    EXPECT_EQ(wide.getReadChannelPtr(0)[0], static_cast<double>(0.1f));
    EXPECT_EQ(wide.toSignal32().getReadChannelPtr(0)[1], -3.0f);

    const Signal32 magnitude(1, 1, 2.0f), phase(1, 1, 0.0f);
    // Built from magnitude 2 and phase 0, which gives 2 + 0i.
    const ComplexSignal32 z(magnitude, phase);
    EXPECT_EQ(z.getReadChannelPtr(0)[0], std::complex<float>(2.0f, 0.0f));
}

TEST(Signals, LoadingSetsFlushToZeroOnTheLoadingThread)
{
    // Static start-up ran on this (the main) thread.
    volatile float tiny = FLT_MIN;
    // FLT_MIN × 0.5 is subnormal, so under flush-to-zero it becomes 0. volatile stops the compiler
    // from folding the product at build time.
    volatile float half = tiny * 0.5f;
    EXPECT_EQ(half, 0.0f);
}
} // namespace
