#pragma once

// The product-independent base of the plug-in window: tooltips, the current
// look (chosen by the "ThemeId" setting), and the preset menu with its two
// file dialogs. The header strip opens the preset menu and switches looks
// through it.

#include "plugin/BasePluginProcessor.h"
#include "themes/BaseTheme.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#if JUCE_MAC
#include <juce_opengl/juce_opengl.h>
#endif

#include <functional>
#include <memory>

class BasePluginEditor : public juce::AudioProcessorEditor
{
public:
    // Looks of the editor base, stored as a plain int under "ThemeId". Any
    // other stored value shows the dark look and is kept as it is.
    enum ThemeId : juce::int32
    {
        darkTheme = 0,
        steelTheme = 1
    };

    enum PresetMenuIds
    {
        presetMenuSaveItemId = 8208,
        presetMenuLoadItemId = 8209,
        presetMenuFirstPresetId = 8448
    };

    explicit BasePluginEditor(BasePlugInProcessor* processor);
    ~BasePluginEditor() override;

    // Brings the controls up to date with the processor.
    virtual void updateParameterControls() {}
    virtual void setTheme(ThemeId id);
    virtual void parameterChanged(int index) = 0;
    ThemeId getTheme() const { return themeId; }

    // Rescans the preset folders and rebuilds the preset menu.
    void updatePresetMenu();
    // Shows the preset menu under the target and returns at once.
    void showPresetMenu(juce::Component* target);
    static void plugInMenuCallback(int result, BasePluginEditor* editor);
    const juce::PopupMenu& getPresetMenu() const { return presetMenu; }

    // Import or export one preset file; an empty path asks the user first.
    void loadPresetFile(const juce::String& path);
    void savePresetFile(const juce::String& path);

    // Adds the node's folders as sub-menus and its presets as items.
    static void loadPresetEntries(juce::PopupMenu& menu, const juce::ValueTree& node);

protected:
    // Asks the user for a preset file in the user preset folder and calls
    // `chosen` with it later, on the message thread; a cancelled dialog calls
    // nothing. Tests replace the dialog.
    virtual void browseForPresetFile(bool forSaving, std::function<void(const juce::File&)> chosen);
    // Asks whether the existing file may be overwritten and calls `replace`
    // later, on the message thread, when the user agrees. Tests replace it.
    virtual void askToReplace(const juce::File& file, std::function<void()> replace);
    // Tells the user that a chosen preset could not be read. Tests replace it.
    virtual void reportUnreadablePreset(const juce::File& file);

    // Makes `newTheme` the look of the editor, its children and its menus,
    // then deletes the previous look, which by then nothing uses.
    void installTheme(std::unique_ptr<BaseTheme> newTheme);

    BasePlugInProcessor* processor;
    std::unique_ptr<BaseTheme> theme;

private:
    void importPresetFile(const juce::File& file);
    void exportPresetFile(const juce::File& file);
    void saveChosenPresetFile(const juce::File& chosen);
    void chooseProgram(int index);

#if JUCE_MAC
    // Paints the editor and its children through OpenGL.
    juce::OpenGLContext openGLContext;
#endif
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    juce::PopupMenu presetMenu;
    ThemeId themeId = darkTheme;
    // Kept alive while its dialog is open; goes before the look it may use.
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BasePluginEditor)
};
