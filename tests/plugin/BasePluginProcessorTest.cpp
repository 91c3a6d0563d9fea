/*
 * Tests the plug-in shell that sits between the host and an audio engine. The shell checks bus
 * layouts, turns the host's speaker names into engine formats on prepareToPlay, and feeds blocks
 * to the engine while bounding their length, filling short output with silence, delaying output by
 * the engine's reported delay and containing exceptions. FakeEngine stands in for the engine and
 * records each call, TestProcessor puts it behind the shell, and the Shell fixture builds both for
 * each test and supplies ramp input. The last two tests use the real product and a table engine to
 * check which threads parameter rebuilds run on, and that offline renders do not depend on when
 * deferred work runs.
 */
#include "HostWorkers.h"
#include "TableEngine.h"
#include "plugin/NorvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <xmmintrin.h>

using velt::audio::Signal32;
using velt::audio::SpeakerPosition;

namespace
{
constexpr unsigned int denormalBits = 0x8040; // flush-to-zero | denormals-are-zero

// An engine that records what the shell asks of it. Its output is the input
// times `gain`, or whatever `produce` makes of it.
struct FakeEngine : velt::audio::BaseAudioProcessor
{
    // Counts every call, failing ones included, so tests can see whether the shell repeats a
    // set-up.
    bool setFormat(const velt::audio::AudioFormat& input, const velt::audio::AudioFormat& output) override
    {
        ++setFormatCalls;
        const bool result = BaseAudioProcessor::setFormat(input, output);
        if (failSetFormat)
            throw std::runtime_error("cannot set up");
        return result;
    }
    // Only counts; the fake keeps no state that would need clearing.
    void reset() override { ++resetCalls; }
    // Returns whatever the test put in info, which is how tests announce output delay and extra
    // latency to the shell.
    velt::audio::ProcessingInfo getProcessingInfo() override { return info; }

    // Records the longest block the shell passed in and the MXCSR register during processing, for
    // the block-length and floating-point-mode tests.
    Signal32 process(const Signal32& input, bool) override
    {
        ++processCalls;
        longestBlock = std::max(longestBlock, input.getNumSamples());
        csrDuringProcess = _mm_getcsr();
        if (produce)
            return produce(input);
        // By default output = 2 × input: a ramp with offset 1 has 2.0 at channel 1, sample 0,
        // which comes out as 4.0.
        return gain * input;
    }

    int setFormatCalls = 0, resetCalls = 0, processCalls = 0, longestBlock = 0;
    unsigned int csrDuringProcess = 0;
    float gain = 2.0f;
    bool failSetFormat = false; // after storing the formats, as a half-done set-up would
    velt::audio::ProcessingInfo info;
    std::function<Signal32(const Signal32&)> produce;
};

class TestProcessor : public BasePlugInProcessor
{
public:
    explicit TestProcessor(std::shared_ptr<FakeEngine> engine)
        : BasePlugInProcessor(engine, "Test", "Test", 0x54455354, "1.0.0")
    {
    }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

struct Shell : ::testing::Test
{
    // Declared before processor so it is constructed first; reordering would hand the processor an
    // empty pointer.
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    TestProcessor processor { engine };
    juce::MidiBuffer midi;

