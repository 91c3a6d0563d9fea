// What the engine holds across a silence skip, a bypass and a reset: the
// skip waits until everything still due has come out, nothing from before
// it comes back, a bypassed tail decays as a played one does, and a reset
// leaves the state of a new engine.

#include "reverb/Reverberation.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace velt::audio;

namespace
{
struct Setting
{
    ReverberationParameter id;
    float value;
};

struct Render
{
    std::vector<Signal32> blocks;
    int skipped = 0; // blocks given back as the input itself
};

// announced: the longest block the host said it may send, if longer than blockSize.
std::unique_ptr<Reverberation> makeEngine(int channels, double fs, int blockSize, const std::vector<Setting>& settings,
                                          int announced = 0)
{
    auto engine = std::make_unique<Reverberation>();
    engine->expectedBlockSize = std::max(blockSize, announced);
    EXPECT_TRUE(engine->setFormat(AudioFormat(channels, fs), AudioFormat(channels, fs)));
    for (const Setting& setting : settings)
        engine->setParameterValue(setting.id, setting.value, true);
    engine->reset();
    return engine;
}

Signal32 noise(int channels, int samples, unsigned seed, float sigma = 0.3f)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, sigma);
    return makeSignal(channels, samples, [&](int, int) { return gauss(random); });
}

// Settings changed before a block, by its index.
using Automation = std::function<std::vector<Setting>(int block)>;

Render render(Reverberation& engine, const std::vector<Signal32>& input, bool bypassFrom = false, int bypassBlocks = 0,
              int bypassStart = 0, const Automation& automation = {})
{
    Render result;
    for (std::size_t b = 0; b < input.size(); ++b)
    {
        const int block = static_cast<int>(b);
        if (automation)
            for (const Setting& setting : automation(block))
                engine.setParameterValue(setting.id, setting.value, true);
        const bool bypass = bypassFrom && block >= bypassStart && block < bypassStart + bypassBlocks;
        Signal32 out = engine.process(input[b], bypass);
        if (!bypass && out.getReadChannelPtr(0) == input[b].getReadChannelPtr(0))
            ++result.skipped;
        result.blocks.push_back(std::move(out));
    }
    return result;
}

float largest(const std::vector<Signal32>& blocks)
{
    float peak = 0.0f;
    for (const Signal32& block : blocks)
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int k = 0; k < block.getNumSamples(); ++k)
                peak = std::max(peak, std::fabs(block.getReadChannelPtr(c)[k]));
    return peak;
}

void expectIdentical(const std::vector<Signal32>& a, const std::vector<Signal32>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t block = 0; block < a.size(); ++block)
        for (int c = 0; c < a[block].getNumChannels(); ++c)
            for (int k = 0; k < a[block].getNumSamples(); ++k)
                ASSERT_EQ(a[block].getReadChannelPtr(c)[k], b[block].getReadChannelPtr(c)[k])
                    << "block " << block << ", channel " << c << ", sample " << k;
}

// A sound of `soundSamples` at the start (a click when 1), then silence.
std::vector<Signal32> soundThenSilence(int channels, int blockSize, int soundSamples, int blocks, unsigned seed)
{
    const Signal32 sound = soundSamples == 1 ? makeSignal(channels, 1, [](int, int) { return 1.0f; })
                                             : noise(channels, soundSamples, seed);
    std::vector<Signal32> input;
    for (int b = 0; b < blocks; ++b)
        input.push_back(makeSignal(channels, blockSize,
                                   [&](int c, int i)
                                   {
                                       const int t = b * blockSize + i;
                                       return t < soundSamples ? sound.getReadChannelPtr(c)[t] : 0.0f;
                                   }));
    return input;
}
} // namespace

