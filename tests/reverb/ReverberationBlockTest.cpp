#include "reverb/Reverberation.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace velt::audio;

namespace
{
Signal32 noise(int channels, int samples, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    return makeSignal(channels, samples, [&](int, int) { return gauss(random); });
}

std::vector<float> channel(const Signal32& s, int c)
{
    return { s.getReadChannelPtr(c), s.getReadChannelPtr(c) + s.getNumSamples() };
}

float peak(const Signal32& s, int c)
{
    const float* samples = s.getReadChannelPtr(c);
    float p = 0.0f;
    for (int i = 0; i < s.getNumSamples(); ++i)
        p = std::max(p, std::fabs(samples[i]));
    return p;
}

void expectAllFinite(const Signal32& s)
{
    for (int c = 0; c < s.getNumChannels(); ++c)
        for (float v : channel(s, c))
            ASSERT_TRUE(std::isfinite(v));
}

std::unique_ptr<Reverberation> makeEngine(const AudioFormat& input, const AudioFormat& output)
{
    auto engine = std::make_unique<Reverberation>();
    engine->expectedBlockSize = 512;
    EXPECT_TRUE(engine->setFormat(input, output));
    return engine;
}

std::unique_ptr<Reverberation> makeEngine(int channels)
{
    return makeEngine(AudioFormat(channels, 48000.0), AudioFormat(channels, 48000.0));
}

SpeakerPosition speaker(float x, float y, int kind = SpeakerPosition::loudspeaker)
{
    return { x, y, 0.0f, kind, -1.0f };
}
} // namespace

// The dry path is the input itself; the rest is the wet path at -15 dB,
// the same as an engine with the dry path off gives.
TEST(ReverberationBlock, DefaultsGiveInputPlusWetAtMinus15dB)
{
    for (int channels : { 1, 2, 6 })
    {
        SCOPED_TRACE(channels);
        auto full = makeEngine(channels);
        auto wetOnly = makeEngine(channels);
        wetOnly->setParameterValue(dryOff, 1.0f, false);
        wetOnly->reset();
        for (int block = 0; block < 12; ++block)
        {
            const Signal32 input = noise(channels, 512, 10 + block);
            const Signal32 out = full->process(input, false);
            const Signal32 wet = wetOnly->process(input, false);
            for (int c = 0; c < channels; ++c)
                for (int k = 0; k < 512; ++k)
                    ASSERT_NEAR(out.getReadChannelPtr(c)[k] - wet.getReadChannelPtr(c)[k],
                                input.getReadChannelPtr(c)[k], 1e-5f);
            if (block == 11)
            {
                EXPECT_GT(peak(wet, 0), 1e-3f);
            }
        }
    }
}

TEST(ReverberationBlock, WetPathIsScaledByTheWetLevel)
{
    auto reference = makeEngine(2);
    auto louder = makeEngine(2);
    for (auto* engine : { reference.get(), louder.get() })
        engine->setParameterValue(dryOff, 1.0f, false);
    louder->setParameterValue(wetLevel, 0.0f, false);
    reference->reset();
    louder->reset();
    const float gain = 1.0f / 0.17782794f;
    for (int block = 0; block < 10; ++block)
    {
        const Signal32 input = noise(2, 512, block);
        const Signal32 a = reference->process(input, false);
        const Signal32 b = louder->process(input, false);
        for (int k = 0; k < 512; ++k)
            ASSERT_NEAR(a.getReadChannelPtr(1)[k] * gain, b.getReadChannelPtr(1)[k], 1e-5f);
    }
}

