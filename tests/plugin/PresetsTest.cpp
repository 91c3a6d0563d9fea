/*
 * Tests preset handling in TableProcessor. It covers scanning factory and user folders into a
 * program list and a tree, and reading and writing preset XML through PresetFile. It checks that
 * damaged or unusual files are refused without side effects. It also checks the ordering rules
 * among program changes, state restores, imports and undo, when changes are deferred from the
 * audio thread or raced from other threads. The Presets fixture gives each test a processor over a
 * TableEngine with two described parameters, two listeners that record notices, and temporary
 * folders. Helper types write files under raw byte names, switch the numeric locale to a decimal
 * comma, and freeze an engine's range lookup midway through a read.
 */
#include "TableEngine.h"
#include "plugin/PresetFile.h"
#include "plugin/StateChunk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <functional>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// A failed write is recorded as a test failure, but the file is still returned so callers can keep
// using it.
juce::File writeFile(const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE(file.replaceWithText(text));
    return file;
}

// The preset's first entry is engine id 2 with value `time`, and its second is id 1 with value
// `wet`. `extra` goes after them inside ParameterSettings. For example, presetText(4, -6) sets id
// 2 to 4 and id 1 to -6.
juce::String presetText(float time, float wet, const juce::String& extra = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset><ParameterSettings>"
           "<Parameter id=\"2\" unit=\"%\" value=\"" +
           juce::String(time) + "\" name=\"T\"/><Parameter id=\"1\" unit=\"%\" value=\"" + juce::String(wet) +
           "\" name=\"W\"/>" + extra + "</ParameterSettings></Preset>";
}

// Elements nested `levels` deep inside a preset's "CustomData".
juce::String nestedPreset(int levels)
{
    // Preset and CustomData count as two of the levels, hence the "- 2". nestedPreset(5) gives
    // Preset > CustomData > a > a > a, five deep.
    return presetText(2, -10).replace(
        "</Preset>", "<CustomData>" + juce::String::repeatedString("<a>", levels - 2) +
                         juce::String::repeatedString("</a>", levels - 2) + "</CustomData></Preset>");
}

// Files and folders made under raw byte names, which JUCE cannot be trusted
// to list (the temporary folder's clean-up would), so they go first.
struct RawNames
{
    // Paths are kept in creation order so the destructor can undo them.
    std::vector<std::string> files, folders;
    // Files are unlinked first because rmdir fails on a folder that is not empty. Folders go in
    // reverse, so inner ones are removed before the ones holding them.
    ~RawNames()
    {
        for (const auto& file : files)
            ::unlink(file.c_str());
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
            ::rmdir(folder->c_str());
    }
    void makeFolder(const std::string& path)
    {
        // A failed ASSERT returns only from this helper, so a path is recorded only when mkdir
        // made it.
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        folders.push_back(path);
    }
    void makeFile(const std::string& path, const juce::String& text)
    {
        // O_EXCL makes the call fail if the name already exists, so no case overwrites another.
        // The std::string path passes its bytes to the system unchanged.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << path;
        files.push_back(path);
        // The byte count is taken from the UTF-8 form, not the character count, so multi-byte text
        // is written in full.
        const auto bytes = static_cast<std::size_t>(text.getNumBytesAsUTF8());
        EXPECT_EQ(::write(fd, text.toRawUTF8(), bytes), static_cast<ssize_t>(bytes));
        ::close(fd);
    }
};

// Numbers in C library calls follow a locale with a decimal comma while this
// lives: an installed German locale, else one built with localedef into a
// temporary folder. `active` is false when neither can be had.
struct DecimalCommaLocale
{
    // The name is copied into a std::string because the string setlocale returns may be
    // overwritten by a later setlocale call. Passing nullptr only queries the locale.
    DecimalCommaLocale()
    {
        previous = std::setlocale(LC_NUMERIC, nullptr);
        // Building is tried only when the installed German locale cannot be set or does not give a
        // comma.
        active = use("de_DE.UTF-8") || (build() && use("comma"));
    }
    ~DecimalCommaLocale()
    {
        // LOCPATH is cleared even when build never set it.
        std::setlocale(LC_NUMERIC, previous.c_str());
        ::unsetenv("LOCPATH");
    }

    bool use(const char* name)
    {
        // setlocale can succeed with a locale whose decimal point is not a comma, so both
        // conditions are checked.
        return std::setlocale(LC_NUMERIC, name) != nullptr && *std::localeconv()->decimal_point == ',';
    }
    bool build()
    {
        // Only the numeric category matters; localedef warns about the others.
        const auto source = folder / "comma.src";
        // The source defines only LC_NUMERIC: a comma for the decimal point and a dot between
        // groups of three digits.
        source.replaceWithText("LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n");
        juce::ChildProcess localedef;
        if (!localedef.start(juce::StringArray { "localedef", "-c", "-i", source.getFullPathName(), "-f", "UTF-8",
                                                 (folder / "comma").getFullPathName() },
                             0))
            return false;
        // The wait has no time limit and the exit code is not checked. Whether the build worked
        // shows only in whether use("comma") then finds a comma.
        localedef.waitForProcessToFinish(-1);
        // Setting LOCPATH makes setlocale look for "comma" in the temporary folder that localedef
        // wrote to.
        return ::setenv("LOCPATH", folder.folder.getFullPathName().toRawUTF8(), 1) == 0;
    }

    // Members are destroyed after the destructor body, so the built locale's files remain until
    // the previous locale has been restored.
    TemporaryFolder folder;
    std::string previous;
    bool active = false;
};

struct Presets : ::testing::Test
{
    Presets()
    {
        // Both listeners are registered here, and the destructor removes them. They are declared
        // after the processor and so are destroyed before it; without the removal the processor
        // would keep pointers to dead listeners.
        describeParameters(processor, engine);
        processor.addListener(&listener);
        processor.addListener(&host);
    }
    ~Presets() override
    {
        processor.removeListener(&listener);
        processor.removeListener(&host);
    }