// The engine is linear, so a twin fed the same sound plus a marker too faint
// to hear but loud enough never to count as silence, less what the marker
// alone gives, is the render that never skips. The skipping render must
// match it to far below hearing, also with short reverberation and long
// early reflections (rear speakers later still). Modulation switched between
// its range ends every block changes only what the later stages hold: the
// skip still begins, once the longest swing has passed.
TEST(ReverberationRest, SkipNeverCutsWhatIsStillDue)
{
    const Automation modulationBetweenItsEnds = [](int block) -> std::vector<Setting>
    {
        const bool high = block % 2 == 0;
        return { { modulationDepth, high ? 100.0f : 0.0f }, { modulationRate, high ? 0.1f : 5.0f } };
    };
    const struct
    {
        const char* name;
        int channels;
        double fs;
        int soundSamples;
        std::vector<Setting> settings;
        Automation automation;
    } cases[] = {
        { "5 channels at 96 kHz, short reverb, largest room, loud late reflections, a click",
          5,
          96000.0,
          1,
          { { reverbTime, 0.1f }, { roomSize, 100.0f }, { earlyReflectionsLevel, 18.0f }, { earlyReflectionsPattern, 10.0f } },
          {} },
        { "5.1 at 48 kHz, a 50 ms hit", 6, 48000.0, 2400, { { reverbTime, 0.1f }, { roomSize, 100.0f } }, {} },
        // The wet peak comes from the tail alone, after the shortest line:
        // sound still in the longer lines long after twice the decay is loud
        // against it.
        { "stereo at 48 kHz, a click, short reverb in the largest room, the late reverb alone",
          2,
          48000.0,
          1,
          { { reverbTime, 0.1f }, { roomSize, 100.0f }, { earlyReflectionsOff, 1.0f } },
          {} },
        { "stereo at 48 kHz, a 50 ms hit, modulation switched between its range ends every block",
          2,
          48000.0,
          2400,
          { { reverbTime, 0.1f }, { modulationDepth, 100.0f }, { modulationRate, 0.1f } },
          modulationBetweenItsEnds },
    };
    constexpr int blockSize = 512;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Setting> settings = c.settings;
        settings.push_back({ dryOff, 1.0f });
        auto skipping = makeEngine(c.channels, c.fs, blockSize, settings);
        auto twin = makeEngine(c.channels, c.fs, blockSize, settings);
        auto markerOnly = makeEngine(c.channels, c.fs, blockSize, settings);
        const int blocks = static_cast<int>((skipping->getSilenceLimit() + 0.1) * c.fs) / blockSize;
        const std::vector<Signal32> sound = soundThenSilence(c.channels, blockSize, c.soundSamples, blocks, 7);
        std::vector<Signal32> marker, marked;
        for (const Signal32& block : sound)
        {
            marker.push_back(makeSignal(c.channels, blockSize, [](int, int i) { return i == 0 ? 1e-5f : 0.0f; }));
            marked.push_back(block + marker.back());
        }
        const Render skipped = render(*skipping, sound, false, 0, 0, c.automation);
        const Render full = render(*twin, marked, false, 0, 0, c.automation);
        const Render markerAlone = render(*markerOnly, marker, false, 0, 0, c.automation);
        ASSERT_GT(skipped.skipped, 0) << "the skip began";
        ASSERT_EQ(full.skipped, 0);
        const float wetPeak = largest(full.blocks);
        float worst = 0.0f;
        for (std::size_t b = 0; b < sound.size(); ++b)
        {
            const Signal32 difference = skipped.blocks[b] - (full.blocks[b] - markerAlone.blocks[b]);
            worst = std::max(worst, largest({ difference }));
        }
        EXPECT_LT(20.0f * std::log10(worst / wetPeak + 1e-30f), -90.0f) << "cut, re the wet peak";
    }
}