// Silence is processed until the limit is passed, then the input is only
// converted; the first loud block resumes the reverb, from silence.
TEST(ReverberationBlock, SilenceSkipsTheReverbAfterTheLimitAndResumes)
{
    auto engine = makeEngine(2);
    const Signal32 silence(2, 512, 0.0f);
    const Signal32 click = makeSignal(2, 512, [](int, int i) { return i == 0 ? 1.0f : 0.0f; });
    engine->process(click, false);
    // A block just within the limit still sounds; the one after the limit is
    // skipped (the limit falls inside a block, which counts either way).
    const int lastProcessed = static_cast<int>(engine->getSilenceLimit() * 48000.0f / 512.0f);
    for (int block = 1; block <= lastProcessed + 1; ++block)
    {
        const Signal32 out = engine->process(silence, false);
        if (block == lastProcessed - 1)
        {
            EXPECT_NE(out.getReadChannelPtr(0), silence.getReadChannelPtr(0)) << "still processed";
        }
        if (block == lastProcessed + 1)
        {
            EXPECT_EQ(out.getReadChannelPtr(0), silence.getReadChannelPtr(0)) << "skipped";
        }
    }
    const Signal32 skipped = engine->process(silence, false);
    EXPECT_EQ(skipped.getReadChannelPtr(0), silence.getReadChannelPtr(0)) << "the input itself comes back";

    const Signal32 loud(2, 512, -0.5f);
    const Signal32 resumed = engine->process(loud, false);
    EXPECT_NE(channel(resumed, 0), channel(loud, 0));
    const Signal32 quietAgain = engine->process(silence, false);
    EXPECT_GT(peak(quietAgain, 0), 1e-3f) << "the reverb runs again";
}

// Settings changed while the input is silent, before and after the skip
// has begun. A change never cuts a tail that is still heard: it decays at
// the new rate from where it is. And once the skip has begun, nothing from
// before it comes back when a change raises the limit again.
TEST(ReverberationBlock, ChangesDuringSilenceNeitherCutTheTailNorBringItBack)
{
    struct Change
    {
        double at; // seconds
        ReverberationParameter id;
        float value;
    };
    const struct
    {
        const char* name;
        float reverbTime;
        float preDelay;
        double sound; // seconds of noise at the start, then silence
        std::vector<Change> changes;
        double end;
    } cases[] = {
        { "reverb time 8 s to 0.1 s and back", 8.0f, 0.0f, 1.0, { { 1.5, reverbTime, 0.1f }, { 2.5, reverbTime, 8.0f } },
          3.5 },
        { "burst, then pre-delay 10 to 500 ms", 0.1f, 10.0f, 0.03, { { 1.2, preDelay, 500.0f } }, 2.5 },
    };
    const double fs = 48000.0;
    const int blockSize = 480; // 10 ms
    const auto level = [](const Signal32& s)
    {
        double energy = 0.0;
        for (int c = 0; c < s.getNumChannels(); ++c)
            for (float v : channel(s, c))
                energy += static_cast<double>(v) * v;
        return 10.0 * std::log10(energy / (s.getNumChannels() * s.getNumSamples()) + 1e-30);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto engine = makeEngine(2);
        engine->setParameterValue(reverbTime, c.reverbTime, true);
        engine->setParameterValue(preDelay, c.preDelay, true);
        engine->reset();
        const int soundBlocks = static_cast<int>(c.sound * fs) / blockSize;
        const int blocks = static_cast<int>(c.end * fs) / blockSize;
        std::vector<double> levels;
        std::vector<float> peaks;
        std::size_t next = 0;
        for (int block = 0; block < blocks; ++block)
        {
            if (next < c.changes.size() && block == static_cast<int>(c.changes[next].at * fs) / blockSize)
            {
                engine->setParameterValue(c.changes[next].id, c.changes[next].value, true);
                ++next;
            }
            const Signal32 out = engine->process(
                block < soundBlocks ? noise(2, blockSize, 500 + block) : Signal32(2, blockSize, 0.0f), false);
            levels.push_back(level(out));
            peaks.push_back(std::max(peak(out, 0), peak(out, 1)));
        }
        for (const Change& change : c.changes)
        {
            const int first = static_cast<int>(change.at * fs) / blockSize;
            const double before = levels[static_cast<std::size_t>(first - 1)];
            if (before > -100.0)
            {
                // Some 6 dB per 10 ms at 0.1 s, not digital zero.
                EXPECT_GT(levels[static_cast<std::size_t>(first)], before - 15.0) << "cut at " << change.at << " s";
            }
            float after = 0.0f;
            for (int block = first; block < blocks; ++block)
                after = std::max(after, peaks[static_cast<std::size_t>(block)]);
            // The tail is noise: one block's peak may pass the last one's a little.
            EXPECT_LE(after, 2.0f * std::max(peaks[static_cast<std::size_t>(first - 1)], 1e-6f))
                << "the output grew after the change at " << change.at << " s";
        }
    }
}

