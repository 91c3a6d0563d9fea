/*
 * Tests the reverberation tail of Reverberation and the DampingFilters bank against exact
 * expectations. Helpers make seeded Gaussian noise, push a signal through processTail in blocks
 * and concatenate the result, and measure T30 from an impulse response. The tests check line
 * delays and gains against fixed values, bit-identical output for any block length, a measured
 * decay close to the set reverberation time, and finite, bounded output under long input and rapid
 * retuning. They also cover shelf state after a rest and recovery from non-finite values, and
 * check that DampingFilters matches one IirFilter32 per signal exactly. Every test builds its own
 * engines, so no state carries from one test to the next.
 */
#include "reverb/Reverberation.h"

#include "TestSignals.h"
#include "reverb/DampingFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace velt::audio;

namespace
{
// Collects the delay of each of the numLines lines for one channel, in line order, so a whole
// channel can be compared with one EXPECT_EQ.
std::vector<int> delaysOf(Reverberation& engine, int channel)
{
    std::vector<int> delays;
    for (int i = 0; i < Reverberation::numLines; ++i)
        delays.push_back(engine.getLineDelay(channel, i));
    return delays;
}

// Gaussian noise with standard deviation 0.3 from a seeded mt19937, so each test sees the same
// input on every run.
Signal32 noise(int channels, int samples, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    return makeSignal(channels, samples, [&](int, int) { return gauss(random); });
}

// Runs input through the tail in blocks of blockSize samples.
std::vector<float> runTail(Reverberation& engine, const Signal32& input, int blockSize)
{
    // The result holds each channel's samples one after another, not interleaved: channel 0 in
    // full, then channel 1, and so on. blockSize must be positive, or start never advances.
    const int channels = input.getNumChannels();
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels));
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        // The last block may be short: 20000 samples in blocks of 512 end with a block of 32.
        const int n = std::min(blockSize, input.getNumSamples() - start);
        const Signal32 block =
            makeSignal(channels, n, [&](int c, int i) { return input.getReadChannelPtr(c)[start + i]; });
        const Signal32 result = engine.processTail(block);
        for (int c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(c)].insert(out[static_cast<std::size_t>(c)].end(), result.getReadChannelPtr(c),
                                                    result.getReadChannelPtr(c) + n);
    }
    std::vector<float> all;
    for (const std::vector<float>& channel : out)
        all.insert(all.end(), channel.begin(), channel.end());
    return all;
}

// T30 of an impulse response by Schroeder's backward integration: the time
// the energy decay curve takes from -5 to -35 dB, doubled.
double reverbTimeT30(const std::vector<float>& response, double sampleRate)
{
    // energy[k] is the energy from sample k to the end, and energy[size] is the zero that starts
    // the sum; the loop runs k from size-1 down to 0.
    std::vector<double> energy(response.size() + 1, 0.0);
    for (std::size_t k = response.size(); k-- > 0;)
        energy[k] = energy[k + 1] + static_cast<double>(response[k]) * response[k];
    const auto timeAt = [&](double dB)
    {
        // The remaining energy falls to level at the wanted dB below the total: at -5 dB that is
        // about 0.316 of energy[0], at -35 dB about 0.000316.
        const double level = energy[0] * std::pow(10.0, dB / 10.0);
        std::size_t k = 0;
        // Finds the first sample from which no more than level remains. For an empty or all-zero
        // response energy[0] is 0, both times are 0 and T30 comes out 0.
        while (k < response.size() && energy[k] > level)
            ++k;
        return static_cast<double>(k) / sampleRate;
    };
    // The 30 dB span between the two times, doubled, stands for a 60 dB decay.
    return 2.0 * (timeAt(-35.0) - timeAt(-5.0));
}
} // namespace

