/*
 * Builds the base plug-in window: it reads the stored look from the processor's settings file and
 * installs it, keeps a preset menu rebuilt from the processor's preset tree, and routes menu
 * choices to loading a program or importing or exporting a preset file. File dialogs and message
 * boxes run asynchronously, and their callbacks check that the editor still exists before they
 * act. A successful export refreshes the controls and rebuilds the menu. Without a settings file
 * the dark look is used and nothing is saved.
 */
#include "BasePluginEditor.h"

#include "themes/DarkTheme.h"
#include "themes/SteelTheme.h"

namespace
{
// Names in the processor's preset tree: folders hold presets and further folders, each node has a
// Name, and each preset has an Index.
const juce::Identifier themeIdKey("ThemeId");
const juce::Identifier presetFolderType("PresetFolder");
const juce::Identifier presetType("Preset");
const juce::Identifier nameProperty("Name");
const juce::Identifier indexProperty("Index");

constexpr int tooltipDelayMs = 700;
} // namespace

BasePluginEditor::BasePluginEditor(BasePlugInProcessor* processor_)
    : juce::AudioProcessorEditor(processor_), processor(processor_)
{
#if JUCE_MAC
    // The context is attached before anything else and detached in the destructor.
    openGLContext.attachTo(*this);
#endif
    tooltipWindow = std::make_unique<juce::TooltipWindow>(this, tooltipDelayMs);

    // This is the value when there is no settings file; a stored int outside the enum still
    // reaches setTheme, which shows the dark look for it.
    int storedTheme = darkTheme;
    if (auto* settings = processor->getPropertiesFile())
        storedTheme = settings->getIntValue(themeIdKey, darkTheme);
    BasePluginEditor::setTheme(static_cast<ThemeId>(storedTheme));

    updatePresetMenu();
}

BasePluginEditor::~BasePluginEditor()
{
    setLookAndFeel(nullptr);
#if JUCE_MAC
    openGLContext.detach();
#endif
}

void BasePluginEditor::setTheme(ThemeId id)
{
    if (id == steelTheme)
        installTheme(std::make_unique<SteelTheme>());
    else
        installTheme(std::make_unique<DarkTheme>());
    themeId = id;
    if (auto* settings = processor->getPropertiesFile())
        settings->setValue(themeIdKey, static_cast<int>(id));
}

void BasePluginEditor::installTheme(std::unique_ptr<BaseTheme> newTheme)
{
    // The previous look lives until the end of this function, so it is deleted only once the
    // editor and the menu point to the new one.
    auto previous = std::move(theme);
    theme = std::move(newTheme);
    // Children (and through them their own menus) follow the editor's look.
    setLookAndFeel(theme.get());
    presetMenu.setLookAndFeel(theme.get());
    // When the previous look was the process-wide default, the new look takes that place, so the
    // default never points to a deleted look.
    if (previous != nullptr && &juce::LookAndFeel::getDefaultLookAndFeel() == previous.get())
        juce::LookAndFeel::setDefaultLookAndFeel(theme.get());
}

void BasePluginEditor::updatePresetMenu()
{
    // The tree is rescanned before the menu is cleared and refilled; each top-level folder becomes
    // a section header followed by its contents.
    processor->updatePresetTree();
    presetMenu.clear();
    for (const auto& folder : processor->getPresetTree())
    {
        presetMenu.addSectionHeader(juce::translate(folder[nameProperty].toString()));
        loadPresetEntries(presetMenu, folder);
    }
    presetMenu.addSectionHeader(juce::translate("Saving & loading"));
    presetMenu.addItem(presetMenuSaveItemId, juce::translate("Save user preset file..."), true, false);
    presetMenu.addItem(presetMenuLoadItemId, juce::translate("Load user preset file..."), true, false);
}

void BasePluginEditor::loadPresetEntries(juce::PopupMenu& menu, const juce::ValueTree& node)
{
    for (const auto& child : node)
    {
        if (child.hasType(presetFolderType))
        {
            juce::PopupMenu folderMenu;
            loadPresetEntries(folderMenu, child);
            menu.addSubMenu(child[nameProperty].toString(), folderMenu, true);
        }
        else if (child.hasType(presetType))
        {
            // Ids are offset by presetMenuFirstPresetId so that the callback can get the program
            // index back as result minus that offset; e.g. index 3 gives id 8451.
            menu.addItem(presetMenuFirstPresetId + static_cast<int>(child[indexProperty]),
                         child[nameProperty].toString(), true, false);
        }
    }
}

void BasePluginEditor::showPresetMenu(juce::Component* target)
{
    // The call returns at once; the choice later reaches plugInMenuCallback, which receives a null
    // editor if the window was deleted in the meantime.
    presetMenu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(target),
                             juce::ModalCallbackFunction::forComponent(plugInMenuCallback, this));
}

void BasePluginEditor::plugInMenuCallback(int result, BasePluginEditor* editor)
{
    // Null means the editor was deleted while the menu was open.
    if (editor == nullptr)
        return;
    if (result == presetMenuSaveItemId)
        editor->savePresetFile({});
    else if (result == presetMenuLoadItemId)
        editor->loadPresetFile({});
    else if (result >= presetMenuFirstPresetId)
        editor->chooseProgram(result - presetMenuFirstPresetId);
}

