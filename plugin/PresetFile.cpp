#include "PresetFile.h"

#include "PlugInFiles.h"
#include "Utf8.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace PresetFile
{
namespace
{
// The whole attribute text as a number, or nothing.
std::optional<double> parseNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;
    const char* start = trimmed.toRawUTF8();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(start, &end);
    if (end == start || *end != 0 || errno == ERANGE)
        return std::nullopt;
    return value;
}

std::optional<int> parseId(const juce::XmlElement& entry)
{
    if (!entry.hasAttribute("id"))
        return -1;
    const auto number = parseNumber(entry.getStringAttribute("id"));
    if (!number || *number != std::floor(*number) || std::abs(*number) > 1.0e9)
        return std::nullopt;
    return static_cast<int>(*number);
}

std::optional<float> parseValue(const juce::XmlElement& entry)
{
    if (!entry.hasAttribute("value"))
        return 0.0f;
    const auto number = parseNumber(entry.getStringAttribute("value"));
    if (!number || !std::isfinite(*number) || std::abs(*number) > FLT_MAX)
        return std::nullopt;
    return static_cast<float>(*number);
}
// "&amp;"-style names of the five XML characters, or a complete character
// reference ("&#10;", "&#x41;") to a character from the tab upwards.
bool isPlainEntity(const juce::String& text, int at)
{
    for (const char* name : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        if (text.substring(at, at + static_cast<int>(std::strlen(name))) == name)
            return true;
    if (text[at + 1] != '#')
        return false;
    const bool hex = text[at + 2] == 'x';
    const int start = at + (hex ? 3 : 2);
    const int end = text.indexOfChar(start, ';');
    if (end <= start || end - start > 6)
        return false;
    const auto digits = text.substring(start, end);
    if (!digits.containsOnly(hex ? "0123456789abcdefABCDEF" : "0123456789"))
        return false;
    const int code = hex ? digits.getHexValue32() : digits.getIntValue();
    return code >= 9 && code <= 0x10FFFF;
}

// Elements, attributes, text, comments and plain entities, after at most an
// XML declaration at the start: no DOCTYPE (it can name external entities
// that the parser would fetch), no CDATA, no processing instructions further
// on and no cut-off entities (JUCE's parser can spin on a stray "<?" or read
// past the end after a broken "&#").
bool usesPresetMarkupOnly(const juce::String& text)
{
    auto body = text.trimStart();
    if (body.startsWith("<?xml"))
        body = body.fromFirstOccurrenceOf("?>", false, false);
    for (int at = body.indexOf("<"); at >= 0; at = body.indexOf(at + 1, "<"))
    {
        const auto next = body[at + 1];
        if (next == '?' || (next == '!' && body.substring(at, at + 4) != "<!--"))
            return false;
    }
    for (int at = body.indexOfChar('&'); at >= 0; at = body.indexOfChar(at + 1, '&'))
        if (!isPlainEntity(body, at))
            return false;
    return true;
}
} // namespace

std::optional<Contents> parse(const void* data, std::size_t size, const std::function<bool(int)>& isSkipped,
                              const std::function<bool(int)>& isKnownId)
{
    const auto* bytes = static_cast<const char*>(data);
    if (size > static_cast<std::size_t>(maximumSize) || (size > 0 && bytes == nullptr) ||
        std::memchr(bytes, 0, size) != nullptr || !isWellFormedUtf8(bytes, size))
        return std::nullopt;
    const auto text = juce::String::fromUTF8(bytes, static_cast<int>(size));
    if (!usesPresetMarkupOnly(text))
        return std::nullopt;
    juce::XmlDocument parser(text);
    Contents contents;
    contents.document = parser.getDocumentElement();
    if (contents.document == nullptr)
        return std::nullopt;
    const auto* settings = contents.document->getChildByName("ParameterSettings");
    if (settings == nullptr)
        return std::nullopt;

    for (const auto* entry : settings->getChildIterator())
    {
        const auto id = parseId(*entry);
        if (!id)
            return std::nullopt;
        if (*id < 0 || isSkipped(*id))
            continue;
        const auto value = parseValue(*entry);
        if (!value || !isKnownId(*id))
            return std::nullopt;
        contents.values.emplace_back(*id, *value);
    }
    contents.customData = contents.document->getChildByName("CustomData");
    return contents;
}

std::optional<Contents> read(const juce::File& file, const std::function<bool(int)>& isSkipped,
                             const std::function<bool(int)>& isKnownId)
{
    if (!PlugInFiles::isRegularFile(file) || file.getSize() > maximumSize)
        return std::nullopt;
    juce::FileInputStream stream(file);
    if (stream.failedToOpen())
        return std::nullopt;
    // Read at most one byte past the limit, in case the file grew meanwhile.
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock(bytes, maximumSize + 1);
    if (static_cast<juce::int64>(bytes.getSize()) > maximumSize)
        return std::nullopt;
    return parse(bytes.getData(), bytes.getSize(), isSkipped, isKnownId);
}

bool write(const juce::File& file, const std::vector<Entry>& entries, std::unique_ptr<juce::XmlElement> customData)
{
    juce::XmlElement preset("Preset");
    auto* settings = preset.createNewChildElement("ParameterSettings");
    for (const auto& entry : entries)
    {
        auto* parameter = settings->createNewChildElement("Parameter");
        parameter->setAttribute("id", entry.id);
        parameter->setAttribute("unit", entry.unit);
        parameter->setAttribute("value", static_cast<double>(entry.value));
        parameter->setAttribute("name", entry.name);
    }
    if (customData != nullptr)
        preset.addChildElement(customData.release());
    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    return preset.writeTo(file, format);
}
} // namespace PresetFile
