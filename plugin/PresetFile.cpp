#include "PresetFile.h"

#include "PlugInFiles.h"
#include "Utf8.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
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

void appendUtf8(std::string& text, char32_t code)
{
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

// The text with its references resolved: the five named ones, and
// character references to any character but 0 (JUCE writes control
// characters so) that is no surrogate. Nothing for any other "&", which is
// not XML.
std::optional<juce::String> resolveReferences(std::string_view raw)
{
    std::string text;
    text.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size();)
    {
        if (raw[at] != '&')
        {
            text += raw[at++];
            continue;
        }
        // "&#x10FFFF;" is the longest: looking further would make the scan
        // quadratic.
        const auto end = raw.substr(0, at + 11).find(';', at);
        if (end == std::string_view::npos)
            return std::nullopt;
        const auto name = raw.substr(at + 1, end - at - 1);
        at = end + 1;
        static constexpr std::pair<std::string_view, char> named[] = {
            { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' }
        };
        const auto* match = std::find_if(std::begin(named), std::end(named),
                                         [&](const auto& entity) { return entity.first == name; });
        if (match != std::end(named))
        {
            text += match->second;
            continue;
        }
        if (name.empty() || name[0] != '#')
            return std::nullopt;
        const bool hex = name.size() > 1 && name[1] == 'x';
        const auto digits = name.substr(hex ? 2 : 1);
        unsigned long code = 0;
        const auto [stop, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size() || code == 0 ||
            code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        appendUtf8(text, static_cast<char32_t>(code));
    }
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// Elements, attributes and text as JUCE's elements, copied without
// recursion; nothing when the tree is nested too deep, an element holds too
// many attributes, a reference is not one of XML's, or it holds a
// processing instruction (kept out as before, when JUCE's parser could spin
// on one). Names and text are well-formed UTF-8, as the whole text was.
std::unique_ptr<juce::XmlElement> toJuceElement(const pugi::xml_node& root)
{
    auto result = std::make_unique<juce::XmlElement>(juce::String::fromUTF8(root.name()));
    struct Pending
    {
        pugi::xml_node source;
        juce::XmlElement* target;
        int depth;
    };
    std::vector<Pending> pending { { root, result.get(), 1 } };
    while (!pending.empty())
    {
        const auto [source, target, depth] = pending.back();
        pending.pop_back();
        int attributes = 0;
        for (const auto& attribute : source.attributes())
        {
            const auto value = resolveReferences(attribute.value());
            if (++attributes > maximumAttributes || !value)
                return nullptr;
            const auto name = juce::String::fromUTF8(attribute.name());
            // The first of two alike counts, as JUCE's parser read them.
            if (!target->hasAttribute(name))
                target->setAttribute(name, *value);
        }
        // Last child first, each put in front: JUCE appends by walking the
        // list of children.
        for (auto child = source.last_child(); child; child = child.previous_sibling())
        {
            if (child.type() == pugi::node_element)
            {
                if (depth == maximumNesting)
                    return nullptr;
                auto* element = new juce::XmlElement(juce::String::fromUTF8(child.name()));
                target->prependChildElement(element);
                pending.push_back({ child, element, depth + 1 });
            }
            else if (child.type() == pugi::node_pcdata)
            {
                const auto text = resolveReferences(child.value());
                if (!text)
                    return nullptr;
                target->prependChildElement(juce::XmlElement::createTextElement(*text));
            }
            else if (child.type() == pugi::node_cdata)
                target->prependChildElement(juce::XmlElement::createTextElement(juce::String::fromUTF8(child.value())));
            else if (child.type() == pugi::node_pi)
                return nullptr;
        }
    }
    return result;
}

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
        appendUtf8(text, code);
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
    // Values and text as they stand, line breaks and tabs kept as JUCE's
    // parser kept them; references are resolved on the copy. A DOCTYPE and
    // processing instructions are looked for only to refuse them.
    pugi::xml_document document;
    const auto parsed = document.load_buffer(text->data(), text->size(),
                                             pugi::parse_cdata | pugi::parse_doctype | pugi::parse_pi,
                                             pugi::encoding_utf8);
    const auto isRefused = [](const pugi::xml_node& node)
    { return node.type() == pugi::node_doctype || node.type() == pugi::node_pi; };
    if (!parsed || !document.document_element() || document.find_child(isRefused))
        return nullptr;
    return toJuceElement(document.document_element());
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