    // Sample i of channel c is offset + 0.001 × i + c, so the channels differ and every sample
    // within a channel is distinct.
    juce::AudioBuffer<float> ramp(int channels, int samples, float offset = 0.0f)
    {
        juce::AudioBuffer<float> buffer(channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample(c, i, offset + 0.001f * i + c);
        return buffer;
    }
};

TEST(ProcessorIdentity, NamesOfTheProduct)
{
    // The real product's factory, not the fake engine.
    std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    auto* norvane = dynamic_cast<NorvaneAudioProcessor*>(processor.get());
    ASSERT_NE(norvane, nullptr);
    EXPECT_EQ(norvane->getName(), "Velt Digital Norvane");
    EXPECT_EQ(norvane->getShortName(), "Norvane");
    EXPECT_EQ(norvane->getInputChannelName(0), "1");
    EXPECT_EQ(norvane->getOutputChannelName(7), "8");
    EXPECT_FALSE(norvane->acceptsMidi());
    EXPECT_FALSE(norvane->producesMidi());
    // The reverb rings out: default decay of 2 s, reflections and post filter.
    EXPECT_GT(norvane->getTailLengthSeconds(), 2.0);
    EXPECT_LT(norvane->getTailLengthSeconds(), 3.0);
}

TEST(SpeakerNames, TableLookUpIgnoresCase)
{
    struct Case
    {
        const char* name;
        SpeakerPosition expected;
    };
    const Case cases[] = {
        { "M", { 0, 1, 0, 1, -1 } },    { "l", { -1, 1, 0, 0, -1 } },     { "R", { 1, 1, 0, 0, -1 } },
        { "Ls", { -1, -1, 0, 0, -1 } }, { "LC", { -0.5f, 1, 0, 0, -1 } }, { "S", { 0, 0, 0, 0, -1 } },
        { "Lss", { -1, 0, 0, 0, -1 } }, { "Rsr", { 1, -1, 0, 0, -1 } },   { "Lrs", { -1, -1, 0, 0, -1 } },
        { "Rrs", { 1, -1, 0, 0, -1 } }, { "Trc", { 0, -1, 1, 0, -1 } },   { "Lfe", { 0, 1, 0, 2, -1 } },
        { "Lfe2", { 1, 1, 0, 2, -1 } }, { "Wl", { 0, 0, 0, 3, -1 } },     { "", { 0, 0, 0, 3, -1 } },
    };
    // Case is ignored, so "l" matches as L does; "Wl" and the empty name both give the same kind-3
    // position.
    for (const auto& c : cases)
        EXPECT_EQ(BasePlugInProcessor::speakerIdToPosition(c.name), c.expected) << c.name;
}

TEST_F(Shell, LayoutsAreEqualOnBothSidesWithOneToEightChannels)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input, output;
        bool accepted;
    };
    // Accepted only when both sides are the same set with 1 to 8 channels: disabled (0 channels)
    // and 9 discrete channels fail, as does mono in with stereo out.
    const Case cases[] = {
        { Set::disabled(), Set::disabled(), false },
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::create5point1(), Set::create5point1(), true },
        { Set::create7point1(), Set::create7point1(), true },
        { Set::discreteChannels(9), Set::discreteChannels(9), false },
        { Set::mono(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(c.output);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }

    // The host's executable path can lower the channel limit: one path caps a limit of 8 at 2,
    // while another keeps 8.
    EXPECT_EQ(BasePlugInProcessor::channelLimitForHost("/opt/EDIUS X/EdiusX.exe", 8), 2);
    EXPECT_EQ(BasePlugInProcessor::channelLimitForHost("/usr/bin/ardour", 8), 8);
}

TEST_F(Shell, PreparingBuildsFormatsFromTheHostsSpeakerNames)
{
    ASSERT_TRUE(processor.setBusesLayout(
        { { juce::AudioChannelSet::create5point1() }, { juce::AudioChannelSet::create5point1() } }));
    // Preparing passes the block size and the 5.1 formats on to the engine.
    processor.prepareToPlay(48000.0, 256);
    EXPECT_EQ(engine->expectedBlockSize, 256);
    ASSERT_EQ(engine->inputFormat.numChannels, 6);
    // In the 5.1 channel order only the fourth channel, the LFE, has kind 2, as Lfe does in the
    // name table.
    const int expectedKinds[] = { 0, 0, 0, 2, 0, 0 };
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(engine->inputFormat.speakerPositions[static_cast<std::size_t>(c)].kind, expectedKinds[c]) << c;
    EXPECT_EQ(engine->outputFormat, engine->inputFormat);

    ASSERT_TRUE(processor.setBusesLayout(
        { { juce::AudioChannelSet::create7point1() }, { juce::AudioChannelSet::create7point1() } }));
    processor.prepareToPlay(48000.0, 256);
    int rearChannels = 0;
    // Rear surrounds sit at y = -1 with kind 0, and the 7.1 side surrounds at y = 0, so exactly
    // two channels count only if both rear names are found in the table rather than falling to the
    // kind-3 default.
    for (const auto& position : engine->outputFormat.speakerPositions)
        rearChannels += position.y == -1.0f && position.kind == 0 ? 1 : 0;
    EXPECT_EQ(rearChannels, 2) << "7.1 rear surrounds must be recognised";
}

TEST_F(Shell, FormatsAreSetOnlyWhenTheyChangeButResetAlways)
{
    // The same rate and size twice: the formats are set once, but the engine is reset on every
    // prepare, and a new rate sets them again.
    processor.prepareToPlay(44100.0, 512);
    processor.prepareToPlay(44100.0, 512);
    EXPECT_EQ(engine->setFormatCalls, 1);
    EXPECT_EQ(engine->resetCalls, 2);
    processor.prepareToPlay(96000.0, 512);
    EXPECT_EQ(engine->setFormatCalls, 2);
    EXPECT_EQ(engine->resetCalls, 3);
    EXPECT_EQ(engine->inputFormat.sampleRate, 96000.0);
}

TEST_F(Shell, AFailedPreparationSetsTheFormatsAgainNextTime)
{
    engine->failSetFormat = true;
    ::testing::internal::CaptureStderr();
    // The exception text goes to stderr as it is, and preparation returns normally.
    processor.prepareToPlay(48000.0, 64);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "cannot set up");
    auto silent = ramp(2, 64, 1.0f);
    processor.processBlock(silent, midi);
    EXPECT_EQ(silent.getMagnitude(0, 64), 0.0f) << "an unprepared engine is not run";

