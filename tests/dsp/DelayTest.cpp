#include "dsp/Delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using velt::audio::Delay;
using velt::audio::Signal32;

namespace
{
// A stream in which every sample is distinct and exact in float: channel c at
// time t holds 1 + t + 100000 c; before the stream began there is silence.
float streamValue(int channel, int t)
{
    return t < 0 ? 0.0f : 1.0f + static_cast<float>(t) + 100000.0f * static_cast<float>(channel);
}

struct Stream
{
    int channels;
    int position = 0;

    Signal32 next(int n)
    {
        Signal32 block(channels, n);
        for (int c = 0; c < channels; ++c)
            for (int j = 0; j < n; ++j)
                block.getWriteChannelPtr(c)[j] = streamValue(c, position + j);
        position += n;
        return block;
    }
};

// out must be the stream from time start, delayed by delay samples.
void expectDelayed(const Signal32& out, int channels, int start, int delay)
{
    ASSERT_EQ(out.getNumChannels(), channels);
    for (int c = 0; c < channels; ++c)
        for (int j = 0; j < out.getNumSamples(); ++j)
            ASSERT_EQ(out.getReadChannelPtr(c)[j], streamValue(c, start + j - delay))
                << "channel " << c << ", sample " << j << " of a block from " << start << ", delay " << delay;
}

Delay<float> makeDelay(int maximum, int target)
{
    Delay<float> delay;
    delay.setDelay(target);
    delay.setMaximumDelay(maximum);
    return delay;
}

TEST(Delay, FirstBlockIsSilenceForTheDelayThenTheInputAndTheStreamStaysExact)
{
    // The engine's pre-delay: a 0.5 s maximum at 48 kHz, 10 ms delay.
    Delay<float> delay = makeDelay(24000, 480);
    Stream stream { 2 };
    for (int n : { 1024, 1, 7, 480, 3000, 2 })
    {
        const int start = stream.position;
        const Signal32 out = delay.process(stream.next(n));
        ASSERT_EQ(out.getNumSamples(), n);
        expectDelayed(out, 2, start, 480);
    }
}

TEST(Delay, ZeroMaximumReturnsEveryBlockUnchanged)
{
    Delay<float> delay;
    Stream stream { 3 };
    for (int n : { 512, 1, 100 })
    {
        const int start = stream.position;
        expectDelayed(delay.process(stream.next(n)), 3, start, 0);
    }
}

TEST(Delay, ChangeIsAHalfCosineCrossFadeOverOneBlockThenThePlainNewDelay)
{
    constexpr int n = 512;
    Delay<float> delay = makeDelay(24000, 480);
    Stream stream { 2 };
    for (int i = 0; i < 3; ++i)
        delay.process(stream.next(n));

    delay.setDelay(960);
    const int start = stream.position;
    const Signal32 faded = delay.process(stream.next(n));
    ASSERT_EQ(faded.getNumSamples(), n);
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < n; ++j)
        {
            const double fadeIn = 0.5 - 0.5 * std::cos(M_PI * j / n);
            const double expected =
                fadeIn * streamValue(c, start + j - 960) + (1.0 - fadeIn) * streamValue(c, start + j - 480);
            ASSERT_NEAR(faded.getReadChannelPtr(c)[j], expected, 1e-6 * std::abs(expected)) << c << " " << j;
        }

    const int after = stream.position;
    expectDelayed(delay.process(stream.next(n)), 2, after, 960);
}

TEST(Delay, DcPassesUnchangedThroughDelayChanges)
{
    constexpr int n = 480;
    Delay<float> delay = makeDelay(2000, 100);
    const Signal32 dc(2, n, 0.75f);
    for (int i = 0; i < 5; ++i)
        delay.process(dc);

    for (int target : { 1700, 0, 2000, 1 })
    {
        delay.setDelay(target);
        const Signal32 out = delay.process(dc);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < n; ++j)
                ASSERT_NEAR(out.getReadChannelPtr(c)[j], 0.75f, 1e-6f) << target << " " << c << " " << j;
    }
}

