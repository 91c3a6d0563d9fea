// The processor's presets and host programs, its settings file,
// localisation and help pages.

#include "BasePluginProcessor.h"

#include "GuardedCall.h"
#include "PlugInFiles.h"
#include "PresetFile.h"
#include "SettingsChange.h"
#include "SettingsFile.h"

#include <algorithm>
#include <limits>
#include <utility>

using shell::guarded;

// ---- Presets and programs ----

namespace
{
struct PresetCatalogue
{
    juce::ValueTree tree { "Root" };
    juce::Array<BasePlugInProcessor::PresetData> presets;
    int resetProgram = -1;

    void addPresets(const juce::File& folder, juce::ValueTree& node)
    {
        for (const auto& file : PlugInFiles::listFolder(folder, juce::File::findFiles, "*.xml"))
        {
            if (!PlugInFiles::isRegularFile(file))
                continue;
            const int index = presets.size();
            const auto name = file.getFileNameWithoutExtension();
            node.appendChild(juce::ValueTree("Preset", { { "Name", name }, { "Index", index } }), nullptr);
            if (name.equalsIgnoreCase("Reset"))
                resetProgram = index;
            presets.add({ name, file.getFullPathName() });
        }
    }

    void addFolder(const juce::File& folder, const juce::String& name)
    {
        juce::ValueTree node("PresetFolder", { { "Name", name } });
        tree.appendChild(node, nullptr);
        for (const auto& subFolder : PlugInFiles::listFolder(folder, juce::File::findDirectories, "*"))
        {
            juce::ValueTree subNode("PresetFolder", { { "Name", subFolder.getFileNameWithoutExtension() } });
            node.appendChild(subNode, nullptr);
        }
        // Numbered in order: the folder's own presets, then each sub-folder's.
        addPresets(folder, node);
        int child = 0;
        for (const auto& subFolder : PlugInFiles::listFolder(folder, juce::File::findDirectories, "*"))
        {
            auto subNode = node.getChild(child++);
            addPresets(subFolder, subNode);
        }
    }
};

bool samePrograms(const juce::Array<BasePlugInProcessor::PresetData>& a,
                  const juce::Array<BasePlugInProcessor::PresetData>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.name == y.name && x.fullPath == y.fullPath; });
}

// JUCE's LV2 build step loads the plug-in to write its manifest, programs
// included: only the bundle's own presets belong there.
bool isLv2ManifestWriter()
{
    return juce::File::getSpecialLocation(juce::File::hostApplicationPath).getFileName() == "juce_lv2_helper";
}
} // namespace

void BasePlugInProcessor::initializePresetHandling()
{
    factoryPresetFolder = resourcesFolder.getChildFile("Presets");
    userPresetFolder = PlugInFiles::userConfigFolder()
                           .getChildFile(velt::companyName)
                           .getChildFile(plugInName)
                           .getChildFile("Presets");
    userPresetFolder.createDirectory();
    updatePresetTree();
    const juce::ScopedLock lock(presetLock);
    currentProgram = defaultProgram;
    if (juce::isPositiveAndBelow(defaultProgram, presets.size()))
        setCurrentPreset(juce::File(presets.getReference(defaultProgram).fullPath));
}

void BasePlugInProcessor::setPresetFolders(const juce::File& factory, const juce::File& user)
{
    factoryPresetFolder = factory;
    userPresetFolder = user;
    updatePresetTree();
}

