/*
 * Checks the editor header against a real processor. Its buttons are found by component name and
 * driven by calling buttonClicked directly. Two test classes are used. Header ties a header to the
 * processor with no editor. HeaderOnPresets writes factory and user preset files, each marked by
 * its own mix value, and opens an editor that records unreadable presets. Its processor's clock
 * moves forward 1000 ms before each choice or arrow click. The tests cover A/B switching, stepping
 * through presets after saves, imports, undos, restarts, and deleted or broken files, plus the
 * menu, its listeners, layout, painting and the logo.
 */
#include "EditorTestSupport.h"

#include "editor/BasePluginEditor.h"
#include "editor/PlugInEditorHeader.h"
#include "editor/WebPages.h"
#include "tests/plugin/TableEngine.h"

#include <gtest/gtest.h>

namespace
{
// Smallest concrete editor the header can attach to; parameter changes are ignored because the
// tests read values back from the processor.
struct MinimalEditor : BasePluginEditor
{
    using BasePluginEditor::BasePluginEditor;
    void parameterChanged(int) override {}
};

struct RecordingListener : PlugInEditorHeader::Listener
{
    // The log is held by reference and shared by several listeners, so one log shows the order in
    // which the header calls them; it must outlive every listener that writes to it.
    RecordingListener(juce::String name_, juce::StringArray& log_) : name(std::move(name_)), log(log_) {}
    void menuCommand(int id) override { log.add(name + ":" + juce::String(id)); }
    juce::String name;
    juce::StringArray& log;
};

struct Header : ::testing::Test
{
    // Attaching with a null editor links the header to the processor only; tests that need an
    // editor's menu entries attach again with one.
    Header()
    {
        header.setSize(640, 56);
        header.attach(nullptr, &processor);
    }