// Once the skip has begun every stage holds silence: a change (a longer
// pre-delay that would read its history, a longer decay, new lines and early
// reflections for a larger room, brighter late reflections) brings back
// nothing at all, and new sound after the skip gives what it gives a new
// engine. Without modulation, whose phase would differ, the two match to
// far below hearing. The modulated delay stops at depth 0 with what it held
// last: raised again after the skip, it gives what it gives after a sound
// that never passed through it.
TEST(ReverberationRest, NothingFromBeforeTheSkipComesBack)
{
    const struct
    {
        std::vector<Setting> whileSounding; // for the sound and its first 0.3 s, then the settings again
        std::vector<Setting> change;        // once the skip has begun
    } cases[] = {
        { {}, {} },
        { {}, { { preDelay, 500.0f } } },
        { {}, { { reverbTime, 32.0f }, { lowDecayRatio, 200.0f } } },
        { {}, { { roomSize, 100.0f } } },
        { {}, { { earlyReflectionsLevel, 18.0f }, { earlyReflectionsPattern, 3.0f } } },
        { { { modulationDepth, 50.0f }, { reverbTime, 2.0f } }, { { modulationDepth, 50.0f } } },
    };
    constexpr int channels = 6, blockSize = 256;
    constexpr double fs = 48000.0;
    const Signal32 silence(channels, blockSize, 0.0f);
    std::vector<Signal32> click = soundThenSilence(channels, blockSize, 1, static_cast<int>(1.5 * fs) / blockSize, 0);
    // A host that announces long blocks makes the early reflections keep a
    // longer input history than the responses of the smallest room read.
    const struct
    {
        int announced;
        float room;
    } hosts[] = { { blockSize, 70.0f }, { 65536, 0.0f } };
    for (const auto& host : hosts)
    for (const auto& c : cases)
    {
        const std::vector<Setting>& change = c.change;
        SCOPED_TRACE(change.empty() ? -1 : change.front().id);
        SCOPED_TRACE(host.announced);
        const int announced = host.announced;
        // Loud early reflections that last longer than the reverberation time.
        const std::vector<Setting> settings = { { reverbTime, 0.1f },         { roomSize, host.room },
                                                { earlyReflectionsPattern, 5.0f }, { earlyReflectionsLevel, 18.0f },
                                                { preDelay, 20.0f },          { modulationDepth, 0.0f },
                                                { dryOff, 1.0f } };
        // Sound, a skip, the change, and the click after it.
        const auto resumed = [&](const std::vector<Setting>& whileSounding)
        {
            auto engine = makeEngine(channels, fs, blockSize, settings, announced);
            for (const Setting& setting : whileSounding)
                engine->setParameterValue(setting.id, setting.value, true);
            engine->process(noise(channels, blockSize, 3, 1.0f), false);
            for (int b = 0; b < static_cast<int>(0.3 * fs) / blockSize; ++b)
                engine->process(silence, false);
            if (!whileSounding.empty())
                for (const Setting& setting : settings)
                    engine->setParameterValue(setting.id, setting.value, true);
            int skipped = 0;
            for (int b = 0; b < 100000 && skipped < 4; ++b)
                if (engine->process(silence, false).getReadChannelPtr(0) == silence.getReadChannelPtr(0))
                    ++skipped;
            EXPECT_EQ(skipped, 4);
            for (const Setting& setting : change)
                engine->setParameterValue(setting.id, setting.value, true);
            for (int b = 0; b < static_cast<int>(0.3 * fs) / blockSize; ++b)
                EXPECT_EQ(largest({ engine->process(silence, false) }), 0.0f) << "block " << b << " after the change";
            return render(*engine, click);
        };

        std::vector<Setting> changed = settings;
        changed.insert(changed.end(), change.begin(), change.end());
        const Render reference =
            c.whileSounding.empty() ? render(*makeEngine(channels, fs, blockSize, changed, announced), click) : resumed({});
        const Render after = resumed(c.whileSounding);
        float worst = 0.0f;
        for (std::size_t b = 0; b < click.size(); ++b)
            worst = std::max(worst, largest({ after.blocks[b] - reference.blocks[b] }));
        EXPECT_LT(20.0f * std::log10(worst / largest(reference.blocks) + 1e-30f), -100.0f);
    }
}

// Bypass leaves the tail running, unheard: after it the tail is where a
// played one would be, not where the bypass found it.
TEST(ReverberationRest, BypassedTailDecaysAsAPlayedOneDoes)
{
    constexpr int channels = 2, blockSize = 512;
    constexpr double fs = 48000.0;
    const std::vector<Setting> settings = { { reverbTime, 8.0f } };
    auto bypassed = makeEngine(channels, fs, blockSize, settings);
    auto played = makeEngine(channels, fs, blockSize, settings);
    const int soundBlocks = static_cast<int>(0.5 * fs) / blockSize;
    const int bypassBlocks = static_cast<int>(3.0 * fs) / blockSize;
    std::vector<Signal32> input;
    for (int b = 0; b < soundBlocks + bypassBlocks + 40; ++b)
        input.push_back(b < soundBlocks ? noise(channels, blockSize, 40u + static_cast<unsigned>(b))
                                        : Signal32(channels, blockSize, 0.0f));
    const Render a = render(*bypassed, input, true, bypassBlocks, soundBlocks);
    const Render b = render(*played, input);
    const std::vector<Signal32> after(a.blocks.begin() + soundBlocks + bypassBlocks, a.blocks.end());
    const std::vector<Signal32> reference(b.blocks.begin() + soundBlocks + bypassBlocks, b.blocks.end());
    EXPECT_GT(largest(reference), 1e-4f) << "the tail still rings";
    expectIdentical(after, reference);
    // The bypassed blocks themselves are the input.
    EXPECT_EQ(largest({ a.blocks[static_cast<std::size_t>(soundBlocks + 1)] }), 0.0f);
}