    // Records what a host hears through JUCE's listener interface: each parameter change,
    // program-change notices and parameter-list notices.
    struct HostSide : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails& details) override
        {
            // The program number is read at the moment of the notice, which shows the host's view
            // at that time.
            if (details.programChanged)
                programsTold.push_back(processor->getCurrentProgram());
            if (details.parameterInfoChanged)
                ++listsTold;
        }
        int changes = 0;
        int listsTold = 0;
        std::vector<int> programsTold; // the current program at each notice of a program change
    };

    // The fixture's two parameters: engine id 2, and id 1 with id 5 alongside.
    static void describeParameters(TableProcessor& onto, const std::shared_ptr<TableEngine>& itsEngine)
    {
        // describe(2) makes engine id 2 parameter index 0, and the linked description makes id 1
        // index 1. Later tests rely on this order: getParameterText(0) and setParameter(0, …) both
        // act on id 2.
        onto.describe(2);
        onto.describe(new LinkedDescription(itsEngine, 1, "Wet"));
    }

    // Another processor of the fixture's parameters and preset folders.
    void setUpLikeTheFixture(TableProcessor& other, const std::shared_ptr<TableEngine>& itsEngine)
    {
        // Uses the same descriptions and the same folders, so the other processor lists the same
        // programs under the same numbers.
        describeParameters(other, itsEngine);
        other.setPresetFolders(factory, user);
    }

    // A host state of 16 and -1, named "Saved".
    static std::vector<std::uint8_t> savedState()
    {
        StateChunk saved;
        saved.plugInCode = 0x5A4D4241;
        // Values are engine id and value pairs, so this state sets id 2 to 16 and id 1 to -1.
        saved.values = { { 2, 16.0f }, { 1, -1.0f } };
        saved.presetName = "Saved";
        return saved.toBytes();
    }

    std::vector<juce::String> programNames()
    {
        std::vector<juce::String> names;
        // Goes through the host-facing getters, so names reflect any in-memory renaming as well as
        // the scan.
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            names.push_back(processor.getProgramName(i));
        return names;
    }

    TemporaryFolder temp;
    // Neither folder is created here. writeFile creates them as presets are written, and several
    // tests pass a user folder that never exists.
    juce::File factory = temp / "factory", user = temp / "user";
    std::shared_ptr<TableEngine> engine = std::make_shared<TableEngine>();
    // Declared after engine, which is therefore built first and can be passed in.
    TableProcessor processor { engine };
    RecordingListener listener;
    HostSide host;
};

TEST_F(Presets, TreeAndProgramsListFactoryThenUserSortedByName)
{
    // Beside the real presets, the scan must cope with a hidden file, a non-.xml file, a folder
    // named .xml, a FIFO named .xml, and a preset two folders deep.
    writeFile(factory.getChildFile("Small room.xml"), presetText(1, -10));
    writeFile(factory.getChildFile("default hall.xml"), presetText(2, -10));
    writeFile(factory.getChildFile("Plates/Bright.xml"), presetText(3, -10));
    writeFile(factory.getChildFile("Plates/Deeper/Lost.xml"), presetText(3, -10));
    writeFile(factory.getChildFile(".hidden.xml"), presetText(3, -10));
    writeFile(factory.getChildFile("notes.txt"), "not a preset");
    (factory.getChildFile("Folder.xml")).createDirectory();
    ASSERT_EQ(::mkfifo((factory.getChildFile("Pipe.xml")).getFullPathName().toRawUTF8(), 0600), 0);
    writeFile(user.getChildFile("Mine.xml"), presetText(4, -10));
    processor.setPresetFolders(factory, user);

    // Factory programs come before user ones. Within the factory folder, top-level presets come
    // first, sorted without regard to case ("default hall" before "Small room"), then presets from
    // sub-folders. "Lost" is two levels down and is not listed.
    EXPECT_EQ(programNames(), (std::vector<juce::String> { "default hall", "Small room", "Bright", "Mine" }));
    const auto tree = processor.getPresetTree();
    ASSERT_EQ(tree.getNumChildren(), 2);
    const auto factoryNode = tree.getChild(0);
    EXPECT_EQ(factoryNode["Name"].toString(), "Factory presets");
    EXPECT_EQ(tree.getChild(1)["Name"].toString(), "User presets");
    // In the tree, folders come before presets. The directory "Folder.xml" shows as the folder
    // "Folder" even though it holds no presets.
    ASSERT_EQ(factoryNode.getNumChildren(), 4) << "Plates, Folder.xml (a folder), then two presets";
    EXPECT_EQ(factoryNode.getChild(0)["Name"].toString(), "Folder");
    const auto plates = factoryNode.getChild(1);
    EXPECT_EQ(plates["Name"].toString(), "Plates");
    ASSERT_EQ(plates.getNumChildren(), 1) << "one level of sub-folders";
    // The Index attribute ties a tree node to its program number. Bright is program 2 in the list
    // above.
    EXPECT_EQ(plates.getChild(0)["Index"].toString(), "2");
    EXPECT_EQ(factoryNode.getChild(2)["Name"].toString(), "default hall");
    EXPECT_EQ(static_cast<int>(factoryNode.getChild(3)["Index"]), 1);
    EXPECT_EQ(static_cast<int>(tree.getChild(1).getChild(0)["Index"]), 3);

    // The last preset named "Reset" (any case) becomes the default program.
    writeFile(factory.getChildFile("RESET.xml"), presetText(2, -15));
    writeFile(user.getChildFile("reset.xml"), presetText(2, -15));
    processor.setPresetFolders(factory, user);
    EXPECT_EQ(programNames().back(), "reset");
    EXPECT_EQ(processor.getDefaultProgram(), processor.getNumPrograms() - 1);

    // A program can be renamed in memory. Rescanning restores names from the files; program 0 is
    // still "default hall", which sorts before "RESET".
    processor.changeProgramName(0, "X");
    EXPECT_EQ(processor.getProgramName(0), "X");
    processor.updatePresetTree();
    EXPECT_EQ(processor.getProgramName(0), "default hall");
}

TEST_F(Presets, NamesThatAreNotUtf8AreLeftOutOfTheScan)
{
    struct Case
    {
        const char* what;
        std::string name; // relative to the user folder; a trailing "/" makes a folder
        bool listed;
    };
    // Only the two cases marked as listed should reach the program list. A refused folder keeps
    // everything under it out too.
    const Case cases[] = {
        // Long enough that JUCE's copy would overrun its allocation's rounding.
        { "overlong form in a file name", "a\xC0\x80" + std::string(40, 'b') + ".xml", false },
        { "byte that starts no character", "\xFF.xml", false },
        { "cut-off sequence", "x\xE2\x82.xml", false },
        { "folder with an overlong form", "\xC0\x80" + std::string(40, 'd') + "/", false },
        { "preset inside that folder", "\xC0\x80" + std::string(40, 'd') + "/Inside.xml", false },
        { "folder in Latin-1", "Caf\xE9/", false },
        { "preset with a two-byte character", "Caf\xC3\xA9.xml", true },
        { "preset with a four-byte character", "\xF0\x9F\x8E\xB9 Keys.xml", true },
    };
    RawNames raw;
    user.createDirectory();
    // Paths stay std::string so the raw bytes reach mkdir and open without passing through
    // juce::File.
    const auto userPath = user.getFullPathName().toStdString() + "/";
    std::vector<juce::String> expected;
    for (const auto& c : cases)
    {
        // A trailing "/" marks a folder. Each folder case comes before the file case inside it, so
        // the folder exists in time.
        if (c.name.back() == '/')
            raw.makeFolder(userPath + c.name);
        else
            raw.makeFile(userPath + c.name, presetText(3, -10));
        if (c.listed)
            expected.push_back(juce::String::fromUTF8(c.name.c_str()).upToLastOccurrenceOf(".", false, false));
    }
    writeFile(factory.getChildFile("Hall.xml"), presetText(4, -10));
    processor.setPresetFolders(factory, user);

    // The factory's "Hall" comes first, then the two listed user presets in the order the cases
    // give them.
    EXPECT_EQ(programNames(), (std::vector<juce::String> { "Hall", expected[0], expected[1] }));
    // The user node holds exactly the two presets, with no node for the refused folders.
    EXPECT_EQ(processor.getPresetTree().getChild(1).getNumChildren(), 2) << "no folder node either";
}