TEST(ReverberationTail, LineDelaysFollowRoomSizeRateAndChannel)
{
    // A default engine is checked before any setFormat, so these delays are the ones it starts
    // with.
    Reverberation engine;
    // Mono 48 kHz at the default 30 %.
    const std::vector<int> channel0 = { 3520, 3647, 3784, 3931, 4091, 4263, 4452, 4657,
                                        4883, 5131, 5406, 5712, 6055, 6442, 6882, 7386 };
    // The second channel's lines are each a little longer than the first's, so the two channels do
    // not run in step.
    const std::vector<int> channel1 = { 3583, 3712, 3851, 4002, 4164, 4340, 4531, 4741,
                                        4970, 5223, 5503, 5815, 6164, 6558, 7005, 7518 };
    EXPECT_EQ(delaysOf(engine, 0), channel0);

    ASSERT_TRUE(engine.setFormat(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0)));
    // Widening to two channels leaves channel 0's delays as they were in mono.
    EXPECT_EQ(delaysOf(engine, 0), channel0);
    EXPECT_EQ(delaysOf(engine, 1), channel1);

    ASSERT_TRUE(engine.setFormat(AudioFormat(6, 48000.0), AudioFormat(6, 48000.0)));
    EXPECT_EQ(delaysOf(engine, 0), channel0);
    EXPECT_EQ(delaysOf(engine, 1), channel1);
    // With six channels, channels 2 and 3 get delays of their own that differ from those of
    // channels 0 and 1.
    EXPECT_EQ(delaysOf(engine, 2), (std::vector<int> { 3551, 3679, 3817, 3966, 4127, 4302, 4491, 4699, 4926, 5177, 5454,
                                                       5763, 6109, 6500, 6943, 7452 }));
    EXPECT_EQ(delaysOf(engine, 3), (std::vector<int> { 3615, 3745, 3886, 4037, 4201, 4379, 4572, 4783, 5015, 5270, 5552,
                                                       5867, 6219, 6616, 7068, 7585 }));

    ASSERT_TRUE(engine.setFormat(AudioFormat(2, 44100.0), AudioFormat(2, 44100.0)));
    // Room size 0 at 44.1 kHz shortens the first line from 3520 to 1470 samples. Only the first
    // and last lines of each channel are checked here.
    engine.setParameterValue(roomSize, 0.0f, false);
    EXPECT_EQ(engine.getLineDelay(0, 0), 1470);
    EXPECT_EQ(engine.getLineDelay(0, 15), 3084);
    EXPECT_EQ(engine.getLineDelay(1, 0), 1496);
    EXPECT_EQ(engine.getLineDelay(1, 15), 3139);
}

TEST(ReverberationTail, LineGainsFollowTheReverberationTime)
{
    Reverberation engine;
    // The exponent is the first line's delay in seconds, 3520 / 48000 ≈ 0.0733333, over 2.0.
    // 1000^(-0.0366667) ≈ 0.776, and 0.25 × 0.776 ≈ 0.194, the value checked on the next line.
    EXPECT_NEAR(engine.getLineGain(0), 0.25 * std::pow(1000.0, -0.0733333 / 2.0), 1e-6);
    EXPECT_NEAR(engine.getLineGain(0), 0.194, 5e-4);
    engine.setParameterValue(lowDecayRatio, 200.0f, false);
    // Raising lowDecayRatio to 200 doubles the divisor from 2 to 4, so the gain rises to about
    // 0.25 × 0.881 ≈ 0.220.
    EXPECT_NEAR(engine.getLineGain(0), 0.25 * std::pow(1000.0, -0.0733333 / 4.0), 1e-6);
}

