#include "reverb/Reverberation.h"

#include <gtest/gtest.h>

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
        { "no input channels", AudioFormat(0, 96000.0), AudioFormat(2, 96000.0) },
        { "no output channels", AudioFormat(2, 96000.0), AudioFormat(0, 96000.0) },
        { "no channels", AudioFormat(0, 96000.0), AudioFormat(0, 96000.0) },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.what);
        Reverberation engine;
        ASSERT_TRUE(engine.setFormat(AudioFormat(6, 96000.0), AudioFormat(6, 96000.0)));
        const int delay = engine.getLineDelay(3, 15);
        EXPECT_FALSE(engine.setFormat(c.input, c.output));
        EXPECT_EQ(engine.inputFormat, AudioFormat(6, 96000.0));
        EXPECT_EQ(engine.outputFormat, AudioFormat(6, 96000.0));
        EXPECT_EQ(engine.getInternalChannels(), 4);
        EXPECT_EQ(engine.getLineDelay(3, 15), delay);
        // The engine runs on in the kept layout.
        const Signal32 out = engine.process(Signal32(6, 256, 0.1f), false);
        EXPECT_EQ(out.getNumChannels(), 6);
    }
}
