#include "plugin/SettingsFile.h"
#include "TableEngine.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string settingsWithEntries(int entries)
{
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"ThemeId\" val=\"1\"/>\n";
    for (int i = 1; i < entries; ++i)
        text += "  <VALUE name=\"Other" + std::to_string(i) + "\" val=\"" + std::to_string(i) + "\"/>\n";
    return text + "</PROPERTIES>\n";
}

// Instances keep their settings in a temporary config folder while this lives.
struct Settings : ::testing::Test
{
    Settings() { ::setenv("XDG_CONFIG_HOME", (temp / "config").getFullPathName().toRawUTF8(), 1); }
    ~Settings() override { ::unsetenv("XDG_CONFIG_HOME"); }

    void write(const std::string& bytes)
    {
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
    }
    std::string contents() const
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        return std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
    }

    TemporaryFolder temp;
    juce::File file = temp / "config/Velt Digital/Test1.prop";
};

// A damaged settings file cannot stop an instance from being made: it counts
// as absent, and nothing is saved over it, so that it stays for whoever wants
// to look into it.
TEST_F(Settings, ADamagedFileCountsAsAbsentAndStaysAsItIs)
{
    const std::string good = settingsWithEntries(1);
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919) & 0xFF);
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        { "nested 100000 deep", "<PROPERTIES>" + juce::String::repeatedString("<a>", 100000).toStdString() +
                                    juce::String::repeatedString("</a>", 100000).toStdString() + "</PROPERTIES>" },
        { "over the size limit", "<PROPERTIES><VALUE name=\"ThemeId\" val=\"1\"/><VALUE name=\"Big\" val=\"" +
                                     std::string(1 << 20, 'x') + "\"/></PROPERTIES>" },
        { "one entry too many", settingsWithEntries(SettingsFile::maximumEntries + 1) },
        { "20000 entries", settingsWithEntries(20000) },
        { "not XML", "ThemeId=1\n" },
        { "binary", binary },
        { "cut off", good.substr(0, good.size() / 2 + 10) },
        { "another root", "<SETTINGS><VALUE name=\"ThemeId\" val=\"1\"/></SETTINGS>" },
        { "a DOCTYPE", "<!DOCTYPE PROPERTIES [<!ENTITY one \"1\">]><PROPERTIES><VALUE name=\"ThemeId\" val=\"&one;\"/>"
                       "</PROPERTIES>" },
    };
    for (const auto& c : cases)
    {
        write(c.bytes);
        {
            TableProcessor processor(std::make_shared<TableEngine>());
            auto* settings = processor.getPropertiesFile();
            ASSERT_NE(settings, nullptr) << c.name;
            EXPECT_EQ(settings->getAllProperties().size(), 0) << c.name;
            EXPECT_EQ(settings->getIntValue("ThemeId", 7), 7) << c.name;
            // As an editor does each time it opens.
            settings->setValue("ThemeId", juce::var(0));
            EXPECT_EQ(settings->getIntValue("ThemeId", 7), 0) << c.name << ": kept for the instance's life";
        }
        EXPECT_TRUE(contents() == c.bytes) << c.name << ": the file was changed";
    }
}

TEST_F(Settings, SoundFilesAreReadAndSavedAsBefore)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        { "one entry", settingsWithEntries(1) },
        { "as many entries as allowed", settingsWithEntries(SettingsFile::maximumEntries) },
        { "with a byte-order mark", "\xEF\xBB\xBF" + settingsWithEntries(2) },
        { "a value held as XML",
          "<PROPERTIES><VALUE name=\"ThemeId\" val=\"1\"/><VALUE name=\"Window\"><BOUNDS x=\"1\"/>"
          "</VALUE></PROPERTIES>" },
    };
    for (const auto& c : cases)
    {
        write(c.bytes);
        {
            TableProcessor processor(std::make_shared<TableEngine>());
            EXPECT_EQ(processor.getPropertiesFile()->getFile(), file) << c.name;
            EXPECT_EQ(processor.getPropertiesFile()->getIntValue("ThemeId", 7), 1) << c.name;
            processor.getPropertiesFile()->setValue("ThemeId", juce::var(0));
        }
        juce::PropertiesFile::Options options;
        const juce::PropertiesFile saved(file, options);
        EXPECT_EQ(saved.getIntValue("ThemeId", 7), 0) << c.name << ": saved when the instance went";
    }

    file.deleteFile();
    {
        TableProcessor processor(std::make_shared<TableEngine>());
        EXPECT_EQ(processor.getPropertiesFile()->getAllProperties().size(), 0);
        processor.getPropertiesFile()->setValue("ThemeId", 1);
    }
    EXPECT_TRUE(file.existsAsFile()) << "an absent file is made on the first save";
}
} // namespace
