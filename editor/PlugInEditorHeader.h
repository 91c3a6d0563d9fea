#pragma once

// The strip along the top of a plug-in editor: the maker's logo, preset
// browsing, undo and redo, the A/B comparison with its copy button, and the
// plug-in menu (the product's own entries, help, looks and the About box).
// It forwards every action to the processor, the editor or its listeners.

#include "editor/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class BasePluginEditor;
class BasePlugInProcessor;

class PlugInEditorHeader : public juce::Component, public juce::Button::Listener
{
public:
    // Ids the plug-in menu returns besides the product's own entries.
    enum MenuIds
    {
        aboutMenuId = 8193,
        helpMenuId = 8194,
        darkThemeMenuId = 8224,
        steelThemeMenuId = 8225
    };

    struct MenuCommand
    {
        juce::String text;
        bool enabled = true;
        bool ticked = false;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void menuCommand(int id) = 0;
    };

    // The embedded artwork: the logo as PNG, the icons as black SVG drawings.
    static const char* const veltDigitalLogo_png;
    static const int veltDigitalLogo_pngSize;
    static const char* const undo_svg;
    static const int undo_svgSize;
    static const char* const redo_svg;
    static const int redo_svgSize;
    static const char* const arrowLeft_svg;
    static const int arrowLeft_svgSize;
    static const char* const arrowRight_svg;
    static const int arrowRight_svgSize;
    static const char* const menu_svg;
    static const int menu_svgSize;
    static const char* const copyRight_svg;
    static const int copyRight_svgSize;
    static const char* const copyLeft_svg;
    static const int copyLeft_svgSize;

    PlugInEditorHeader();
    ~PlugInEditorHeader() override;

    // Starts the A/B comparison afresh, shows the current preset name and
    // builds the menu.
    void attach(BasePluginEditor* editor, BasePlugInProcessor* processor);
    void updatePresetName();
    void updatePlugInMenu();
    void updateLayout();

    void enablePresets(bool enable, int offset);
    void enableHelp(bool enable);
    void enableThemes(bool enable);
    void setAdditionalCommand(int id, const juce::String& text, bool enabled, bool ticked);
    void showAboutDialog();

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    const juce::PopupMenu& getPlugInMenu() const { return plugInMenu; }

    // Hands a plug-in menu result to the header; null when it has gone.
    static void plugInMenuCallback(int result, PlugInEditorHeader* header);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    // A hook for derived headers; the header itself never calls it.
    virtual void onMenuCommand(int) {}
    // Every plug-in menu result that is not one of the header's own ids.
    virtual void customMenuCommand(int id);
    void buttonClicked(juce::Button* button) override;

private:
    void showPlugInMenu();
    void stepProgram(int step);
    void selectSettings(bool selectB);
    void setCopyIcon(bool pointsRight);
    int getTitleWidth() const;

    juce::ListenerList<Listener> listeners;
    BasePluginEditor* editor = nullptr;
    BasePlugInProcessor* processor = nullptr;
    bool helpEnabled = true;
    int presetsOffset = 0;
    juce::PopupMenu plugInMenu;
    bool themesEnabled = true;
    juce::HashMap<int, MenuCommand> additionalCommands;

    std::unique_ptr<juce::ImageButton> logoButton;
    std::unique_ptr<IconButton> undoButton;
    std::unique_ptr<IconButton> redoButton;
    std::unique_ptr<juce::TextButton> aSettingsButton;
    std::unique_ptr<juce::TextButton> bSettingsButton;
    std::unique_ptr<IconButton> copyButton;
    std::unique_ptr<IconButton> menuButton;
    std::unique_ptr<IconButton> nextPresetButton;
    std::unique_ptr<IconButton> previousPresetButton;
    std::unique_ptr<juce::TextButton> currentPresetButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlugInEditorHeader)
};