// Twice the pre-delay and the decay (the longer of the two decay times), as
// before, and on top what the lines, the early reflections, the modulation,
// the post filter and the pre-delay once more take to give out the rest: so
// never less than the tail the engine reports.
TEST(ReverberationBlock, SilenceLimitFollowsDecayAndPreDelay)
{
    const struct
    {
        int id;
        float value;
        float twiceDecayAndPreDelay;
    } cases[] = { { lowDecayRatio, 100.0f, 4.0f },
                  { lowDecayRatio, 200.0f, 8.0f },
                  { lowDecayRatio, 50.0f, 4.0f },
                  { preDelay, 500.0f, 5.0f + 0.5f },
                  { reverbTime, 32.0f, 64.0f } };
    const float rest = Reverberation().getSilenceLimit() - 4.0f;
    EXPECT_GT(rest, 0.15f);
    for (const auto& c : cases)
    {
        Reverberation engine;
        engine.setParameterValue(c.id, c.value, false);
        EXPECT_NEAR(engine.getSilenceLimit(), c.twiceDecayAndPreDelay + rest, 1e-4f) << c.id;
        EXPECT_GT(engine.getSilenceLimit(), engine.getTailLengthSeconds()) << c.id;
    }
}

// A level change ramps with a half cosine across exactly one block.
TEST(ReverberationBlock, DryLevelChangeRampsAcrossOneBlock)
{
    for (int blockSize : { 512, 64, 1 })
    {
        SCOPED_TRACE(blockSize);
        auto engine = makeEngine(1);
        engine->setParameterValue(lateReverbOff, 1.0f, false);
        engine->setParameterValue(earlyReflectionsOff, 1.0f, false);
        const Signal32 ones(1, blockSize, 1.0f);
        engine->process(ones, false);
        engine->setParameterValue(dryLevel, -6.0f, false);
        const Signal32 ramp = engine->process(ones, false);
        const float target = 0.50118723f;
        for (int k = 0; k < blockSize; ++k)
        {
            const double expected = 1.0 + (target - 1.0) * 0.5 * (1.0 - std::cos(M_PI * k / blockSize));
            ASSERT_NEAR(ramp.getReadChannelPtr(0)[k], expected, 1e-5) << k;
        }
        const Signal32 after = engine->process(ones, false);
        for (float v : channel(after, 0))
            ASSERT_FLOAT_EQ(v, target);
    }
}

TEST(ReverberationBlock, ResetAppliesTheLevelsWithoutARamp)
{
    auto engine = makeEngine(1);
    engine->setParameterValue(lateReverbOff, 1.0f, false);
    engine->setParameterValue(earlyReflectionsOff, 1.0f, false);
    engine->setParameterValue(dryLevel, -6.0f, false);
    engine->reset();
    const Signal32 out = engine->process(Signal32(1, 256, 1.0f), false);
    for (float v : channel(out, 0))
        ASSERT_FLOAT_EQ(v, 0.50118723f);
}

TEST(ReverberationBlock, SwitchedOffPathsLeaveSilence)
{
    auto engine = makeEngine(2);
    engine->setParameterValue(dryOff, 1.0f, false);
    engine->setParameterValue(lateReverbOff, 1.0f, false);
    engine->setParameterValue(earlyReflectionsOff, 1.0f, false);
    for (int block = 0; block < 20; ++block)
    {
        const Signal32 out = engine->process(noise(2, 512, block), false);
        ASSERT_EQ(peak(out, 0), 0.0f);
        ASSERT_EQ(peak(out, 1), 0.0f);
    }
}

// A path switched off keeps no state to replay: switched on again after a
// click, it gives silence for silence, and it still answers a new click.
TEST(ReverberationBlock, PathSwitchedOffAndOnStartsFromSilence)
{
    const struct
    {
        const char* what;
        ReverberationParameter path;
        ReverberationParameter other;
    } cases[] = {
        { "early reflections", earlyReflectionsOff, lateReverbOff },
        { "late reverb", lateReverbOff, earlyReflectionsOff },
    };
    Signal32 click(2, 512, 0.0f);
    click.getWriteChannelPtr(0)[0] = click.getWriteChannelPtr(1)[0] = 1.0f;
    const Signal32 silence(2, 512, 0.0f);
    // The loudest sample of a click's first 0.1 s (the tail's first echo
    // comes after its shortest line, some 0.07 s).
    const auto clickPeak = [&](Reverberation& engine)
    {
        float loudest = peak(engine.process(click, false), 0);
        for (int block = 0; block < 8; ++block)
            loudest = std::max(loudest, peak(engine.process(silence, false), 0));
        return loudest;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto engine = makeEngine(2);
        engine->setParameterValue(dryOff, 1.0f, false);
        engine->setParameterValue(c.other, 1.0f, false);
        ASSERT_GT(clickPeak(*engine), 0.0f) << "the path rings after the click";
        engine->setParameterValue(c.path, 1.0f, false);
        for (int block = 0; block < 90; ++block) // about 1 s
            engine->process(silence, false);
        engine->setParameterValue(c.path, 0.0f, false);
        float replayed = 0.0f;
        for (int block = 0; block < 20; ++block)
        {
            const Signal32 out = engine->process(silence, false);
            replayed = std::max({ replayed, peak(out, 0), peak(out, 1) });
        }
        EXPECT_EQ(replayed, 0.0f);
        EXPECT_GT(clickPeak(*engine), 0.0f) << "the path answers again";
    }
}

