#include "AllocationHooks.h"

#include "plugin/NorvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The host's audio road through the shell, with the product's engine, as a
// host drives it: after the first blocks no call reaches the system allocator.
TEST(ShellSteadyState, ProcessBlockMakesNoSystemAllocation)
{
    juce::ScopedJuceInitialiser_GUI juce;
    using Set = juce::AudioChannelSet;
    for (const Set& layout : { Set::stereo(), Set::create5point1(), Set::create7point1() })
    {
        SCOPED_TRACE(layout.getDescription());
        std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
        ASSERT_TRUE(processor->setBusesLayout({ { layout }, { layout } }));
        processor->prepareToPlay(48000.0, 1024);
        juce::AudioBuffer<float> buffer(layout.size(), 1024);
        juce::MidiBuffer midi;
        const auto run = [&]
        {
            for (int n : { 512, 480, 64, 1024, 1 })
            {
                juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), layout.size(), n);
                for (int c = 0; c < layout.size(); ++c)
                    juce::FloatVectorOperations::fill(block.getWritePointer(c), 0.25f, n);
                processor->processBlock(block, midi);
                processor->processBlockBypassed(block, midi);
            }
        };
        // The first blocks include a second of audio, which fills the pre-delay's history.
        for (int round = 0; round < 24; ++round)
            run();
        allocation::Watch watch;
        for (int round = 0; round < 8; ++round)
            run();
        EXPECT_EQ(watch.counts().allocations, 0);
        EXPECT_EQ(watch.counts().releases, 0);
    }
}
} // namespace
