#include "SettingsFile.h"

#include "PresetFile.h"

#include <climits>
#include <cstdlib>
#include <optional>

namespace SettingsFile
{
namespace
{
// As many links as the system follows in one path.
constexpr int maximumLinks = 40;

// A settings file document that the reader accepts.
bool isSettingsDocument(const std::unique_ptr<juce::XmlElement>& document)
{
    return document != nullptr && document->hasTagName("PROPERTIES") &&
           document->getNumChildElements() <= maximumEntries;
}

// Saves only what the reader accepts: a save may hold a setting more than
// the file did, and JUCE writes characters outside ASCII and some markup
// characters as references several bytes long, so a file that was read may
// come out over the limits.
class BoundedPropertiesFile final : public juce::PropertiesFile
{
public:
    using PropertiesFile::PropertiesFile;

protected:
    void propertyChanged() override
    {
        const juce::ScopedLock guard(getLock());
        if (isReadableWhenSaved())
        {
            PropertiesFile::propertyChanged();
            return;
        }
        // The settings live in memory only; this also drops a save still
        // waiting for its delay, which would write them as they are now.
        setNeedsToBeSaved(false);
        sendChangeMessage();
    }

private:
    // The document as PropertiesFile's XML save writes it: a value that
    // reads as markup becomes an element.
    bool isReadableWhenSaved()
    {
        const auto& settings = getAllProperties();
        if (settings.size() > maximumEntries)
            return false;
        juce::XmlElement document("PROPERTIES");
        for (int i = 0; i < settings.size(); ++i)
        {
            auto* entry = document.createNewChildElement("VALUE");
            entry->setAttribute("name", settings.getAllKeys()[i]);
            const auto& value = settings.getAllValues()[i];
            if (auto markup = PresetFile::parseDocument(value.toRawUTF8(), value.getNumBytesAsUTF8()))
                entry->addChildElement(markup.release());
            else if (value.containsChar('<'))
                return false; // the save would parse it as markup, with no limits
            else
                entry->setAttribute("val", value);
        }
        const auto text = document.toString();
        return isSettingsDocument(PresetFile::parseDocument(text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }
};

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

bool isReadable(const juce::File& file)
{
    if (!file.exists())
        return true;
    return isSettingsDocument(PresetFile::readDocument(file));
}

std::unique_ptr<juce::PropertiesFile> open(const juce::File& file, juce::PropertiesFile::Options options)
{
    const auto target = followLinks(file);
    if (target && isReadable(*target))
        return std::make_unique<BoundedPropertiesFile>(*target, options);
    options.doNotSave = true;
    return std::make_unique<juce::PropertiesFile>(juce::File(), options);
}
} // namespace SettingsFile