TEST_F(Presets, ProgramChangesImportAndWaitAfterAStateLoad)
{
    writeFile(factory.getChildFile("A.xml"), presetText(4, -6));
    writeFile(factory.getChildFile("B.xml"), presetText(8, -3));
    processor.setPresetFolders(factory, user);

    // Program 1 is B, since A sorts first.
    processor.setCurrentProgram(1);
    EXPECT_EQ(processor.getCurrentProgram(), 1);
    EXPECT_EQ(engine->values[2], 8.0f);
    EXPECT_EQ(engine->values[1], -3.0f);
    // Id 5 follows id 1 by -48 + 60 × (wet + 48) / 66. For wet = -3 that is -48 + 60 × 45 / 66 ≈
    // -7.09.
    EXPECT_FLOAT_EQ(engine->values[5], -48.0f + 60.0f * (-3.0f + 48.0f) / 66.0f) << "derived alongside";
    EXPECT_EQ(processor.getCurrentPresetName(), "B");
    EXPECT_EQ(processor.getNumUndoStates(), 1);
    // A program change reaches the recording listener as one entry, -1, not one entry per
    // parameter.
    EXPECT_EQ(listener.indexes, (std::vector<int> { -1 })) << "once";

    listener.indexes.clear();
    // An out-of-range program is ignored: the program, the undo stack and the listeners stay as
    // they were, and its name reads as empty.
    processor.setCurrentProgram(99);
    EXPECT_EQ(processor.getCurrentProgram(), 1) << "no program 99 to change to";
    EXPECT_EQ(processor.getNumUndoStates(), 1);
    EXPECT_TRUE(listener.indexes.empty());
    EXPECT_EQ(processor.getProgramName(99), "");

    juce::MemoryBlock state;
    // A state load opens a window in which program changes are ignored. clockMilliseconds is
    // advanced by hand, so the edges can be checked without waiting: ignored at +0 and +199 ms,
    // taken at +200.
    processor.getStateInformation(state);
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    processor.setCurrentProgram(0);
    EXPECT_EQ(engine->values[2], 8.0f) << "a program change right after a state load is ignored";
    processor.clockMilliseconds += 199;
    processor.setCurrentProgram(0);
    EXPECT_EQ(engine->values[2], 8.0f) << "and within 200 ms of it";
    EXPECT_EQ(processor.getNumUndoStates(), 1);
    processor.clockMilliseconds += 1;
    processor.setCurrentProgram(0);
    EXPECT_EQ(engine->values[2], 4.0f);
}

TEST_F(Presets, ExportThenImportRestoresValuesExactly)
{
    // 3.14159274f needs every digit of a float, and -7.77 has no exact binary form. Export must
    // write enough digits for both to come back bit for bit.
    engine->values[2] = 3.14159274f;
    engine->values[1] = -7.77f;
    const auto file = temp / "Exported.xml";
    ASSERT_TRUE(processor.exportToPresetFile(file));
    EXPECT_EQ(processor.getCurrentPresetName(), "Exported");
    const auto document = juce::parseXML(file);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->getTagName(), "Preset");
    // The first entry is id 2 with the name "P2" and the unit "%" that the bare describe(2) gives
    // it.
    const auto* first = document->getChildByName("ParameterSettings")->getChildElement(0);
    EXPECT_EQ(first->getStringAttribute("id"), "2");
    EXPECT_EQ(first->getStringAttribute("name"), "P2");
    EXPECT_EQ(first->getStringAttribute("unit"), "%");
    EXPECT_EQ(document->getChildByName("CustomData"), nullptr);

    engine->values[2] = 1.0f;
    engine->values[1] = 0.0f;
    processor.setCurrentPresetName("Other");
    // The preset name was set to "Other" beforehand, so this shows that import takes the name from
    // the file's name.
    ASSERT_TRUE(processor.importFromPresetFile(file));
    EXPECT_EQ(engine->values[2], 3.14159274f);
    EXPECT_EQ(engine->values[1], -7.77f);
    EXPECT_EQ(processor.getCurrentPresetName(), "Exported");
    // The host hears one parameter change per imported value, two here.
    EXPECT_EQ(host.changes, 2) << "the host follows each imported value";

    // Another root name is fine; entries without id are skipped, without value read as 0.
    writeFile(temp / "Loose.xml",
              "<Other><ParameterSettings><Parameter value=\"9\"/><Parameter id=\"1\"/>"
              "<Parameter id=\"2\" value=\" 5.5 \" name=\"A &amp; B &#233;\"/></ParameterSettings></Other>");
    // The root need not be "Preset". The entry without an id is skipped, id 1 without a value
    // reads as 0, and the spaces around " 5.5 " are allowed.
    ASSERT_TRUE(processor.importFromPresetFile(temp / "Loose.xml"));
    EXPECT_EQ(engine->values[1], 0.0f);
    EXPECT_EQ(engine->values[2], 5.5f);
    // Engine id 0 is not described, and nothing in the file names it, so it keeps its earlier
    // value.
    EXPECT_EQ(engine->values[0], 25.0f) << "untouched by the loose file";

    // Export to a path under folders that do not exist, ending in "/", returns false.
    EXPECT_FALSE(processor.exportToPresetFile(temp / "missing-folder/x/y.xml.d/"));
}

// The bytes of text in UTF-16 of the given byte order, after its byte-order mark.
std::string utf16WithMark(const juce::String& text, bool bigEndian)
{
    // Each UTF-16 unit is split into a high and a low byte, ordered by the chosen byte order. For
    // example, '<' (0x003C) gives 00 3C big-endian and 3C 00 little-endian.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const auto* unit = text.toUTF16().getAddress(); *unit != 0; ++unit)
    {
        const char high = static_cast<char>(*unit >> 8), low = static_cast<char>(*unit & 0xFF);
        bytes += bigEndian ? std::string { high, low } : std::string { low, high };
    }
    return bytes;
}

