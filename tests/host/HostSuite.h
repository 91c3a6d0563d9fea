#pragma once

// What every real-host test suite shares: JUCE started once, a loader that
// finds the freshly built bundles, and user folders of the suite's own.

#include "PluginLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>

struct HostSuite : ::testing::Test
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
    // the fresh build. The test process gets a home and XDG folders of its own,
    // which also keeps the plug-in's settings and presets away from the user's.
    static void isolateUserFolders()
    {
        char pattern[] = "/tmp/norvane-host-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = juce::File(pattern);
        setenv("HOME", pattern, 1);
        for (const char* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
            setenv(variable, home.getChildFile(variable).getFullPathName().toRawUTF8(), 1);
    }

    static inline juce::File home;
    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    static inline std::unique_ptr<PluginLoader> loader;
};
