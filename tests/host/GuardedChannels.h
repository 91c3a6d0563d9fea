#pragma once

// Channel buffers where a host's heap may put them: each starts a chosen
// number of samples past a 64-byte line, and the samples around it hold a
// guard pattern. A plug-in that writes a sample outside the buffers it was
// handed changes a guard.

#include <cstdint>
#include <cstring>
#include <vector>

class GuardedChannels
{
public:
    // offsets: for each channel, samples past a 64-byte line (0 to 15)
    GuardedChannels(const std::vector<int>& offsets, int channelLength) : length(channelLength)
    {
        for (const int offset : offsets)
        {
            Arena& arena = arenas.emplace_back();
            arena.storage.resize(static_cast<std::size_t>(2 * guardLength + lineSamples + channelLength + lineSamples));
            for (float& sample : arena.storage)
                sample = guardValue();
            const auto address = reinterpret_cast<std::uintptr_t>(arena.storage.data());
            float* line = arena.storage.data() + (lineBytes - address % lineBytes) % lineBytes / sizeof(float);
            arena.start = line + guardLength + offset;
            pointers.push_back(arena.start);
        }
    }

    // Noise in every channel, the same for the same seed.
    void fill(std::uint32_t seed)
    {
        for (float* channel : pointers)
            for (int i = 0; i < length; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                channel[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            }
    }

    // The number of samples outside the channels that no longer hold the guard.
    int damagedGuards() const
    {
        int damaged = 0;
        const float guard = guardValue();
        for (const Arena& arena : arenas)
            for (const float& sample : arena.storage)
            {
                const bool inside = &sample >= arena.start && &sample < arena.start + length;
                damaged += !inside && std::memcmp(&sample, &guard, sizeof guard) != 0;
            }
        return damaged;
    }

    float* const* channels() const { return pointers.data(); }
    float* channel(std::size_t index) const { return pointers[index]; }

private:
    static constexpr int guardLength = 32; // samples on each side: two 64-byte lines
    static constexpr std::size_t lineBytes = 64;
    static constexpr int lineSamples = static_cast<int>(lineBytes / sizeof(float));

    // A quiet NaN no arithmetic produces by chance.
    static float guardValue()
    {
        const std::uint32_t bits = 0x7fc5a5a5u;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    struct Arena
    {
        std::vector<float> storage;
        float* start = nullptr;
    };
    std::vector<Arena> arenas;
    std::vector<float*> pointers;
    int length;
};