// Every preset file is listed; those that JUCE's own reader takes load, and
// selecting any other one leaves the program, the settings, the undo stack,
// the listeners and the host as they were.
TEST_F(Presets, ProgramsLoadInEveryEncodingJuceReadsAndRefusedOnesChangeNothing)
{
    // A non-ASCII character goes into a name, so the encodings differ in more than the zero bytes
    // around ASCII.
    const auto text = presetText(6, -9).replace("name=\"T\"", "name=\"T\xC3\xA9\"");
    const auto utf8 = text.toStdString();
    struct Case
    {
        const char* name;
        std::string bytes;
        bool loads;
    };
    // The cases cover marks that must be present, surrogates that must pair, UTF-16 text that must
    // have even length, and UTF-8 bytes that must all be valid.
    const Case cases[] = {
        { "UTF-8", utf8, true },
        { "UTF-8 with mark", "\xEF\xBB\xBF" + utf8, true },
        { "UTF-16 LE with mark", utf16WithMark(text, false), true },
        { "UTF-16 BE with mark", utf16WithMark(text, true), true },
        { "UTF-16 LE without mark", utf16WithMark(text, false).substr(2), false },
        { "UTF-16 with a lone surrogate", utf16WithMark(text, false) + std::string("\x00\xD8", 2), false },
        { "UTF-16 of odd length", utf16WithMark(text, true) + std::string(1, '\0'), false },
        { "not UTF-8", "\xEF\xBB\xBF" + utf8 + "\xC0\x80", false },
    };
    // Program 0 is a plain preset to start from.
    writeFile(factory.getChildFile("0 start.xml"), presetText(2, -3));
    // Names start with i + 1, so after "0 start" the program list follows the case order.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        ASSERT_TRUE(factory.getChildFile(juce::String(i + 1) + " " + cases[i].name + ".xml")
                        .replaceWithData(cases[i].bytes.data(), cases[i].bytes.size()));
    processor.setPresetFolders(factory, user);
    ASSERT_EQ(processor.getNumPrograms(), static_cast<int>(std::size(cases)) + 1) << "every file is listed";

    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const int program = static_cast<int>(i) + 1;
        const auto& c = cases[i];
        // PresetFile::parse on the raw bytes must agree with what the processor does with the same
        // file.
        EXPECT_EQ(PresetFile::parse(
                      c.bytes.data(), c.bytes.size(), [](int) { return false; }, [](int) { return true; })
                      .has_value(),
                  c.loads)
            << c.name;
        // Each case starts from program 0 and records the undo count and the notices, so a refused
        // file can be shown to have touched nothing.
        processor.setCurrentProgram(0);
        ASSERT_EQ(engine->values[2], 2.0f);
        const int undoStates = processor.getNumUndoStates();
        listener.indexes.clear();
        host.changes = 0;

        processor.setCurrentProgram(program);
        if (c.loads)
        {
            EXPECT_EQ(processor.getCurrentProgram(), program) << c.name;
            EXPECT_EQ(engine->values[2], 6.0f) << c.name;
            EXPECT_EQ(engine->values[1], -9.0f) << c.name;
            EXPECT_EQ(processor.getCurrentPresetName(), processor.getProgramName(program)) << c.name;
        }
        else
        {
            // A refused file leaves program 0 current, the values and name of "0 start", the undo
            // count, and no notice to the listener or the host.
            EXPECT_EQ(processor.getCurrentProgram(), 0) << c.name;
            EXPECT_EQ(engine->values[2], 2.0f) << c.name;
            EXPECT_EQ(processor.getCurrentPresetName(), "0 start") << c.name;
            EXPECT_EQ(processor.getNumUndoStates(), undoStates) << c.name;
            EXPECT_TRUE(listener.indexes.empty()) << c.name;
            EXPECT_EQ(host.changes, 0) << c.name;
        }
    }
}

TEST_F(Presets, RefusedFilesChangeNothing)
{
    juce::String huge = presetText(9, -1);
    // A comment of 2^20 x's pushes the file past the 1 MiB limit while its preset part stays
    // valid.
    huge = huge.replace("<Preset>", "<Preset><!--" + juce::String::repeatedString("x", 1 << 20) + "-->");
    const auto secret = writeFile(temp / "secret.txt", "hidden");
    ASSERT_EQ(::mkfifo((temp / "fifo.xml").getFullPathName().toRawUTF8(), 0600), 0);
    (temp / "folder.xml").createDirectory();
    const auto preset = presetText(9, -1);
    juce::MemoryBlock cut(preset.toRawUTF8(), preset.getNumBytesAsUTF8());
    // A lead byte with nothing after it ends the file.
    cut.append("\xF0", 1);
    (temp / "cut.xml").replaceWithData(cut.getData(), cut.getSize());
    juce::MemoryBlock zero(preset.toRawUTF8(), preset.getNumBytesAsUTF8());
    // Byte 20 falls in the XML declaration, in the "encoding" attribute's name.
    zero[20] = 0;
    (temp / "zero.xml").replaceWithData(zero.getData(), zero.getSize());
    auto overlong = preset.toStdString();
    // The name attribute's value is replaced by the two bytes the case calls an overlong form.
    overlong.replace(overlong.find("name=\"T\""), 8, "name=\"\xC1\x87\"");
    (temp / "overlong.xml").replaceWithData(overlong.data(), overlong.size());

    struct Case
    {
        const char* what;
        // An empty text means the file is made beforehand.
        juce::String text; // empty: the file is made beforehand
        const char* name;
    };
    // Each case must be refused as a whole. The external-entity case points at a real file, whose
    // text must not end up anywhere.
    const Case cases[] = {
        { "not XML", "this is { not xml", "a.xml" },
        { "no ParameterSettings", "<Preset><Other/></Preset>", "b.xml" },
        { "DOCTYPE with an external entity",
          "<!DOCTYPE Preset [<!ENTITY x SYSTEM \"" + secret.getFullPathName() +
              "\">]><Preset><ParameterSettings><Parameter id=\"2\" value=\"9\"/></ParameterSettings></Preset>",
          "c.xml" },
        { "larger than 1 MiB", huge, "d.xml" },
        { "NaN value", presetText(9, -1).replace("value=\"-1\"", "value=\"nan\""), "e.xml" },
        { "value beyond float", presetText(9, -1).replace("value=\"-1\"", "value=\"1e99\""), "f.xml" },
        { "value that is no number", presetText(9, -1).replace("value=\"-1\"", "value=\"12dB\""), "g.xml" },
        { "id outside the table", presetText(9, -1, "<Parameter id=\"99\" value=\"1\"/>"), "h.xml" },
        { "id that is no integer", presetText(9, -1, "<Parameter id=\"2.5\" value=\"1\"/>"), "i.xml" },
        { "processing instruction inside", presetText(9, -1, "<?x ?>"), "j.xml" },
        { "cut-off character reference", presetText(9, -1, "&#1<a/>"), "k.xml" },
        { "nested 30 000 deep", nestedPreset(30000), "l.xml" },
        { "nested one level too deep", nestedPreset(PresetFile::maximumNesting + 1), "m.xml" },
        // JUCE would stop reading the tag at the quote and nest the rest.
        { "stray quote in a tag before deep nesting",
          "<Preset \"><ParameterSettings>" + juce::String::repeatedString("<a>", 30000) + "\"></Preset>", "n.xml" },
        { "FIFO named .xml", {}, "fifo.xml" },
        { "UTF-8 sequence cut off at the end", {}, "cut.xml" },
        { "0 byte inside", {}, "zero.xml" },
        { "overlong UTF-8 form", {}, "overlong.xml" },
        { "folder named .xml", {}, "folder.xml" },
        { "missing file", {}, "none.xml" },
    };
    processor.setCurrentPresetName("Before");
    // A single snapshot is taken before all cases. Every case is compared against it, so a case
    // that applied even part of its values would fail.
    const auto before = engine->snapshot();
    for (const auto& c : cases)
    {
        const auto file = temp / c.name;
        // Cases without text use the files made above, or, for "none.xml", no file at all.
        if (c.text.isNotEmpty())
            writeFile(file, c.text);
        EXPECT_FALSE(processor.importFromPresetFile(file)) << c.what;
        EXPECT_EQ(engine->snapshot(), before) << c.what;
        EXPECT_TRUE(listener.indexes.empty()) << c.what;
        EXPECT_EQ(host.changes, 0) << c.what;
        EXPECT_EQ(processor.getCurrentPresetName(), "Before") << c.what;
    }
}

