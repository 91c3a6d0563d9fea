#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    // Settings and user presets go to a folder of this run's own, so that tests
    // running side by side (and the user's real settings) never meet; menus and
    // captions in English.
    juce::TemporaryFile config;
    config.getFile().createDirectory();
    ::setenv("XDG_CONFIG_HOME", config.getFile().getFullPathName().toRawUTF8(), 1);
    ::setenv("LANG", "en_GB.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");

    const int result = RUN_ALL_TESTS();
    config.getFile().deleteRecursively();
    return result;
}