void BasePluginEditor::chooseProgram(int index)
{
    const auto file = processor->getProgramFile(index);
    processor->setCurrentProgram(index);
    // A file gone or spoilt since the menu was made changes nothing, also
    // when it is the preset shown. A choice that a host's restore of a moment
    // ago overrode is no reading failure: its file reads.
    if (!processor->isReadablePreset(file))
        reportUnreadablePreset(file);
}

void BasePluginEditor::reportUnreadablePreset(const juce::File& file)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType(juce::MessageBoxIconType::WarningIcon)
                             .withTitle(juce::translate("Preset not loaded"))
                             .withMessage(juce::translate("The preset file could not be read: FLNM")
                                              .replace("FLNM", file.getFullPathName()))
                             .withButton(juce::translate("OK"))
                             .withAssociatedComponent(this);
    juce::AlertWindow::showAsync(options, nullptr);
}

void BasePluginEditor::loadPresetFile(const juce::String& path)
{
    // getChildFile resolves a relative path against the working directory and keeps an absolute
    // one as it is.
    if (path.isNotEmpty())
        importPresetFile(juce::File::getCurrentWorkingDirectory().getChildFile(path));
    else
        browseForPresetFile(false, [this](const juce::File& file) { importPresetFile(file); });
}

void BasePluginEditor::savePresetFile(const juce::String& path)
{
    if (path.isNotEmpty())
        exportPresetFile(juce::File::getCurrentWorkingDirectory().getChildFile(path));
    else
        browseForPresetFile(true, [this](const juce::File& file) { saveChosenPresetFile(file); });
}

void BasePluginEditor::saveChosenPresetFile(const juce::File& chosen)
{
    // Some platforms' dialogs add no extension, and a preset without one is
    // listed neither in the preset menu nor in the load dialog.
    const auto file = chosen.hasFileExtension("xml") ? chosen : chosen.getSiblingFile(chosen.getFileName() + ".xml");
    // The dialog asked about the name as typed, not about the one with ".xml".
    if (file != chosen && file.exists())
        askToReplace(file, [this, file] { exportPresetFile(file); });
    else
        exportPresetFile(file);
}

void BasePluginEditor::askToReplace(const juce::File& file, std::function<void()> replace)
{
    const auto options =
        juce::MessageBoxOptions()
            .withIconType(juce::MessageBoxIconType::WarningIcon)
            .withTitle(juce::translate("File already exists"))
            .withMessage(juce::translate("There's already a file called: FLNM").replace("FLNM", file.getFullPathName()) +
                         "\n\n" + juce::translate("Are you sure you want to overwrite it?"))
            .withButton(juce::translate("Overwrite"))
            .withButton(juce::translate("Cancel"))
            .withAssociatedComponent(this);
    juce::AlertWindow::showAsync(options,
                                 [editor = juce::Component::SafePointer<BasePluginEditor>(this),
                                  replace = std::move(replace)](int button)
                                 {
                                     // Result 1 is taken as Overwrite; any other result, or a
                                     // deleted editor, leaves the file alone.
                                     if (editor != nullptr && button == 1)
                                         replace();
                                 });
}

void BasePluginEditor::importPresetFile(const juce::File& file)
{
    // A refused file leaves undo and redo as they were.
    processor->importFromPresetFile(file, true);
}

void BasePluginEditor::exportPresetFile(const juce::File& file)
{
    if (!processor->exportToPresetFile(file))
        return;
    updateParameterControls();
    updatePresetMenu();
}

void BasePluginEditor::browseForPresetFile(bool forSaving, std::function<void(const juce::File&)> chosen)
{
    const auto title = forSaving
                           ? juce::translate("Please choose a file name for the preset file you want to export...")
                           : juce::translate("Please select the preset file you want to import...");
    // The chooser is a member, so it outlives this call while its asynchronous dialog is open; a
    // new dialog replaces any earlier one.
    fileChooser = std::make_unique<juce::FileChooser>(title, processor->getUserPresetFolder(), "*.xml", true);

    using Flags = juce::FileBrowserComponent::FileChooserFlags;
    // Only saving asks the native dialog to warn about overwriting, and that warning covers just
    // the name as typed; saveChosenPresetFile handles the name with the added extension.
    const int chooserFlags = forSaving ? Flags::saveMode | Flags::canSelectFiles | Flags::warnAboutOverwriting
                                : Flags::openMode | Flags::canSelectFiles;
    fileChooser->launchAsync(chooserFlags,
                             [editor = juce::Component::SafePointer<BasePluginEditor>(this),
                              chosen = std::move(chosen)](const juce::FileChooser& chooser)
                             {
                                 const auto file = chooser.getResult();
                                 // A cancelled dialog gives an empty File, which calls nothing.
                                 if (editor != nullptr && file != juce::File())
                                     chosen(file);
                             });
}
