#include "GuardedChannels.h"
#include "HostSuite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
struct HostedPlugin : HostSuite
{
    static std::unique_ptr<juce::AudioPluginInstance> load(const juce::String& plugin, double rate, int block)
    {
        juce::String error;
        auto instance = loader->load(plugin, rate, block, error);
        EXPECT_NE(instance, nullptr) << plugin << ": " << error;
        return instance;
    }

    // Runs noise through the plug-in in blocks of blockSize and checks that
    // every output sample is finite, and that the output is the input (after
    // the reported latency) with the reverb added: near it, but not equal.
    static void expectProcesses(juce::AudioPluginInstance& instance, int channels, double rate, int blockSize)
    {
        instance.prepareToPlay(rate, blockSize);
        const int latency = instance.getLatencySamples();
        // Long enough for the first reflections (about 11 ms) to arrive.
        const int length = 4 * blockSize + 4096 + 37;
        juce::AudioBuffer<float> input(channels, length), output(channels, length);
        juce::Random random(7);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                input.setSample(c, i, random.nextFloat() - 0.5f);
        output.makeCopyOf(input);

        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += blockSize)
        {
            juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), channels, start,
                                           juce::jmin(blockSize, length - start));
            instance.processBlock(block, midi);
        }
        instance.releaseResources();

        float largestDifference = 0.0f;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
            {
                const float dry = i < latency ? 0.0f : input.getSample(c, i - latency);
                ASSERT_TRUE(std::isfinite(output.getSample(c, i)));
                const float difference = std::abs(output.getSample(c, i) - dry);
                ASSERT_LT(difference, 1.0f) << channels << " channels, " << rate << " Hz, block " << blockSize
                                            << ", channel " << c << ", sample " << i;
                largestDifference = std::max(largestDifference, difference);
            }
        EXPECT_GT(largestDifference, 1e-3f)
            << "no reverb: " << channels << " channels, " << rate << " Hz, block " << blockSize;
    }

    static juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName(100) == name)
                return parameter;
        return nullptr;
    }

    // Blocks of noise through the instance, the same noise every time.
    static juce::AudioBuffer<float> render(juce::AudioPluginInstance& instance, int blocks)
    {
        constexpr int blockSize = 256;
        juce::AudioBuffer<float> output(2, blocks * blockSize);
        juce::Random random(11);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                output.setSample(c, i, random.nextFloat() - 0.5f);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
            instance.processBlock(block, midi);
        }
        return output;
    }

    static inline const juce::String plugIns[] = { NORVANE_VST3_BUNDLE, NORVANE_LV2_URI };
};

TEST_F(HostedPlugin, HostsSeeSetAndRestoreTheParameters)
{
    for (const auto& plugin : plugIns)
    {
        const bool isVst3 = plugin == NORVANE_VST3_BUNDLE;
        auto first = load(plugin, 48000.0, 256);
        ASSERT_NE(first, nullptr);
        auto* character = findParameter(*first, "ReverbCharacter");
        auto* mix = findParameter(*first, "ReverbMix");
        ASSERT_NE(character, nullptr) << plugin;
        ASSERT_NE(mix, nullptr) << plugin;
        EXPECT_NEAR(character->getDefaultValue(), 0.25f, 1e-6f) << plugin;
        EXPECT_NEAR(mix->getDefaultValue(), 0.1778f, 1e-4f) << plugin;
        if (isVst3) // JUCE's LV2 host formats texts itself
        {
            EXPECT_EQ(character->getCurrentValueAsText(), "2.40 %") << "\"Default hall\" is in force";
            EXPECT_EQ(mix->getCurrentValueAsText(), "-12.00 %");
        }

        // Rendered offline: a change delivered with a block is rebuilt before
        // the next one, not whenever the plug-in's timer comes round.
        first->setNonRealtime(true);
        first->prepareToPlay(48000.0, 256);
        character->setValueNotifyingHost(0.5f);
        mix->setValueNotifyingHost(0.3f);
        render(*first, 1); // hosts deliver the changes with the next block
        if (isVst3)
        {
            EXPECT_EQ(character->getCurrentValueAsText(), "4.00 %");
        }

        juce::MemoryBlock state;
        first->getStateInformation(state);
        auto second = load(plugin, 48000.0, 256);
        ASSERT_NE(second, nullptr);
        second->setNonRealtime(true);
        second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        second->prepareToPlay(48000.0, 256);
        render(*second, 1);
        EXPECT_NEAR(findParameter(*second, "ReverbCharacter")->getValue(), 0.5f, 1e-6f) << plugin;
        EXPECT_NEAR(findParameter(*second, "ReverbMix")->getValue(), 0.3f, 1e-6f) << plugin;

        first->prepareToPlay(48000.0, 256); // empties the reverb of both
        second->prepareToPlay(48000.0, 256);
        const auto expected = render(*first, 4);
        const auto restored = render(*second, 4);
        // The dry level is derived again from the restored wet level, which
        // can move its last bit; without that it would be 0 dB here.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_NEAR(restored.getSample(c, i), expected.getSample(c, i), 1e-6f) << plugin << " sample " << i;
    }
}