// Damaged comments on which JUCE's parser looped for minutes (found by the
// fuzzer): refused at once, also when chosen as a program from the user
// folder. The bound only catches a hang; the parse itself takes well under
// a millisecond.
TEST_F(Presets, DamagedCommentsThatHungJucesParserAreRefused)
{
    writeFile(factory.getChildFile("0 start.xml"), presetText(2, -3));
    for (const char* name : { "regression-comments-974-bytes", "regression-comments-7797-bytes" })
    {
        // The seed files come from a corpus folder whose path the build provides.
        const juce::File seed(juce::String(NORVANE_FUZZ_CORPUS) + "/preset-file/" + name);
        // The bytes and the promise are shared with the thread. If the thread hangs and the test
        // moves on, the detached thread still holds them alive.
        auto bytes = std::make_shared<juce::MemoryBlock>();
        ASSERT_TRUE(seed.loadFileAsData(*bytes)) << name;
        // On a thread of its own, which a hang leaves behind.
        auto refused = std::make_shared<std::promise<bool>>();
        auto answer = refused->get_future();
        std::thread(
            [bytes, refused]
            {
                refused->set_value(!PresetFile::parse(
                    bytes->getData(), bytes->getSize(), [](int) { return false; }, [](int) { return true; }));
            })
            .detach();
        // The 20-second bound only tells a hang from a slow machine.
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready) << name << ": the reader hangs";
        EXPECT_TRUE(answer.get()) << name;

        ASSERT_TRUE(user.createDirectory());
        ASSERT_TRUE(user.getChildFile(juce::String(name) + ".xml").replaceWithData(bytes->getData(), bytes->getSize()));
        processor.setPresetFolders(factory, user);
        processor.setCurrentProgram(0);
        const auto before = engine->snapshot();
        listener.indexes.clear();
        host.changes = 0;
        // Program 1 is the damaged user file, as the factory folder holds one preset and the user
        // folder only this file.
        processor.setCurrentProgram(1);
        EXPECT_EQ(processor.getProgramName(1), name);
        EXPECT_EQ(processor.getCurrentProgram(), 0) << name;
        EXPECT_EQ(engine->snapshot(), before) << name;
        EXPECT_TRUE(listener.indexes.empty()) << name;
        EXPECT_EQ(host.changes, 0) << name;
        // The file is deleted, so the next seed is again program 1.
        ASSERT_TRUE(user.getChildFile(juce::String(name) + ".xml").deleteFile());
    }
}

// References are XML's five names and character references; anything else
// after "&" refuses the file (the empty one "&;" once made the reader throw,
// found by the fuzzer).
TEST(PresetFileReader, ReferencesAreXmlsOrTheFileIsRefused)
{
    // Returns the parsed name attribute, or nullopt when parse refuses the whole file.
    const auto nameIn = [](const juce::String& name) -> std::optional<juce::String>
    {
        const auto text = presetText(2, -1).replace("name=\"T\"", "name=\"" + name + "\"");
        const auto contents = PresetFile::parse(
            text.toRawUTF8(), text.getNumBytesAsUTF8(), [](int) { return false; }, [](int) { return true; });
        if (!contents)
            return std::nullopt;
        return contents->document->getChildByName("ParameterSettings")->getChildElement(0)->getStringAttribute("name");
    };
    // Refused: a bare "&", empty names, references without digits, the value 0, surrogates, values
    // above 0x10FFFF, signs, trailing letters, unknown or upper-case names, a missing ";", and
    // overlong digit runs.
    for (const char* refused : { "&;", "&", "a & b", "&#;", "&#x;", "&#0;", "&#x0;", "&#xD800;", "&#x110000;",
                                 "&#-5;", "&#12a;", "&foo;", "&AMP;", "&#65", "&#1234567890123;" })
        EXPECT_EQ(nameIn(refused), std::nullopt) << refused;
    // Accepted: the five named references, decimal and hexadecimal references (including one above
    // 0xFFFF), a tab and the control character 1.
    EXPECT_EQ(nameIn("&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x1F600;&#9;&#1;"),
              juce::String::fromUTF8("&<>\"'AB\xF0\x9F\x98\x80\t\x01"));
}

TEST_F(Presets, MarkupThatJuceReadsAsWrittenIsAccepted)
{
    struct Case
    {
        juce::String text;
        float value; // of id 2
    };
    // Nesting exactly at maximumNesting is accepted. So are comments holding "&" and "<", spaces
    // before ">" and around "=", single quotes, a reference inside a number, text between
    // elements, an empty comment, CRLF, tabs and newlines between attributes, a leading "+", and
    // ">" inside a value.
    const Case cases[] = {
        { nestedPreset(PresetFile::maximumNesting), 2.0f },
        { "<!-- a & b < c --><Preset ><ParameterSettings>\n<Parameter id = '2' value=\"5&#46;5\" name=\"&lt;&gt;\"/>"
          "text &amp; &#x41;<!---->\r\n</ParameterSettings ></Preset>",
          5.5f },
        { "<Preset><ParameterSettings><Parameter\tid=\"2\"\nvalue=\"+6.5\" name=\"a > b\"/></ParameterSettings></Preset>",
          6.5f },
    };
    for (const auto& c : cases)
    {
        engine->values[2] = 1.0f;
        writeFile(temp / "Accepted.xml", c.text);
        EXPECT_TRUE(processor.importFromPresetFile(temp / "Accepted.xml")) << c.text;
        EXPECT_EQ(engine->values[2], c.value) << c.text;
    }
}

TEST_F(Presets, NumbersReadAndWriteAlikeUnderADecimalComma)
{
    // The comma locale lasts for the whole test body. The test is skipped when no such locale can
    // be had.
    DecimalCommaLocale comma;
    if (!comma.active)
        GTEST_SKIP() << "no locale with a decimal comma: none installed and localedef could not build one";

    engine->values[2] = 3.14159274f;
    engine->values[1] = -7.77f;
    const auto file = temp / "Comma.xml";
    ASSERT_TRUE(processor.exportToPresetFile(file));
    // Under the comma locale, export still writes a decimal point and all the digits.
    EXPECT_TRUE(file.loadFileAsString().contains("value=\"3.14159274")) << file.loadFileAsString();
    engine->values[2] = 1.0f;
    engine->values[1] = 0.0f;
    ASSERT_TRUE(processor.importFromPresetFile(file));
    EXPECT_EQ(engine->values[2], 3.14159274f);
    EXPECT_EQ(engine->values[1], -7.77f);
    // The host's text uses two decimals, a point and the unit.
    EXPECT_EQ(processor.getParameterText(0), "3.14 %") << "what the host shows";
}

