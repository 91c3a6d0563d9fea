/*
 * Writes and reads the settings chunk one byte at a time in little-endian order, whatever the
 * host's byte order or alignment. read checks the header, every pair and the optional name
 * trailer, and reports how far it read.
 */
#include "StateChunk.h"

#include "Utf8.h"

#include <cmath>
#include <cstring>

namespace
{
template <typename T> void append(std::vector<std::uint8_t>& bytes, T value)
{
    static_assert(sizeof(T) <= 8);
    std::uint64_t raw = 0;
    // The value's bytes fill the low end of raw, and the loop then emits them lowest first.
    std::memcpy(&raw, &value, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes.push_back(static_cast<std::uint8_t>(raw >> (8 * i)));
}

template <typename T> T load(const std::uint8_t* bytes)
{
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        raw |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    T value;
    std::memcpy(&value, &raw, sizeof(T));
    return value;
}
} // namespace

std::vector<std::uint8_t> StateChunk::toBytes() const
{
    std::vector<std::uint8_t> bytes;
    append(bytes, makerCode);
    append(bytes, plugInCode);
    append(bytes, versionCode);
    append(bytes, static_cast<std::int32_t>(values.size()));
    for (const auto& [id, value] : values)
    {
        append(bytes, static_cast<std::int32_t>(id));
        append(bytes, value);
    }
    if (presetName)
    {
        append(bytes, presetNameMarker);
        bytes.insert(bytes.end(), presetName->begin(), presetName->end());
        // read stops the name at the first 0 byte it finds.
        bytes.push_back(0);
    }
    return bytes;
}

std::optional<StateChunk> StateChunk::read(const void* data, std::size_t size, std::uint32_t expectedPlugInCode,
                                           const std::function<bool(int)>& isKnownId, std::size_t* bytesUsed)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (bytes == nullptr || size < headerSize)
        return std::nullopt;
    if (load<std::uint32_t>(bytes) != makerCode || load<std::uint32_t>(bytes + 4) != expectedPlugInCode)
        return std::nullopt;

    StateChunk chunk;
    // This is taken from the argument, which the header has just matched.
    chunk.plugInCode = expectedPlugInCode;
    chunk.versionCode = load<std::int32_t>(bytes + 8);
    const std::int32_t count = load<std::int32_t>(bytes + 12);

    std::size_t position = headerSize;
    // A count of 0 or below reads no table, and position stays at 16.
    if (count >= 1)
    {
        // In 64 bits: 8 × 0x7FFFFFFF does not overflow, and the table must fit.
        const std::uint64_t tableSize = 8 * static_cast<std::uint64_t>(count);
        // size is at least headerSize here, so the subtraction cannot wrap. Two pairs, for
        // example, need a size of 32 or more.
        if (tableSize > size - headerSize)
            return std::nullopt;
        chunk.values.reserve(static_cast<std::size_t>(count));
        for (std::int32_t k = 0; k < count; ++k, position += 8)
        {
            const int id = load<std::int32_t>(bytes + position);
            const float value = load<float>(bytes + position + 4);
            // One refused pair refuses the whole chunk.
            if (!std::isfinite(value) || !isKnownId(id))
                return std::nullopt;
            chunk.values.emplace_back(id, value);
        }
    }

    // The marker is read only when at least one byte follows it; otherwise position stays just
    // after the pairs.
    if (position + 8 < size && load<std::uint64_t>(bytes + position) == presetNameMarker)
    {
        const auto* name = bytes + position + 8;
        const std::size_t available = size - position - 8;
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(name, 0, available));
        // Without a 0 byte, the name runs to the end of the data.
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - name) : available;
        if (!isWellFormedUtf8(name, length))
            return std::nullopt;
        chunk.presetName = std::string(reinterpret_cast<const char*>(name), length);
        // The terminator counts as used when it is present.
        position += 8 + length + (end != nullptr ? 1 : 0);
    }

    if (bytesUsed != nullptr)
        *bytesUsed = position;
    return chunk;
}