TEST(Delay, ChannelCountChangeRestartsTheHistoryWithSilence)
{
    Delay<float> delay = makeDelay(24000, 480);
    Stream stereo { 2 };
    delay.process(stereo.next(1024));

    Stream mono { 1 };
    expectDelayed(delay.process(mono.next(1024)), 1, 0, 480);
    expectDelayed(delay.process(mono.next(100)), 1, 1024, 480);

    Stream stereoAgain { 2 };
    expectDelayed(delay.process(stereoAgain.next(600)), 2, 0, 480);
}

TEST(Delay, NewMaximumAndResetRestartAtTheTargetWithoutCrossFade)
{
    Delay<float> delay = makeDelay(24000, 480);
    Stream first { 2 };
    delay.process(first.next(2048));

    delay.setDelay(960);
    delay.setMaximumDelay(4800);
    Stream second { 2 };
    expectDelayed(delay.process(second.next(2048)), 2, 0, 960);

    delay.setMaximumDelay(4800); // unchanged: the history is kept
    expectDelayed(delay.process(second.next(100)), 2, 2048, 960);

    delay.setDelay(100);
    delay.reset();
    Stream third { 2 };
    expectDelayed(delay.process(third.next(512)), 2, 0, 100);

    // A whole history of older sound, then a reset to a delay that reaches
    // back across it: what came before the reset stays silent, also in a
    // block that reads both sides of it.
    delay.process(second.next(4800));
    delay.setDelay(4000);
    delay.reset();
    Stream fourth { 2 };
    expectDelayed(delay.process(fourth.next(3000)), 2, 0, 4000);
    expectDelayed(delay.process(fourth.next(3000)), 2, 3000, 4000);
    expectDelayed(delay.process(fourth.next(3000)), 2, 6000, 4000);
}

TEST(Delay, OneSampleBlocksDuringChangesNeitherThrowNorDrift)
{
    // A one-sample block during a change gives the old delay's sample (the
    // ramps' only samples are their starts); the new delay holds from the next
    // block on, whatever the block length.
    Delay<float> delay = makeDelay(2000, 480);
    Stream stream { 2 };
    delay.process(stream.next(2000));

    int current = 480;
    const std::vector<int> targets { 481, 1000, 3, 3, 2000, 0, 479, 480 };
    for (int target : targets)
    {
        delay.setDelay(target);
        const int start = stream.position;
        Signal32 out;
        ASSERT_NO_THROW(out = delay.process(stream.next(1)));
        expectDelayed(out, 2, start, current);
        current = target;
        // An empty block leaves nothing to fade and changes nothing.
        EXPECT_EQ(delay.process(Signal32(2, 0)).getNumSamples(), 0);
    }
    for (int n : { 1, 1, 1, 512 })
    {
        const int start = stream.position;
        expectDelayed(delay.process(stream.next(n)), 2, start, 480);
    }
}

TEST(Delay, StreamStaysExactOverRandomBlockLengthsAcrossTheHistorysWrap)
{
    // A short maximum, so that the history wraps many times, with blocks from
    // one sample to several times the maximum; the delay moves now and then
    // (its fading block is skipped) and includes both ends.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(1, 350);
    Delay<float> delay = makeDelay(100, 37);
    Stream stream { 3 };
    int current = 37;
    for (int b = 0; b < 400; ++b)
    {
        if (b % 50 == 49)
        {
            const int targets[] = { 0, 100, 1, 99, 37, 64, 2, 100 };
            current = targets[b / 50];
            delay.setDelay(current);
            delay.process(stream.next(length(random)));
            continue;
        }
        const int start = stream.position;
        expectDelayed(delay.process(stream.next(length(random))), 3, start, current);
    }
}
} // namespace
