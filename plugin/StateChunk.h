#pragma once

// The processor's settings as bytes: what hosts store with their projects
// and what undo, redo and A/B keep. Plain C++ so that the reader can be
// fuzzed on its own.
//
// Layout, little-endian: uint32 maker code, uint32 plug-in code, int32
// version code, int32 N, N × (int32 engine id, float32 value), then
// optionally int64 name marker and the preset name as UTF-8 with a 0 byte.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct StateChunk
{
    static constexpr std::uint32_t makerCode = 0x56454C54; // "VELT"
    static constexpr std::uint64_t presetNameMarker = 0x8704AF4A0943473EULL;
    static constexpr std::size_t headerSize = 16;

    std::uint32_t plugInCode = 0;
    std::int32_t versionCode = 0;
    std::vector<std::pair<int, float>> values; // engine id, plain engine value
    std::optional<std::string> presetName;     // UTF-8 bytes; absent when the chunk carries none

    std::vector<std::uint8_t> toBytes() const;

    // The chunk in data, checked whole: nullopt when it is not ours (short,
    // other maker or plug-in code), when its pair table does not fit, or when
    // a pair names an id that isKnownId refuses or holds a value that is not
    // finite, or when the preset name is not well-formed UTF-8. A pair count below 1 reads as no pairs. A missing or
    // foreign trailer reads as no preset name; bytesUsed then stops after the pairs.
    static std::optional<StateChunk> read(const void* data, std::size_t size, std::uint32_t expectedPlugInCode,
                                          const std::function<bool(int)>& isKnownId, std::size_t* bytesUsed = nullptr);
};
