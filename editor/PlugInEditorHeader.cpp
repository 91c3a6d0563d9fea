/*
 * Builds the header's buttons and artwork, lays them out from the editor's width and the theme's
 * title width, and turns each click into a call on the processor, the editor or the listeners.
 * Until attach supplies a processor, every click except the logo's is ignored, and the title and
 * menu use empty names. The plug-in menu is rebuilt when help or the extra commands change and
 * after a theme is picked. Its asynchronous result comes back through plugInMenuCallback, which
 * handles the header's own ids and passes every other id to customMenuCommand and so to the
 * listeners.
 */
#include "PlugInEditorHeader.h"

#include "NorvaneImages.h"
#include "editor/AboutDialog.h"
#include "editor/BasePluginEditor.h"
#include "editor/WebPages.h"
#include "plugin/BasePluginProcessor.h"
#include "themes/BaseTheme.h"

// Each artwork pointer and size is copied from the shared image table, so the header's statics and
// that table refer to the same data.
const char* const PlugInEditorHeader::veltDigitalLogo_png = NorvaneImages::veltDigitalLogo_png;
const int PlugInEditorHeader::veltDigitalLogo_pngSize = NorvaneImages::veltDigitalLogo_pngSize;
const char* const PlugInEditorHeader::undo_svg = NorvaneImages::undo_svg;
const int PlugInEditorHeader::undo_svgSize = NorvaneImages::undo_svgSize;
const char* const PlugInEditorHeader::redo_svg = NorvaneImages::redo_svg;
const int PlugInEditorHeader::redo_svgSize = NorvaneImages::redo_svgSize;
const char* const PlugInEditorHeader::arrowLeft_svg = NorvaneImages::arrowLeft_svg;
const int PlugInEditorHeader::arrowLeft_svgSize = NorvaneImages::arrowLeft_svgSize;
const char* const PlugInEditorHeader::arrowRight_svg = NorvaneImages::arrowRight_svg;
const int PlugInEditorHeader::arrowRight_svgSize = NorvaneImages::arrowRight_svgSize;
const char* const PlugInEditorHeader::menu_svg = NorvaneImages::menu_svg;
const int PlugInEditorHeader::menu_svgSize = NorvaneImages::menu_svgSize;
const char* const PlugInEditorHeader::copyRight_svg = NorvaneImages::copyRight_svg;
const int PlugInEditorHeader::copyRight_svgSize = NorvaneImages::copyRight_svgSize;
const char* const PlugInEditorHeader::copyLeft_svg = NorvaneImages::copyLeft_svg;
const int PlugInEditorHeader::copyLeft_svgSize = NorvaneImages::copyLeft_svgSize;

namespace
{
constexpr int barHeight = 40;
constexpr int shadowHeight = 6;
constexpr int defaultTitleWidth = 120;

// createFromImageData gives null for data it cannot parse, and IconButton receives whatever comes
// back.
std::unique_ptr<juce::Drawable> makeIcon(const char* data, int size)
{
    return juce::Drawable::createFromImageData(data, static_cast<size_t>(size));
}
} // namespace