// Decay time of an impulse response from its backward-integrated energy:
// three times the time it takes to fall from -5 to -25 dB.
double decayTime(const juce::AudioBuffer<float>& response, double rate)
{
    std::vector<double> energy(static_cast<std::size_t>(response.getNumSamples()) + 1, 0.0);
    for (int i = response.getNumSamples() - 1; i >= 0; --i)
        energy[static_cast<std::size_t>(i)] =
            energy[static_cast<std::size_t>(i) + 1] + double(response.getSample(0, i)) * response.getSample(0, i);
    const auto crossing = [&](double decibels)
    {
        for (std::size_t i = 0; i < energy.size(); ++i)
            if (10.0 * std::log10(energy[i] / energy[0] + 1e-30) < decibels)
                return static_cast<double>(i) / rate;
        return static_cast<double>(energy.size()) / rate;
    };
    return 3.0 * (crossing(-25.0) - crossing(-5.0));
}

TEST_F(HostedPlugin, DecayOfTheImpulseResponseFollowsTheCharacter)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    double decays[2] = {};
    for (int k = 0; k < 2; ++k)
    {
        auto instance = load(NORVANE_VST3_BUNDLE, rate, blockSize);
        ASSERT_NE(instance, nullptr);
        // Offline, the plug-in rebuilds for the changes before its next block.
        instance->setNonRealtime(true);
        instance->prepareToPlay(rate, blockSize);
        findParameter(*instance, "ReverbCharacter")->setValueNotifyingHost(k == 0 ? 0.125f : 0.5f);
        findParameter(*instance, "ReverbMix")->setValueNotifyingHost(1.0f);
        juce::AudioBuffer<float> response(2, 5 * 48000);
        response.clear();
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> silence(2, blockSize);
        silence.clear();
        instance->processBlock(silence, midi); // takes the parameter changes
        instance->prepareToPlay(rate, blockSize);
        response.setSample(0, 0, 1.0f);
        response.setSample(1, 0, 1.0f);
        for (int start = 0; start + blockSize <= response.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block(response.getArrayOfWritePointers(), 2, start, blockSize);
            instance->processBlock(block, midi);
        }
        decays[k] = decayTime(response, rate);
    }
    EXPECT_NEAR(decays[0], 1.0, 0.35) << "character 0.125: 1 s";
    EXPECT_NEAR(decays[1], 4.0, 1.2) << "character 0.5: 4 s";
}

TEST_F(HostedPlugin, ProgramsAreTheFactoryPresetsAndChangeTheParameters)
{
    for (const auto& plugin : plugIns)
    {
        auto instance = load(plugin, 48000.0, 256);
        ASSERT_NE(instance, nullptr);
        juce::StringArray names;
        for (int i = 0; i < instance->getNumPrograms(); ++i)
            names.add(instance->getProgramName(i));
        for (const auto* name : { "Default hall", "Reset", "Small bright room", "Large dark hall" })
            EXPECT_TRUE(names.contains(name)) << plugin << " lacks " << name << ": " << names.joinIntoString(", ");

        auto* character = findParameter(*instance, "ReverbCharacter");
        ASSERT_NE(character, nullptr);

        instance->prepareToPlay(48000.0, 256);
        // The LV2 host restores a state as it makes an instance, and makes a
        // new one in prepareToPlay; a program change within 200 ms of a
        // restore is ignored. That time is counted from here, after any.
        const auto restored = juce::Time::getMillisecondCounter();
        render(*instance, 2);
        while (juce::Time::getMillisecondCounter() - restored < 200)
            render(*instance, 1);

        // Asked for once: a request that is lost fails here. The change and
        // the values it sets reach the host through the message thread and
        // the next blocks; the limit only ends a wait for a change that never
        // comes.
        instance->setCurrentProgram(names.indexOf("Large dark hall"));
        const auto giveUp = juce::Time::getMillisecondCounter() + 30000;
        while (std::abs(character->getValue() - 0.875f) > 1e-6f && juce::Time::getMillisecondCounter() < giveUp)
        {
            render(*instance, 1);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        }
        EXPECT_NEAR(character->getValue(), 7.0f / 8.0f, 1e-6f) << plugin;
    }
}

