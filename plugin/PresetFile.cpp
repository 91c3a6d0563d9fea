#include "PresetFile.h"

#include "PlugInFiles.h"
#include "Utf8.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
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

// UTF-16 code units, without their byte-order mark, as UTF-8; nothing for
// an odd length or a surrogate without its partner.
std::optional<std::string> utf16ToUtf8(const unsigned char* bytes, std::size_t size, bool bigEndian)
{
    if (size % 2 != 0)
        return std::nullopt;
    const auto unitAt = [&](std::size_t at)
    {
        return bigEndian ? static_cast<char32_t>(bytes[at] << 8 | bytes[at + 1])
                         : static_cast<char32_t>(bytes[at] | bytes[at + 1] << 8);
    };
    std::string text;
    text.reserve(size + size / 2);
    for (std::size_t at = 0; at < size; at += 2)
    {
        char32_t code = unitAt(at);
        if (code >= 0xDC00 && code <= 0xDFFF)
            return std::nullopt;
        if (code >= 0xD800 && code <= 0xDBFF)
        {
            at += 2;
            const char32_t low = at < size ? unitAt(at) : 0;
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (code < 0x80)
            text += static_cast<char>(code);
        else if (code < 0x800)
        {
            text += static_cast<char>(0xC0 | code >> 6);
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            text += static_cast<char>(0xE0 | code >> 12);
            text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
        else
        {
            text += static_cast<char>(0xF0 | code >> 18);
            text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

// The file's bytes when it is a regular file within the size limit.
std::optional<juce::MemoryBlock> readBytes(const juce::File& file)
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
    return bytes;
}

// The text as UTF-8, as JUCE's own file reader decodes it: UTF-8 with or
// without a byte-order mark, or UTF-16 of either byte order with one.
std::optional<std::string> decodeText(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto startsWithMark = [&](std::initializer_list<unsigned char> mark)
    { return size >= mark.size() && std::equal(mark.begin(), mark.end(), bytes); };
    if (startsWithMark({ 0xEF, 0xBB, 0xBF }))
        return std::string(reinterpret_cast<const char*>(bytes) + 3, size - 3);
    if (startsWithMark({ 0xFF, 0xFE }))
        return utf16ToUtf8(bytes + 2, size - 2, false);
    if (startsWithMark({ 0xFE, 0xFF }))
        return utf16ToUtf8(bytes + 2, size - 2, true);
    return size > 0 ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string();
}
} // namespace

std::unique_ptr<juce::XmlElement> parseDocument(const void* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(maximumSize) || (size > 0 && data == nullptr))
        return nullptr;
    // The limits hold for the text as it is parsed.
    const auto text = decodeText(data, size);
    if (!text || text->size() > static_cast<std::size_t>(maximumSize) ||
        std::memchr(text->data(), 0, text->size()) != nullptr || !isWellFormedUtf8(text->data(), text->size()))
        return nullptr;
    if (!MarkupCheck(*text).usesPresetMarkupOnly())
        return nullptr;
    juce::XmlDocument parser(juce::String::fromUTF8(text->data(), static_cast<int>(text->size())));
    return parser.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> readDocument(const juce::File& file)
{
    const auto bytes = readBytes(file);
    return bytes ? parseDocument(bytes->getData(), bytes->getSize()) : nullptr;
}

std::optional<Contents> parse(const void* data, std::size_t size, const std::function<bool(int)>& isSkipped,
                              const std::function<bool(int)>& isKnownId)
{
    Contents contents;
    contents.document = parseDocument(data, size);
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
    const auto bytes = readBytes(file);
    if (!bytes)
        return std::nullopt;
    return parse(bytes->getData(), bytes->getSize(), isSkipped, isKnownId);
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
