/*
 * Tests the plug-in editor base through ScriptedEditor, whose file and replace dialogs answer from
 * fields the test sets, so menu commands run without a user. The EditorBase fixture gives each
 * test a processor and an empty user preset folder. Menu results go straight to
 * plugInMenuCallback: 8208 saves, 8209 loads, and 8448 plus a program index selects a user preset.
 * The tests cover theme choice from the stored settings, the preset menu, saving with and without
 * replacement, loading as one undo step, and how installed looks are retired.
 */
#include "EditorTestSupport.h"

#include "editor/BasePluginEditor.h"
#include "editor/ParameterSlider.h"
#include "editor/PlugInEditorHeader.h"
#include "themes/DarkTheme.h"
#include "themes/SteelTheme.h"

#include <gtest/gtest.h>

namespace
{
// The editor base with its file dialog replaced by a scripted answer.
struct ScriptedEditor : BasePluginEditor
{
    using BasePluginEditor::BasePluginEditor;
    using BasePluginEditor::installTheme;

    // Parameter changes are ignored. Control refreshes are only counted, to show when saving or
    // loading refreshes the controls.
    void parameterChanged(int) override {}
    void updateParameterControls() override { ++controlUpdates; }
    // Records which dialog was opened. A default File stands for cancelling, in which case the
    // chosen callback is not called.
    void browseForPresetFile(bool forSaving, std::function<void(const juce::File&)> chosen) override
    {
        dialogs.add(forSaving ? "save" : "load");
        if (answer != juce::File())
            chosen(answer);
    }

    // Records the question together with the file name; the replacement goes ahead only when
    // replaceAnswer is set.
    void askToReplace(const juce::File& file, std::function<void()> replace) override
    {
        dialogs.add("replace " + file.getFileName() + "?");
        if (replaceAnswer)
            replace();
    }

    juce::File answer; // none: the user cancels
    bool replaceAnswer = false;
    juce::StringArray dialogs;
    int controlUpdates = 0;
};

struct EditorBase : ::testing::Test
{
    // The user preset folder is emptied before and after each test, so presets from one test never
    // show up in another test's menu.
    EditorBase()
    {
        userFolder.deleteRecursively();
        userFolder.createDirectory();
    }
    ~EditorBase() override { userFolder.deleteRecursively(); }

    void writePreset(const juce::String& relativePath)
    {
        const auto file = userFolder.getChildFile(relativePath);
        file.getParentDirectory().createDirectory();
        // Writes the processor's current settings as a preset. An ASSERT inside a void helper ends
        // only this helper, not the test.
        ASSERT_TRUE(processor.exportToPresetFile(file));
    }