TEST(ReverberationBlock, PreDelayDelaysTheWetPathByWholeSamples)
{
    auto plain = makeEngine(1);
    auto delayed = makeEngine(1);
    for (auto* engine : { plain.get(), delayed.get() })
    {
        engine->setParameterValue(dryOff, 1.0f, false);
        engine->setParameterValue(modulationDepth, 0.0f, false);
    }
    delayed->setParameterValue(preDelay, 10.0f, false);
    plain->reset();
    delayed->reset();
    std::vector<float> a, b;
    for (int block = 0; block < 20; ++block)
    {
        const Signal32 input = noise(1, 512, block);
        const std::vector<float> x = channel(plain->process(input, false), 0);
        const std::vector<float> y = channel(delayed->process(input, false), 0);
        a.insert(a.end(), x.begin(), x.end());
        b.insert(b.end(), y.begin(), y.end());
    }
    for (int k = 0; k < 480; ++k)
        ASSERT_EQ(b[static_cast<std::size_t>(k)], 0.0f);
    for (std::size_t k = 480; k < b.size(); ++k)
        ASSERT_NEAR(b[k], a[k - 480], 1e-6f) << k;
}

TEST(ReverberationBlock, LowFrequencyChannelGetsNoWetAndDryPathsKeepEveryChannel)
{
    auto engine = makeEngine(6); // L R C LFE Ls Rs
    EXPECT_EQ(engine->getInternalChannels(), 4);
    auto wetOnly = makeEngine(6);
    wetOnly->setParameterValue(dryOff, 1.0f, false);
    for (int block = 0; block < 30; ++block)
    {
        const Signal32 input = noise(6, 512, block);
        const Signal32 wet = wetOnly->process(input, false);
        ASSERT_EQ(peak(wet, 3), 0.0f);
        const Signal32 out = engine->process(input, false);
        for (int c = 0; c < 6; ++c)
            ASSERT_NEAR(out.getReadChannelPtr(c)[100] - wet.getReadChannelPtr(c)[100], input.getReadChannelPtr(c)[100],
                        1e-5f);
    }
    EXPECT_GT(peak(wetOnly->process(noise(6, 512, 99), false), 4), 1e-3f);
}

// Equal layouts are passed through whole, even with repeated or unknown
// positions that a conversion by position would merge or drop.
TEST(ReverberationBlock, EqualLayoutsPassTheDryPathThroughUnchanged)
{
    const AudioFormat repeated(48000.0, { speaker(-1, 1), speaker(-1, 1), speaker(0, 0, SpeakerPosition::unrecognised),
                                          speaker(1, 1), speaker(0, 0, SpeakerPosition::unrecognised) });
    auto engine = makeEngine(repeated, repeated);
    engine->setParameterValue(wetLevel, -48.0f, false);
    engine->setParameterValue(lateReverbOff, 1.0f, false);
    engine->setParameterValue(earlyReflectionsOff, 1.0f, false);
    engine->reset();
    const Signal32 input = noise(5, 256, 4);
    const Signal32 out = engine->process(input, false);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(channel(out, c), channel(input, c)) << c;
    const Signal32 bypassed = engine->process(input, true);
    EXPECT_EQ(bypassed.getReadChannelPtr(4), input.getReadChannelPtr(4));
}