TEST_F(Presets, AProgramChangeOnTheAudioThreadRunsOnTheMessageThread)
{
    writeFile(factory.getChildFile("A.xml"), presetText(4, -6));
    processor.setPresetFolders(factory, user);
    // Once prepared, a program change made on the audio thread is only recorded. Values and undo
    // stay unchanged until runDeferredWork, the timer's work, applies it.
    processor.prepareToPlay(48000.0, 32);
    callOnAudioThread(processor, [&] { processor.setCurrentProgram(0); });
    EXPECT_EQ(engine->values[2], 2.0f);
    EXPECT_EQ(processor.getNumUndoStates(), 0);
    processor.runDeferredWork();
    EXPECT_EQ(engine->values[2], 4.0f);
    EXPECT_EQ(processor.getNumUndoStates(), 1);
}

// A program change deferred from the audio thread gives way to a state
// restore or a program change that comes before it runs.
TEST_F(Presets, ADeferredProgramChangeGivesWayToALaterRestoreOrProgramChange)
{
    writeFile(factory.getChildFile("A.xml"), presetText(4, -6));
    writeFile(factory.getChildFile("B.xml"), presetText(8, -3));
    processor.setPresetFolders(factory, user);
    processor.prepareToPlay(48000.0, 32);

    // The change deferred for program 0 is dropped, because program 1 was asked for directly
    // before the deferred work ran.
    callOnAudioThread(processor, [&] { processor.setCurrentProgram(0); });
    processor.setCurrentProgram(1);
    processor.runDeferredWork();
    EXPECT_EQ(processor.getCurrentProgram(), 1);
    EXPECT_EQ(engine->values[2], 8.0f);

    // So does every other whole change of the settings: a preset file
    // imported, an undo.
    const juce::File imported = user.getChildFile("Imported.xml");
    writeFile(imported, presetText(12, -9));
    callOnAudioThread(processor, [&] { processor.setCurrentProgram(0); });
    // The import overtakes the deferred change, so its values and name stay.
    ASSERT_TRUE(processor.importFromPresetFile(imported));
    processor.runDeferredWork();
    EXPECT_EQ(engine->values[2], 12.0f);
    EXPECT_EQ(processor.getCurrentPresetName(), "Imported");
    callOnAudioThread(processor, [&] { processor.setCurrentProgram(0); });
    // The undo overtakes the deferred change. The name right after the undo is still the name once
    // the deferred work has run.
    processor.undo();
    const juce::String undone = processor.getCurrentPresetName();
    processor.runDeferredWork();
    EXPECT_NE(undone, "A");
    EXPECT_EQ(processor.getCurrentPresetName(), undone);

    const auto bytes = savedState();
    const int undoStates = processor.getNumUndoStates();
    callOnAudioThread(processor, [&] { processor.setCurrentProgram(0); });
    processor.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
    processor.runDeferredWork();
    EXPECT_EQ(engine->values[2], 16.0f);
    EXPECT_EQ(processor.getCurrentPresetName(), "Saved");
    // A state restore adds no undo entry.
    EXPECT_EQ(processor.getNumUndoStates(), undoStates);

    // The message thread's timer and the host's restore at the same time:
    // whichever runs first, the restored state is what stays.
    for (int round = 0; round < 30; ++round)
    {
        auto roundEngine = std::make_shared<TableEngine>();
        TableProcessor racing(roundEngine);
        setUpLikeTheFixture(racing, roundEngine);
        racing.prepareToPlay(48000.0, 32);
        callOnAudioThread(racing, [&] { racing.setCurrentProgram(0); });

        std::atomic<int> ready { 0 };
        // `ready` counts arrivals, and each side spins until both have arrived, so the timer's
        // work and the restore start at about the same moment.
        const auto startTogether = [&]
        {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
        };
        std::thread messageThread(
            [&]
            {
                startTogether();
                racing.runDeferredWork();
            });
        startTogether();
        racing.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
        messageThread.join();
        EXPECT_EQ(roundEngine->values[2], 16.0f) << "round " << round;
        EXPECT_EQ(racing.getCurrentPresetName(), "Saved") << "round " << round;
    }
}

// Holds the first read of a preset naming engine id 3 until released: a
// program change is then between reading its file and applying it.
struct SlowReadEngine : TableEngine
{
    // The first range lookup of id 3 signals `reading`, then blocks until `release` is set.
    // exchange(false) lets only one call ever block; later lookups of id 3 pass straight through.
    void getParameterRange(int id, float& minimum, float& maximum) override
    {
        if (id == 3 && holdNextRead.exchange(false))
        {
            reading.set_value();
            released.wait();
        }
        TableEngine::getParameterRange(id, minimum, maximum);
    }
    std::atomic<bool> holdNextRead { true };
    std::promise<void> reading, release;
    std::shared_future<void> released = release.get_future().share();
};

// The host's last program request wins, however long the file of an earlier
// one takes to read: a later request that arrives meanwhile is never lost; an
// earlier one that comes to apply after a later one went in is skipped.
TEST_F(Presets, AProgramAskedForWhileAnEarlierOneIsReadIsNotLost)
{
    // A names id 3, so reading A stops at the hold. B does not, so B reads without stopping.
    writeFile(factory.getChildFile("A.xml"), presetText(4, -6, "<Parameter id=\"3\" value=\"1000\"/>"));
    writeFile(factory.getChildFile("B.xml"), presetText(8, -3));
    enum Earlier
    {
        deferredFromTheAudioThread, // the timer's work reads it
        atOnceOnTheMessageThread,
        atOnceBeforeBlocksRun // on another thread; the later one too, on this one
    };
    for (const Earlier earlier : { deferredFromTheAudioThread, atOnceOnTheMessageThread, atOnceBeforeBlocksRun })
    {
        SCOPED_TRACE(earlier);
        auto slowEngine = std::make_shared<SlowReadEngine>();
        TableProcessor slow(slowEngine);
        setUpLikeTheFixture(slow, slowEngine);
        if (earlier != atOnceBeforeBlocksRun)
            slow.prepareToPlay(48000.0, 32);
        // While the earlier program's file is being read, the later program.
        const auto askForTheLaterOne = [&]
        {
            slowEngine->reading.get_future().wait();
            if (earlier == atOnceBeforeBlocksRun)
                slow.setCurrentProgram(1);
            else
                callOnAudioThread(slow, [&] { slow.setCurrentProgram(1); });
            slowEngine->release.set_value();
        };

        switch (earlier)
        {
        case deferredFromTheAudioThread:
        {
            callOnAudioThread(slow, [&] { slow.setCurrentProgram(0); });
            // runDeferredWork plays the timer on another thread, so this thread can ask for B
            // while that work is held inside A's read.
            std::thread timer([&] { slow.runDeferredWork(); });
            askForTheLaterOne();
            timer.join();
            break;
        }
        case atOnceOnTheMessageThread:
        {
            std::thread hostThread(askForTheLaterOne);
            // setCurrentProgram(0) runs on this thread and blocks inside A's read until the host
            // thread releases it.
            slow.setCurrentProgram(0);
            hostThread.join();
            break;
        }
        case atOnceBeforeBlocksRun:
        {
            std::thread hostThread([&] { slow.setCurrentProgram(0); });
            askForTheLaterOne();
            hostThread.join();
            break;
        }
        }
        // Applies any change still deferred. In the first two cases this is B.
        slow.runDeferredWork();

        EXPECT_EQ(slow.getCurrentProgram(), 1);
        EXPECT_EQ(slow.getCurrentPresetName(), "B");
        EXPECT_EQ(slowEngine->values[2], 8.0f);
        EXPECT_EQ(slowEngine->values[1], -3.0f);
        // When B is deferred from the audio thread, A goes in first and B after it, leaving two
        // entries. When B is asked for directly while A reads, A is skipped, and only B leaves an
        // entry.
        EXPECT_EQ(slow.getNumUndoStates(), earlier == atOnceBeforeBlocksRun ? 1 : 2)
            << "an earlier change skipped leaves no undo entry";
    }
}

