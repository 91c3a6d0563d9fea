#include "AllocationHooks.h"
#include "PlayingInstances.h"

#include "plugin/BasePluginProcessor.h"
#include "plugin/NorvaneAudioProcessor.h"
#include "tests/plugin/HostWorkers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <tuple>
#include <thread>
#include <vector>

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

// A host may hand over any length up to the one it announced, and change it
// on every call (hosts that split blocks at automation points do): from the
// first block after the preparation on, none reaches the system allocator.
TEST(ShellSteadyState, BlockLengthsWithinTheAnnouncedOneMakeNoSystemAllocationFromTheFirstBlock)
{
    juce::ScopedJuceInitialiser_GUI juce;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set layout;
        int announced;
    };
    // Each case takes more from the pool than those before it, which share
    // the process's pool with it and leave their blocks there.
    for (const Case& c : { Case { Set::stereo(), 64 }, Case { Set::stereo(), 512 }, Case { Set::create5point1(), 480 },
                           Case { Set::create7point1(), 4096 }, Case { Set::stereo(), 65536 } })
    {
        SCOPED_TRACE(c.layout.getDescription());
        SCOPED_TRACE(c.announced);
        std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
        ASSERT_TRUE(processor->setBusesLayout({ { c.layout }, { c.layout } }));
        processor->prepareToPlay(48000.0, c.announced);
        const int channels = c.layout.size();
        juce::AudioBuffer<float> buffer(channels, c.announced);
        juce::MidiBuffer midi;
        juce::Random random(3);
        std::mt19937 lengths(21);
        std::uniform_int_distribution<int> anyLength(1, c.announced);
        allocation::Watch watch;
        // Four seconds of audio, the first block at the announced length.
        for (int done = 0, n = c.announced; done < 4 * 48000; done += n, n = anyLength(lengths))
        {
            juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), channels, n);
            for (int channel = 0; channel < channels; ++channel)
                for (int i = 0; i < n; ++i)
                    block.setSample(channel, i, random.nextFloat() - 0.5f);
            processor->processBlock(block, midi);
        }
        EXPECT_EQ(watch.counts().allocations, 0);
    }
}

// Hosts process tracks in parallel: instances on threads of their own, all
// at once, hold more of the pool's blocks between them than one does. Each
// instance's preparation claims room for its own, so that from the first
// block on, at any length up to the announced one, none of them reaches the
// system allocator.
TEST(ShellSteadyState, InstancesProcessingAtOnceOnThreadsOfTheirOwnMakeNoSystemAllocation)
{
    juce::ScopedJuceInitialiser_GUI juce;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set layout;
        double sampleRate;
        int blockSize;
        double seconds;
    };
    constexpr int numInstances = 8;
    for (const Case& c :
         { Case { Set::create7point1(), 192000.0, 8192, 1.5 }, Case { Set::create5point1(), 48000.0, 4096, 2.0 } })
    {
        SCOPED_TRACE(c.layout.getDescription());
        SCOPED_TRACE(c.sampleRate);
        const int channels = c.layout.size();
        std::vector<std::unique_ptr<juce::AudioProcessor>> processors;
        for (int i = 0; i < numInstances; ++i)
        {
            processors.emplace_back(createPluginFilter());
            ASSERT_TRUE(processors.back()->setBusesLayout({ { c.layout }, { c.layout } }));
            processors.back()->prepareToPlay(c.sampleRate, c.blockSize);
        }
        // Blocks of any length up to the announced one average half of it.
        const int blocks = static_cast<int>(2.0 * c.seconds * c.sampleRate / c.blockSize);
        PlayingInstances playing(std::move(processors), channels, c.blockSize);
        playing.waitForBlocks(blocks);
        const std::vector<allocation::Counts> counts = playing.stop();
        expectNoSystemAllocation(counts);
    }
}