// Frames are as long as the shortest line, so the frame boundaries must not
// show: any block length gives exactly the sample-by-sample result, for
// every channel count and with the low shelf in the loop.
TEST(ReverberationTail, BlockLengthDoesNotChangeTheResult)
{
    for (int channels : { 1, 2, 4 })
    {
        SCOPED_TRACE(channels);
        // The four-channel input runs under a six-channel format; one and two channels use their
        // own count.
        const AudioFormat format(channels == 4 ? 6 : channels, 48000.0);
        const Signal32 input = noise(channels, 4096 * 2, 7);
        std::vector<std::vector<float>> results;
        // 3519 is one sample short of the shortest line's 3520 at 48 kHz, so its block edges drift
        // across every frame boundary; 1 is the sample-by-sample case.
        for (int blockSize : { 4096, 512, 3519, 1 })
        {
            Reverberation engine;
            ASSERT_TRUE(engine.setFormat(format, format));
            // A ratio other than 100 % keeps the low shelf in the loop, as the comment above the
            // test requires.
            engine.setParameterValue(lowDecayRatio, 150.0f, false);
            results.push_back(runTail(engine, input, blockSize));
        }
        // Each variant must equal the 4096-sample run bit for bit, not just approximately.
        for (std::size_t k = 1; k < results.size(); ++k)
            EXPECT_EQ(results[k], results[0]) << "block variant " << k;
    }
}

TEST(ReverberationTail, SilenceIntoASilentTailIsSilence)
{
    Reverberation engine;
    // Even 20000 samples, well past every line length, must not bring up any nonzero value from an
    // empty tail.
    const std::vector<float> out = runTail(engine, Signal32(1, 20000, 0.0f), 512);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

// With flat damping (at 32 kHz the highest damping frequency lies above
// the Nyquist frequency) and equal decay at all frequencies the network must
// ring for the reverberation time it is given.
TEST(ReverberationTail, MeasuredDecayTimeMatchesTheReverberationTime)
{
    for (float time : { 0.5f, 2.0f, 8.0f })
    {
        SCOPED_TRACE(time);
        const double fs = 32000.0;
        Reverberation engine;
        ASSERT_TRUE(engine.setFormat(AudioFormat(1, fs), AudioFormat(1, fs)));
        engine.setParameterValue(reverbTime, time, false);
        // A damping frequency of 20000 Hz lies above the 16 kHz Nyquist limit at 32 kHz, which
        // makes the damping flat.
        engine.setParameterValue(highDampingFrequency, 20000.0f, false);
        // 1.5 times the set time plus 1.5 s of margin: for 2 s that is 96000 + 48000 = 144000
        // samples, so the curve passes -35 dB well before the end.
        const int length = static_cast<int>(1.5 * time * fs) + 48000;
        Signal32 impulse(1, length, 0.0f);
        impulse.getWriteChannelPtr(0)[0] = 1.0f;
        const double measured = reverbTimeT30(runTail(engine, impulse, 4096), fs);
        std::printf("reverbTime %.1f s: T30 %.3f s\n", time, measured);
        // The tolerance is ten percent of the set time, so 0.2 s for 2 s.
        EXPECT_NEAR(measured, time, 0.1 * time);
    }
}

TEST(ReverberationTail, LongestDecayWithDoubledLowsStaysFiniteOnMinutesOfNoise)
{
    Reverberation engine;
    ASSERT_TRUE(engine.setFormat(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0)));
    engine.setParameterValue(reverbTime, 32.0f, false);
    engine.setParameterValue(lowDecayRatio, 200.0f, false);
    // Longest time, doubled lows and the largest room together make the slowest decay, the case
    // most likely to build up.
    engine.setParameterValue(roomSize, 100.0f, false);
    const Signal32 block = noise(2, 4800, 3);
    float peak = 0.0f;
    // The same 4800-sample block is fed 600 times, 2,880,000 samples, which is 60 s at 48 kHz.
    for (int k = 0; k < 600; ++k) // 60 s
    {
        const Signal32 out = engine.processTail(block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                // ASSERT stops at the first non-finite sample, so one bad block does not flood the
                // log.
                ASSERT_TRUE(std::isfinite(out.getReadChannelPtr(c)[i])) << "block " << k;
                peak = std::max(peak, std::fabs(out.getReadChannelPtr(c)[i]));
            }
    }
    EXPECT_LT(peak, 1000.0f);
}