TEST(ReverberationBlock, ConversionRoutesTheDryPathByPosition)
{
    const AudioFormat monoSource(48000.0, { speaker(0, 1, SpeakerPosition::monoSource) });
    const struct
    {
        const char* what;
        AudioFormat input;
        AudioFormat output;
        std::vector<int> routes; // input channel expected in each output channel, -1 silence
    } cases[] = {
        { "centre to stereo", AudioFormat(1, 48000.0), AudioFormat(2, 48000.0), { -1, -1 } },
        { "mono source to stereo", monoSource, AudioFormat(2, 48000.0), { 0, 0 } },
        { "stereo to mono", AudioFormat(2, 48000.0), AudioFormat(1, 48000.0), { -1 } },
        { "stereo to 5.1", AudioFormat(2, 48000.0), AudioFormat(6, 48000.0), { 0, 1, -1, -1, -1, -1 } },
        { "5.1 to stereo", AudioFormat(6, 48000.0), AudioFormat(2, 48000.0), { 0, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto engine = makeEngine(c.input, c.output);
        const Signal32 input = noise(c.input.numChannels, 64, 8);
        const Signal32 out = engine->process(input, true);
        ASSERT_EQ(out.getNumChannels(), c.output.numChannels);
        for (int j = 0; j < c.output.numChannels; ++j)
        {
            const int source = c.routes[static_cast<std::size_t>(j)];
            EXPECT_EQ(channel(out, j), source < 0 ? std::vector<float>(64, 0.0f) : channel(input, source)) << j;
        }
    }
}

TEST(ReverberationBlock, DownMixAndUpMixWeighPositions)
{
    auto stereoToMono = makeEngine(AudioFormat(2, 48000.0), AudioFormat(1, 48000.0));
    const Signal32 pair = makeSignal(2, 4, [](int c, int) { return c == 0 ? 1.0f : 10.0f; });
    EXPECT_EQ(channel(stereoToMono->downMixSignal(pair), 0), std::vector<float>(4, 1.0f));

    auto monoToStereo = makeEngine(AudioFormat(1, 48000.0), AudioFormat(2, 48000.0));
    const Signal32 centre = monoToStereo->downMixSignal(Signal32(1, 4, 1.0f));
    ASSERT_EQ(centre.getNumChannels(), 2);
    EXPECT_NEAR(centre.getReadChannelPtr(0)[0], 0.70710677f, 1e-6f);
    EXPECT_NEAR(centre.getReadChannelPtr(1)[0], 0.70710677f, 1e-6f);

    auto surround = makeEngine(6);
    const Signal32 tail = makeSignal(4, 2, [](int c, int) { return static_cast<float>(1 << c); });
    const Signal32 up = surround->upMixSignal(tail);
    const float expected[] = { 1, 2, 0.70710677f * 3, 0, 4, 8 };
    for (int j = 0; j < 6; ++j)
        EXPECT_NEAR(up.getReadChannelPtr(j)[1], expected[j], 1e-5f) << j;
}

TEST(ReverberationBlock, ZeroWidthGivesTheMidSignalOnEveryLoudspeaker)
{
    auto full = makeEngine(2);
    auto narrow = makeEngine(2);
    for (auto* engine : { full.get(), narrow.get() })
        engine->setParameterValue(dryOff, 1.0f, false);
    narrow->setParameterValue(stereoWidth, 0.0f, false);
    full->reset();
    narrow->reset();
    for (int block = 0; block < 10; ++block)
    {
        const Signal32 input = noise(2, 512, block);
        const Signal32 wide = full->process(input, false);
        const Signal32 mid = narrow->process(input, false);
        for (int k = 0; k < 512; ++k)
        {
            const float expected = (wide.getReadChannelPtr(0)[k] + wide.getReadChannelPtr(1)[k]) * 0.70710677f;
            ASSERT_NEAR(mid.getReadChannelPtr(0)[k], expected, 1e-6f);
            ASSERT_EQ(mid.getReadChannelPtr(0)[k], mid.getReadChannelPtr(1)[k]);
        }
    }
}

TEST(ReverberationBlock, BypassReturnsTheInputItselfForEqualSmallLayouts)
{
    auto engine = makeEngine(2);
    const Signal32 input = noise(2, 128, 1);
    const Signal32 out = engine->process(input, true);
    EXPECT_EQ(out.getReadChannelPtr(0), input.getReadChannelPtr(0));
}

TEST(ReverberationBlock, EveryLayoutFromOneToEightChannelsGivesFiniteOutput)
{
    for (int channels = 1; channels <= 8; ++channels)
    {
        SCOPED_TRACE(channels);
        auto engine = makeEngine(channels);
        for (int block = 0; block < 8; ++block)
        {
            const Signal32 out = engine->process(noise(channels, block % 2 ? 480 : 512, block), false);
            ASSERT_EQ(out.getNumChannels(), channels);
            expectAllFinite(out);
        }
    }
}

// Hosts pass NaN and infinity now and then. One such sample in noise is
// silence to the dry and the wet path: the output stays finite and bounded
// and, once the sample's own response has gone by, matches a clean render.
// A huge finite sample is clipped instead, and the output stays finite.
TEST(ReverberationBlock, NonFiniteInputNeverReachesTheOutputOrTheState)
{
    constexpr int blockLength = 512, badBlock = 10, badSample = 100;
    constexpr int blocks = 3 * 48000 / blockLength;
    const struct
    {
        float value;
        bool silenced;
    } cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), true },
        { std::numeric_limits<float>::infinity(), true },
        { -std::numeric_limits<float>::infinity(), true },
        { 3e38f, false },
    };
    // Level of channel c over [first, first + length) in dB.
    const auto level = [](const std::vector<float>& s, std::size_t first, std::size_t length)
    {
        double energy = 0.0;
        for (std::size_t k = first; k < first + length; ++k)
            energy += static_cast<double>(s[k]) * s[k];
        return 10.0 * std::log10(energy / static_cast<double>(length));
    };
    const auto render = [&](float bad)
    {
        auto engine = makeEngine(2);
        engine->setParameterValue(wetLevel, 0.0f, false);
        std::vector<std::vector<float>> out(2);
        for (int block = 0; block < blocks; ++block)
        {
            Signal32 input = noise(2, blockLength, 20 + block);
            if (block == badBlock)
                input.getWriteChannelPtr(1)[badSample] = bad;
            const Signal32 result = engine->process(input, false);
            for (int c = 0; c < 2; ++c)
                out[c].insert(out[c].end(), result.getReadChannelPtr(c), result.getReadChannelPtr(c) + blockLength);
        }
        return out;
    };
    const auto clean = render(0.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        const auto poisoned = render(c.value);
        for (const auto& samples : poisoned)
            for (float v : samples)
                ASSERT_TRUE(std::isfinite(v));
        if (!c.silenced)
            continue;
        for (const auto& samples : poisoned)
            for (float v : samples)
                ASSERT_LT(std::fabs(v), 10.0f);
        // From 1 s after the bad sample on, in windows of 0.1 s.
        const std::size_t from = badBlock * blockLength + badSample + 48000;
        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t first = from; first + 4800 <= poisoned[ch].size(); first += 4800)
                ASSERT_NEAR(level(poisoned[ch], first, 4800), level(clean[ch], first, 4800), 1.0)
                    << "channel " << ch << ", window at " << first;
    }
}

