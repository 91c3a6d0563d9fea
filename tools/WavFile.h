#pragma once

// Streaming WAV files for the offline tools: 16- and 24-bit PCM and 32-bit
// float, 1 to 8 channels. A WAV file comes from outside: the reader checks
// every size and field against the file before it trusts it and throws
// std::runtime_error with the reason when anything does not fit.

#include "dsp/Signals.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace velt::tools
{
enum class WavSampleFormat
{
    pcm16,
    pcm24,
    float32
};

class WavReader
{
public:
    static constexpr int maxChannels = 8;

    explicit WavReader(const std::string& path);

    int getNumChannels() const { return numChannels; }
    double getSampleRate() const { return sampleRate; }
    WavSampleFormat getSampleFormat() const { return format; }
    std::int64_t getNumFrames() const { return numFrames; }

    // The next frames into block's channels (at least getNumChannels()),
    // at most block's length; returns how many were read, 0 at the end.
    int read(audio::Signal32& block);

private:
    std::ifstream file;
    int numChannels = 0;
    double sampleRate = 0.0;
    WavSampleFormat format = WavSampleFormat::pcm16;
    std::int64_t numFrames = 0;
    std::int64_t framesLeft = 0;
    std::string bytes;
};

class WavWriter
{
public:
    WavWriter(const std::string& path, int numChannels, double sampleRate, WavSampleFormat format);
    // Finishes the file if close was not called; errors are then lost.
    ~WavWriter();

    // The first numFrames frames of block's first getNumChannels() channels.
    // PCM clips to full scale; a sample that is not a number becomes 0.
    void write(const audio::Signal32& block, int numFrames);
    // Writes the final sizes into the header; throws when the disk failed.
    void close();

    int getNumChannels() const { return numChannels; }

private:
    void writeHeader();

    std::ofstream file;
    int numChannels;
    std::uint32_t sampleRate;
    WavSampleFormat format;
    std::uint64_t dataBytes = 0;
    std::string bytes;
    bool closed = false;
};

int bytesPerSample(WavSampleFormat format);
} // namespace velt::tools