// A restore or a preset import that comes while a program's file is read is
// the later change, and stays.
TEST_F(Presets, ARestoreOrImportWhileAProgramIsReadWins)
{
    writeFile(factory.getChildFile("A.xml"), presetText(4, -6, "<Parameter id=\"3\" value=\"1000\"/>"));
    const auto imported = temp / "Imported.xml";
    writeFile(imported, presetText(12, -9));
    const auto bytes = savedState();
    struct Later
    {
        const char* name;
        // The values of id 2 and id 1 expected from the later change.
        float character, mix;
    };
    for (const Later later : { Later { "Saved", 16.0f, -1.0f }, Later { "Imported", 12.0f, -9.0f } })
    {
        SCOPED_TRACE(later.name);
        auto slowEngine = std::make_shared<SlowReadEngine>();
        TableProcessor slow(slowEngine);
        setUpLikeTheFixture(slow, slowEngine);
        slow.prepareToPlay(48000.0, 32);
        std::thread hostThread(
            [&]
            {
                // Waits until the read of program A is held, restores or imports, then lets that
                // read finish.
                slowEngine->reading.get_future().wait();
                if (juce::String(later.name) == "Saved")
                    slow.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
                else
                    EXPECT_TRUE(slow.importFromPresetFile(imported));
                slowEngine->release.set_value();
            });
        slow.setCurrentProgram(0);
        hostThread.join();
        slow.runDeferredWork();

        // The restore or import came later, so its name and values stay even though A's read
        // finished after it.
        EXPECT_EQ(slow.getCurrentPresetName(), later.name);
        EXPECT_EQ(slowEngine->values[2], later.character);
        EXPECT_EQ(slowEngine->values[1], later.mix);
    }
}
// An import or a restore takes its place when it is asked for, before its
// file or chunk is read: a program asked for while it reads is the later
// request and wins.
TEST_F(Presets, AProgramAskedForWhileAnImportOrARestoreIsReadWins)
{
    writeFile(factory.getChildFile("B.xml"), presetText(8, -3));
    // Both name engine id 3, whose first check SlowReadEngine holds.
    const auto imported = writeFile(temp / "Imported.xml", presetText(12, -9, "<Parameter id=\"3\" value=\"1000\"/>"));
    StateChunk saved;
    saved.plugInCode = 0x5A4D4241;
    saved.values = { { 2, 16.0f }, { 1, -1.0f }, { 3, 1000.0f } };
    saved.presetName = "Saved";
    const auto bytes = saved.toBytes();

    for (const bool restore : { false, true })
    {
        SCOPED_TRACE(restore ? "restore" : "import");
        auto slowEngine = std::make_shared<SlowReadEngine>();
        TableProcessor slow(slowEngine);
        setUpLikeTheFixture(slow, slowEngine);
        std::thread hostThread(
            [&]
            {
                slowEngine->reading.get_future().wait();
                // Program 0 is asked for while the import or restore is held. It is the later
                // request.
                slow.setCurrentProgram(0);
                slowEngine->release.set_value();
            });
        if (restore)
            slow.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
        else
            EXPECT_FALSE(slow.importFromPresetFile(imported)) << "overtaken, it changes nothing";
        hostThread.join();

        EXPECT_EQ(slow.getCurrentProgram(), 0);
        EXPECT_EQ(slow.getCurrentPresetName(), "B");
        EXPECT_EQ(slowEngine->values[2], 8.0f);
        EXPECT_EQ(slowEngine->values[1], -3.0f);
        // Id 3 is not the 1000 that the overtaken import or restore named, so nothing of it went
        // in.
        EXPECT_EQ(slowEngine->values[3], 632.4555f);
    }
}

// A program change that is refused, or ignored right after a state load,
// changes nothing; the host, which takes the program it asked for as current
// once the call returns, is then told from the message thread which program
// is in force.
TEST_F(Presets, TheHostIsToldTheProgramInForceAfterARefusedOrIgnoredChange)
{
    writeFile(factory.getChildFile("A.xml"), presetText(4, -6));
    writeFile(factory.getChildFile("Broken.xml"), "this is { not xml");
    processor.setPresetFolders(factory, user);
    processor.setCurrentProgram(0);
    processor.runDeferredWork();
    ASSERT_EQ(processor.getCurrentProgram(), 0);
    // Program 0 (A) is in force, and earlier notices are cleared, so each case starts with an
    // empty record.
    host.programsTold.clear();

    juce::MemoryBlock state;
    processor.getStateInformation(state);
    struct Case
    {
        const char* what;
        std::function<void()> ask;
    };
    // Program 1 is "Broken.xml", which cannot be read, and 99 is out of range.
    const Case cases[] = {
        { "refused file", [&] { processor.setCurrentProgram(1); } },
        { "no such program", [&] { processor.setCurrentProgram(99); } },
        { "right after a state load",
          [&]
          {
              processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
              processor.setCurrentProgram(0);
          } },
        { "refused file, deferred from the audio thread",
          [&]
          {
              // The clock moves past the window opened by the previous case's state load, so this
              // change is refused for its file, not for the timing.
              processor.clockMilliseconds += 1000;
              processor.prepareToPlay(48000.0, 32);
              callOnAudioThread(processor, [&] { processor.setCurrentProgram(1); });
          } },
    };
    for (const auto& c : cases)
    {
        c.ask();
        // No notice comes during the call itself. The host would take a notice there as the answer
        // to its own request.
        EXPECT_TRUE(host.programsTold.empty()) << c.what << ": the wrapper would take it for its own request";
        processor.runDeferredWork();
        // After runDeferredWork the host is told, once, that program 0 is in force, and A's values
        // are unchanged.
        EXPECT_EQ(host.programsTold, std::vector<int> { 0 }) << c.what;
        EXPECT_EQ(engine->values[2], 4.0f) << c.what;
        host.programsTold.clear();
    }
}