    NorvaneAudioProcessor processor;
    // Declared after processor because members are built in declaration order and this one reads
    // from it.
    juce::File userFolder = processor.getUserPresetFolder();
    SettingsFile& settings = *processor.getPropertiesFile();
};

TEST_F(EditorBase, LookFollowsTheStoredThemeIdAndWritesItBack)
{
    struct Case
    {
        juce::var stored; // void: no key
        bool steel;
        int writtenBack;
    };
    // No key and 0 both give the dark look and store 0, and 1 gives steel. An unknown 7 falls back
    // to the dark look, yet it is stored and reported back unchanged.
    for (const auto& c : { Case { {}, false, 0 }, Case { 0, false, 0 }, Case { 1, true, 1 }, Case { 7, false, 7 } })
    {
        // Removed first so the no-key case really starts without the key.
        settings.removeValue("ThemeId");
        if (!c.stored.isVoid())
            settings.setValue("ThemeId", c.stored);
        ScriptedEditor editor(&processor);
        auto& look = editor.getLookAndFeel();
        EXPECT_EQ(dynamic_cast<SteelTheme*>(&look) != nullptr, c.steel) << c.stored.toString();
        EXPECT_EQ(dynamic_cast<DarkTheme*>(&look) != nullptr, !c.steel) << c.stored.toString();
        EXPECT_EQ(static_cast<int>(editor.getTheme()), c.writtenBack);
        EXPECT_TRUE(settings.containsKey("ThemeId"));
        EXPECT_EQ(settings.getIntValue("ThemeId"), c.writtenBack);
    }
}

TEST_F(EditorBase, PresetMenuListsFoldersAsSubMenusAndPresetsByProgramIndex)
{
    writePreset("Mine.xml");
    writePreset("Plates/Bright.xml");
    ScriptedEditor editor(&processor);

    // No factory presets in tests: user presets are programs 0 (Mine) and 1 (Bright).
    EXPECT_EQ(describeMenu(editor.getPresetMenu()), "[Factory presets]\n"
                                                    "[User presets]\n"
                                                    "Plates>{Bright=8449}\n"
                                                    "Mine=8448\n"
                                                    "[Saving & loading]\n"
                                                    "Save user preset file...=8208\n"
                                                    "Load user preset file...=8209");
    ASSERT_EQ(processor.getProgramName(1), "Bright");
    // 8449 is program 1, so this selects Bright and names the current preset after it.
    BasePluginEditor::plugInMenuCallback(8449, &editor);
    EXPECT_EQ(processor.getCurrentProgram(), 1);
    EXPECT_EQ(processor.getCurrentPresetName(), "Bright");
}

TEST_F(EditorBase, AMenuResultAfterTheEditorIsGoneDoesNothing)
{
    writePreset("Mine.xml");
    auto editor = std::make_unique<ScriptedEditor>(&processor);
    // The callback is bound to the editor component. Once the editor is deleted, the preset result
    // and the load result reach nothing, and the preset name stays as set.
    std::unique_ptr<juce::ModalComponentManager::Callback> callback(juce::ModalCallbackFunction::forComponent(
        BasePluginEditor::plugInMenuCallback, static_cast<BasePluginEditor*>(editor.get())));
    processor.setCurrentPresetName("Untouched");
    editor.reset();
    callback->modalStateFinished(8448);
    callback->modalStateFinished(8209);
    EXPECT_EQ(processor.getCurrentPresetName(), "Untouched");
}

TEST_F(EditorBase, SavingListsThePresetAndNamesItARefusedFileChangesNothing)
{
    ScriptedEditor editor(&processor);
    editor.answer = userFolder.getChildFile("Hall 2.xml");
    // Saving a new file names the current preset after it, refreshes the controls once and lists
    // the file as program 0.
    BasePluginEditor::plugInMenuCallback(8208, &editor);
    EXPECT_EQ(editor.dialogs, juce::StringArray("save"));
    EXPECT_EQ(processor.getCurrentPresetName(), "Hall 2");
    EXPECT_EQ(editor.controlUpdates, 1);
    EXPECT_TRUE(describeMenu(editor.getPresetMenu()).contains("[User presets]\nHall 2=8448\n"));

    // A name typed without ".xml" gets it, and the file it would replace is asked about.
    struct Case
    {
        const char* typed;
        bool replaceAnswer;
        const char* dialogs;
        const char* written; // the preset name then in force
    };
    // Hall 3 is new the first time and is asked about the second time, when it exists; refusing
    // keeps the name Before. Hall 2 is replaced on consent. In Hall 2.5 the .5 is not taken as an
    // extension, so Hall 2.5.xml is a new file.
    const Case cases[] = {
        { "Hall 3", false, "save", "Hall 3" },
        { "Hall 3", false, "save|replace Hall 3.xml?", "Hall 3" },
        { "Hall 2", true, "save|replace Hall 2.xml?", "Hall 2" },
        { "Hall 2.5", false, "save", "Hall 2.5" },
    };
    for (const auto& c : cases)
    {
        editor.dialogs.clear();
        editor.answer = userFolder.getChildFile(c.typed);
        editor.replaceAnswer = c.replaceAnswer;
        processor.setCurrentPresetName("Before");
        BasePluginEditor::plugInMenuCallback(8208, &editor);
        EXPECT_EQ(editor.dialogs.joinIntoString("|"), c.dialogs) << c.typed;
        // The typed path itself is never created, since .xml is appended to it.
        EXPECT_FALSE(editor.answer.exists()) << c.typed;
        // A save happens when no question was asked or when the answer was yes.
        const bool written = !juce::String(c.dialogs).contains("replace") || c.replaceAnswer;
        EXPECT_EQ(processor.getCurrentPresetName(), juce::String(written ? c.written : "Before")) << c.typed;
        EXPECT_TRUE(describeMenu(editor.getPresetMenu()).contains(juce::String(c.written) + "=")) << c.typed;
    }

    const auto menuBefore = describeMenu(editor.getPresetMenu());
    const int programsBefore = processor.getNumPrograms();
    const int updatesBefore = editor.controlUpdates;
    // A file in a folder that does not exist cannot be written, so the name, controls, menu and
    // program count all stay as they were.
    editor.savePresetFile(userFolder.getChildFile("missing folder/x.xml").getFullPathName());
    EXPECT_EQ(processor.getCurrentPresetName(), "Hall 2.5");
    EXPECT_EQ(editor.controlUpdates, updatesBefore);
    EXPECT_EQ(describeMenu(editor.getPresetMenu()), menuBefore);
    EXPECT_EQ(processor.getNumPrograms(), programsBefore);
}

TEST_F(EditorBase, LoadingIsOneUndoStepOnlyWhenThePresetIsTaken)
{
    ScriptedEditor editor(&processor);
    writePreset("Good.xml");
    const auto refused = userFolder.getChildFile("not a preset.xml");
    refused.replaceWithText("<Something/>");
    // Builds an undo history at 0.3 with one redo step to 0.6, so the cases can show which
    // outcomes add a step and drop the redo.
    processor.setParameter(1, 0.3f);
    processor.addUndoState();
    processor.setParameter(1, 0.6f);
    processor.undo(); // at 0.3, with 0.6 to redo

    struct Case
    {
        const char* what;
        juce::File answer; // none: the user cancels
        int addedUndoStates;
        int redoStatesLeft;
    };
    // Cancelling, a file that is not a preset, and a missing file each leave the history alone.
    // Only a preset that is taken adds one step and clears the redo.
    const Case cases[] = {
        { "cancelled", {}, 0, 1 },
        { "refused", refused, 0, 1 },
        { "missing", userFolder.getChildFile("gone.xml"), 0, 1 },
        { "taken", userFolder.getChildFile("Good.xml"), 1, 0 },
    };
    for (const auto& c : cases)
    {
        editor.dialogs.clear();
        editor.answer = c.answer;
        const int undoStatesBefore = processor.getNumUndoStates();
        BasePluginEditor::plugInMenuCallback(8209, &editor);
        EXPECT_EQ(editor.dialogs, juce::StringArray("load")) << c.what;
        EXPECT_EQ(processor.getNumUndoStates(), undoStatesBefore + c.addedUndoStates) << c.what;
        EXPECT_EQ(processor.getNumRedoStates(), c.redoStatesLeft) << c.what;
    }
    // The step holds the settings the preset replaced.
    EXPECT_NEAR(processor.getParameter(1), 0.1778f, 1e-4f);
    // Undo returns to the value in force before loading.
    processor.undo();
    EXPECT_NEAR(processor.getParameter(1), 0.3f, 1e-4f);
}

TEST_F(EditorBase, ALookIsDeletedOnlyOnceNothingUsesItAnyMore)
{
    // A look that notes, as it goes, whether the editor or the header still use it.
    struct WatchedLook : DarkTheme
    {
        // Calls onDelete from the destructor, while the look's users can still be inspected.
        explicit WatchedLook(std::function<void(juce::LookAndFeel*)> onDelete_) : onDelete(std::move(onDelete_)) {}
        ~WatchedLook() override { onDelete(this); }
        std::function<void(juce::LookAndFeel*)> onDelete;
    };

    ScriptedEditor editor(&processor);
    PlugInEditorHeader header;
    editor.addAndMakeVisible(header);
    header.attach(&editor, &processor);

    juce::StringArray stillUsedBy;
    editor.installTheme(std::make_unique<WatchedLook>(
        [&](juce::LookAndFeel* look)
        {
            if (&editor.getLookAndFeel() == look)
                stillUsedBy.add("editor");
            if (&header.getLookAndFeel() == look)
                stillUsedBy.add("header");
            if (&juce::LookAndFeel::getDefaultLookAndFeel() == look)
                stillUsedBy.add("default");
        }));
    // Also made the default look, to check that the editor clears this use too before deleting the
    // look.
    juce::LookAndFeel::setDefaultLookAndFeel(&editor.getLookAndFeel());

    // Switching themes must retire the old look only after the editor, the header and the default
    // look have all moved off it.
    editor.setTheme(BasePluginEditor::steelTheme);
    EXPECT_TRUE(stillUsedBy.isEmpty()) << stillUsedBy.joinIntoString(", ").toStdString();
    EXPECT_NE(dynamic_cast<SteelTheme*>(&header.getLookAndFeel()), nullptr);
    // Restores the global default so later tests are not left with the editor's look as the
    // default.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    editor.removeChildComponent(&header);
}

TEST_F(EditorBase, OnlyParameterSlidersAnswerWithAParameterIndex)
{
    ScriptedEditor editor(&processor);
    juce::Slider plain;
    juce::TextButton button;
    // A ParameterSlider built only with a name answers -1, just like the plain controls.
    ParameterSlider unbound("knob");
    EXPECT_EQ(editor.getControlParameterIndex(unbound), -1);
    EXPECT_EQ(editor.getControlParameterIndex(plain), -1);
    EXPECT_EQ(editor.getControlParameterIndex(button), -1);
}
} // namespace