    engine->failSetFormat = false;
    // The shell records the formats as current only once setFormat has returned; otherwise this
    // prepare would skip it.
    processor.prepareToPlay(48000.0, 64);
    EXPECT_EQ(engine->setFormatCalls, 2) << "the same formats again, but the engine never finished the first call";
    auto buffer = ramp(2, 64, 1.0f);
    processor.processBlock(buffer, midi);
    // 2 × (1 + 0 + 1) = 4, so the engine now runs.
    EXPECT_EQ(buffer.getSample(1, 0), 4.0f);
}

TEST_F(Shell, LayoutsOfUnknownSpeakersGetTheDefaultLayoutOfTheirCount)
{
    using Set = juce::AudioChannelSet;
    // Discrete channels and first-order ambisonics carry no speaker names from the table, so each
    // gets AudioFormat(count, rate).
    for (const Set& set : { Set::discreteChannels(4), Set::ambisonic(1), Set::discreteChannels(2) })
    {
        SCOPED_TRACE(set.getDescription());
        ASSERT_TRUE(processor.setBusesLayout({ { set }, { set } }));
        processor.prepareToPlay(48000.0, 64);
        EXPECT_EQ(engine->inputFormat, velt::audio::AudioFormat(set.size(), 48000.0));
        EXPECT_EQ(engine->outputFormat, engine->inputFormat);
    }
}

TEST_F(Shell, BlocksPassThroughTheEngine)
{
    processor.prepareToPlay(48000.0, 128);
    // Counted after preparing, so any engine calls made while preparing are not charged to the
    // blocks.
    const int callsWhilePreparing = engine->processCalls;
    auto buffer = ramp(2, 128);
    const auto input = ramp(2, 128);
    processor.processBlock(buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(buffer.getSample(c, i), 2.0f * input.getSample(c, i));

    juce::AudioBuffer<float> empty(2, 0);
    processor.processBlock(empty, midi);
    EXPECT_EQ(engine->processCalls, callsWhilePreparing + 1) << "a block of 0 samples calls nothing";
}

TEST_F(Shell, UnpreparedOrOversizedBlocksStayInBounds)
{
    auto unprepared = ramp(2, 64, 1.0f);
    // Before any prepare the engine is not called at all.
    processor.processBlock(unprepared, midi);
    EXPECT_EQ(engine->processCalls, 0);
    EXPECT_EQ(unprepared.getMagnitude(0, 64), 0.0f) << "before preparing, a block comes out silent";

    processor.prepareToPlay(48000.0, 64);
    auto longBlock = ramp(2, 200);
    const auto input = ramp(2, 200);
    // 200 samples against a prepared size of 64 must be cut into pieces of at most 64, and the
    // joined result must still equal 2 × input everywhere.
    processor.processBlock(longBlock, midi);
    EXPECT_LE(engine->longestBlock, 64) << "the engine never sees more than the announced length";
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(longBlock.getSample(1, i), 2.0f * input.getSample(1, i)) << i;
}

TEST_F(Shell, AShortEngineBlockIsCompletedWithSilence)
{
    // The engine returns one channel at half length, so samples 0–31 of channel 0 are 0.5, and the
    // rest of channel 0 and all of channel 1 must be filled with zeros.
    engine->produce = [](const Signal32& input) { return Signal32(1, input.getNumSamples() / 2, 0.5f); };
    processor.prepareToPlay(48000.0, 64);
    auto buffer = ramp(2, 64, 1.0f);
    processor.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getSample(0, 31), 0.5f);
    EXPECT_EQ(buffer.getSample(0, 32), 0.0f);
    EXPECT_EQ(buffer.getMagnitude(1, 0, 64), 0.0f);
}

TEST_F(Shell, TheOutputDelayQueuesSilenceForChannelsTheEngineDidNotSupply)
{
    // With 16 samples of delay, sample 63 of channel 0 is already engine output, 0.5; channel 1,
    // which is never supplied, must stay silent in the delayed part too, block after block.
    engine->info.outputDelay = 16;
    engine->produce = [](const Signal32& input) { return Signal32(1, input.getNumSamples(), 0.5f); };
    processor.prepareToPlay(48000.0, 64);
    for (int b = 0; b < 3; ++b)
    {
        auto buffer = ramp(2, 64, 1.0f);
        processor.processBlock(buffer, midi);
        EXPECT_EQ(buffer.getSample(0, 63), 0.5f) << b;
        EXPECT_EQ(buffer.getMagnitude(1, 0, 64), 0.0f) << b;
    }
}

TEST_F(Shell, LatencyChangesAreReportedAndDelayTheOutput)
{
    processor.prepareToPlay(48000.0, 512);
    EXPECT_EQ(processor.getLatencySamples(), 0);

    // Gain 1 makes the delayed output equal to the input.
    engine->gain = 1.0f;
    // Set after preparing, so the shell must pick it up while processing.
    engine->info.outputDelay = 64;
    auto buffer = ramp(1, 512, 1.0f);
    processor.processBlock(buffer, midi);
    EXPECT_EQ(processor.getLatencySamples(), 64);
    EXPECT_EQ(buffer.getMagnitude(0, 0, 64), 0.0f);
    // Output sample 64 is input sample 0, which is 1.0; sample 511 is input sample 447.
    EXPECT_FLOAT_EQ(buffer.getSample(0, 64), 1.0f);
    EXPECT_FLOAT_EQ(buffer.getSample(0, 511), 1.0f + 0.001f * 447);

    // Extra latency is only reported: 64 + 32 = 96, while the queue still delays by 64. Output
    // sample 0 is therefore the previous block's input 448, and sample 64 is this block's first
    // input, 5.0.
    engine->info.additionalLatency = 32;
    auto next = ramp(1, 512, 5.0f);
    processor.processBlock(next, midi);
    EXPECT_EQ(processor.getLatencySamples(), 96);
    EXPECT_FLOAT_EQ(next.getSample(0, 0), 1.0f + 0.001f * 448) << "the queue is left untouched";
    EXPECT_FLOAT_EQ(next.getSample(0, 64), 5.0f);
}

TEST_F(Shell, AFailingBlockIsSilentAndTheNextOneNormal)
{
    processor.prepareToPlay(48000.0, 32);
    engine->produce = [](const Signal32&) -> Signal32 { throw std::runtime_error("IPP exception: invalid length"); };
    auto buffer = ramp(2, 32, 1.0f);
    ::testing::internal::CaptureStderr();
    processor.processBlock(buffer, midi);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "IPP exception: invalid length");
    EXPECT_EQ(buffer.getMagnitude(0, 32), 0.0f);