// The decay parameters retuned between the ends of their ranges, from every
// few blocks to every sample, at any block length: the tail must stay within
// a small multiple of what it gives at fixed settings. The shelves' memory, kept across each
// retune, once fed the loop until the output overflowed and stayed NaN.
TEST(ReverberationTail, RetuningAtAnyRateKeepsTheTailBounded)
{
    // One parameter that alternates between first and second while the retuning runs.
    struct Switch
    {
        ReverberationParameter id;
        float first, second;
    };
    // fixed values are set once before processing; switched ones flip every blocksPerSwitch blocks
    // of blockLength samples.
    struct Case
    {
        const char* name;
        std::vector<std::pair<ReverberationParameter, float>> fixed;
        std::vector<Switch> switched;
        int blockLength;
        int blocksPerSwitch;
    };
    const Switch shortAndLong { reverbTime, 0.1f, 32.0f };
    const Switch lowDecay { lowDecayRatio, 20.0f, 200.0f };
    const Switch crossover { lowCrossoverFrequency, 50.0f, 20000.0f };
    const Switch damping { highDampingFrequency, 1000.0f, 20000.0f };
    const Case cases[] = {
        { "8 s and 0.1 s at ratio 20, every 256 samples",
          { { lowDecayRatio, 20.0f } },
          { { reverbTime, 8.0f, 0.1f } },
          256,
          1 },
        { "32 s / 200 % and 0.1 s / 20 %, every 384 samples",
          {},
          { { reverbTime, 32.0f, 0.1f }, { lowDecayRatio, 200.0f, 20.0f } },
          384,
          1 },
        { "time ends at ratio 20, every block of 64", { { lowDecayRatio, 20.0f } }, { shortAndLong }, 64, 1 },
        { "time ends at ratio 20, every sample", { { lowDecayRatio, 20.0f } }, { shortAndLong }, 1, 1 },
        { "time ends at ratio 20, every 3 blocks of 4096", { { lowDecayRatio, 20.0f } }, { shortAndLong }, 4096, 3 },
        { "time ends at ratio 200, every block of 100", { { lowDecayRatio, 200.0f } }, { shortAndLong }, 100, 1 },
        { "ratio ends at 0.1 s, every block of 256", { { reverbTime, 0.1f } }, { lowDecay }, 256, 1 },
        { "ratio ends at 32 s, every 16 blocks of 37", { { reverbTime, 32.0f } }, { lowDecay }, 37, 16 },
        { "shelf on and off at 0.1 s, every block of 128",
          { { reverbTime, 0.1f } },
          { { lowDecayRatio, 100.0f, 20.0f } },
          128,
          1 },
        { "crossover ends at 0.1 s and ratio 20, every block of 256",
          { { reverbTime, 0.1f }, { lowDecayRatio, 20.0f } },
          { crossover },
          256,
          1 },
        { "damping ends at 32 s, every block of 512", { { reverbTime, 32.0f } }, { damping }, 512, 1 },
        { "damping ends at 0.1 s and ratio 20, every block of 2",
          { { reverbTime, 0.1f }, { lowDecayRatio, 20.0f } },
          { damping },
          2,
          1 },
        { "room ends at 0.1 s and ratio 20, every block of 1000",
          { { reverbTime, 0.1f }, { lowDecayRatio, 20.0f } },
          { { roomSize, 0.0f, 100.0f } },
          1000,
          1 },
        { "all decay parameters, every block of 256", {}, { shortAndLong, lowDecay, crossover, damping }, 256, 1 },
        { "all decay parameters, every 64 samples", {}, { shortAndLong, lowDecay, crossover, damping }, 16, 4 },
        { "all decay parameters, every sample", {}, { shortAndLong, lowDecay, crossover, damping }, 1, 1 },
        { "crossover ends at 0.1 s and ratio 20, every 3 samples",
          { { reverbTime, 0.1f }, { lowDecayRatio, 20.0f } },
          { crossover },
          1,
          3 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reverberation engine;
        engine.expectedBlockSize = c.blockLength;
        ASSERT_TRUE(engine.setFormat(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0)));
        engine.setParameterValue(dryOff, 1.0f, false);
        engine.setParameterValue(wetLevel, 0.0f, false);
        engine.setParameterValue(modulationDepth, 0.0f, false);
        for (const auto& [id, v] : c.fixed)
            engine.setParameterValue(id, v, false);
        // Applies the fixed settings together before the first block. The switches in the loop are
        // set without this call.
        engine.effectuateParameterChanges();
        // 0.6 s of retuning, then 0.2 s held: long enough for the old code's
        // growth to overflow in every case that showed it.
        const int total = 38400 / c.blockLength, retuned = 28800 / c.blockLength;
        const Signal32 input = noise(2, total * c.blockLength, 11);
        float peak = 0.0f;
        for (int block = 0; block < total; ++block)
        {
            if (block < retuned && block % c.blocksPerSwitch == 0)
            {
                // Switch phases alternate: with three blocks per switch, blocks 0–2 use first, 3–5
                // second, and 6 first again.
                const bool second = (block / c.blocksPerSwitch) % 2 == 1;
                for (const Switch& s : c.switched)
                    engine.setParameterValue(s.id, second ? s.second : s.first, false);
            }
            const int start = block * c.blockLength;
            const Signal32 in =
                makeSignal(2, c.blockLength, [&](int ch, int i) { return input.getReadChannelPtr(ch)[start + i]; });
            const Signal32 out = engine.process(in, false);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.blockLength; ++i)
                {
                    const float v = out.getReadChannelPtr(ch)[i];
                    ASSERT_TRUE(std::isfinite(v)) << "block " << block;
                    peak = std::max(peak, std::fabs(v));
                }
        }
        // Noise of 0.3 RMS peaks near 1.3; at fixed settings the wet path at
        // 0 dB stays near 2.
        EXPECT_LT(peak, 8.0f);
    }
}