    juce::Button& button(const char* name)
    {
        // The failed expectation names the missing button, so a renamed child shows up by its name
        // rather than as a bare crash.
        auto* found = findChild<juce::Button>(header, name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    // Renders the 24 by 24 area that the layout gives each small button, so two states of the copy
    // arrow can be compared pixel by pixel.
    juce::Image snapshotOf(const char* name) { return button(name).createComponentSnapshot({ 0, 0, 24, 24 }); }
    // Calls the header's handler directly, so a button's toggle state changes only through what
    // the header does.
    void click(const char* name) { header.buttonClicked(&button(name)); }

    NorvaneAudioProcessor processor;
    PlugInEditorHeader header;
};

bool sameImage(const juce::Image& a, const juce::Image& b)
{
    // Walks only the size of a; both images come from snapshotOf and are therefore 24 by 24.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

TEST_F(Header, ABSwitchesOnlyFromTheInactiveSideAndTurnsTheCopyArrow)
{
    // attach copied the settings of this moment (mix 0.3 below) into B.
    processor.setParameter(1, 0.3f);
    // Attaching again copies the current mix of 0.3 into B; the change to 0.6 that follows then
    // lands in A, the active side.
    header.attach(nullptr, &processor);
    processor.setParameter(1, 0.6f);
    EXPECT_TRUE(button("aSettingsButton").getToggleState());
    EXPECT_FALSE(button("bSettingsButton").getToggleState());
    const auto arrowWhileA = snapshotOf("copyButton");

    // Switching to B puts back B's 0.3, and A keeps the 0.6 that was live when the switch
    // happened.
    click("bSettingsButton");
    EXPECT_NEAR(processor.getParameter(1), 0.3f, 1e-4f);
    EXPECT_FALSE(button("aSettingsButton").getToggleState());
    EXPECT_TRUE(button("bSettingsButton").getToggleState());
    EXPECT_FALSE(sameImage(arrowWhileA, snapshotOf("copyButton")));

    click("bSettingsButton"); // already active: no second switch
    EXPECT_NEAR(processor.getParameter(1), 0.3f, 1e-4f);

    click("aSettingsButton");
    EXPECT_NEAR(processor.getParameter(1), 0.6f, 1e-4f);
    EXPECT_TRUE(button("aSettingsButton").getToggleState());
    EXPECT_TRUE(sameImage(arrowWhileA, snapshotOf("copyButton")));

    // Clicking the side that is already active leaves the value alone, here 0.6.
    click("aSettingsButton");
    EXPECT_NEAR(processor.getParameter(1), 0.6f, 1e-4f);
}

// A factory and a user folder of presets, each preset marked by its own mix,
// with a header on an editor, and a clock for the shell that a test moves.
struct HeaderOnPresets : ::testing::Test
{
    struct ClockedProcessor : NorvaneAudioProcessor
    {
        // The tests set the time the processor sees; choose and step each add 1000 ms, so every
        // action falls well after the one before it.
        juce::uint32 millisecondCounter() const override { return clock; }
        juce::uint32 clock = 1000000;
    };

    void makePresets(const juce::StringArray& factoryNames, const juce::StringArray& userNames)
    {
        // The mark is incremented before each use, so the first factory preset gets a mix of 0.1,
        // the next 0.15, and the user presets carry on from there. The folders are set only after
        // all files are written.
        float mark = 0.05f;
        for (const auto& [folder, names] : { std::pair { &factory, &factoryNames }, std::pair { &user, &userNames } })
            for (const auto& name : *names)
            {
                processor.setParameter(1, mark += 0.05f);
                ASSERT_TRUE(processor.exportToPresetFile(*folder / (name + ".xml")));
            }
        processor.setPresetFolders(factory.folder, user.folder);
    }
    void open()
    {
        // The header becomes the editor's child before attach, so attach sees it already inside
        // that editor.
        editor = std::make_unique<ReportingEditor>(&processor);
        editor->addAndMakeVisible(header);
        header.attach(editor.get(), &processor);
    }
    ~HeaderOnPresets() override
    {
        // Destructor bodies run before members are destroyed, so the header leaves the editor
        // while both still exist.
        if (editor != nullptr)
            editor->removeChildComponent(&header);
    }
    void choose(int program)
    {
        processor.clock += 1000;
        processor.setCurrentProgram(program);
        // Fails when the processor shows a different program than the one chosen.
        ASSERT_EQ(processor.getShownProgram(), program);
    }
    // The program the arrow selects, -1 when it selects none.
    int step(const char* arrow)
    {
        processor.clock += 1000;
        const auto before = processor.getCurrentPresetName();
        const int current = processor.getCurrentProgram();
        header.buttonClicked(findChild<juce::Button>(header, arrow));
        // Name and index must both be unchanged to count as no step, because two programs can
        // share a name, such as the factory's A and the user's A.
        return processor.getCurrentPresetName() == before && processor.getCurrentProgram() == current
                   ? -1
                   : processor.getCurrentProgram();
    }

    // Records what the editor would tell the user of a preset it cannot read.
    struct ReportingEditor : BasePluginEditor
    {
        using BasePluginEditor::BasePluginEditor;
        void parameterChanged(int) override {}
        // Only the file name is kept, which is what the tests compare.
        void reportUnreadablePreset(const juce::File& file) override { unreadable.add(file.getFileName()); }
        juce::StringArray unreadable;
    };

    // Members are destroyed in reverse order: header, then editor, processor and folders, so the
    // files outlive everything that reads them.
    TemporaryFolder factory, user;
    ClockedProcessor processor;
    std::unique_ptr<ReportingEditor> editor;
    PlugInEditorHeader header;
};

TEST_F(HeaderOnPresets, ArrowsStepFromTheEntryShownOfTwoPresetsOfOneName)
{
    // Programs: 0 A, 1 B, 2 Reset from the factory; 3 A, 4 C, 5 Reset of the user.
    makePresets({ "A", "B", "Reset" }, { "A", "C", "Reset" });
    open();
    // Writes into the user folder through the editor, so the processor lists the saved file as the
    // preset shown.
    const auto save = [&](const char* name)
    { editor->savePresetFile((user / (juce::String(name) + ".xml")).getFullPathName()); };
    // A restart on the state saved: a new processor would start on the
    // default program; this one is put there first.
    const auto restartOn = [&](int program)
    {
        // The state is saved while the wanted program is shown, then restored over the default
        // program, so the arrows must work from the restored state and not from the last choice.
        choose(program);
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        choose(processor.getDefaultProgram());
        processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    };
    struct Case
    {
        const char* what;
        std::function<void()> show;
        int previous, next;
    };
    // The list wraps: previous from 0 gives 5 and next from 5 gives 0. Saving B under the name A
    // makes the user's A (3) the entry shown, so the arrows give 2 and 4 and not the factory's
    // neighbours 5 and 1.
    const Case cases[] = {
        { "the last chosen, wrapping forward", [&] { choose(5); }, 4, 0 },
        { "the first chosen, wrapping back", [&] { choose(0); }, 5, 1 },
        { "the user's A chosen", [&] { choose(3); }, 2, 4 },
        { "the factory's A chosen", [&] { choose(0); }, 5, 1 },
        { "saved as the user's A", [&] { choose(1); save("A"); }, 2, 4 },
        { "saved as the user's Reset", [&] { choose(1); save("Reset"); }, 4, 0 },
        { "restarted on the user's A", [&] { restartOn(3); }, 2, 4 },
        { "restarted on the factory's A", [&] { restartOn(0); }, 5, 1 },
        { "restarted on the user's Reset", [&] { restartOn(5); }, 4, 0 },
        { "restarted on the factory's Reset", [&] { restartOn(2); }, 1, 3 },
    };
    for (const auto& c : cases)
        for (const auto& [arrow, expected] :
             { std::pair { "previousPresetButton", c.previous }, std::pair { "nextPresetButton", c.next } })
        {
            // Each arrow gets a fresh setup, so previous and next are both measured from the same
            // shown entry.
            c.show();
            EXPECT_EQ(step(arrow), expected) << arrow << " after " << c.what;
        }
}

TEST_F(HeaderOnPresets, ArrowsSkipAPresetFileGoneAndTheMenuSaysItCannotBeRead)
{
    // Programs: 0 Hall, 1 Room; the user's 2 Aaa, 3 Bbb.
    makePresets({ "Hall", "Room" }, { "Aaa", "Bbb" });
    open();
    // The file goes after the program list was built, so Aaa stays program 2 until the menu is
    // rebuilt.
    ASSERT_TRUE((user / "Aaa.xml").deleteFile());
    choose(1);
    const float mix = processor.getParameter(1);
    // Next from Room (1) passes over the missing Aaa (2) and lands on Bbb (3).
    EXPECT_EQ(step("nextPresetButton"), 3);
    EXPECT_EQ(step("previousPresetButton"), 1) << "back past the file gone";

    // Chosen from the menu made before the file went: nothing changes, and
    // the user is told.
    choose(1);
    // Menu ids are the first preset id plus the program index, so adding 2 picks Aaa, whose file
    // is gone.
    BasePluginEditor::plugInMenuCallback(BasePluginEditor::presetMenuFirstPresetId + 2, editor.get());
    EXPECT_EQ(editor->unreadable, juce::StringArray("Aaa.xml"));
    // The mix marking Room is unchanged, so nothing from another preset was applied.
    EXPECT_EQ(processor.getParameter(1), mix);
    EXPECT_EQ(processor.getCurrentPresetName(), "Room");

    // A readable preset chosen just after the host restored a state is
    // ignored for the host's sake, and is no preset that cannot be read.
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    // The clock is not moved after this restore, so the choice of Bbb right after it falls within
    // the processor's window for host restores.
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    BasePluginEditor::plugInMenuCallback(BasePluginEditor::presetMenuFirstPresetId + 3, editor.get());
    EXPECT_EQ(editor->unreadable, juce::StringArray("Aaa.xml"));
    EXPECT_EQ(processor.getCurrentPresetName(), "Room");

    // The menu made next leaves it out.
    editor->updatePresetMenu();
    EXPECT_EQ(processor.getNumPrograms(), 3);
    EXPECT_EQ(step("nextPresetButton"), 2);

    // With every other file gone, the arrows stay where they are.
    for (const auto* name : { "Hall.xml", "Room.xml" })
        ASSERT_TRUE((factory / name).deleteFile());
    // Bbb is shown and every other entry wraps round to a missing file, so the arrows come back to
    // Bbb and step reports no change.
    EXPECT_EQ(step("nextPresetButton"), -1);
    EXPECT_EQ(step("previousPresetButton"), -1);
}

TEST_F(HeaderOnPresets, ArrowsSkipAPresetFileThatCannotBeReadAndTheMenuSaysSo)
{
    // Programs: 0 Hall, 1 Room; the user's 2 Aaa (spoilt since), 3 Bbb.
    makePresets({ "Hall", "Room" }, { "Aaa", "Bbb" });
    open();
    // Truncated XML leaves the file present but impossible to parse.
    ASSERT_TRUE((user / "Aaa.xml").replaceWithText("<Preset><ParameterSettings>"));
    choose(1);
    EXPECT_EQ(step("nextPresetButton"), 3);
    EXPECT_EQ(step("previousPresetButton"), 1) << "back past the file that cannot be read";

    // The preset shown, spoilt since and chosen again from the menu: nothing
    // changes, and the user is told.
    ASSERT_TRUE((factory / "Room.xml").replaceWithText("<Preset>"));
    // Adding 1 picks Room, which is shown but was broken after being chosen; choosing it again
    // reports Room.xml and keeps the name shown.
    BasePluginEditor::plugInMenuCallback(BasePluginEditor::presetMenuFirstPresetId + 1, editor.get());
    EXPECT_EQ(editor->unreadable, juce::StringArray("Room.xml"));
    EXPECT_EQ(processor.getCurrentPresetName(), "Room");
}

TEST(HeaderWithPresetFiles, ArrowsStepFromThePresetShownAfterASaveAnImportOrAnUndo)
{
    // The presets are all written from the default state. The names sort the factory programs into
    // a known order, and Outside lies outside both folders.
    TemporaryFolder factory, user, elsewhere;
    NorvaneAudioProcessor processor;
    for (const auto* name : { "Default hall", "Large dark hall", "Large hall", "Small room" })
        ASSERT_TRUE(processor.exportToPresetFile(factory / (juce::String(name) + ".xml")));
    ASSERT_TRUE(processor.exportToPresetFile(user / "Zed.xml"));
    const auto outside = elsewhere / "Outside.xml";
    ASSERT_TRUE(processor.exportToPresetFile(outside));
    processor.setPresetFolders(factory.folder, user.folder);

    MinimalEditor editor(&processor);
    PlugInEditorHeader header;
    editor.addAndMakeVisible(header);
    header.attach(&editor, &processor);
    const auto choose = [&](const juce::String& name)
    {
        // When several programs share a name, the last match is the one chosen.
        for (int program = 0; program < processor.getNumPrograms(); ++program)
            if (processor.getProgramName(program) == name)
                processor.setCurrentProgram(program);
        ASSERT_EQ(processor.getCurrentPresetName(), name);
    };
    const auto save = [&](const char* name)
    { editor.savePresetFile((user / (juce::String(name) + ".xml")).getFullPathName()); };

    struct Case
    {
        const char* what;
        std::function<void()> show;
        const char* shown;
        const char* previous;
        const char* next;
    };
    // Programs: Default hall, Large dark hall, Large hall, Small room, then
    // the user's Aaa, My Room (once saved) and Zed.
    const Case cases[] = {
        { "saved", [&] { choose("Large hall"); save("Aaa"); }, "Aaa", "Small room", "Zed" },
        { "saved", [&] { choose("Default hall"); save("My Room"); }, "My Room", "Aaa", "Zed" },
        { "imported", [&] { choose("Large hall"); editor.loadPresetFile(outside.getFullPathName()); }, "Outside",
          "Zed", "Default hall" },
        { "undone", [&] { choose("Large hall"); choose("Zed"); processor.undo(); }, "Large hall", "Large dark hall",
          "Small room" },
    };
    for (const auto& c : cases)
        for (const auto& [arrow, expected] : { std::pair { "previousPresetButton", c.previous },
                                               std::pair { "nextPresetButton", c.next } })
        {
            c.show();
            ASSERT_EQ(processor.getCurrentPresetName(), c.shown) << c.what;
            header.buttonClicked(findChild<juce::Button>(header, arrow));
            EXPECT_EQ(processor.getCurrentPresetName(), juce::String(expected)) << arrow << " after " << c.shown << " was " << c.what;
        }
    // Detaches the header while the editor still exists.
    editor.removeChildComponent(&header);
}

TEST_F(Header, MenuShowsOnlyTheEnabledEntriesWithoutStraySeparators)
{
    header.enableHelp(false);
    header.enableThemes(false);
    header.updatePlugInMenu();
    // Menu entries read text=id. A star marks a ticked entry, (off) a disabled one, and --- a
    // separator. With help and themes off, only the last entry is left and no separator appears.
    EXPECT_EQ(describeMenu(header.getPlugInMenu()), "About Velt Digital Norvane...=8193");

    header.enableHelp(true);
    EXPECT_EQ(describeMenu(header.getPlugInMenu()), "Help...=8194\n---\nAbout Velt Digital Norvane...=8193");

    header.enableHelp(false);
    header.setAdditionalCommand(16385, "Second", true, false);
    // Entries added in descending id order are listed by ascending id.
    header.setAdditionalCommand(16384, "First", true, false);
    EXPECT_EQ(describeMenu(header.getPlugInMenu()),
              "First=16384\nSecond=16385\n---\nAbout Velt Digital Norvane...=8193");

    // The same id again replaces the entry, text and flags.
    header.setAdditionalCommand(16384, "Changed", false, true);
    EXPECT_EQ(describeMenu(header.getPlugInMenu()),
              "Changed=16384*(off)\nSecond=16385\n---\nAbout Velt Digital Norvane...=8193");
}

TEST_F(Header, LookEntriesTickTheEditorsLookAndSwitchIt)
{
    NorvaneAudioProcessor product;
    MinimalEditor editor(&product);
    editor.setTheme(BasePluginEditor::steelTheme);
    editor.addAndMakeVisible(header);
    header.enableHelp(false);
    // Attaching with an editor adds the Themes submenu, with the tick on the editor's current
    // theme.
    header.attach(&editor, &product);
    EXPECT_EQ(describeMenu(header.getPlugInMenu()),
              "Themes>{Simplistic dark=8224, Brushed steel=8225*}\nAbout Velt Digital Norvane...=8193");

    // The theme id switches the editor's theme, and the menu rebuilt afterwards moves the tick.
    PlugInEditorHeader::plugInMenuCallback(PlugInEditorHeader::darkThemeMenuId, &header);
    EXPECT_EQ(editor.getTheme(), BasePluginEditor::darkTheme);
    EXPECT_EQ(describeMenu(header.getPlugInMenu()),
              "Themes>{Simplistic dark=8224*, Brushed steel=8225}\nAbout Velt Digital Norvane...=8193");
    editor.removeChildComponent(&header);
}

TEST_F(Header, MenuResultsReachListenersLastRegisteredFirstAndNothingAfterTheHeaderIsGone)
{
    juce::StringArray log;
    RecordingListener first("first", log), second("second", log);
    header.addListener(&first);
    header.addListener(&second);
    // The duplicate and the null pointer are both ignored: only two listeners get calls, the last
    // one added first, and result 0 is passed on too.
    header.addListener(&second); // a duplicate is ignored
    header.addListener(nullptr);

    PlugInEditorHeader::plugInMenuCallback(16384, &header);
    PlugInEditorHeader::plugInMenuCallback(0, &header); // a dismissed menu
    EXPECT_EQ(log.joinIntoString(" "), "second:16384 first:16384 second:0 first:0");

    // The menu's result arrives through a weak reference to the header.
    auto doomed = std::make_unique<PlugInEditorHeader>();
    doomed->addListener(&first);
    // The callback holds the header weakly, so once the header is destroyed the result reaches no
    // listener and the log stays at four entries.
    std::unique_ptr<juce::ModalComponentManager::Callback> callback(
        juce::ModalCallbackFunction::forComponent(PlugInEditorHeader::plugInMenuCallback, doomed.get()));
    doomed.reset();
    callback->modalStateFinished(16385);
    EXPECT_EQ(log.size(), 4);
}

TEST_F(Header, LaysTheButtonsOutFromTheRightEdgeAndTheTitleWidth)
{
    // JUCE's own look is no BaseTheme: a white bar and a title width of 120.
    const std::pair<const char*, juce::Rectangle<int>> expected[] = {
        { "logoButton", { 8, -1, 83, 42 } },
        { "previousPresetButton", { 272, 8, 24, 24 } },
        { "currentPresetButton", { 296, 8, 128, 24 } },
        { "nextPresetButton", { 424, 8, 24, 24 } },
        { "undoButton", { 464, 8, 24, 24 } },
        { "redoButton", { 488, 8, 24, 24 } },
        { "aSettingsButton", { 520, 8, 24, 24 } },
        { "copyButton", { 544, 8, 24, 24 } },
        { "bSettingsButton", { 568, 8, 24, 24 } },
        { "menuButton", { 600, 8, 32, 24 } },
    };
    for (const auto& [name, bounds] : expected)
        EXPECT_EQ(button(name).getBounds(), bounds) << name;

    // The extra 40 moves the previous arrow from 272 to 312 and narrows the current-preset button
    // from 128 to 88; resized lays the header out again.
    header.enablePresets(true, 40);
    header.resized();
    EXPECT_EQ(button("previousPresetButton").getX(), 312);
    EXPECT_EQ(button("currentPresetButton").getWidth(), 88);

    header.setSize(300, 56); // the current-preset button cannot get a negative width
    // At a width of 300 the space left over would be negative, so the width is held at 0.
    EXPECT_EQ(button("currentPresetButton").getWidth(), 0);
}

TEST_F(Header, PaintsAWhiteBarWithAShadowUnderItWithoutALookOfItsOwn)
{
    const auto image = header.createComponentSnapshot(header.getLocalBounds());
    // Opaque white inside the bar, a shadow whose alpha falls between rows 40 and 45, and full
    // transparency at row 50.
    EXPECT_EQ(image.getPixelAt(200, 20), juce::Colours::white);
    const auto shadowTop = image.getPixelAt(200, 40);
    const auto shadowBottom = image.getPixelAt(200, 45);
    EXPECT_GT(shadowTop.getAlpha(), shadowBottom.getAlpha());
    EXPECT_EQ(image.getPixelAt(200, 50).getAlpha(), 0) << "below the shadow the header paints nothing";
}

TEST_F(Header, TheLogoOpensTheMakersWebSite)
{
    juce::StringArray opened;
    // While in scope the opener only records each address, so no browser is opened.
    WebPages::ScopedOpener opener([&](const juce::String& address) { opened.add(address); });
    click("logoButton");
    EXPECT_EQ(opened, juce::StringArray(WebPages::makerHome));
}
} // namespace
