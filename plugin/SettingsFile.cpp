#include "SettingsFile.h"

#include "PresetFile.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

namespace
{
// As many links as the system follows in one path.
constexpr int maximumLinks = 40;

const juce::XmlElement::TextFormat markupFormat = juce::XmlElement::TextFormat().singleLine().withoutHeader();

// The settings in a document, read as JUCE's PropertiesFile reads them;
// nothing for a document that is not a settings file within the limits.
std::optional<juce::StringPairArray> readSettings(const std::unique_ptr<juce::XmlElement>& document, bool ignoreCase)
{
    if (document == nullptr || !document->hasTagName("PROPERTIES") ||
        document->getNumChildElements() > SettingsFile::maximumEntries)
        return std::nullopt;
    juce::StringPairArray settings(ignoreCase);
    for (const auto* entry : document->getChildWithTagNameIterator("VALUE"))
    {
        const auto name = entry->getStringAttribute("name");
        if (name.isEmpty())
            continue;
        const auto* markup = entry->getFirstChildElement();
        settings.set(name, markup != nullptr ? markup->toString(markupFormat) : entry->getStringAttribute("val"));
    }
    return settings;
}

// Levels of elements in the markup, text counted as one.
int depthOf(const juce::XmlElement& markup)
{
    int deepest = 0;
    for (const auto* child : markup.getChildIterator())
        deepest = std::max(deepest, depthOf(*child));
    return deepest + 1;
}

// Whether every element and attribute name is ASCII: JUCE's parser takes
// other letters only as its locale has them.
bool namesAreAscii(const juce::XmlElement& markup)
{
    const auto isAscii = [](const juce::String& name)
    { return juce::CharPointer_ASCII::isValidString(name.toRawUTF8(), INT_MAX); };
    if (!markup.isTextElement() && !isAscii(markup.getTagName()))
        return false;
    for (int i = 0; i < markup.getNumAttributes(); ++i)
        if (!isAscii(markup.getAttributeName(i)))
            return false;
    for (const auto* child : markup.getChildIterator())
        if (!namesAreAscii(*child))
            return false;
    return true;
}

// The document that holds the settings, as JUCE's PropertiesFile writes it:
// a value that is markup as the entry's child, when it fits under the file's
// two levels and reads back the same both here and in JUCE's parser, which
// older releases read the file with (names as above; a line break in text
// comes back as "\n" there, whichever it was); any other value, "<" and
// all, as an attribute, which the writer escapes.
juce::XmlElement makeDocument(const juce::StringPairArray& settings)
{
    juce::XmlElement document("PROPERTIES");
    for (int i = 0; i < settings.size(); ++i)
    {
        auto* entry = document.createNewChildElement("VALUE");
        entry->setAttribute("name", settings.getAllKeys()[i]);
        const auto& value = settings.getAllValues()[i];
        auto markup = PresetFile::parseDocument(value.toRawUTF8(), value.getNumBytesAsUTF8());
        if (markup != nullptr && depthOf(*markup) + 2 <= PresetFile::maximumNesting &&
            markup->toString(markupFormat) == value && namesAreAscii(*markup) && !value.containsChar('\r'))
            entry->addChildElement(markup.release());
        else
            entry->setAttribute("val", value);
    }
    return document;
}

// The file at the end of the chain of links that starts at the file (the
// file itself when it is no link); none when the chain does not end.
std::optional<juce::File> followLinks(const juce::File& file)
{
    auto end = file;
    for (int links = 0; end.isSymbolicLink(); ++links)
    {
        if (links == maximumLinks)
            return std::nullopt;
        // A relative link counts from the folder it really lies in, which
        // may itself be reached through a link: ".." leads out of that one.
        char folder[PATH_MAX];
        if (::realpath(end.getParentDirectory().getFullPathName().toRawUTF8(), folder) == nullptr)
            return std::nullopt;
        end = juce::File(juce::CharPointer_UTF8(folder)).getChildFile(end.getNativeLinkedTarget());
    }
    return end;
}
} // namespace

std::unique_ptr<SettingsFile> SettingsFile::open(const juce::File& file, const juce::PropertiesFile::Options& options)
{
    const auto target = followLinks(file);
    std::optional<juce::StringPairArray> settings;
    if (target && !target->exists())
        settings.emplace(options.ignoreCaseOfKeyNames);
    else if (target)
        settings = readSettings(PresetFile::readDocument(*target), options.ignoreCaseOfKeyNames);
    std::unique_ptr<SettingsFile> opened(new SettingsFile(target.value_or(juce::File()), options,
                                                          settings.has_value() && !options.doNotSave));
    if (settings)
        opened->getAllProperties().addArray(*settings);
    return opened;
}

SettingsFile::SettingsFile(const juce::File& settingsFile, const juce::PropertiesFile::Options& options,
                           bool allowSaves)
    : PropertySet(options.ignoreCaseOfKeyNames),
      file(settingsFile),
      ignoresKeyCase(options.ignoreCaseOfKeyNames),
      savesAllowed(allowSaves),
      millisecondsBeforeSaving(options.millisecondsBeforeSaving)
{
}

SettingsFile::~SettingsFile()
{
    saveIfNeeded();
}

bool SettingsFile::save()
{
    const juce::ScopedLock guard(getLock());
    stopTimer();
    if (!savesAllowed || file == juce::File() || file.isDirectory() || !file.getParentDirectory().createDirectory())
        return false;
    const auto& settings = getAllProperties();
    if (settings.size() > maximumEntries)
        return false;
    const auto document = makeDocument(settings);
    const auto text = document.toString();
    const auto readBack =
        readSettings(PresetFile::parseDocument(text.toRawUTF8(), text.getNumBytesAsUTF8()), ignoresKeyCase);
    if (!readBack || !(*readBack == settings) || !document.writeTo(file))
        return false;
    needsWriting = false;
    return true;
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock guard(getLock());
    return !needsWriting || save();
}

bool SettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock guard(getLock());
    return needsWriting;
}

void SettingsFile::propertyChanged()
{
    sendChangeMessage();
    const juce::ScopedLock guard(getLock());
    needsWriting = true;
    if (millisecondsBeforeSaving > 0)
        startTimer(millisecondsBeforeSaving);
    else if (millisecondsBeforeSaving == 0)
        save();
}

void SettingsFile::timerCallback()
{
    saveIfNeeded();
}