TEST(ReverberationBlock, TailLengthCoversDecayReflectionsAndPreDelay)
{
    Reverberation engine;
    // 2 s decay + 10170 samples of reflections + 0.1 s post filter at 48 kHz.
    EXPECT_NEAR(engine.getTailLengthSeconds(), 2.0 + 10170.0 / 48000.0 + 0.1, 1e-6);
    engine.setParameterValue(preDelay, 500.0f, false);
    engine.setParameterValue(lowDecayRatio, 200.0f, false);
    EXPECT_NEAR(engine.getTailLengthSeconds(), 0.5 + 4.0 + 10170.0 / 48000.0 + 0.1, 1e-6);
}

// A channel beyond the input format is left out of every path: bypass, the
// silence measure and the skip give what the format's channels alone give,
// in the output format's channels, even with the extra channel loud.
TEST(ReverberationBlock, ExtraChannelIsLeftOutOfEveryPath)
{
    constexpr int blockLength = 512, loudBlocks = 10, blocks = 40;
    const struct
    {
        const char* what;
        AudioFormat input;
        AudioFormat output;
    } layouts[] = {
        { "mono", AudioFormat(1, 48000.0), AudioFormat(1, 48000.0) },
        { "stereo", AudioFormat(2, 48000.0), AudioFormat(2, 48000.0) },
        { "5.1", AudioFormat(6, 48000.0), AudioFormat(6, 48000.0) },
        { "mono to stereo", AudioFormat(1, 48000.0), AudioFormat(2, 48000.0) },
    };
    for (const auto& layout : layouts)
        for (const bool bypass : { false, true })
        {
            SCOPED_TRACE(std::string(layout.what) + (bypass ? ", bypassed" : ""));
            auto tested = makeEngine(layout.input, layout.output);
            auto reference = makeEngine(layout.input, layout.output);
            // The silence limit is 0.2 s: the last 20 blocks are skipped.
            for (Reverberation* engine : { tested.get(), reference.get() })
                engine->setParameterValue(reverbTime, 0.1f, false);
            const int channels = layout.input.numChannels;
            // The first difference ends this case, not the whole table.
            [&]
            {
                for (int block = 0; block < blocks; ++block)
                {
                    const Signal32 formatPart = block < loudBlocks
                                                    ? noise(channels, blockLength, 60 + static_cast<unsigned>(block))
                                                    : Signal32(channels, blockLength, 0.0f);
                    const Signal32 withExtra = makeSignal(channels + 1, blockLength,
                                                          [&](int ch, int i) {
                                                              return ch < channels ? formatPart.getReadChannelPtr(ch)[i]
                                                                                   : (i % 2 ? 0.9f : -0.9f);
                                                          });
                    const Signal32 got = tested->process(withExtra, bypass);
                    const Signal32 expected = reference->process(formatPart, bypass);
                    ASSERT_EQ(got.getNumChannels(), layout.output.numChannels) << "block " << block;
                    ASSERT_EQ(expected.getNumChannels(), layout.output.numChannels) << "block " << block;
                    for (int ch = 0; ch < got.getNumChannels(); ++ch)
                        ASSERT_EQ(channel(got, ch), channel(expected, ch)) << "block " << block << ", channel " << ch;
                }
            }();
        }
}