// Automation as a thread-pool host delivers it: a new value of one public
// parameter before every block, set on the thread that runs the block, with
// the blocks going round one, two or four threads and the shell's timer
// running between them. No block, the value it is given included, reaches
// the system allocator.
TEST(ShellSteadyState, AutomationOnAnyProcessingThreadMakesNoSystemAllocation)
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr int blockSize = 64;
    for (const char* name : { "ReverbMix", "ReverbCharacter" })
        for (const int numThreads : { 1, 2, 4 })
        {
            SCOPED_TRACE(name);
            SCOPED_TRACE(numThreads);
            std::unique_ptr<BasePlugInProcessor> processor(dynamic_cast<BasePlugInProcessor*>(createPluginFilter()));
            ASSERT_NE(processor, nullptr);
            int index = 0;
            while (index < processor->getNumParameters() && processor->getParameterName(index) != name)
                ++index;
            ASSERT_LT(index, processor->getNumParameters());
            processor->prepareToPlay(48000.0, blockSize);

            HostWorkers workers(numThreads);
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            allocation::Counts counts;
            const auto runBlocks = [&](int numBlocks, bool watched)
            {
                for (int block = 0; block < numBlocks; ++block)
                {
                    workers.runNext(
                        [&]
                        {
                            std::optional<allocation::Watch> watch;
                            if (watched)
                                watch.emplace();
                            for (int c = 0; c < 2; ++c)
                                juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.25f, blockSize);
                            processor->setParameter(index, 0.2f + 0.05f * static_cast<float>(block % 12));
                            processor->processBlock(buffer, midi);
                            if (watched)
                            {
                                counts.allocations += watch->counts().allocations;
                                counts.releases += watch->counts().releases;
                            }
                        });
                    processor->runDeferredWork();
                }
            };
            // A second of audio fills the pre-delay's history.
            runBlocks(1000, false);
            runBlocks(200, true);
            EXPECT_EQ(counts.allocations, 0);
            EXPECT_EQ(counts.releases, 0);
        }
}
} // namespace

// A host adds a track, swaps a plug-in or scans while others play: instances
// made, run and deleted beside playing ones leave the playing instances'
// threads alone, without an allocation or a release of the system's.
TEST(ShellSteadyState, InstancesMadeAndDeletedBesidePlayingOnesMakeNoSystemAllocationOnTheirThreads)
{
    juce::ScopedJuceInitialiser_GUI juce;
    using Set = juce::AudioChannelSet;
    constexpr int numPlaying = 4;
    // Layout, sample rate, block length.
    for (const auto& [layout, sampleRate, blockSize] :
         { std::tuple { Set::stereo(), 48000.0, 512 }, std::tuple { Set::create7point1(), 96000.0, 2048 } })
    {
        SCOPED_TRACE(layout.getDescription());
        SCOPED_TRACE(sampleRate);
        const auto made = [&layout = layout, sampleRate = sampleRate, blockSize = blockSize]
        {
            std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
            EXPECT_TRUE(processor->setBusesLayout({ { layout }, { layout } }));
            processor->prepareToPlay(sampleRate, blockSize);
            return processor;
        };
        std::vector<std::unique_ptr<juce::AudioProcessor>> prepared;
        for (int i = 0; i < numPlaying; ++i)
            prepared.push_back(made());
        PlayingInstances playing(std::move(prepared), layout.size(), blockSize);
        playing.waitForBlocks(1);
        for (int round = 0; round < 6; ++round)
        {
            {
                const auto passing = made();
                runNoiseBlocks(*passing, layout.size(), blockSize, 10, round);
            }
            // The players take and give back their blocks with the stores as
            // the deletion left them.
            playing.waitForBlocks(2);
        }
        expectNoSystemAllocation(playing.stop());
    }
}

// Offline renders and some hosts announce blocks far longer than any the
// kit's pool keeps: the shell hands them to the engine in pieces the pool
// serves, so that no length allocates once prepared, and the pieces join
// without a seam: the output is the one blocks of the piece length give.
TEST(ShellSteadyState, BlocksLongerThanThePoolKeepsMakeNoSystemAllocationAndJoinWithoutASeam)
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr int piece = 131072;
    for (const int announced : { 160000, 262144, 524288 })
    {
        SCOPED_TRACE(announced);
        std::unique_ptr<juce::AudioProcessor> whole(createPluginFilter());
        std::unique_ptr<juce::AudioProcessor> inPieces(createPluginFilter());
        whole->prepareToPlay(48000.0, announced);
        inPieces->prepareToPlay(48000.0, piece);
        juce::AudioBuffer<float> buffer(2, announced);
        juce::Random random(announced);
        juce::MidiBuffer midi;
        for (int round = 0; round < 2; ++round)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < announced; ++i)
                    buffer.setSample(c, i, random.nextFloat() - 0.5f);
            juce::AudioBuffer<float> expected(buffer);
            for (int start = 0; start < announced; start += piece)
            {
                juce::AudioBuffer<float> part(expected.getArrayOfWritePointers(), 2, start,
                                              std::min(piece, announced - start));
                inPieces->processBlock(part, midi);
            }
            {
                allocation::Watch watch;
                whole->processBlock(buffer, midi);
                EXPECT_EQ(watch.counts().allocations, 0) << "round " << round;
                EXPECT_EQ(watch.counts().releases, 0) << "round " << round;
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < announced; ++i)
                    if (buffer.getSample(c, i) != expected.getSample(c, i))
                    {
                        ADD_FAILURE() << "round " << round << " channel " << c << " sample " << i;
                        c = 2;
                        break;
                    }
        }
    }
}