// The shelves rest while the low-decay ratio is within 1 % of 100 %. What
// they held when they stopped is from a louder past: when the ratio leaves
// that band again, a decaying tail goes on decaying instead of jumping up.
TEST(ReverberationTail, ShelvesComingBackAfterARestDoNotReleaseOldSound)
{
    // 94 blocks of 512 are 48128 samples, about 1 s of noise. Blocks 94 to 179 rest for 44032
    // samples, about 0.92 s. Blocks 180 to 189 watch the shelves come back.
    constexpr int blockLength = 512, noiseBlocks = 94, backBlock = 180, blocks = 190;
    const struct
    {
        float outside;
        float resting;
    } cases[] = { { 50.0f, 100.5f }, { 20.0f, 99.5f }, { 200.0f, 100.5f }, { 150.0f, 99.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.outside) + " -> " + std::to_string(c.resting));
        Reverberation engine;
        ASSERT_TRUE(engine.setFormat(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0)));
        engine.setParameterValue(reverbTime, 1.0f, false);
        engine.setParameterValue(lowDecayRatio, c.outside, false);
        std::vector<double> levels; // dB per block
        for (int block = 0; block < blocks; ++block)
        {
            // About 1 s of noise, then the shelves rest for 0.9 s of decay.
            if (block == noiseBlocks)
                engine.setParameterValue(lowDecayRatio, c.resting, false);
            if (block == backBlock)
                engine.setParameterValue(lowDecayRatio, c.outside, false);
            const Signal32 in = block < noiseBlocks ? noise(2, blockLength, 300 + static_cast<unsigned>(block))
                                                    : Signal32(2, blockLength, 0.0f);
            const Signal32 out = engine.processTail(in);
            double energy = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockLength; ++i)
                    energy += static_cast<double>(out.getReadChannelPtr(ch)[i]) * out.getReadChannelPtr(ch)[i];
            // Mean power over both channels in dB. A block of exact zeros gives negative infinity.
            levels.push_back(10.0 * std::log10(energy / (2 * blockLength)));
        }
        // Some 78 dB down by then; the stale shelves brought back up to 50 dB.
        const double before = *std::max_element(levels.begin() + backBlock - 4, levels.begin() + backBlock);
        ASSERT_LT(before, -70.0);
        for (int block = backBlock; block < blocks; ++block)
            EXPECT_LT(levels[static_cast<std::size_t>(block)], before + 3.0) << "block " << block;
    }
}