// Whatever the engine played (sound, a skip, a bypass, changes of the
// modulation and the switches), after reset the same input gives the same
// output, to the bit, as a new engine of the same settings.
TEST(ReverberationRest, ResetLeavesTheStateOfANewEngine)
{
    const struct
    {
        int channels;
        double fs;
        int blockSize;
    } layouts[] = { { 2, 48000.0, 512 }, { 8, 96000.0, 256 } };
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE(layout.channels);
        const std::vector<Setting> settings = { { reverbTime, 0.5f }, { lowDecayRatio, 150.0f } };
        auto used = makeEngine(layout.channels, layout.fs, layout.blockSize, settings);
        // A history: sound, a pause long enough to skip, bypassed sound,
        // the late reverb switched off and on, another modulation.
        std::vector<Signal32> history;
        for (int b = 0; b < 20; ++b)
            history.push_back(noise(layout.channels, layout.blockSize, 900u + static_cast<unsigned>(b)));
        const int pause = static_cast<int>((used->getSilenceLimit() + 0.2) * layout.fs) / layout.blockSize;
        for (int b = 0; b < pause; ++b)
            history.push_back(Signal32(layout.channels, layout.blockSize, 0.0f));
        const Render played = render(*used, history);
        ASSERT_GT(played.skipped, 0);
        render(*used, { history.begin(), history.begin() + 5 }, true, 5, 0);
        used->setParameterValue(lateReverbOff, 1.0f, false);
        render(*used, { history.begin(), history.begin() + 3 });
        used->setParameterValue(lateReverbOff, 0.0f, false);
        used->setParameterValue(modulationRate, 3.0f, false);
        render(*used, { history.begin(), history.begin() + 7 });
        used->setParameterValue(modulationRate, 1.0f, false);
        render(*used, { history.begin(), history.begin() + 7 });
        used->reset();

        auto fresh = makeEngine(layout.channels, layout.fs, layout.blockSize, settings);
        std::vector<Signal32> input(history.begin(), history.begin() + 12);
        for (int b = 0; b < 30; ++b)
            input.push_back(Signal32(layout.channels, layout.blockSize, 0.0f));
        expectIdentical(render(*used, input).blocks, render(*fresh, input).blocks);
    }
}

// Hosts run a number of silent blocks between preparing and the first sound
// that depends on their own timing (even offline, as a render's pre-roll),
// also fewer than the silence limit, and automation may reach the
// engine anywhere among them. From the first sound on, the output must not
// depend on how many there were, nor on where among them the changes came:
// it is that of the one block the shell's warm-up runs after the reset, with
// the changes made just before the sound.
TEST(ReverberationRest, SilenceBeforeTheFirstSoundLeavesTheRenderAsItIs)
{
    const int channels = 2;
    const double fs = 48000.0;
    const int blockSize = 512;
    const std::vector<Setting> settings = { { reverbTime, 1.5f }, { modulationDepth, 60.0f } };
    const std::vector<Setting> changes = {
        { preDelay, 120.0f }, { wetLevel, -3.0f }, { reverbTime, 0.6f }, { modulationRate, 2.5f }
    };
    const std::vector<Signal32> sound = soundThenSilence(channels, blockSize, 4800, 60, 77u);
    const Signal32 silence(channels, blockSize, 0.0f);
    const int beyondLimit =
        static_cast<int>((makeEngine(channels, fs, blockSize, settings)->getSilenceLimit() + 0.2) * fs) / blockSize;
    const struct
    {
        int silentBlocks;
        int changedBefore; // the silent block before which the changes come; -1: none
    } cases[] = { { 2, -1 }, { 7, -1 }, { beyondLimit / 2, -1 }, { beyondLimit, -1 },
                  { 2, 1 },  { 40, 25 }, { beyondLimit, beyondLimit - 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.silentBlocks << " silent blocks, changed before " << c.changedBefore);
        auto reference = makeEngine(channels, fs, blockSize, settings);
        render(*reference, { silence });
        if (c.changedBefore >= 0)
            for (const Setting& setting : changes)
                reference->setParameterValue(setting.id, setting.value, true);
        auto engine = makeEngine(channels, fs, blockSize, settings);
        render(*engine, std::vector<Signal32>(static_cast<std::size_t>(c.silentBlocks), silence), false, 0, 0,
               [&](int block) { return block == c.changedBefore ? changes : std::vector<Setting> {}; });
        expectIdentical(render(*engine, sound).blocks, render(*reference, sound).blocks);
    }
}
