#include "plugin/PresetFile.h"
#include "plugin/SettingsFile.h"
#include "TableEngine.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace
{
std::string settingsWithEntries(int entries, const std::string& firstKey = "ThemeId")
{
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"" + firstKey + "\" val=\"1\"/>\n";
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

// A file that the reader refuses would stay refused by every later
// instance: settings that would make one live in memory only, the file
// stays as it was, also when a change that did fit waits to be saved, and
// the save says it failed.
TEST_F(Settings, SettingsThatWouldMakeAnUnreadableFileAreKeptInMemoryOnly)
{
    const auto withValue = [](const std::string& value) {
        return "<PROPERTIES><VALUE name=\"Other1\" val=\"1\"/><VALUE name=\"Big\" val=\"" + value + "\"/></PROPERTIES>";
    };
    std::string accents;
    for (int i = 0; i < 200000; ++i)
        accents += "\xC3\xA9";
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        { "a new entry over the limit", settingsWithEntries(SettingsFile::maximumEntries, "Other0") },
        // Written as six-byte references, 1.2 MB.
        { "400 KB of accented letters", withValue(accents) },
    };
    for (const auto& c : cases)
    {
        write(c.bytes);
        const auto entries = []
        { return TableProcessor(std::make_shared<TableEngine>()).getPropertiesFile()->getAllProperties().size(); };
        const auto readEntries = entries();
        ASSERT_GT(readEntries, 0) << c.name << ": the file was not read";
        {
            TableProcessor processor(std::make_shared<TableEngine>());
            auto* settings = processor.getPropertiesFile();
            settings->setValue("Other1", juce::var(5));
            settings->setValue("ThemeId", juce::var(1));
            EXPECT_EQ(settings->getIntValue("ThemeId", 7), 1) << c.name;
            EXPECT_EQ(settings->getIntValue("Other1"), 5) << c.name;
            EXPECT_FALSE(settings->saveIfNeeded()) << c.name << ": a refused save reported as done";
            EXPECT_TRUE(settings->needsToBeSaved()) << c.name;
        }
        EXPECT_TRUE(contents() == c.bytes) << c.name << ": the file was changed";
        EXPECT_EQ(entries(), readEntries) << c.name << ": a later instance refused the file";
    }

    // One entry below the limit the new setting fits and is saved.
    write(settingsWithEntries(SettingsFile::maximumEntries - 1, "Other0"));
    {
        TableProcessor processor(std::make_shared<TableEngine>());
        processor.getPropertiesFile()->setValue("ThemeId", juce::var(1));
    }
    TableProcessor processor(std::make_shared<TableEngine>());
    EXPECT_EQ(processor.getPropertiesFile()->getAllProperties().size(), SettingsFile::maximumEntries);
    EXPECT_EQ(processor.getPropertiesFile()->getIntValue("ThemeId", 7), 1);
}

// A value holding markup characters anywhere (a preset's path or name) is
// written escaped and read back as it was, and the settings saved with it
// are saved too; a value that is markup stays an element, as JUCE writes it,
// when it reads back the same, here and in JUCE's own reader, which reads
// the file alike.
TEST_F(Settings, ValuesHoldingMarkupAreSavedAndReadBackAsTheyWere)
{
    const std::string deepMarkup = juce::String::repeatedString("<a>", 20).toStdString() +
                                   juce::String::repeatedString("</a>", 20).toStdString();
    const int levels = PresetFile::maximumNesting;
    const std::string fullDepthMarkup = juce::String::repeatedString("<a>", levels - 1).toStdString() + "<a/>" +
                                        juce::String::repeatedString("</a>", levels - 1).toStdString();
    const std::string values[] = {
        "/home/me/Presets/Hall <big>.xml",
        "<",
        "<b",
        "a < b > c & d \"e\" 'f'",
        "<!-- not closed",
        "<?xml version=\"1.0\"?>",
        deepMarkup,                  // an element as JUCE writes it, but nested past the limit
        fullDepthMarkup,             // an element that fits alone, not under the file's two levels
        "<BOUNDS x=\"1\" y=\"2\"/>", // an element, read back the same
        "tab\tline\nreturn\r\x01\x1F end",
        "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
        "<\xC3\xA9/>",   // an element for this reader; JUCE's takes no name of other letters
        "<a>a\r\nb</a>", // an element for this reader; JUCE's reads the line break as "\n"
        "<a b='1'></a>", // an element that would read back as <a b="1"/>
    };
    for (const auto& value : values)
    {
        const auto text = juce::String::fromUTF8(value.data(), static_cast<int>(value.size()));
        file.deleteFile();
        {
            TableProcessor processor(std::make_shared<TableEngine>());
            auto* settings = processor.getPropertiesFile();
            settings->setValue("LastPreset", text);
            settings->setValue("ThemeId", juce::var(1));
            EXPECT_TRUE(settings->saveIfNeeded()) << value;
            // A later change is saved as well.
            settings->setValue("ThemeId", juce::var(0));
        }
        TableProcessor processor(std::make_shared<TableEngine>());
        EXPECT_EQ(processor.getPropertiesFile()->getValue("LastPreset"), text) << value;
        EXPECT_EQ(processor.getPropertiesFile()->getIntValue("ThemeId", 7), 0) << value;

        juce::PropertiesFile::Options options;
        const juce::PropertiesFile juceReads(file, options);
        EXPECT_EQ(juceReads.getValue("LastPreset"), text) << value;
    }
}

// People keep their settings in a folder of their own and link to it: a save
// goes through the links to the file at their end, relative links counting
// from the folder they really lie in, and leaves the links as they were.
TEST_F(Settings, ASaveGoesThroughSymbolicLinksAndKeepsThem)
{
    const auto dotfiles = temp / "dotfiles";
    ASSERT_TRUE(dotfiles.getChildFile("velt").createDirectory());
    ASSERT_TRUE(dotfiles.getChildFile("shared").createDirectory());
    const auto link = [](const juce::File& at, const juce::String& target)
    { return ::symlink(target.toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0; };
    const auto saveTheme = [](int theme)
    {
        TableProcessor processor(std::make_shared<TableEngine>());
        EXPECT_EQ(processor.getPropertiesFile()->getIntValue("ThemeId", 7), theme == 0 ? 1 : 7);
        processor.getPropertiesFile()->setValue("ThemeId", juce::var(theme));
    };
    const auto themeIn = [](const juce::File& target)
    {
        juce::PropertiesFile::Options options;
        return juce::PropertiesFile(target, options).getIntValue("ThemeId", 7);
    };

    // A chain of two links, the first one absolute.
    const auto target = dotfiles.getChildFile("shared/Test1.prop");
    ASSERT_TRUE(target.replaceWithText(settingsWithEntries(1)));
    ASSERT_TRUE(link(dotfiles.getChildFile("velt/Test1.prop"), "../shared/Test1.prop"));
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(link(file, dotfiles.getChildFile("velt/Test1.prop").getFullPathName()));
    saveTheme(0);
    EXPECT_TRUE(file.isSymbolicLink());
    EXPECT_EQ(themeIn(target), 0);

    // The settings folder is itself a link, and the file's link is relative
    // to the folder it points to.
    ASSERT_TRUE(file.getParentDirectory().deleteRecursively());
    ASSERT_TRUE(link(file.getParentDirectory(), "../dotfiles/velt"));
    ASSERT_TRUE(target.replaceWithText(settingsWithEntries(1)));
    saveTheme(0);
    EXPECT_TRUE(dotfiles.getChildFile("velt/Test1.prop").isSymbolicLink());
    EXPECT_EQ(themeIn(target), 0);

    // A link to a file not made yet: the first save makes it.
    ASSERT_TRUE(target.deleteFile());
    saveTheme(1);
    EXPECT_TRUE(dotfiles.getChildFile("velt/Test1.prop").isSymbolicLink());
    EXPECT_EQ(themeIn(target), 1);

    // Links that lead round in a circle end nowhere: the setting stays in
    // memory and the links stay.
    ASSERT_TRUE(target.deleteFile());
    ASSERT_TRUE(link(target, "../velt/Test1.prop"));
    {
        TableProcessor processor(std::make_shared<TableEngine>());
        processor.getPropertiesFile()->setValue("ThemeId", juce::var(1));
        EXPECT_EQ(processor.getPropertiesFile()->getIntValue("ThemeId", 7), 1);
    }
    EXPECT_TRUE(target.isSymbolicLink());
    EXPECT_TRUE(dotfiles.getChildFile("velt/Test1.prop").isSymbolicLink());
}
} // namespace