PlugInEditorHeader::PlugInEditorHeader()
{
    // The connected-edge flags make neighbours draw as joined groups: undo with redo, A with copy
    // and B, and the preset arrows on either side of the name.
    constexpr int left = juce::Button::ConnectedOnLeft;
    constexpr int right = juce::Button::ConnectedOnRight;
    // Registering the header as every button's listener is what routes all clicks through
    // buttonClicked.
    auto setUp = [this](juce::Button& button, const juce::String& tooltip, const juce::String& text, int edges)
    {
        addAndMakeVisible(button);
        button.setTooltip(juce::translate(tooltip));
        button.setButtonText(juce::translate(text));
        button.setConnectedEdges(edges);
        button.addListener(this);
    };
    auto iconButton = [](const char* name) { return std::make_unique<IconButton>(name, juce::String()); };

    logoButton = std::make_unique<juce::ImageButton>("logoButton");
    setUp(*logoButton, "Velt Digital", {}, 0);
    undoButton = iconButton("undoButton");
    setUp(*undoButton, "Undo last changes", "<-", right);
    redoButton = iconButton("redoButton");
    setUp(*redoButton, "Redo changes", "->", left);
    aSettingsButton = std::make_unique<juce::TextButton>("aSettingsButton");
    setUp(*aSettingsButton, "Load A settings", "A", right);
    bSettingsButton = std::make_unique<juce::TextButton>("bSettingsButton");
    setUp(*bSettingsButton, "Load B settings", "B", left);
    copyButton = iconButton("copyButton");
    setUp(*copyButton, "Copy settings", "->", left | right);
    menuButton = iconButton("menuButton");
    setUp(*menuButton, "Display menu", ":=", 0);
    nextPresetButton = iconButton("nextPresetButton");
    setUp(*nextPresetButton, "Load next preset", "->", left);
    previousPresetButton = iconButton("previousPresetButton");
    setUp(*previousPresetButton, "Load previous preset", "<-", right);
    currentPresetButton = std::make_unique<juce::TextButton>("currentPresetButton");
    setUp(*currentPresetButton, "Show available presets", "Default", left | right);

    // The logo is drawn at full opacity, at 0.8 under the mouse and at 0.6 when pressed.
    const auto logo = juce::ImageCache::getFromMemory(veltDigitalLogo_png, veltDigitalLogo_pngSize);
    logoButton->setImages(false, true, true, logo, 1.0f, juce::Colours::transparentBlack, {}, 0.8f,
                          juce::Colours::transparentBlack, {}, 0.6f, juce::Colours::transparentBlack, 0.0f);

    // This is only a starting size until the parent sets the bounds, and resized then places every
    // button.
    setSize(800, 200);
    aSettingsButton->setToggleState(true, juce::dontSendNotification);
    previousPresetButton->setIcon(makeIcon(arrowLeft_svg, arrowLeft_svgSize));
    nextPresetButton->setIcon(makeIcon(arrowRight_svg, arrowRight_svgSize));
    undoButton->setIcon(makeIcon(undo_svg, undo_svgSize));
    redoButton->setIcon(makeIcon(redo_svg, redo_svgSize));
    // The copy icon points right while A is active; selectSettings flips it together with the A/B
    // toggles.
    setCopyIcon(true);
    menuButton->setIcon(makeIcon(menu_svg, menu_svgSize));
    // Clicks on the strip's empty area reach what lies beneath it.
    setInterceptsMouseClicks(false, true);
}

// The buttons are released here in declaration order; as members, they would otherwise go in
// reverse order after this body.
PlugInEditorHeader::~PlugInEditorHeader()
{
    logoButton.reset();
    undoButton.reset();
    redoButton.reset();
    aSettingsButton.reset();
    bSettingsButton.reset();
    copyButton.reset();
    menuButton.reset();
    nextPresetButton.reset();
    previousPresetButton.reset();
    currentPresetButton.reset();
}

// With a null processor the preset name is left as it was, and the menu's About entry carries no
// product name. updateLayout runs last because the title width depends on the processor's short
// name.
void PlugInEditorHeader::attach(BasePluginEditor* editor_, BasePlugInProcessor* processor_)
{
    editor = editor_;
    processor = processor_;
    if (processor != nullptr)
    {
        processor->copyToAlternate();
        currentPresetButton->setButtonText(processor->getCurrentPresetName());
    }
    updatePlugInMenu();
    updateLayout();
}

void PlugInEditorHeader::updatePresetName()
{
    if (processor != nullptr)
        currentPresetButton->setButtonText(processor->getCurrentPresetName());
}

// Only the button visibility changes at once; the new offset moves the preset controls at the next
// updateLayout or resized.
void PlugInEditorHeader::enablePresets(bool enable, int offset)
{
    presetsOffset = offset;
    previousPresetButton->setVisible(enable);
    nextPresetButton->setVisible(enable);
    currentPresetButton->setVisible(enable);
}

// An unchanged setting returns early, which avoids a needless rebuild of the menu.
void PlugInEditorHeader::enableHelp(bool enable)
{
    if (enable == helpEnabled)
        return;
    helpEnabled = enable;
    updatePlugInMenu();
}

// Unlike enableHelp, this does not rebuild the menu, so the change shows only at the next
// updatePlugInMenu.
void PlugInEditorHeader::enableThemes(bool enable)
{
    themesEnabled = enable;
}

// Setting an id that already exists replaces its entry, and the whole menu is rebuilt on every
// call.
void PlugInEditorHeader::setAdditionalCommand(int id, const juce::String& text, bool enabled, bool ticked)
{
    additionalCommands.set(id, MenuCommand { text, enabled, ticked });
    updatePlugInMenu();
}

// Null listeners are ignored, so customMenuCommand never calls through a null pointer.
void PlugInEditorHeader::addListener(Listener* listener)
{
    if (listener != nullptr)
        listeners.add(listener);
}

void PlugInEditorHeader::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