void BasePlugInProcessor::updatePresetTree()
{
    PresetCatalogue catalogue;
    catalogue.addFolder(factoryPresetFolder, "Factory presets");
    catalogue.addFolder(isLv2ManifestWriter() ? juce::File() : userPresetFolder, "User presets");

    bool listChanged = false;
    {
        const juce::ScopedLock lock(presetLock);
        std::swap(presetTree, catalogue.tree);
        std::swap(presets, catalogue.presets);
        if (catalogue.resetProgram >= 0)
            defaultProgram = catalogue.resetProgram;
        listChanged = !samePrograms(presets, catalogue.presets);
        if (listChanged)
            ++programListVersion;
        // The program in force keeps its entry under its new number; one
        // whose file has gone gives way to the default program, so that the
        // host is never told a number the new list does not have.
        if (listChanged)
        {
            int renumbered = juce::jlimit(0, juce::jmax(0, presets.size() - 1), defaultProgram);
            if (juce::isPositiveAndBelow(currentProgram.load(), catalogue.presets.size()))
            {
                const auto& current = catalogue.presets.getReference(currentProgram.load()).fullPath;
                for (int program = 0; program < presets.size(); ++program)
                    if (presets.getReference(program).fullPath == current)
                        renumbered = program;
            }
            currentProgram = renumbered;
        }
    }
    // Hosts pick programs by the numbers of the list they read: told at once,
    // they read it again before they can pick from the old one.
    if (listChanged)
        updateHostDisplay(ChangeDetails().withParameterInfoChanged(true).withProgramChanged(true));
}

juce::ValueTree BasePlugInProcessor::getPresetTree() const
{
    const juce::ScopedLock lock(presetLock);
    return presetTree;
}

int BasePlugInProcessor::getDefaultProgram() const
{
    const juce::ScopedLock lock(presetLock);
    return defaultProgram;
}

int BasePlugInProcessor::getNumPrograms()
{
    const juce::ScopedLock lock(presetLock);
    return presets.size();
}

const juce::String BasePlugInProcessor::getProgramName(int index)
{
    const juce::ScopedLock lock(presetLock);
    return juce::isPositiveAndBelow(index, presets.size()) ? presets.getReference(index).name : juce::String();
}

juce::File BasePlugInProcessor::getProgramFile(int index) const
{
    const juce::ScopedLock lock(presetLock);
    return juce::isPositiveAndBelow(index, presets.size()) ? juce::File(presets.getReference(index).fullPath)
                                                           : juce::File();
}

int BasePlugInProcessor::getShownProgram()
{
    juce::String name;
    juce::File file;
    {
        const juce::ScopedLock lock(presetNameLock);
        name = currentPresetName;
        file = currentPresetFile;
    }
    juce::Array<PresetData> programs;
    {
        const juce::ScopedLock lock(presetLock);
        programs = presets;
    }
    if (file != juce::File())
    {
        for (int program = 0; program < programs.size(); ++program)
            if (juce::File(programs.getReference(program).fullPath) == file)
                return program;
        return -1;
    }
    juce::Array<int> named;
    for (int program = 0; program < programs.size(); ++program)
        if (programs.getReference(program).name == name)
            named.add(program);
    if (named.size() <= 1)
        return named.isEmpty() ? -1 : named[0];
    // A state names only the preset: of several of that name, the one whose
    // file holds the settings in force is the one it was, the current
    // program first of those that do.
    const int current = currentProgram.load();
    if (named.contains(current))
        named.move(named.indexOf(current), 0);
    std::vector<std::pair<int, float>> inForce;
    {
        const juce::ScopedLock lock(settingsLock);
        inForce = wholeSettingValues();
    }
    const auto holdsSettingsInForce = [&](const PresetFile::Contents& preset)
    {
        return std::all_of(preset.values.begin(), preset.values.end(),
                           [&](const auto& entry)
                           {
                               const auto same =
                                   std::find_if(inForce.begin(), inForce.end(),
                                                [&](const auto& value) { return value.first == entry.first; });
                               return same == inForce.end() || same->second == entry.second;
                           });
    };
    for (const int program : named)
        if (const auto preset = readPreset(juce::File(programs.getReference(program).fullPath)))
            if (holdsSettingsInForce(*preset))
                return program;
    return named[0];
}

void BasePlugInProcessor::changeProgramName(int index, const juce::String& newName)
{
    const juce::ScopedLock lock(presetLock);
    if (juce::isPositiveAndBelow(index, presets.size()))
        presets.getReference(index).name = newName;
}

