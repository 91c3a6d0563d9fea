#include "AllocationHooks.h"

#include "plugin/BasePluginProcessor.h"
#include "plugin/NorvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// Hands every block back unchanged: the shell's own road, without an engine's work.
class PassThroughEngine : public velt::audio::BaseAudioProcessor
{
public:
    velt::audio::Signal32 process(const velt::audio::Signal32& input, bool) override { return input; }
};

class PassThroughProcessor : public BasePlugInProcessor
{
public:
    PassThroughProcessor()
        : BasePlugInProcessor(std::make_shared<PassThroughEngine>(), "Test", "Test", 0x54455354, "1.0.0")
    {
    }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

// The host's audio road through the shell as a host drives it, with the
// shell's own road alone and with the product's reverb: after the first blocks
// no call reaches the system allocator.
TEST(ShellSteadyState, ProcessBlockMakesNoSystemAllocation)
{
    juce::ScopedJuceInitialiser_GUI juce;
    using Set = juce::AudioChannelSet;
    using Factory = std::function<juce::AudioProcessor*()>;
    const std::pair<const char*, Factory> processors[] = {
        { "pass-through", [] { return new PassThroughProcessor(); } },
        { "product", [] { return createPluginFilter(); } },
    };
    for (const auto& [name, factory] : processors)
        for (const Set& layout : { Set::stereo(), Set::create5point1(), Set::create7point1() })
        {
            SCOPED_TRACE(name);
            SCOPED_TRACE(layout.getDescription());
            std::unique_ptr<juce::AudioProcessor> processor(factory());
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