TEST_F(HostedPlugin, NoOtherCopyOfTheLv2BundleIsInTheHostsSearchPath)
{
    const juce::File built(NORVANE_LV2_BUNDLE);
    const auto searchPath = juce::LV2PluginFormat().getDefaultLocationsToSearch();
    for (int i = 0; i < searchPath.getNumPaths(); ++i)
    {
        const juce::File folder = searchPath[i];
        if (folder != built.getParentDirectory())
        {
            EXPECT_FALSE(folder.getChildFile(built.getFileName()).exists())
                << folder.getFullPathName() << " holds another Norvane, which the LV2 host would load instead";
        }
    }
}

TEST_F(HostedPlugin, HostsListThePlugInUnderItsIdentity)
{
    for (const juce::String& plugin : { juce::String(NORVANE_VST3_BUNDLE), juce::String(NORVANE_LV2_URI) })
    {
        const auto types = loader->describe(plugin);
        ASSERT_EQ(types.size(), 1) << plugin;
        EXPECT_EQ(types[0]->name, "Norvane") << plugin;
        EXPECT_EQ(types[0]->manufacturerName, "Velt Digital") << plugin;
        if (types[0]->pluginFormatName == "VST3") // JUCE's LV2 host reads no version
        {
            EXPECT_EQ(types[0]->version, "1.0.3");
        }
        EXPECT_FALSE(types[0]->isInstrument) << plugin;
        EXPECT_EQ(types[0]->numInputChannels, 2) << plugin;
        EXPECT_EQ(types[0]->numOutputChannels, 2) << plugin;
    }
}

TEST_F(HostedPlugin, Vst3NegotiatesOneToEightChannelsAndProcesses)
{
    using Set = juce::AudioChannelSet;
    for (const auto& layout : { Set::mono(), Set::stereo(), Set::create5point1(), Set::create7point1() })
        for (const double rate : { 44100.0, 96000.0 })
        {
            auto instance = load(NORVANE_VST3_BUNDLE, rate, 512);
            ASSERT_NE(instance, nullptr);
            ASSERT_TRUE(instance->setBusesLayout({ { layout }, { layout } })) << layout.getDescription();
            EXPECT_EQ(instance->getTotalNumOutputChannels(), layout.size());
            for (const int blockSize : { 32, 480, 512 })
                expectProcesses(*instance, layout.size(), rate, blockSize);
        }
}

TEST_F(HostedPlugin, Vst3RefusesLayoutsItCannotTake)
{
    auto instance = load(NORVANE_VST3_BUNDLE, 48000.0, 512);
    ASSERT_NE(instance, nullptr);
    using Set = juce::AudioChannelSet;
    EXPECT_FALSE(instance->setBusesLayout({ { Set::mono() }, { Set::stereo() } }));
    EXPECT_FALSE(instance->setBusesLayout({ { Set::discreteChannels(9) }, { Set::discreteChannels(9) } }));
    EXPECT_EQ(instance->getTotalNumInputChannels(), 2) << "a refused layout leaves the current one";
}

// A VST3 host's channel buffers lie wherever its heap put them, one buffer
// for input and output: the wrapper and its patch write inside them and
// nowhere else, at every placement and for blocks of any length up to the
// one announced. (The LV2 build's ports are guarded in a lilv host.)
TEST_F(HostedPlugin, ProcessingWritesOnlyInsideTheHostsChannelBuffers)
{
    auto instance = load(NORVANE_VST3_BUNDLE, 48000.0, 256);
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(48000.0, 256);
    juce::MidiBuffer midi;
    std::uint32_t seed = 1;
    for (int placement = 0; placement < 16; ++placement)
        for (const int length : { 1, 3, 13, 64, 255, 256 })
        {
            GuardedChannels channels({ placement, (placement + 5) % 16 }, length);
            channels.fill(++seed);
            juce::AudioBuffer<float> block(channels.channels(), 2, length);
            instance->processBlock(block, midi);
            ASSERT_EQ(channels.damagedGuards(), 0) << placement << " samples past a line, " << length << " samples";
        }
    instance->releaseResources();
}

TEST_F(HostedPlugin, Lv2LoadsAndProcessesStereo)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        auto instance = load(NORVANE_LV2_URI, rate, 512);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->getTotalNumInputChannels(), 2);
        for (const int blockSize : { 64, 512 })
            expectProcesses(*instance, 2, rate, blockSize);
    }
}
} // namespace