// A value that is not finite, once in the lines, would stay there for good:
// the tail notices it when it comes round, gives silence for that block and
// goes on from silence, exactly as a new tail fed the same input from then on.
TEST(ReverberationTail, NonFiniteStateStartsAgainFromSilence)
{
    // The tail is silent for its shortest line's 3520 samples, so the bad
    // value comes once the output is under way.
    constexpr int blockLength = 512, blocks = 60, badBlock = 12;
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE(bad);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return void and cannot be used in
        // a lambda that returns the engine.
        const auto makeEngine = []
        {
            auto engine = std::make_unique<Reverberation>();
            EXPECT_TRUE(engine->setFormat(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0)));
            engine->setParameterValue(lowDecayRatio, 150.0f, false);
            return engine;
        };
        auto poisoned = makeEngine();
        std::vector<Signal32> inputs;
        for (int block = 0; block < blocks; ++block)
            inputs.push_back(noise(2, blockLength, 100 + static_cast<unsigned>(block)));
        // The bad value lands at sample 12 × 512 + 7 = 6151 of channel 1, past the 3520 silent
        // samples.
        inputs[badBlock].getWriteChannelPtr(1)[7] = bad;

        int silenced = -1;
        // Stops at the first all-zero block after the bad one; silenced stays -1 if there is none.
        for (int block = 0; block < blocks && silenced < 0; ++block)
        {
            const Signal32 out = poisoned->processTail(inputs[static_cast<std::size_t>(block)]);
            bool allZero = true;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockLength; ++i)
                {
                    ASSERT_TRUE(std::isfinite(out.getReadChannelPtr(c)[i])) << "block " << block;
                    allZero = allZero && out.getReadChannelPtr(c)[i] == 0.0f;
                }
            if (block > badBlock && allZero)
                silenced = block;
        }
        // Within one pass of the longest line (some 7600 samples).
        ASSERT_GT(silenced, badBlock);
        // 12 + 7600 / 512 + 1 = 12 + 14 + 1 = 27 is the last block allowed.
        ASSERT_LE(silenced, badBlock + 7600 / blockLength + 1);

        // The fresh engine starts at the block after the silent one, with the same inputs, so from
        // there both must match bit for bit.
        auto fresh = makeEngine();
        for (int block = silenced + 1; block < blocks; ++block)
        {
            const Signal32& in = inputs[static_cast<std::size_t>(block)];
            const Signal32 expected = fresh->processTail(in);
            const Signal32 got = poisoned->processTail(in);
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(
                    std::vector<float>(got.getReadChannelPtr(c), got.getReadChannelPtr(c) + blockLength),
                    std::vector<float>(expected.getReadChannelPtr(c), expected.getReadChannelPtr(c) + blockLength))
                    << "block " << block << ", channel " << c;
        }
    }
}