void BasePlugInProcessor::setCurrentProgram(int index)
{
    // Numbered before the stamp is read: see setCurrentProgramStateInformation.
    const juce::uint64 request = numbers.newRequest();
    // A host that restores a project's state and then sends a program
    // change would otherwise overwrite the restored state.
    if (millisecondCounter() - lastStateLoadTime.load() < 200)
    {
        tellHostTheProgramInForce();
        return;
    }
    // The index counts in the list as it is now: a list read again before
    // the change runs has it refused rather than play another entry.
    const auto list = static_cast<juce::uint16>(programListVersion.load());
    if (!mayRebuildOnThisThread())
    {
        const bool fits =
            index >= std::numeric_limits<juce::int16>::min() && index <= std::numeric_limits<juce::int16>::max();
        deferredProgram = { static_cast<juce::int16>(fits ? index : -1), list, static_cast<juce::uint32>(request) };
    }
    else
        guarded([this, index, list, request] { changeProgram(index, list, request); });
}

void BasePlugInProcessor::changeProgram(int index, juce::uint16 list, juce::uint64 request)
{
    juce::String path;
    {
        const juce::ScopedLock lock(presetLock);
        if (juce::isPositiveAndBelow(index, presets.size()) &&
            list == static_cast<juce::uint16>(programListVersion.load()))
            path = presets.getReference(index).fullPath;
    }
    const juce::File file(path);
    const auto preset = path.isNotEmpty() ? readPreset(file) : std::nullopt;
    // The program, its undo entry, its values and its name in one step. A
    // change asked for later has gone in while the file was read: it stays.
    // One asked for later that has yet to run will still run.
    const bool applied = preset && changeSettings(
                                       [&]
                                       {
                                           if (!numbers.takeTurn(request))
                                               return false;
                                           addUndoState();
                                           currentProgram = index;
                                           applyPreset(*preset, file);
                                           return true;
                                       });
    // The host hears of every program change, the window's as well as its
    // own; one that cannot be read changes nothing but the host's idea of it.
    tellHostTheProgramInForce();
    if (applied)
        finishSettingsChange();
}

std::vector<std::pair<int, float>> BasePlugInProcessor::defaultEngineValues() const
{
    std::vector<std::pair<int, float>> values;
    for (auto* description : parameterDescriptions)
        if (!excludedParameterIds.contains(description->internalParameterId))
            values.emplace_back(description->internalParameterId, description->defaultPlainValue);
    return values;
}

void BasePlugInProcessor::clearSettings()
{
    changeSettings(
        [this]
        {
            numbers.takeTurn(numbers.newRequest());
            applyEngineValues(defaultEngineValues());
            return true;
        });
    finishSettingsChange();
}

std::optional<PresetFile::Contents> BasePlugInProcessor::readPreset(const juce::File& file)
{
    auto contents = PresetFile::read(
        file, [this](int id) { return excludedParameterIds.contains(id); }, engineKnowsId());
    if (!contents)
        return contents;
    // Each id once, so that no reset value is ever in force: what the preset
    // does not name goes back to its default.
    auto values = defaultEngineValues();
    for (const auto& entry : contents->values)
    {
        const auto same =
            std::find_if(values.begin(), values.end(), [&](const auto& value) { return value.first == entry.first; });
        if (same != values.end())
            same->second = entry.second;
        else
            values.push_back(entry);
    }
    contents->values = std::move(values);
    return contents;
}

void BasePlugInProcessor::applyPreset(const PresetFile::Contents& preset, const juce::File& file)
{
    applyEngineValues(preset.values);
    if (preset.customData != nullptr)
        parseCustomDataXmlElement(const_cast<juce::XmlElement*>(preset.customData));
    setCurrentPreset(file);
}

