/*
 * Checks AudioFormat's default speaker layout for several channel counts and its field-by-field
 * equality. It also checks the defaults and the out-of-range parameter errors of
 * BaseAudioProcessor, through a subclass that returns its input.
 */
#include "dsp/BaseAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using velt::audio::AudioFormat;
using velt::audio::SpeakerPosition;

namespace
{
TEST(AudioFormat, DefaultLayouts)
{
    struct Case
    {
        int channels;
        std::vector<int> kinds;
    };
    // Kind 2 sits at index 2 for 3 channels and at index 3 for 6 and 8 channels; 9 channels give
    // kind 3 everywhere.
    const Case cases[] = {
        { 0, {} },
        { 1, { 0 } },
        { 3, { 0, 0, 2 } },
        { 6, { 0, 0, 0, 2, 0, 0 } },
        { 8, { 0, 0, 0, 2, 0, 0, 0, 0 } },
        { 9, std::vector<int>(9, 3) },
    };
    for (const auto& c : cases)
    {
        const AudioFormat format(c.channels, 48000.0);
        ASSERT_EQ(format.numChannels, c.channels);
        ASSERT_EQ(format.speakerPositions.size(), c.kinds.size());
        for (std::size_t i = 0; i < c.kinds.size(); ++i)
        {
            EXPECT_EQ(format.speakerPositions[i].kind, c.kinds[i]) << c.channels << " channels, #" << i;
            EXPECT_EQ(format.speakerPositions[i].w, -1.0f);
        }
    }
    const AudioFormat threeZero(3, 48000.0);
    EXPECT_EQ(threeZero.speakerPositions[2], (SpeakerPosition { 0, 0, 0, 2, -1 }));
    EXPECT_EQ(AudioFormat(7, 1.0).speakerPositions[6], (SpeakerPosition { 1, 0, 0, 0, -1 }));
    EXPECT_EQ(AudioFormat(5, 1.0).speakerPositions[3], (SpeakerPosition { -1, -1, 0, 0, -1 }));
}

TEST(AudioFormat, EqualityComparesEveryField)
{
    const AudioFormat a(2, 44100.0);
    AudioFormat b = a;
    EXPECT_EQ(a, b);
    b.speakerPositions[1].w = 0.0f;
    EXPECT_NE(a, b);
    EXPECT_NE(a, AudioFormat(2, 48000.0));
    AudioFormat withNaN = a;
    withNaN.speakerPositions[0].x = std::nanf("");
    // A NaN coordinate makes a format unequal to itself, so equality uses float comparison per
    // field and not a bytewise compare.
    EXPECT_NE(withNaN, withNaN);
}

struct NullProcessor : velt::audio::BaseAudioProcessor
{
    velt::audio::Signal32 process(const velt::audio::Signal32& input, bool) override { return input; }
};

TEST(BaseAudioProcessor, DefaultsAndParameterErrors)
{
    NullProcessor processor;
    EXPECT_EQ(processor.expectedBlockSize, -1);
    EXPECT_EQ(processor.inputFormat.numChannels, 0);
    const auto info = processor.getProcessingInfo();
    EXPECT_EQ(info.outputDelay, 0);
    EXPECT_EQ(info.additionalLatency, 0);
    EXPECT_EQ(info.factor, 1.0);

    float lo = 0, hi = 0;
    // With no parameters, index 0 throws from every accessor, and the setter's message is exactly
    // "Parameter index".
    EXPECT_THROW(processor.getParameterRange(0, lo, hi), std::out_of_range);
    EXPECT_THROW(processor.getParameterValue(0), std::out_of_range);
    try
    {
        processor.setParameterValue(0, 1.0f, true);
        FAIL();
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "Parameter index");
    }

    // Input and output may differ in channel count, and the output format is stored.
    EXPECT_TRUE(processor.setFormat(AudioFormat(2, 48000.0), AudioFormat(6, 48000.0)));
    EXPECT_EQ(processor.outputFormat.numChannels, 6);
}
} // namespace