    // An int is thrown rather than a std::exception, and it must be caught too.
    engine->produce = [](const Signal32&) -> Signal32 { throw 42; };
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(processor.processBlock(buffer, midi)) << "nothing, not even a non-standard exception, escapes";
    ::testing::internal::GetCapturedStderr();

    engine->produce = nullptr;
    auto next = ramp(2, 32, 1.0f);
    processor.processBlock(next, midi);
    // 4.0 = 2 × 2.0, so the shell recovered without a new prepare.
    EXPECT_EQ(next.getSample(1, 0), 4.0f);
}

TEST_F(Shell, FloatingPointModeIsSetForTheBlockAndRestoredAfterwards)
{
    processor.prepareToPlay(48000.0, 32);
    const unsigned int hostMode = _mm_getcsr();
    // Clears both bits so the test can tell the shell's setting apart from the host's.
    _mm_setcsr(hostMode & ~denormalBits);
    for (bool throwing : { false, true })
    {
        // One pass with a normal engine and one with a throwing engine, so the mode is restored on
        // both ways out.
        engine->produce = throwing ? std::function<Signal32(const Signal32&)>([](const Signal32&) -> Signal32
                                                                              { throw std::runtime_error("x"); })
                                   : nullptr;
        auto buffer = ramp(2, 32);
        ::testing::internal::CaptureStderr();
        processor.processBlockBypassed(buffer, midi);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(engine->csrDuringProcess & denormalBits, denormalBits);
        EXPECT_EQ(_mm_getcsr() & denormalBits, 0u) << (throwing ? "after a failure" : "after a block");
    }
    // Gives the host mode back so later tests run in the mode they started with.
    _mm_setcsr(hostMode);
}