// The side-by-side damping must give exactly what one kit filter per signal
// gives, across coefficient changes and for counts that do not fill the lanes.
TEST(DampingFilters, MatchTheKitsRecursiveFilterExactly)
{
    // 5 does not fill the lanes; the larger counts do.
    for (int count : { 16, 32, 64, 5 })
    {
        SCOPED_TRACE(count);
        DampingFilters bank;
        bank.setNumFilters(count);
        std::vector<IirFilter32> reference(static_cast<std::size_t>(count));
        const auto retune = [&](double shift)
        {
            for (int f = 0; f < count; ++f)
            {
                // Each filter gets its own smoothing value. With count 5, filter 4 gets 0.24, and
                // 0.54 after the retune at block 2.
                const IirCoefficients c = IirCoefficients::createSmoothing(0.2 + 0.01 * f + shift);
                bank.setCoefficients(f, c);
                reference[static_cast<std::size_t>(f)].setFilter(1, c);
            }
        };
        retune(0.0);
        for (int block = 0; block < 3; ++block)
        {
            if (block == 2)
                retune(0.3);
            std::vector<Signal32> signals, expected;
            std::vector<float*> pointers;
            for (int f = 0; f < count; ++f)
            {
                signals.push_back(noise(1, 300, static_cast<unsigned>(block * 100 + f)));
                Signal32 out(1, 300);
                // The reference filters keep their state across the three blocks, so the bank must
                // carry its state between calls too.
                reference[static_cast<std::size_t>(f)].process(signals.back(), out);
                expected.push_back(out);
            }
            for (Signal32& s : signals)
                pointers.push_back(s.getWriteChannelPtr(0));
            // The bank filters the signals in place, overwriting the inputs that are then
            // compared.
            bank.process(pointers.data(), 300);
            for (int f = 0; f < count; ++f)
                for (int k = 0; k < 300; ++k)
                    ASSERT_EQ(signals[static_cast<std::size_t>(f)].getReadChannelPtr(0)[k],
                              expected[static_cast<std::size_t>(f)].getReadChannelPtr(0)[k]);
        }
    }
}

// Every filter count up to the engine's 64, lengths that leave part of a
// chunk, gains applied before filtering, separate and in-place outputs and
// changes of coefficients: always exactly one kit filter per signal.
TEST(DampingFilters, MatchTheKitsRecursiveFilterForAnyCountLengthAndGain)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> smoothing(0.01, 0.99);
    std::uniform_real_distribution<float> gain(-1.5f, 1.5f);
    std::uniform_int_distribution<int> halfLength(0, 60);
    for (int count = 1; count <= 64; ++count)
    {
        SCOPED_TRACE(count);
        DampingFilters bank;
        bank.setNumFilters(count);
        std::vector<IirFilter32> reference(static_cast<std::size_t>(count));
        for (int block = 0; block < 4; ++block)
        {
            // Coefficients change before blocks 0 and 2 only, so blocks 1 and 3 run with unchanged
            // settings on top of the state carried from the block before.
            if (block % 2 == 0)
                for (int f = 0; f < count; ++f)
                {
                    const IirCoefficients c = IirCoefficients::createSmoothing(smoothing(random));
                    bank.setCoefficients(f, c);
                    reference[static_cast<std::size_t>(f)].setFilter(1, c);
                }
            // Lengths are always odd, from 1 to 121, so most leave part of a chunk.
            const int n = 2 * halfLength(random) + 1;
            // Only the last block writes into its input; the others write to a separate output.
            const bool inPlace = block == 3;
            Signal32 input = noise(count, n, static_cast<unsigned>(count * 10 + block));
            Signal32 output(count, n);
            std::vector<float> gains;
            std::vector<const float*> inputs;
            std::vector<float*> outputs;
            std::vector<Signal32> expected;
            for (int f = 0; f < count; ++f)
            {
                const float g = gain(random);
                gains.push_back(g);
                const float* x = input.getReadChannelPtr(f);
                expected.push_back(makeSignal(1, n, [&](int, int k) { return x[k] * g; }));
                // The reference scales the input by the gain first, then filters it in place,
                // matching the gain-before-filtering order of the bank call.
                reference[static_cast<std::size_t>(f)].process(expected.back(), expected.back());
            }
            for (int f = 0; f < count; ++f)
            {
                inputs.push_back(input.getWriteChannelPtr(f));
                // In place, the output pointers are the input channels themselves.
                outputs.push_back(inPlace ? input.getWriteChannelPtr(f) : output.getWriteChannelPtr(f));
            }
            bank.process(inputs.data(), gains.data(), outputs.data(), n);
            for (int f = 0; f < count; ++f)
                for (int k = 0; k < n; ++k)
                    ASSERT_EQ(outputs[static_cast<std::size_t>(f)][k],
                              expected[static_cast<std::size_t>(f)].getReadChannelPtr(0)[k])
                        << "block " << block << " filter " << f << " sample " << k;
        }
    }
}
