/*
 * Checks the modulation generator block by block: its constant, sinusoidal and random modes, and
 * that output runs on unbroken across block boundaries. It also checks how the random mode's noise
 * source and its low-pass keep or lose state on setModulation and on restart. Each generator runs
 * at 48 kHz inside a small wrapper built in place.
 */
#include "dsp/ModulationGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using velt::audio::ModulationGenerator;
using velt::audio::Signal32;

namespace
{
std::vector<float> channel(const Signal32& signal, int c)
{
    const float* p = signal.getReadChannelPtr(c);
    return { p, p + signal.getNumSamples() };
}

// Holds its filter and noise states, so it is set up in place.
struct Modulation
{
    // Arguments pass through in order: type, offset, rate, depth, phase and correlation; the sine
    // test's period shows that rate is in Hz.
    Modulation(int numChannels, ModulationGenerator::ModulationType type, float offset, float rate, float depth,
               float phase = 0.25f, float correlation = 0.0f)
    {
        generator.setFormat(numChannels, 48000.0);
        generator.setModulation(type, offset, rate, depth, phase, correlation);
    }
    ModulationGenerator generator;
};

TEST(ModulationGenerator, NoneGivesTheOffset)
{
    Modulation modulation(2, ModulationGenerator::none, 0.5f, 1.0f, 0.3f);
    // With mode none the output is exactly the offset on every channel, whatever the rate and
    // depth.
    const Signal32 block = modulation.generator.generate(64);
    ASSERT_EQ(block.getNumChannels(), 2);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(channel(block, c), std::vector<float>(64, 0.5f));
}

TEST(ModulationGenerator, SineStaysWithinDepthAndRunsOnAcrossBlocks)
{
    const float depth = 0.001f, phase = 0.25f;
    Modulation blocks(2, ModulationGenerator::sinusoidal, 0.0f, 1.0f, depth, phase);
    Modulation whole(2, ModulationGenerator::sinusoidal, 0.0f, 1.0f, depth, phase);
    // One call of 12288 samples; the three 4096-sample blocks below must continue the same phase.
    const Signal32 all = whole.generator.generate(3 * 4096);
    for (int b = 0; b < 3; ++b)
    {
        const Signal32 block = blocks.generator.generate(4096);
        for (int i = 0; i < 4096; ++i)
        {
            const float value = block.getReadChannelPtr(1)[i];
            ASSERT_LE(std::abs(value), depth);
            // Channel 1 of the blocks is compared with channel 0 of the whole run, so in sine mode
            // the channels agree even with correlation 0.
            ASSERT_NEAR(value, all.getReadChannelPtr(0)[b * 4096 + i], 1e-8f) << b << " " << i;
        }
    }
    // Phase is in radians and the wave is a cosine: sample 12000 at 1 Hz and 48 kHz lies a quarter
    // cycle, 2π·0.25, past the start phase.
    EXPECT_NEAR(all.getReadChannelPtr(0)[0], depth * std::cos(phase), 1e-9f);
    EXPECT_NEAR(all.getReadChannelPtr(0)[12000], depth * std::cos(2.0 * M_PI * 12000 / 48000 + phase), 1e-8f);
}

TEST(ModulationGenerator, RandomStaysWithinDepthAroundTheOffsetAndMovesSmoothly)
{
    const float depth = 0.5f, offset = 2.0f;
    Modulation modulation(2, ModulationGenerator::random, offset, 5.0f, depth);
    float largestStep = 0.0f, smallest = offset, largest = offset;
    float previous = offset;
    // 40 blocks of 480 samples cover 0.4 s at 48 kHz.
    for (int b = 0; b < 40; ++b)
    {
        const Signal32 block = modulation.generator.generate(480);
        ASSERT_EQ(block.getNumChannels(), 2);
        for (const float v : channel(block, 1))
        {
            ASSERT_GE(v, offset - depth);
            ASSERT_LE(v, offset + depth);
            largestStep = std::max(largestStep, std::abs(v - previous));
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
            previous = v;
        }
    }
    // A 5 Hz low-pass: it wanders, but never jumps from sample to sample.
    EXPECT_GT(largest - smallest, 0.1f * depth);
    // With depth 0.5 these bounds mean a spread above 0.05, while every single step stays below
    // 0.005.
    EXPECT_LT(largestStep, 0.01f * depth);
}

TEST(ModulationGenerator, RandomIsSeededByThePhaseAndKeepsItsFilterMemory)
{
    // The same phase gives the same noise sequence, so the two generators match sample for sample.
    Modulation first(2, ModulationGenerator::random, 0.0f, 5.0f, 0.5f, 0.125f, 1.0f);
    Modulation second(2, ModulationGenerator::random, 0.0f, 5.0f, 0.5f, 0.125f, 1.0f);
    const Signal32 a = first.generator.generate(480);
    const Signal32 b = second.generator.generate(480);
    EXPECT_EQ(channel(a, 0), channel(b, 0));
    // Correlation 1: both channels move together.
    EXPECT_EQ(channel(a, 1), channel(a, 0));

    // The noise restarts from its seed, but the low-pass still holds the
    // first block's tail, so the output does not start again from rest.
    second.generator.setModulation(ModulationGenerator::random, 0.0f, 5.0f, 0.5f, 0.125f, 1.0f);
    EXPECT_NE(channel(second.generator.generate(480), 0), channel(a, 0));

    // A restart forgets both: the first block comes again, whatever ran before.
    for (int block = 0; block < 7; ++block)
        second.generator.generate(333);
    // restart clears both the noise position and the low-pass state, so block a comes again
    // despite the 7·333 samples run before.
    second.generator.restart();
    EXPECT_EQ(channel(second.generator.generate(480), 0), channel(a, 0));
}

TEST(ModulationGenerator, RandomHasNoChannelsBeforeItIsSet)
{
    ModulationGenerator generator;
    generator.setFormat(2, 48000.0);
    // With only setFormat called, generate returns a signal with no channels.
    EXPECT_EQ(generator.generate(32).getNumChannels(), 0);
}
} // namespace