// A host with a thread pool runs each block on whichever worker is free, and
// the format wrapper sets the automated values on that worker just before the
// block. Whatever the number of workers, the values take effect at once and
// every rebuild runs on the message thread (here the timer's work is done
// between blocks), also for values that come before the first block.
TEST(ProcessingThreads, NoRebuildRunsOnAThreadThatRunsBlocks)
{
    const auto messageThread = std::this_thread::get_id();
    for (const int numWorkers : { 1, 2, 4 })
    {
        SCOPED_TRACE(numWorkers);
        auto engine = std::make_shared<TableEngine>();
        TableProcessor processor(engine);
        processor.describe(0);
        HostWorkers workers(numWorkers);

        // Set on a host thread between two preparations: rebuilt while preparing.
        processor.prepareToPlay(48000.0, 32);
        // A value set off the message thread marks a rebuild pending, and the next prepare
        // performs it.
        workers.runNext([&] { processor.setParameter(0, 0.9f); });
        EXPECT_TRUE(processor.isRebuildPending());
        processor.prepareToPlay(48000.0, 32);
        EXPECT_FALSE(processor.isRebuildPending());

        juce::AudioBuffer<float> buffer(2, 32);
        juce::MidiBuffer midi;
        for (int block = 0; block < 3 * numWorkers; ++block)
        {
            // Values cycle through 0, 0.1, …, 0.7; block 3 sets 0.3, which the engine must hold as
            // 30 right after that block.
            const float value = 0.1f * static_cast<float>(block % 8);
            workers.runNext(
                [&]
                {
                    processor.setParameter(0, value);
                    buffer.clear();
                    processor.processBlock(buffer, midi);
                });
            EXPECT_FLOAT_EQ(engine->values[0], 100.0f * value) << block;
            // The block took the value but left the rebuild pending; runDeferredWork then does it
            // on this thread, as the timer would.
            EXPECT_TRUE(processor.isRebuildPending()) << block;
            processor.runDeferredWork();
        }
        // Every rebuild recorded must have run on this test's own thread.
        const std::set<std::thread::id> rebuildThreads(engine->rebuildThreads.begin(), engine->rebuildThreads.end());
        EXPECT_EQ(rebuildThreads, std::set<std::thread::id> { messageThread });
    }
}

// Offline the host renders faster than real time: when the message thread's
// timer ran must not change what a render holds. Renders of the same input
// and character automation, with the timer running after every block, after
// every seventh, or never, come out bit-identical.
TEST(OfflineRendering, RendersWithTheSameAutomationAreBitIdentical)
{
    constexpr int blockSize = 64, numBlocks = 400, channels = 2;
    // Renders 400 blocks through a fresh product instance, running deferred work every timerEvery
    // blocks, or never when it is 0.
    const auto render = [&](int timerEvery)
    {
        std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
        // Non-realtime mode, as a host uses when rendering offline.
        processor->setNonRealtime(true);
        processor->prepareToPlay(48000.0, blockSize);
        auto* shell = dynamic_cast<BasePlugInProcessor*>(processor.get());
        HostWorkers processingThread(1);
        // A fixed seed, so every render gets the same noise.
        juce::Random noise(7);
        juce::AudioBuffer<float> output(channels, blockSize * numBlocks);
        juce::MidiBuffer midi;
        for (int block = 0; block < numBlocks; ++block)
        {
            // Refers to this block's slice of output, so processing in place fills the render.
            juce::AudioBuffer<float> buffer(output.getArrayOfWritePointers(), channels, block * blockSize, blockSize);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample(c, i, block % 50 < 10 ? noise.nextFloat() - 0.5f : 0.0f);
            processingThread.runNext(
                [&]
                {
                    // Every 20 blocks the first parameter steps through 0, 0.25, 0.5, 0.75 and 1,
                    // then repeats, set on the processing thread just before the block.
                    if (block % 20 == 0)
                        shell->setParameter(0, static_cast<float>((block / 20) % 5) / 4.0f);
                    processor->processBlock(buffer, midi);
                });
            if (timerEvery > 0 && block % timerEvery == 0)
                shell->runDeferredWork();
        }
        return output;
    };

    // The reference runs deferred work after every block.
    const auto reference = render(1);
    for (const int timerEvery : { 7, 0 })
    {
        const auto other = render(timerEvery);
        int firstDifference = -1;
        // Stops at the first sample index where any channel differs.
        for (int i = 0; i < reference.getNumSamples() && firstDifference < 0; ++i)
            for (int c = 0; c < channels; ++c)
                if (other.getSample(c, i) != reference.getSample(c, i))
                    firstDifference = i;
        EXPECT_EQ(firstDifference, -1) << (timerEvery > 0 ? "timer after every 7th block" : "timer never ran");
    }
}
} // namespace
