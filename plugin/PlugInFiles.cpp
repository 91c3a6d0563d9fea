#include "PlugInFiles.h"

#include <cstdlib>
#include <sys/stat.h>

namespace PlugInFiles
{
namespace
{
const char* readEnvironment(const char* name)
{
    return std::getenv(name);
}
} // namespace

juce::File resourcesFolder(const juce::File& module)
{
    if (module.isDirectory())
        return module.getChildFile("Contents").getChildFile("Resources");
    const auto folder = module.getParentDirectory();
    if (folder.getParentDirectory().getFileName() == "Contents")
        return folder.getSiblingFile("Resources");
    return folder.getChildFile("Resources");
}

juce::File resourcesFolder()
{
    return resourcesFolder(juce::File::getSpecialLocation(juce::File::currentApplicationFile));
}

juce::File userConfigFolder(const std::function<const char*(const char*)>& getEnvironment)
{
    const char* configHome = getEnvironment("XDG_CONFIG_HOME");
    if (configHome != nullptr && juce::File::isAbsolutePath(juce::String::fromUTF8(configHome)))
        return juce::File(juce::String::fromUTF8(configHome));
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
}

juce::File userConfigFolder()
{
    return userConfigFolder(readEnvironment);
}

juce::String languageCode(const std::function<const char*(const char*)>& getEnvironment)
{
    juce::String locale;
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const char* value = getEnvironment(name);
        if (value != nullptr && *value != 0)
        {
            locale = juce::String::fromUTF8(value);
            break;
        }
    }
    const auto code = locale.upToFirstOccurrenceOf("_", false, false)
                          .upToFirstOccurrenceOf(".", false, false)
                          .upToFirstOccurrenceOf("@", false, false)
                          .upToFirstOccurrenceOf("-", false, false);
    const bool plain = (code.length() == 2 || code.length() == 3) &&
                       code.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return plain ? code.toLowerCase() : juce::String("en");
}

juce::String languageCode()
{
    return languageCode(readEnvironment);
}

bool isRegularFile(const juce::File& file)
{
    struct stat info;
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isOpenableDocument(const juce::File& file)
{
    struct stat info;
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode) &&
           (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
}

juce::String fileAddress(const juce::File& file)
{
    const juce::String path = file.getFullPathName();
    juce::String address("file://");
    for (const char* c = path.toRawUTF8(); *c != 0; ++c)
    {
        const auto byte = static_cast<unsigned char>(*c);
        if (juce::CharacterFunctions::isLetterOrDigit(static_cast<char>(byte)) && byte < 128)
            address << static_cast<char>(byte);
        else if (byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/')
            address << static_cast<char>(byte);
        else
            address << "%" << juce::String::toHexString(static_cast<int>(byte)).paddedLeft('0', 2).toUpperCase();
    }
    return address;
}

bool openInBrowser(const juce::File& document)
{
    if (!isOpenableDocument(document))
        return false;
#if JUCE_MAC
    return juce::URL(fileAddress(document)).launchInDefaultBrowser();
#else
    // Arguments go to the program as they are: no shell reads the address.
    juce::ChildProcess opener;
    return opener.start(juce::StringArray { "xdg-open", fileAddress(document) }, 0);
#endif
}

juce::File chooseSettingsFile(const juce::File& executableFolder, bool executableFolderWritable,
                              const juce::String& fileName, const juce::File& defaultFile)
{
    const auto beside = executableFolder.getChildFile(fileName);
    return executableFolderWritable && beside.existsAsFile() ? beside : defaultFile;
}
} // namespace PlugInFiles