// The menu is ordered as the product's entries, a separator, help, a separator, the themes submenu
// and About. The product's entries come in the hash map's iteration order, which need not match
// the order they were set.
void PlugInEditorHeader::updatePlugInMenu()
{
    plugInMenu.clear();
    plugInMenu.setLookAndFeel(&getLookAndFeel());

    if (additionalCommands.size() > 0)
    {
        for (juce::HashMap<int, MenuCommand>::Iterator entry(additionalCommands); entry.next();)
        {
            const auto command = entry.getValue();
            plugInMenu.addItem(entry.getKey(), command.text, command.enabled, command.ticked);
        }
        plugInMenu.addSeparator();
    }
    if (helpEnabled)
        plugInMenu.addItem(helpMenuId, juce::translate("Help..."), true, false);
    plugInMenu.addSeparator();
    if (themesEnabled)
    {
        // Without an editor, the dark entry is the one shown ticked.
        const auto current = editor != nullptr ? editor->getTheme() : BasePluginEditor::darkTheme;
        juce::PopupMenu themes;
        themes.addItem(darkThemeMenuId, juce::translate("Simplistic dark"), true,
                       current == BasePluginEditor::darkTheme);
        themes.addItem(steelThemeMenuId, juce::translate("Brushed steel"), true,
                       current == BasePluginEditor::steelTheme);
        plugInMenu.addSubMenu(juce::translate("Themes"), themes, true);
    }
    const auto name = processor != nullptr ? processor->getName() : juce::String();
    plugInMenu.addItem(aboutMenuId, juce::translate("About") + " " + name + "...", true, false);
}

void PlugInEditorHeader::lookAndFeelChanged()
{
    // The menu must not keep naming a look that its owner is about to delete.
    plugInMenu.setLookAndFeel(&getLookAndFeel());
}

// A menu dismissed without a choice yields 0, which falls to the default branch and reaches the
// listeners as id 0.
void PlugInEditorHeader::plugInMenuCallback(int result, PlugInEditorHeader* header)
{
    if (header == nullptr)
        return;
    switch (result)
    {
    case aboutMenuId:
        header->showAboutDialog();
        break;
    case helpMenuId:
        if (header->processor != nullptr)
            header->processor->showHelp();
        break;
    case darkThemeMenuId:
    case steelThemeMenuId:
        if (header->editor != nullptr)
            header->editor->setTheme(result == darkThemeMenuId ? BasePluginEditor::darkTheme
                                                               : BasePluginEditor::steelTheme);
        // The menu is rebuilt so that the tick moves to the theme just chosen.
        header->updatePlugInMenu();
        break;
    default:
        header->customMenuCommand(result);
    }
}

void PlugInEditorHeader::customMenuCommand(int id)
{
    listeners.call([id](Listener& listener) { listener.menuCommand(id); });
}

// The window title uses the processor's full name, while the dialog body gets the short name. The
// options take ownership of the dialog, and a null window from launchAsync is skipped.
void PlugInEditorHeader::showAboutDialog()
{
    auto dialog = std::make_unique<AboutDialog>();
    const auto name = processor != nullptr ? processor->getName() : juce::String();
    if (processor != nullptr)
        dialog->setPlugInName(processor->getShortName());

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(dialog.release());
    options.componentToCentreAround = getParentComponent();
    options.dialogTitle = juce::translate("About") + " " + name;
    options.dialogBackgroundColour = juce::Colours::white;
    options.useNativeTitleBar = true;
    options.resizable = false;
    if (auto* window = options.launchAsync())
        window->setAlwaysOnTop(true);
}

// A band six pixels high under the bar fades from translucent black to fully transparent. The
// theme paints the bar itself, and a plain white bar is used when the look is not a BaseTheme.
void PlugInEditorHeader::paint(juce::Graphics& g)
{
    const int width = getWidth();
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x32000000), static_cast<float>(width / 2), barHeight,
                                           juce::Colour(0x00000000), static_cast<float>(width / 2),
                                           barHeight + shadowHeight, false));
    g.fillRect(0, barHeight, width, shadowHeight);

    if (auto* look = dynamic_cast<BaseTheme*>(&getLookAndFeel()))
    {
        look->paintHeaderBackground(g, width, barHeight, processor != nullptr ? processor->getShortName() : "");
    }
    else
    {
        g.setColour(juce::Colours::white);
        g.fillRect(0, 0, width, barHeight);
    }
}

// Without a BaseTheme or a processor the width falls back to 120.
int PlugInEditorHeader::getTitleWidth() const
{
    auto* look = dynamic_cast<BaseTheme*>(&getLookAndFeel());
    if (look == nullptr || processor == nullptr)
        return defaultTitleWidth;
    return static_cast<int>(look->getTitleWidth(processor->getShortName()));
}

