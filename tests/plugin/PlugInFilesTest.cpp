/*
 * Tests the static helpers that locate a plug-in's files. They derive a language code from locale
 * variables, find the resources folder of each bundle layout, resolve the user config folder from
 * XDG_CONFIG_HOME, choose where the settings file lives, and decide which help documents may be
 * opened and how they are addressed. Environment lookups go through a callable, so each case
 * supplies its own variables without touching the process environment. One test does set
 * XDG_CONFIG_HOME, to check the settings and preset paths of a real processor, and unsets it at
 * the end.
 */
#include "plugin/PlugInFiles.h"
#include "TableEngine.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace
{
// Answers lookups the way getenv does, returning nullptr for an absent name. The returned pointers
// stay valid only while the map and its strings live, which here is the whole case.
struct Environment
{
    std::map<std::string, std::string> variables;
    const char* operator()(const char* name) const
    {
        const auto found = variables.find(name);
        return found != variables.end() ? found->second.c_str() : nullptr;
    }
};

TEST(PlugInFiles, LanguageComesFromTheLocaleAndIsAPlainCode)
{
    struct Case
    {
        Environment environment;
        const char* code;
    };
    // The cases show the precedence LC_ALL, then LC_MESSAGES, then LANG, with an empty LC_ALL
    // passed over. "C", "POSIX", path-like values and values carrying bytes that are not UTF-8 all
    // give "en". The code is cut at "_", "." or "@" and lower-cased, so "FIL_PH" gives "fil".
    const Case cases[] = {
        { { { { "LANG", "de_DE.UTF-8" } } }, "de" },
        { { { { "LANG", "pt_BR" } } }, "pt" },
        { { { { "LANG", "C" } } }, "en" },
        { { { { "LANG", "POSIX" } } }, "en" },
        { { { { "LANG", "../x" } } }, "en" },
        { { { { "LANG", "../../etc/passwd" } } }, "en" },
        { { { { "LANG", "fr_FR@euro" } } }, "fr" },
        { { { { "LANG", "FIL_PH" } } }, "fil" },
        { { { { "LANG", "de\xC0\x80_DE.UTF-8@aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" } } }, "en" },
        { { {} }, "en" },
        { { { { "LC_ALL", "es_ES.UTF-8" }, { "LC_MESSAGES", "it_IT" }, { "LANG", "de_DE" } } }, "es" },
        { { { { "LC_ALL", "" }, { "LC_MESSAGES", "it_IT" }, { "LANG", "de_DE" } } }, "it" },
    };
    // The failure message shows the first variable in the map's key order. Since "LANG" sorts
    // before "LC_ALL", the last two cases print the LANG value.
    for (const auto& c : cases)
        EXPECT_EQ(PlugInFiles::languageCode(c.environment), c.code)
            << (c.environment.variables.empty() ? "" : c.environment.variables.begin()->second);
}

TEST(PlugInFiles, ResourcesFolderOfEachBundleKind)
{
    struct Case
    {
        const char* module;
        const char* resources;
    };
    // A .vst3 module sits two folders below Contents, whose Resources is wanted. An .lv2 module's
    // Resources is beside it in the bundle, and so is a bare executable's.
    const Case cases[] = {
        { "/p/Norvane.vst3/Contents/x86_64-linux/Norvane.so", "/p/Norvane.vst3/Contents/Resources" },
        { "/p/Norvane.lv2/libNorvane.so", "/p/Norvane.lv2/Resources" },
        { "/p/Standalone/Norvane", "/p/Standalone/Resources" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlugInFiles::resourcesFolder(juce::File(c.module)).getFullPathName(), c.resources);

    // Here the bundle folder itself is passed, and it exists on disk. Its resources are expected
    // under Contents/Resources.
    TemporaryFolder temp;
    const auto bundle = temp / "Norvane.component";
    bundle.createDirectory();
    EXPECT_EQ(PlugInFiles::resourcesFolder(bundle), bundle.getChildFile("Contents/Resources"));
}

TEST(PlugInFiles, UserFoldersFollowXdgConfigHome)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    // Only an absolute XDG_CONFIG_HOME is used. A relative one, an absent one, or one that is not
    // UTF-8 all fall back to .config in the home folder.
    EXPECT_EQ(PlugInFiles::userConfigFolder(Environment { { { "XDG_CONFIG_HOME", "/cfg" } } }), juce::File("/cfg"));
    EXPECT_EQ(PlugInFiles::userConfigFolder(Environment { { { "XDG_CONFIG_HOME", "relative" } } }),
              home.getChildFile(".config"));
    EXPECT_EQ(PlugInFiles::userConfigFolder(Environment {}), home.getChildFile(".config"));
    EXPECT_EQ(PlugInFiles::userConfigFolder(Environment { { { "XDG_CONFIG_HOME", "/cfg\xC0\x80/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" } } }),
              home.getChildFile(".config"))
        << "a path that is not UTF-8 is no folder we can name";
}

TEST(PlugInFiles, SettingsBesideTheExecutableWinOnlyInAWritableFolder)
{
    TemporaryFolder temp;
    const auto beside = temp / "Norvane1.prop";
    const auto fallback = temp / "config/Velt Digital/Norvane1.prop";
    // No file exists beside the executable yet, so the fallback is chosen. Once the file exists it
    // wins only while the second argument is true.
    EXPECT_EQ(PlugInFiles::chooseSettingsFile(temp.folder, true, "Norvane1.prop", fallback), fallback);
    beside.replaceWithText("<PROPERTIES/>");
    EXPECT_EQ(PlugInFiles::chooseSettingsFile(temp.folder, true, "Norvane1.prop", fallback), beside);
    EXPECT_EQ(PlugInFiles::chooseSettingsFile(temp.folder, false, "Norvane1.prop", fallback), fallback);

    // A processor keeps its settings in the user's config folder.
    ::setenv("XDG_CONFIG_HOME", (temp / "config").getFullPathName().toRawUTF8(), 1);
    // The settings name drops the spaces and appends the major version, so "My Verb" with "2.10.1"
    // gives "MyVerb2". The preset folder keeps the name with its spaces and exists by the time it
    // is asked for.
    TableProcessor processor(std::make_shared<TableEngine>(), 1, "2.10.1", "My Verb");
    EXPECT_EQ(processor.getSettingsName(), "MyVerb2");
    EXPECT_EQ(processor.getPropertiesFile()->getFile(), temp / "config/Velt Digital/MyVerb2.prop");
    EXPECT_EQ(processor.getUserPresetFolder(), temp / "config/Velt Digital/My Verb/Presets");
    EXPECT_TRUE(processor.getUserPresetFolder().isDirectory());
    // Saving shows that the fallback path under the config folder can actually be written,
    // including its parent folders that did not exist before.
    processor.getPropertiesFile()->setValue("ThemeId", 1);
    EXPECT_TRUE(processor.getPropertiesFile()->saveIfNeeded());
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(PlugInFiles, HelpFallsBackToEnglishAndOpensOnlyPlainDocuments)
{
    // Help pages are looked up under <name without spaces>_<language>/<lower-cased name>.html in
    // the resources folder. A language without its page gives the English path instead.
    TableProcessor processor(std::make_shared<TableEngine>(), 1, "1.0.0", "My Verb");
    const auto resources = processor.getResourcesFolder();
    const auto german = resources.getChildFile("MyVerb_de/myverb.html");
    german.getParentDirectory().createDirectory();
    ASSERT_TRUE(german.replaceWithText("<html/>"));
    EXPECT_EQ(processor.getHelpFilePath("de"), german.getFullPathName());
    EXPECT_EQ(processor.getHelpFilePath("fr"), resources.getChildFile("MyVerb_en/myverb.html").getFullPathName());
    // The resources folder is not a temporary one, so the German page is removed again to leave
    // nothing for later runs.
    german.getParentDirectory().deleteRecursively();

    TemporaryFolder temp;
    // A folder name full of spaces, quotes and shell metacharacters. Its file address must escape
    // every one of them and still decode back to the exact path.
    const auto odd = temp / "a b/$(touch x)'\"; |&`/page.html";
    odd.getParentDirectory().createDirectory();
    ASSERT_TRUE(odd.replaceWithText("<html/>"));
    EXPECT_TRUE(PlugInFiles::isOpenableDocument(odd));
    const auto address = PlugInFiles::fileAddress(odd);
    EXPECT_TRUE(address.startsWith("file:///"));
    EXPECT_FALSE(address.containsAnyOf(" $()'\";|&`")) << address;
    EXPECT_EQ(juce::URL::removeEscapeChars(address.fromFirstOccurrenceOf("file://", false, false)),
              odd.getFullPathName());

    const auto script = temp / "run.html";
    script.replaceWithText("#!/bin/sh\n");
    ::chmod(script.getFullPathName().toRawUTF8(), 0755);
    ::mkfifo((temp / "fifo.html").getFullPathName().toRawUTF8(), 0600);
    // All of these are refused: an executable script, a FIFO, a folder and a missing file, even
    // those ending in .html. openInBrowser refuses the same ones and returns false.
    for (const auto& refused : { script, temp / "fifo.html", temp.folder, temp / "missing.html" })
    {
        EXPECT_FALSE(PlugInFiles::isOpenableDocument(refused)) << refused.getFullPathName();
        EXPECT_FALSE(PlugInFiles::openInBrowser(refused)) << refused.getFullPathName();
    }
}
} // namespace
