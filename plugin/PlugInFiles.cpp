/*
 * Finds the plug-in's resource and settings locations and the display language, lists folders, and
 * opens documents. Each lookup that reads the environment takes a getter, so callers can supply
 * their own; the versions without arguments use getenv. Environment text and directory names are
 * checked as well-formed UTF-8 before JUCE converts them. Folder listing goes through opendir and
 * readdir, and the results are sorted.
 */
#include "PlugInFiles.h"

#include "Utf8.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace PlugInFiles
{
namespace
{
const char* readEnvironment(const char* name)
{
    // Wraps getenv so that it fits the std::function getter parameter.
    return std::getenv(name);
}

// A variable's value, empty when it is unset or not well-formed UTF-8
// (which JUCE's string copy would write past the end of its buffer).
juce::String environmentText(const std::function<const char*(const char*)>& getEnvironment, const char* name)
{
    const char* value = getEnvironment(name);
    if (value == nullptr || !isWellFormedUtf8(value, std::strlen(value)))
        return {};
    return juce::String::fromUTF8(value);
}
} // namespace

juce::File resourcesFolder(const juce::File& module)
{
    // A module that is a directory is itself the bundle.
    if (module.isDirectory())
        return module.getChildFile("Contents").getChildFile("Resources");
    const auto folder = module.getParentDirectory();
    // For example, a module at Name.vst3/Contents/x86_64-linux/Name.so has Contents as its
    // grandparent folder, giving Contents/Resources; a bare /opt/app/Name gives
    // /opt/app/Resources.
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
    const auto configHome = environmentText(getEnvironment, "XDG_CONFIG_HOME");
    // An unset, relative, empty or non-UTF-8 value falls back to ~/.config.
    if (juce::File::isAbsolutePath(configHome))
        return juce::File(configHome);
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
        // The first non-empty variable ends the search even when its text is rejected; locale then
        // stays empty, which yields "en".
        if (value != nullptr && *value != 0)
        {
            locale = environmentText(getEnvironment, name);
            break;
        }
    }
    // For example, "de_DE.UTF-8" gives "de", "pt-BR" gives "pt", and "C" gives a one-letter code,
    // so the result is "en".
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

juce::Array<juce::File> listFolder(const juce::File& folder, int whatToFind, const juce::String& pattern)
{
    juce::Array<juce::File> found;
    // The deleter closes the directory on every return path.
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.getFullPathName().toRawUTF8()), ::closedir);
    if (directory == nullptr)
        return found;
    const bool ignoreCase = !juce::File::areFileNamesCaseSensitive();
    while (const auto* entry = ::readdir(directory.get()))
    {
        const char* name = entry->d_name;
        // A leading dot drops ".", ".." and hidden entries alike.
        if (name[0] == '.' || !isWellFormedUtf8(name, std::strlen(name)))
            continue;
        const auto fileName = juce::String::fromUTF8(name);
        if (!fileName.matchesWildcard(pattern, ignoreCase))
            continue;
        const auto file = folder.getChildFile(fileName);
        // whatToFind may carry both flags, so this test accepts files, folders or both.
        if ((whatToFind & (file.isDirectory() ? juce::File::findDirectories : juce::File::findFiles)) != 0)
            found.add(file);
    }
    std::sort(found.begin(), found.end(),
              [](const juce::File& a, const juce::File& b)
              {
                  const int order = a.getFileName().compareIgnoreCase(b.getFileName());
                  // Names equal without case are ordered by case, e.g. "Abc" before "abc".
                  return order != 0 ? order < 0 : a.getFileName() < b.getFileName();
              });
    return found;
}

bool isRegularFile(const juce::File& file)
{
    struct stat info;
    // stat follows symbolic links, so a link to a regular file counts as one.
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isOpenableDocument(const juce::File& file)
{
    struct stat info;
    // Any one of the user, group or other execute bits refuses the file.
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
        // The byte < 128 test keeps non-ASCII bytes out of the literal branch: "é" (C3 A9 in
        // UTF-8) becomes %C3%A9, and a space becomes %20.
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
    // True means only that xdg-open was started, not that the document opened.
    return opener.start(juce::StringArray { "xdg-open", fileAddress(document) }, 0);
#endif
}

juce::File chooseSettingsFile(const juce::File& executableFolder, bool executableFolderWritable,
                              const juce::String& fileName, const juce::File& defaultFile)
{
    const auto beside = executableFolder.getChildFile(fileName);
    // Both conditions must hold; the caller decides whether the folder is writable.
    return executableFolderWritable && beside.existsAsFile() ? beside : defaultFile;
}
} // namespace PlugInFiles
