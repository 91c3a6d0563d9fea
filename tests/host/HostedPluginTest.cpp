#include "PluginLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
struct HostedPlugin : ::testing::Test
{
    static void SetUpTestSuite()
    {
        isolateUserFolders();
        juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        loader = std::make_unique<PluginLoader>();
        loader->addLv2Folder(juce::File(NORVANE_LV2_FOLDER));
    }
    static void TearDownTestSuite()
    {
        loader.reset();
        juceInit.reset();
        home.deleteRecursively();
    }

    // An LV2 host loads the first bundle it finds for a URI and ignores later
    // ones: a copy installed in the user's ~/.lv2 would be tested instead of
    // the fresh build. The test process gets a home and XDG folders of its own.
    static void isolateUserFolders()
    {
        char pattern[] = "/tmp/norvane-host-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = juce::File(pattern);
        setenv("HOME", pattern, 1);
        for (const char* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
            setenv(variable, home.getChildFile(variable).getFullPathName().toRawUTF8(), 1);
    }

    static std::unique_ptr<juce::AudioPluginInstance> load(const juce::String& plugin, double rate, int block)
    {
        juce::String error;
        auto instance = loader->load(plugin, rate, block, error);
        EXPECT_NE(instance, nullptr) << plugin << ": " << error;
        return instance;
    }

    // Runs noise through the plug-in in blocks of blockSize and checks that
    // every output sample is finite and that the pass-through gives the input
    // back after the reported latency.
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

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
            {
                const float expected = i < latency ? 0.0f : input.getSample(c, i - latency);
                ASSERT_TRUE(std::isfinite(output.getSample(c, i)));
                ASSERT_FLOAT_EQ(output.getSample(c, i), expected) << channels << " channels, " << rate << " Hz, block "
                                                                  << blockSize << ", channel " << c << ", sample " << i;
            }
    }

    static inline juce::File home;
    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    static inline std::unique_ptr<PluginLoader> loader;
};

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
