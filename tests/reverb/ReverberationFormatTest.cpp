#include "reverb/Reverberation.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace velt::audio;

namespace
{
SpeakerPosition speaker(float x, float y, int kind = SpeakerPosition::loudspeaker)
{
    return { x, y, 0.0f, kind, -1.0f };
}
} // namespace

TEST(ReverberationFormat, ChannelRuleFixesTheTailsChannelCount)
{
    const AudioFormat monoSource(48000.0, { speaker(0, 1, SpeakerPosition::monoSource) });
    const AudioFormat leftOnly(48000.0, { speaker(-1, 1) });
    const struct
    {
        const char* what;
        AudioFormat input;
        AudioFormat output;
        bool conversion;
        int internal;
    } cases[] = {
        { "mono", AudioFormat(1, 48000.0), AudioFormat(1, 48000.0), false, 1 },
        { "stereo", AudioFormat(2, 48000.0), AudioFormat(2, 48000.0), false, 2 },
        { "mono to stereo", AudioFormat(1, 48000.0), AudioFormat(2, 48000.0), true, 2 },
        { "stereo to mono", AudioFormat(2, 48000.0), AudioFormat(1, 48000.0), true, 1 },
        { "quad", AudioFormat(4, 48000.0), AudioFormat(4, 48000.0), true, 4 },
        { "5.1", AudioFormat(6, 48000.0), AudioFormat(6, 48000.0), true, 4 },
        { "7.1", AudioFormat(8, 96000.0), AudioFormat(8, 96000.0), true, 4 },
        { "stereo to 5.1", AudioFormat(2, 44100.0), AudioFormat(6, 44100.0), true, 4 },
        { "mono source to mono", monoSource, monoSource, false, 1 },
        { "centre to left", AudioFormat(1, 48000.0), leftOnly, true, 1 },
        { "3 channels (L R LFE)", AudioFormat(3, 48000.0), AudioFormat(3, 48000.0), true, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Reverberation engine;
        ASSERT_TRUE(engine.setFormat(c.input, c.output));
        EXPECT_EQ(engine.getNeedsConversion(), c.conversion);
        EXPECT_EQ(engine.getInternalChannels(), c.internal);
        EXPECT_EQ(engine.inputFormat, c.input);
        EXPECT_EQ(engine.outputFormat, c.output);
        // Every line of every internal channel holds its delay, none of the others.
        EXPECT_GT(engine.getLineDelay(c.internal - 1, 15), 0);
        EXPECT_EQ(engine.getLineDelay(c.internal, 0), 0);
    }
}

TEST(ReverberationFormat, RefusedFormatsKeepThePreviousFormatsAndState)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* what;
        AudioFormat input;
        AudioFormat output;
    } refused[] = {
        { "rates differ", AudioFormat(2, 44100.0), AudioFormat(2, 48000.0) },
        { "rate NaN", AudioFormat(2, nan), AudioFormat(2, nan) },
        { "rate zero", AudioFormat(2, 0.0), AudioFormat(2, 0.0) },
        { "rate negative", AudioFormat(2, -48000.0), AudioFormat(2, -48000.0) },
        // The fastest modulation (5 Hz) needs more than twice its rate.
        { "rate 1 Hz", AudioFormat(2, 1.0), AudioFormat(2, 1.0) },
        { "rate 2 Hz", AudioFormat(2, 2.0), AudioFormat(2, 2.0) },
        { "rate 5 Hz", AudioFormat(2, 5.0), AudioFormat(2, 5.0) },
        { "rate 10 Hz", AudioFormat(6, 10.0), AudioFormat(6, 10.0) },
        { "no input channels", AudioFormat(0, 96000.0), AudioFormat(2, 96000.0) },
        { "no output channels", AudioFormat(2, 96000.0), AudioFormat(0, 96000.0) },
        { "no channels", AudioFormat(0, 96000.0), AudioFormat(0, 96000.0) },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.what);
        Reverberation engine, untouched;
        for (Reverberation* e : { &engine, &untouched })
        {
            e->expectedBlockSize = 256;
            ASSERT_TRUE(e->setFormat(AudioFormat(6, 96000.0), AudioFormat(6, 96000.0)));
            e->process(makeSignal(6, 256, [](int ch, int i) { return std::sin(0.01 * (ch + 1) * i); }), false);
        }
        const int delay = engine.getLineDelay(3, 15);
        bool accepted = true;
        EXPECT_NO_THROW(accepted = engine.setFormat(c.input, c.output));
        EXPECT_FALSE(accepted);
        EXPECT_EQ(engine.inputFormat, AudioFormat(6, 96000.0));
        EXPECT_EQ(engine.outputFormat, AudioFormat(6, 96000.0));
        EXPECT_EQ(engine.getInternalChannels(), 4);
        EXPECT_EQ(engine.getLineDelay(3, 15), delay);
        // The engine runs on in the kept layout, as if it had never been asked.
        const Signal32 out = engine.process(Signal32(6, 256, 0.1f), false);
        const Signal32 expected = untouched.process(Signal32(6, 256, 0.1f), false);
        ASSERT_EQ(out.getNumChannels(), 6);
        for (int ch = 0; ch < 6; ++ch)
            EXPECT_TRUE(
                std::equal(out.getReadChannelPtr(ch), out.getReadChannelPtr(ch) + 256, expected.getReadChannelPtr(ch)))
                << "channel " << ch;
    }
}

// Just above 10 Hz every modulation rate of the range runs.
TEST(ReverberationFormat, LowestAcceptedRateRunsTheFastestModulation)
{
    Reverberation engine;
    engine.expectedBlockSize = 64;
    ASSERT_TRUE(engine.setFormat(AudioFormat(2, 10.01), AudioFormat(2, 10.01)));
    engine.setParameterValue(modulationDepth, 100.0f, false);
    EXPECT_NO_THROW(engine.setParameterValue(modulationRate, 5.0f, true));
    const Signal32 out = engine.process(makeSignal(2, 64, [](int, int i) { return i == 0 ? 1.0 : 0.0; }), false);
    ASSERT_EQ(out.getNumChannels(), 2);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(std::isfinite(out.getReadChannelPtr(ch)[i]));
}