// A state the processor refuses changes nothing: it holds off no program
// change after it, and drops none asked for before it that has yet to run.
TEST_F(Presets, ARefusedStateNeitherHoldsOffNorDropsAProgramChange)
{
    writeFile(factory.getChildFile("A.xml"), presetText(4, -6));
    writeFile(factory.getChildFile("B.xml"), presetText(8, -3));
    processor.setPresetFolders(factory, user);
    // Twenty zero bytes, which restoreState refuses.
    const char refused[20] = {};

    // A refused state opens no window, so program 1 right after it is applied at once.
    EXPECT_FALSE(processor.restoreState(refused, sizeof refused));
    processor.setCurrentProgram(1);
    EXPECT_EQ(processor.getCurrentProgram(), 1) << "asked for right after";
    EXPECT_EQ(engine->values[2], 8.0f);

    processor.prepareToPlay(48000.0, 32);
    callOnAudioThread(processor, [&] { processor.setCurrentProgram(0); });
    // A refused state does not drop the change deferred before it. runDeferredWork still applies
    // program 0.
    EXPECT_FALSE(processor.restoreState(refused, sizeof refused));
    processor.runDeferredWork();
    EXPECT_EQ(processor.getCurrentProgram(), 0) << "asked for before, deferred";
    EXPECT_EQ(engine->values[2], 4.0f);
}

// A state saved after a program was asked for holds that program, also
// while the change waits for the message thread; the change goes in once.
TEST_F(Presets, AStateSavedAfterAProgramWasAskedForHoldsIt)
{
    writeFile(factory.getChildFile("A.xml"), presetText(4, -6));
    writeFile(factory.getChildFile("B.xml"), presetText(8, -3));
    processor.setPresetFolders(factory, user);
    processor.setCurrentProgram(0);
    processor.prepareToPlay(48000.0, 32);

    // Program 1 (B) is asked for from the audio thread, and the state is saved before the deferred
    // work runs.
    callOnAudioThread(processor, [&] { processor.setCurrentProgram(1); });
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    const auto chunk = StateChunk::read(state.getData(), state.getSize(), 0x5A4D4241, [](int) { return true; });
    ASSERT_TRUE(chunk);
    // The saved values and name are B's already, although the engine still plays A.
    EXPECT_EQ(chunk->values, (std::vector<std::pair<int, float>> { { 2, 8.0f }, { 1, -3.0f } }));
    EXPECT_EQ(chunk->presetName, "B");

    processor.runDeferredWork();
    EXPECT_EQ(processor.getCurrentProgram(), 1);
    // runDeferredWork then applies B, and it adds exactly one undo entry.
    EXPECT_EQ(processor.getNumUndoStates(), 2) << "A, then B once";
}

// A parameter set after a program was asked for stays over the program when
// the change goes in later: what plays and what is saved are the program's
// values, then the parameter's.
TEST_F(Presets, AParameterSetAfterADeferredProgramStaysOverIt)
{
    writeFile(factory.getChildFile("B.xml"), presetText(8, -3));
    processor.setPresetFolders(factory, user);
    processor.prepareToPlay(48000.0, 32);

    callOnAudioThread(processor, [&] { processor.setCurrentProgram(0); });
    // The thread is joined before runDeferredWork, so the parameter is set strictly after the
    // program was asked for and before it went in.
    std::thread([&] { processor.setParameter(0, 0.5f); }).join();
    processor.runDeferredWork();

    EXPECT_EQ(processor.getCurrentProgram(), 0);
    // Index 0 is id 2. Its normalized 0.5 stays, while id 1 keeps the program's -3.
    EXPECT_FLOAT_EQ(processor.getParameter(0), 0.5f) << "the parameter, set after the program was asked for";
    EXPECT_EQ(engine->values[1], -3.0f) << "the program's";
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    const auto chunk = StateChunk::read(state.getData(), state.getSize(), 0x5A4D4241, [](int) { return true; });
    ASSERT_TRUE(chunk);
    // The saved chunk holds whatever id 2 maps to from 0.5, and id 1's program value.
    EXPECT_EQ(chunk->values, (std::vector<std::pair<int, float>> { { 2, engine->values[2] }, { 1, -3.0f } }));
}
// The host picks by the numbers of the list it read: when the list changes,
// it is told (and the program in force under its new number), and a pick
// asked for before the change is refused rather than play the entry that
// took its number.
TEST_F(Presets, AChangedProgramListIsToldAndAPickFromTheOldOneIsRefused)
{
    writeFile(factory.getChildFile("A.xml"), presetText(4, -6));
    writeFile(factory.getChildFile("B.xml"), presetText(8, -3));
    writeFile(factory.getChildFile("C.xml"), presetText(12, -9));
    writeFile(factory.getChildFile("D.xml"), presetText(16, -1));
    processor.setPresetFolders(factory, user);
    processor.prepareToPlay(48000.0, 32);
    // Program 3 is D.
    processor.setCurrentProgram(3);
    processor.runDeferredWork();
    host.programsTold.clear();
    host.listsTold = 0;

    // A rescan that finds the same list tells the host nothing.
    processor.updatePresetTree();
    EXPECT_EQ(host.listsTold, 0) << "the same list";

    // B is picked under the old numbering, before the list changes.
    callOnAudioThread(processor, [&] { processor.setCurrentProgram(1); });
    // With A gone, B becomes 0, C becomes 1 and D becomes 2.
    ASSERT_TRUE(factory.getChildFile("A.xml").deleteFile());
    processor.updatePresetTree();
    EXPECT_EQ(host.listsTold, 1);
    // The host is told D's new number, 2.
    EXPECT_EQ(host.programsTold, std::vector<int> { 2 }) << "D under its new number";

    processor.runDeferredWork();
    // The deferred pick of 1 is refused because the list changed after it was asked for, so D
    // stays in force.
    EXPECT_EQ(engine->values[2], 16.0f) << "B was asked for, not C, which took its number";
    EXPECT_EQ(processor.getCurrentPresetName(), "D");
    EXPECT_EQ(processor.getProgramName(processor.getCurrentProgram()), "D");
    EXPECT_EQ(host.programsTold.back(), 2);

    // The program in force itself gone, from the end of the list: the host
    // must be told a program the new list has.
    host.programsTold.clear();
    // Deleting D removes the program in force from the end of the list. The notice must name a
    // number below the new count of 2.
    ASSERT_TRUE(factory.getChildFile("D.xml").deleteFile());
    processor.updatePresetTree();
    ASSERT_EQ(processor.getNumPrograms(), 2);
    ASSERT_EQ(host.programsTold.size(), 1u);
    EXPECT_TRUE(juce::isPositiveAndBelow(host.programsTold.front(), 2)) << host.programsTold.front();
    EXPECT_TRUE(juce::isPositiveAndBelow(processor.getCurrentProgram(), 2));
}
} // namespace
