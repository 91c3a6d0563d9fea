#include "PresetFile.h"

#include "PlugInFiles.h"
#include "Utf8.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace PresetFile
{
namespace
{
// The whole attribute text as a number, or nothing. Read the same way in
// every locale: hosts set LC_NUMERIC from the user's environment, and
// std::strtod would then stop at the "." of "0.5" under a decimal comma.
std::optional<double> parseNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    const char* start = trimmed.toRawUTF8();
    const char* end = start + trimmed.getNumBytesAsUTF8();
    // A leading "+" was always accepted; from_chars takes only "-".
    if (end - start > 1 && *start == '+' && start[1] != '-')
        ++start;
    double value = 0.0;
    const auto [stop, error] = std::from_chars(start, end, value);
    if (error != std::errc() || stop != end)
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

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix)
{
    return text.compare(at, prefix.size(), prefix) == 0;
}

// "&amp;"-style names of the five XML characters, or a complete character
// reference ("&#10;", "&#x41;") to a character from the tab upwards.
bool isPlainEntity(std::string_view text, std::size_t at)
{
    for (const char* name : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        if (startsWith(text, at, name))
            return true;
    if (!startsWith(text, at, "&#"))
        return false;
    const bool hex = startsWith(text, at, "&#x");
    const std::size_t start = at + (hex ? 3 : 2);
    // At most six digits: looking further would make the scan quadratic.
    const std::size_t end = text.substr(0, start + 7).find(';', start);
    if (end == std::string_view::npos || end == start)
        return false;
    unsigned long code = 0;
    const auto [stop, error] = std::from_chars(text.data() + start, text.data() + end, code, hex ? 16 : 10);
    return error == std::errc() && stop == text.data() + end && code >= 9 && code <= 0x10FFFF;
}

// One pass over the bytes, reading markup the way JUCE's parser reads it
// but refusing whatever it might read differently. Accepted: elements with
// quoted attributes, text, comments and plain entities, after at most an
// XML declaration at the start, nested at most maximumNesting deep. Refused:
// DOCTYPE (it can name external entities that the parser would fetch), CDATA,
// processing instructions further on, cut-off entities (JUCE's parser can
// spin on a stray "<?" or read past the end after a broken "&#"), and
// anything nested deeper (the parser recurses once per level and would run
// out of stack).
class MarkupCheck
{
public:
    explicit MarkupCheck(std::string_view markup) : text(markup) {}

    bool usesPresetMarkupOnly()
    {
        skipWhitespace();
        if (startsWith(text, at, "<?xml") && !skipPast("?>"))
            return false;
        int depth = 0;
        while (at < text.size())
        {
            if (text[at] == '&')
            {
                if (!isPlainEntity(text, at))
                    return false;
                ++at;
            }
            else if (text[at] != '<')
                ++at;
            else if (startsWith(text, at, "<!--"))
            {
                if (!skipPast("-->"))
                    return false;
            }
            else if (startsWith(text, at, "</"))
            {
                const auto close = text.find_first_of("<>", at + 2);
                if (close == std::string_view::npos || text[close] != '>' || --depth < 0)
                    return false;
                at = close + 1;
            }
            else
            {
                bool opens = false;
                if (!readStartTag(opens))
                    return false;
                if (opens && ++depth > maximumNesting)
                    return false;
            }
        }
        return true;
    }

private:
    static bool isNameByte(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ':' || c == '.';
    }
    static bool isWhitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    void skipWhitespace()
    {
        while (at < text.size() && isWhitespace(text[at]))
            ++at;
    }
    bool skipName()
    {
        const auto start = at;
        while (at < text.size() && isNameByte(text[at]))
            ++at;
        return at > start;
    }
    bool skipPast(std::string_view end)
    {
        const auto found = text.find(end, at);
        if (found == std::string_view::npos)
            return false;
        at = found + end.size();
        return true;
    }

    // "<name", then name="value" or name='value' pairs, then "/>" or ">"
    // (opens: the element holds children until its end tag).
    bool readStartTag(bool& opens)
    {
        ++at;
        if (!skipName())
            return false;
        for (;;)
        {
            skipWhitespace();
            if (startsWith(text, at, "/>"))
            {
                at += 2;
                opens = false;
                return true;
            }
            if (startsWith(text, at, ">"))
            {
                ++at;
                opens = true;
                return true;
            }
            if (!skipName())
                return false;
            skipWhitespace();
            if (!startsWith(text, at, "="))
                return false;
            ++at;
            skipWhitespace();
            if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
                return false;
            const char quote = text[at++];
            for (; at < text.size() && text[at] != quote; ++at)
                if (text[at] == '&' && !isPlainEntity(text, at))
                    return false;
            if (at >= text.size())
                return false;
            ++at;
        }
    }

    std::string_view text;
    std::size_t at = 0;
};
} // namespace

std::optional<Contents> parse(const void* data, std::size_t size, const std::function<bool(int)>& isSkipped,
                              const std::function<bool(int)>& isKnownId)
{
    const auto* bytes = static_cast<const char*>(data);
    if (size > static_cast<std::size_t>(maximumSize) || (size > 0 && bytes == nullptr) ||
        std::memchr(bytes, 0, size) != nullptr || !isWellFormedUtf8(bytes, size))
        return std::nullopt;
    if (!MarkupCheck({ bytes, size }).usesPresetMarkupOnly())
        return std::nullopt;
    juce::XmlDocument parser(juce::String::fromUTF8(bytes, static_cast<int>(size)));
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
