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
    // every output sample is finite and that the output is the input, scaled
    // by one gain for all channels, after the reported latency.
    static void expectProcesses(juce::AudioPluginInstance& instance, int channels, double rate, int blockSize)
    {
        instance.prepareToPlay(rate, blockSize);
        const int latency = instance.getLatencySamples();
        const int length = 4 * blockSize + 37;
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

        const float gain = output.getSample(0, latency + 1) / input.getSample(0, 1);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
            {
                const float expected = i < latency ? 0.0f : gain * input.getSample(c, i - latency);
                ASSERT_TRUE(std::isfinite(output.getSample(c, i)));
                ASSERT_NEAR(output.getSample(c, i), expected, 1e-6f)
                    << channels << " channels, " << rate << " Hz, block " << blockSize << ", channel " << c
                    << ", sample " << i;
            }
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

        first->prepareToPlay(48000.0, 256);
        character->setValueNotifyingHost(0.5f);
        mix->setValueNotifyingHost(0.3f);
        render(*first, 1); // hosts deliver the changes with the next block
        if (isVst3)
            EXPECT_EQ(character->getCurrentValueAsText(), "4.00 %");

        juce::MemoryBlock state;
        first->getStateInformation(state);
        auto second = load(plugin, 48000.0, 256);
        ASSERT_NE(second, nullptr);
        second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        second->prepareToPlay(48000.0, 256);
        render(*second, 1);
        EXPECT_NEAR(findParameter(*second, "ReverbCharacter")->getValue(), 0.5f, 1e-6f) << plugin;
        EXPECT_NEAR(findParameter(*second, "ReverbMix")->getValue(), 0.3f, 1e-6f) << plugin;

        first->reset();
        second->reset();
        const auto expected = render(*first, 4);
        const auto restored = render(*second, 4);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_EQ(restored.getSample(c, i), expected.getSample(c, i)) << plugin << " sample " << i;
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
        render(*instance, 2);
        juce::Thread::sleep(250); // program changes right after a state load are ignored
        instance->setCurrentProgram(names.indexOf("Large dark hall"));
        // Arriving with the blocks, the change runs on the plug-in's message thread.
        for (int wait = 0; wait < 80 && std::abs(character->getValue() - 0.875f) > 1e-6f; ++wait)
        {
            render(*instance, 1);
            juce::Thread::sleep(10);
        }
        EXPECT_NEAR(character->getValue(), 7.0f / 8.0f, 1e-6f) << plugin;
    }
}

TEST_F(HostedPlugin, HostsListThePlugInUnderItsIdentity)
{
    for (const juce::String plugin : { juce::String(NORVANE_VST3_BUNDLE), juce::String(NORVANE_LV2_URI) })
    {
        const auto types = loader->describe(plugin);
        ASSERT_EQ(types.size(), 1) << plugin;
        EXPECT_EQ(types[0]->name, "Norvane") << plugin;
        EXPECT_EQ(types[0]->manufacturerName, "Velt Digital") << plugin;
        if (types[0]->pluginFormatName == "VST3") // JUCE's LV2 host reads no version
            EXPECT_EQ(types[0]->version, "1.0.3");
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