// A block with fewer channels than the input format is refused before
// anything changes: the next valid block comes out as from an engine that
// never saw it. Extra channels are left out, as before.
TEST(ReverberationBlock, BlockWithFewerChannelsThanTheFormatIsRefusedAndChangesNothing)
{
    const struct
    {
        int formatChannels;
        int givenChannels;
    } cases[] = { { 2, 0 }, { 2, 1 }, { 8, 1 }, { 8, 2 }, { 8, 3 }, { 8, 4 }, { 8, 5 }, { 8, 6 }, { 8, 7 }, { 2, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.givenChannels) + " channels for a format of " + std::to_string(c.formatChannels));
        auto tested = makeEngine(c.formatChannels);
        auto undisturbed = makeEngine(c.formatChannels);
        for (int block = 0; block < 3; ++block)
        {
            const Signal32 input = noise(c.formatChannels, 512, 40 + static_cast<unsigned>(block));
            tested->process(input, false);
            undisturbed->process(input, false);
        }
        // Loud, so that a block taken in would show in the tail and the
        // silence count.
        const Signal32 given = makeSignal(c.givenChannels, 512, [](int, int i) { return i % 2 ? 0.9f : -0.9f; });
        if (c.givenChannels < c.formatChannels)
        {
            EXPECT_THROW(tested->process(given, false), std::invalid_argument);
            EXPECT_THROW(tested->process(given, true), std::invalid_argument);
        }
        else
        {
            // The extra channel is left out: the same as the format's channels alone.
            const Signal32 taken = tested->process(given, false);
            const Signal32 formatPart =
                makeSignal(c.formatChannels, 512, [&](int ch, int i) { return given.getReadChannelPtr(ch)[i]; });
            const Signal32 reference = undisturbed->process(formatPart, false);
            ASSERT_EQ(taken.getNumChannels(), c.formatChannels);
            for (int ch = 0; ch < c.formatChannels; ++ch)
                EXPECT_EQ(channel(taken, ch), channel(reference, ch)) << "channel " << ch;
        }
        const Signal32 next = noise(c.formatChannels, 512, 50);
        const Signal32 expected = undisturbed->process(next, false);
        const Signal32 got = tested->process(next, false);
        ASSERT_EQ(got.getNumChannels(), expected.getNumChannels());
        for (int ch = 0; ch < got.getNumChannels(); ++ch)
            EXPECT_EQ(channel(got, ch), channel(expected, ch)) << "channel " << ch;
    }
}
