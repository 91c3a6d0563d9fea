/*
 * Builds the plugin as a host would, through createPluginFilter, while the user's config folder
 * points at a temporary folder and the locale is fixed. Tests derive from it, call make for each
 * instance, and use the static helpers to read parameter values, saved state and programs by name.
 */
#pragma once

// The product as hosts make it, with the user's folders in a temporary place.

#include "TableEngine.h"
#include "plugin/NorvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using Parameter = NorvaneAudioProcessor::EngineParameter;

struct Product : ::testing::Test
{
    // LC_ALL and LC_MESSAGES would override LANG, so both are removed.
    Product()
    {
        ::setenv("XDG_CONFIG_HOME", config.folder.getFullPathName().toRawUTF8(), 1);
        ::setenv("LANG", "en_GB.UTF-8", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
    }
    ~Product() override { ::unsetenv("XDG_CONFIG_HOME"); }

    std::unique_ptr<NorvaneAudioProcessor> make()
    {
        // A filter of another type casts to null; EXPECT_NE records that but does not stop, so
        // callers may receive a null pointer.
        auto* made = dynamic_cast<NorvaneAudioProcessor*>(createPluginFilter());
        EXPECT_NE(made, nullptr);
        return std::unique_ptr<NorvaneAudioProcessor>(made);
    }
    static float value(NorvaneAudioProcessor& processor, int id)
    {
        return processor.getBaseProcessor()->getParameterValue(id);
    }
    static juce::MemoryBlock stateOf(NorvaneAudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        return state;
    }
    static int programNamed(NorvaneAudioProcessor& processor, const juce::String& name)
    {
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            if (processor.getProgramName(i) == name)
                return i;
        // A missing name is reported and program 0 is returned, so the test carries on.
        ADD_FAILURE() << name;
        return 0;
    }

    TemporaryFolder config;
};