bool BasePlugInProcessor::importFromPresetFile(const juce::File& file, bool asUndoStep)
{
    return guarded(false,
                   [&]
                   {
                       // Numbered before the file is read: a change asked for
                       // meanwhile is the later one.
                       const juce::uint64 request = numbers.newRequest();
                       const auto preset = readPreset(file);
                       if (!preset || !changeSettings(
                                          [&]
                                          {
                                              if (!numbers.takeTurn(request))
                                                  return false;
                                              if (asUndoStep)
                                                  addUndoState();
                                              applyPreset(*preset, file);
                                              return true;
                                          }))
                           return false;
                       finishSettingsChange();
                       return true;
                   });
}

bool BasePlugInProcessor::exportToPresetFile(const juce::File& file)
{
    return guarded(false,
                   [&]
                   {
                       // One whole setting, like the state chunk's, with the knob
                       // values their writers may have left waiting.
                       std::vector<std::pair<int, float>> values;
                       readSettled([&] { values = wholeSettingValues(); });
                       // The companions' entries come after the descriptions',
                       // without unit or name: read by earlier versions as plain
                       // engine values; restored after the descriptions'
                       // derivations, they give back every knob position exactly.
                       std::vector<PresetFile::Entry> entries;
                       for (std::size_t i = 0; i < values.size(); ++i)
                       {
                           const auto* description = i < static_cast<std::size_t>(parameterDescriptions.size())
                                                         ? parameterDescriptions.getUnchecked(static_cast<int>(i))
                                                         : nullptr;
                           entries.push_back({ values[i].first, description != nullptr ? description->unit : "",
                                               values[i].second, description != nullptr ? description->name : "" });
                       }
                       auto customData = std::make_unique<juce::XmlElement>("CustomData");
                       if (!fillCustomDataXmlElement(customData.get()))
                           customData.reset();
                       if (!PresetFile::write(file, entries, std::move(customData)))
                           return false;
                       setCurrentPreset(file);
                       return true;
                   });
}

// ---- Settings file, localisation and help ----

juce::String BasePlugInProcessor::getSettingsName() const
{
    return (bundleName + plugInVersion.upToFirstOccurrenceOf(".", false, false)).removeCharacters(" ");
}

std::unique_ptr<SettingsFile> BasePlugInProcessor::createPropertiesFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getSettingsName();
    options.filenameSuffix = "prop";
    options.folderName = velt::companyName;
    options.osxLibrarySubFolder = "Application Support";
    options.ignoreCaseOfKeyNames = false;
#if JUCE_MAC
    options.commonToAllUsers = true;
    const auto defaultFile = options.getDefaultFile();
#else
    // The all-users folder is not writable for users here: the look they
    // choose would never be saved.
    options.commonToAllUsers = false;
    const auto defaultFile = PlugInFiles::userConfigFolder()
                                 .getChildFile(options.folderName)
                                 .getChildFile(options.applicationName + "." + options.filenameSuffix);
#endif
    const auto executableFolder =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    const auto file = PlugInFiles::chooseSettingsFile(executableFolder, executableFolder.hasWriteAccess(),
                                                      options.applicationName + ".prop", defaultFile);
    return SettingsFile::open(file, options);
}

void BasePlugInProcessor::initializeLocalization()
{
    const auto file = resourcesFolder.getChildFile(getBundleBaseName() + "_" + PlugInFiles::languageCode() + ".loc");
    // Other instances' mappings stay when this language has no file.
    if (PlugInFiles::isRegularFile(file) && file.getSize() <= PresetFile::maximumSize)
        juce::LocalisedStrings::setCurrentMappings(new juce::LocalisedStrings(file, false));
}

juce::String BasePlugInProcessor::getHelpFilePath(const juce::String& language) const
{
    const auto page = plugInName.toLowerCase().removeCharacters(" ") + ".html";
    const auto inLanguage = resourcesFolder.getChildFile(getBundleBaseName() + "_" + language).getChildFile(page);
    if (inLanguage.existsAsFile())
        return inLanguage.getFullPathName();
    return resourcesFolder.getChildFile(getBundleBaseName() + "_en").getChildFile(page).getFullPathName();
}

void BasePlugInProcessor::showHelp()
{
    PlugInFiles::openInBrowser(juce::File(getHelpFilePath(PlugInFiles::languageCode())));
}
