#include "reverb/Reverberation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

using namespace velt::audio;

namespace
{
struct ParameterCase
{
    int id;
    float minimum;
    float maximum;
    float defaultValue;
    float changed;   // a value inside the range, stored as it stands
    bool marksEarly; // the change leaves an early-reflection rebuild pending
    bool marksPost;  // the change leaves a post-filter rebuild pending
};

const ParameterCase kParameters[] = {
    { dryLevel, -48, 18, 0, -6, false, false },
    { wetLevel, -48, 18, -15, -3, false, false },
    { reverbTime, 0.1f, 32, 2, 5, true, false },
    { lowDecayRatio, 20, 200, 100, 150, false, false },
    { lowCrossoverFrequency, 50, 20000, 250, 500, false, false },
    { highDampingFrequency, 1000, 20000, 12000, 6000, false, false },
    { preDelay, 0, 500, 0, 10, false, false },
    { roomSize, 0, 100, 30, 80, true, false },
    { stereoWidth, 0, 100, 100, 50, false, false },
    { modulationRate, 0.1f, 5, 1, 0.1f, false, false },
    { modulationDepth, 0, 100, 20, 100, false, false },
    { earlyReflectionsLevel, -48, 18, 0, -6, true, false },
    { earlyReflectionsPattern, 0, 10, 2, 7, true, false },
    { lowCutFrequency, 1, 5000, 10, 100, true, true },
    { lowCutSlope, 3, 24, 24, 12, true, true },
    { lowShelfFrequency, 20, 20000, 200, 300, true, true },
    { lowShelfGain, -12, 12, 0, 6, true, true },
    { lowShelfSlope, 3, 24, 12, 6, true, true },
    { highShelfFrequency, 20, 20000, 2000, 4000, true, true },
    { highShelfGain, -12, 12, 0, -6, true, true },
    { highShelfSlope, 3, 24, 12, 6, true, true },
    { highCutFrequency, 200, 25000, 8000, 4000, true, true },
    { highCutSlope, 3, 24, 6, 12, true, true },
    { dryOff, 0, 1, 0, 1, false, false },
    { lateReverbOff, 0, 1, 0, 1, false, false },
    { earlyReflectionsOff, 0, 1, 0, 1, false, false },
};

std::string name(const ParameterCase& p)
{
    return "parameter " + std::to_string(p.id);
}
} // namespace

TEST(ReverberationParameters, TableOfRangesDefaultsClampingAndRebuilds)
{
    ASSERT_EQ(std::size(kParameters), static_cast<std::size_t>(numReverberationParameters));
    for (const ParameterCase& p : kParameters)
    {
        SCOPED_TRACE(name(p));
        Reverberation engine;
        float minimum = 0, maximum = 0;
        engine.getParameterRange(p.id, minimum, maximum);
        EXPECT_FLOAT_EQ(minimum, p.minimum);
        EXPECT_FLOAT_EQ(maximum, p.maximum);
        EXPECT_FLOAT_EQ(engine.getParameterValue(p.id), p.defaultValue);

        engine.setParameterValue(p.id, p.changed, false);
        EXPECT_FLOAT_EQ(engine.getParameterValue(p.id), p.changed);
        EXPECT_EQ(engine.isEarlyReflectionsRebuildPending(), p.marksEarly);
        EXPECT_EQ(engine.isPostProcessorRebuildPending(), p.marksPost);

        engine.setParameterValue(p.id, p.minimum - 1000.0f, false);
        EXPECT_FLOAT_EQ(engine.getParameterValue(p.id), p.minimum);
        engine.setParameterValue(p.id, p.maximum + 1000.0f, false);
        EXPECT_FLOAT_EQ(engine.getParameterValue(p.id), p.maximum);

        // Not finite: ignored, the value stays.
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() })
        {
            engine.setParameterValue(p.id, bad, false);
            EXPECT_FLOAT_EQ(engine.getParameterValue(p.id), p.maximum);
        }

        engine.effectuateParameterChanges();
        EXPECT_FALSE(engine.isEarlyReflectionsRebuildPending());
        EXPECT_FALSE(engine.isPostProcessorRebuildPending());
    }
}

TEST(ReverberationParameters, PatternRoundsAndSwitchesFlipAboveOneHalf)
{
    Reverberation engine;
    const struct
    {
        int id;
        float value;
        float readBack;
    } cases[] = {
        { earlyReflectionsPattern, 3.49f, 3.0f },
        { earlyReflectionsPattern, 3.5f, 4.0f },
        { earlyReflectionsPattern, 9.99f, 10.0f },
        { dryOff, 0.5f, 0.0f },
        { dryOff, 0.51f, 1.0f },
        { reverbTime, 0.05f, 0.1f },
        { dryLevel, 30.0f, 18.0f },
    };
    for (const auto& c : cases)
    {
        engine.setParameterValue(c.id, c.value, false);
        EXPECT_FLOAT_EQ(engine.getParameterValue(c.id), c.readBack) << c.id << " " << c.value;
    }
}

TEST(ReverberationParameters, IdsOutsideTheTableThrowFromEveryOperation)
{
    Reverberation engine;
    for (int id : { -1, static_cast<int>(numReverberationParameters), 1000 })
    {
        float minimum = 0, maximum = 0;
        const auto expectThrow = [](auto operation)
        {
            try
            {
                operation();
                ADD_FAILURE() << "no exception";
            }
            catch (const std::out_of_range& e)
            {
                EXPECT_NE(std::string(e.what()).find("Parameter index"), std::string::npos);
            }
        };
        expectThrow([&] { engine.getParameterRange(id, minimum, maximum); });
        expectThrow([&] { engine.getParameterValue(id); });
        expectThrow([&] { engine.setParameterValue(id, 1.0f, true); });
    }
}

TEST(ReverberationParameters, UnchangedValueStillRunsPendingRebuildsWhenAsked)
{
    Reverberation engine;
    engine.setParameterValue(lowCutSlope, 12.0f, false);
    ASSERT_TRUE(engine.isPostProcessorRebuildPending());
    engine.setParameterValue(lowCutSlope, 12.0f, true);
    EXPECT_FALSE(engine.isEarlyReflectionsRebuildPending());
    EXPECT_FALSE(engine.isPostProcessorRebuildPending());
}

TEST(ReverberationParameters, NewEngineIsMonoAt48kHzWithoutLatency)
{
    Reverberation engine;
    EXPECT_EQ(engine.inputFormat, AudioFormat(1, 48000.0));
    EXPECT_EQ(engine.outputFormat, AudioFormat(1, 48000.0));
    EXPECT_EQ(engine.getInternalChannels(), 1);
    EXPECT_FALSE(engine.getNeedsConversion());
    const ProcessingInfo info = engine.getProcessingInfo();
    EXPECT_EQ(info.outputDelay, 0);
    EXPECT_EQ(info.additionalLatency, 0);
    EXPECT_EQ(info.factor, 1.0);
}