// These buttons sit at fixed offsets from the right edge. For a width of 800: next at 584, undo at
// 624, redo at 648, A at 680, copy at 704, B at 728 and menu at 760.
void PlugInEditorHeader::resized()
{
    const int w = getWidth();
    logoButton->setBounds(8, -1, 83, 42);
    nextPresetButton->setBounds(w - 216, 8, 24, 24);
    undoButton->setBounds(w - 176, 8, 24, 24);
    redoButton->setBounds(w - 152, 8, 24, 24);
    aSettingsButton->setBounds(w - 120, 8, 24, 24);
    copyButton->setBounds(w - 96, 8, 24, 24);
    bSettingsButton->setBounds(w - 72, 8, 24, 24);
    menuButton->setBounds(w - 40, 8, 32, 24);
    updateLayout();
}

// The name button always ends where the next button begins, at width minus 216. Example: title
// width 120, offset 0, width 800 gives shift 120, previous at 272, and the name at 296 with width
// 800 - 392 - 120 = 288, so it ends at 584. A narrow window clamps the width to 0.
void PlugInEditorHeader::updateLayout()
{
    const int shift = getTitleWidth() + presetsOffset;
    previousPresetButton->setBounds(shift + 152, 8, 24, 24);
    currentPresetButton->setBounds(shift + 176, 8, juce::jmax(0, getWidth() - 392 - shift), 24);
}

// The logo works even without a processor, and the preset-name button also needs an editor.
void PlugInEditorHeader::buttonClicked(juce::Button* button)
{
    if (button == logoButton.get())
        WebPages::open(WebPages::makerHome);
    else if (processor == nullptr)
        return;
    else if (button == undoButton.get())
        processor->undo();
    else if (button == redoButton.get())
        processor->redo();
    else if (button == aSettingsButton.get())
        selectSettings(false);
    else if (button == bSettingsButton.get())
        selectSettings(true);
    else if (button == copyButton.get())
        processor->copyToAlternate();
    else if (button == menuButton.get())
        showPlugInMenu();
    else if (button == nextPresetButton.get())
        stepProgram(1);
    else if (button == previousPresetButton.get())
        stepProgram(-1);
    else if (button == currentPresetButton.get() && editor != nullptr)
        editor->showPresetMenu(currentPresetButton.get());
}

void PlugInEditorHeader::selectSettings(bool selectB)
{
    // A click on the side that is already active does nothing.
    auto& clicked = selectB ? *bSettingsButton : *aSettingsButton;
    if (clicked.getToggleState())
        return;
    // The toggles are set without notification, so changing them does not trigger another click.
    processor->switchToAlternateSettings();
    aSettingsButton->setToggleState(!selectB, juce::dontSendNotification);
    bSettingsButton->setToggleState(selectB, juce::dontSendNotification);
    setCopyIcon(!selectB);
}

void PlugInEditorHeader::setCopyIcon(bool pointsRight)
{
    copyButton->setIcon(pointsRight ? makeIcon(copyRight_svg, copyRight_svgSize)
                                    : makeIcon(copyLeft_svg, copyLeft_svgSize));
}

void PlugInEditorHeader::showPlugInMenu()
{
    // forComponent hands the callback a null header if this component is deleted before the menu
    // returns.
    plugInMenu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(menuButton.get()),
                             juce::ModalCallbackFunction::forComponent(plugInMenuCallback, this));
}

void PlugInEditorHeader::stepProgram(int step)
{
    // An empty program list does nothing.
    const int count = processor->getNumPrograms();
    if (count <= 0)
        return;
    // From the entry shown, which a save, an import or a restored state
    // change without changing the program number; a preset outside the list
    // counts as just before its start for a step forward and just after its
    // end for a step back.
    int from = processor->getShownProgram();
    if (from < 0)
        from = step > 0 ? -1 : count;
    // Wraps at both ends, past programs whose file has gone or been spoilt
    // since the list was made.
    for (int distance = 1; distance <= count; ++distance)
    {
        // The double modulo keeps negative sums in range. With count 5: from 4 stepping +1 gives
        // 0, and from 0 stepping -1 gives (-1 % 5 + 5) % 5 = 4. At distance count the loop is back
        // at the start entry, and program != from skips it, so if no other entry is readable the
        // program is left unchanged.
        const int program = ((from + step * distance) % count + count) % count;
        if (program != from && processor->isReadablePreset(processor->getProgramFile(program)))
        {
            processor->setCurrentProgram(program);
            return;
        }
    }
}
