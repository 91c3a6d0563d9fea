/*
 * Reads and writes RIFF/WAVE audio in blocks, converting between interleaved 16/24-bit PCM or
 * 32-bit float samples and float channels. The reader's constructor walks the chunks up to "data",
 * checks the format fields against each other and the file size, and leaves the stream at the
 * first sample byte so that read() can pull frames until the data chunk is used up. The writer
 * puts a header with a zero data size at the start, appends each block, and rewrites the header
 * with the final sizes in close(), which the destructor also calls.
 */
#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace velt::tools
{
namespace
{
// Standard WAV format tags: integer PCM, IEEE float, and the extensible wrapper whose sub-format
// carries the real tag.
constexpr std::uint16_t formatPcm = 1, formatFloat = 3, formatExtensible = 0xfffe;
// A RIFF file cannot describe more than 4 GiB.
constexpr std::uint64_t maxRiffBytes = 0xffffffffu;

// Builds the value from the last byte down, so bytes 0x34 0x12 with count 2 give 0x1234. The
// unsigned char cast keeps bytes of 0x80 and above from sign-extending.
std::uint32_t readLe(const char* p, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

// Emits the count lowest bytes, lowest first: 0x1234 with count 2 gives 0x34, 0x12.
void appendLe(std::string& out, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xffu));
}

[[noreturn]] void refuse(const std::string& reason)
{
    throw std::runtime_error("not a readable WAV file: " + reason);
}

std::int32_t toPcm(float sample, double fullScale)
{
    if (std::isnan(sample))
        return 0;
    // With 16 bits, fullScale is 32768: 0.5 gives 16384, 1.0 gives 32768 and is clamped to 32767,
    // and -1.0 gives -32768. Clamping in double before the cast also keeps infinities in range.
    const double scaled = std::round(static_cast<double>(sample) * fullScale);
    return static_cast<std::int32_t>(std::clamp(scaled, -fullScale, fullScale - 1.0));
}
} // namespace

int bytesPerSample(WavSampleFormat format)
{
    return format == WavSampleFormat::pcm16 ? 2 : format == WavSampleFormat::pcm24 ? 3 : 4;
}

WavReader::WavReader(const std::string& path) : file(path, std::ios::binary)
{
    if (!file)
        throw std::runtime_error("cannot open " + path);
    file.seekg(0, std::ios::end);
    // The size is measured once, and every chunk is checked against it.
    const std::int64_t fileSize = file.tellg();
    file.seekg(0);

    char riff[12];
    if (fileSize < 12 || !file.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        refuse("no RIFF/WAVE header");

    // Walk the chunks: each one must lie inside the file.
    bool haveFormat = false;
    int bits = 0, blockAlign = 0;
    std::uint16_t tag = 0;
    std::int64_t position = 12;
    while (true)
    {
        char header[8];
        if (position + 8 > fileSize || !file.seekg(position) || !file.read(header, 8))
            refuse(haveFormat ? "no data chunk" : "no fmt chunk");
        // The 32-bit size is held in 64 bits, so body + size cannot overflow.
        const std::int64_t size = readLe(header + 4, 4);
        const std::int64_t body = position + 8;
        if (std::memcmp(header, "fmt ", 4) == 0)
        {
            // The upper bound keeps the chunk within the 64-byte buffer; fewer than 16 bytes lack
            // the basic fields.
            if (size < 16 || size > 64 || body + size > fileSize)
                refuse("bad fmt chunk size");
            char fmt[64];
            if (!file.read(fmt, size))
                refuse("unreadable fmt chunk");
            tag = static_cast<std::uint16_t>(readLe(fmt, 2));
            numChannels = static_cast<int>(readLe(fmt + 2, 2));
            sampleRate = readLe(fmt + 4, 4);
            blockAlign = static_cast<int>(readLe(fmt + 12, 2));
            bits = static_cast<int>(readLe(fmt + 14, 2));
            if (tag == formatExtensible)
            {
                // The sub-format's first two bytes are the plain format tag.
                if (size < 40)
                    refuse("short extensible fmt chunk");
                // In the extensible layout the sub-format GUID starts at byte 24, and 40 bytes are
                // needed to hold it whole.
                tag = static_cast<std::uint16_t>(readLe(fmt + 24, 2));
            }
            haveFormat = true;
        }
        else if (std::memcmp(header, "data", 4) == 0)
        {
            if (!haveFormat)
                refuse("data before fmt");
            if (tag == formatPcm && bits == 16)
                format = WavSampleFormat::pcm16;
            else if (tag == formatPcm && bits == 24)
                format = WavSampleFormat::pcm24;
            else if (tag == formatFloat && bits == 32)
                format = WavSampleFormat::float32;
            else
                refuse("only 16/24-bit PCM and 32-bit float are supported (format " + std::to_string(tag) + ", " +
                       std::to_string(bits) + " bits)");
            if (numChannels < 1 || numChannels > maxChannels)
                refuse(std::to_string(numChannels) + " channels (1 to 8 supported)");
            if (sampleRate < 1.0 || sampleRate > 1.0e6)
                refuse("sample rate " + std::to_string(sampleRate));
            // For example, stereo 24-bit needs a block align of 2 * 3 = 6.
            if (blockAlign != numChannels * bytesPerSample(format))
                refuse("block size does not match the channels and sample size");
            // Writers that stream often leave the size open: take what the file holds.
            const std::int64_t dataBytes = std::min<std::int64_t>(size, fileSize - body);
            // A trailing partial frame is dropped: 1000 data bytes with a block align of 6 give
            // 166 frames.
            numFrames = framesLeft = dataBytes / blockAlign;
            file.seekg(body);
            return;
        }
        // Chunks are padded to an even length, so a 5-byte chunk at 12 puts the next one at 26.
        // Unknown chunks are skipped, and a later fmt chunk overrides an earlier one.
        position = body + size + (size & 1);
    }
}

int WavReader::read(audio::Signal32& block)
{
    // framesLeft keeps reads inside the data chunk, so chunks after it are never taken as samples.
    const int frames = static_cast<int>(std::min<std::int64_t>(block.getNumSamples(), framesLeft));
    if (frames <= 0)
        return 0;
    const int sampleBytes = bytesPerSample(format);
    bytes.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(numChannels * sampleBytes));
    if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw std::runtime_error("the WAV file ended early");
    framesLeft -= frames;

    const char* p = bytes.data();
    for (int t = 0; t < frames; ++t)
        for (int c = 0; c < numChannels; ++c, p += sampleBytes)
        {
            float value;
            if (format == WavSampleFormat::float32)
            {
                const std::uint32_t raw = readLe(p, 4);
                std::memcpy(&value, &raw, 4);
            }
            else
            {
                // Sign-extend from the sample's top bit.
                const int bits = 8 * sampleBytes;
                const std::int32_t raw =
                    static_cast<std::int32_t>(readLe(p, sampleBytes) << (32 - bits)) >> (32 - bits);
                // Dividing by 2^(bits-1) maps 16-bit -32768 to exactly -1.0 and the largest value
                // to just below 1.
                value = static_cast<float>(raw / std::ldexp(1.0, bits - 1));
            }
            block.getWriteChannelPtr(c)[t] = value;
        }
    return frames;
}

WavWriter::WavWriter(const std::string& path, int numChannels_, double sampleRate_, WavSampleFormat format_)
    : file(path, std::ios::binary | std::ios::trunc), numChannels(numChannels_),
      sampleRate(static_cast<std::uint32_t>(sampleRate_)), format(format_)
{
    if (numChannels < 1 || numChannels > WavReader::maxChannels)
        throw std::runtime_error("cannot write " + std::to_string(numChannels) + " channels");
    if (!file)
        throw std::runtime_error("cannot create " + path);
    // The header is written at once, so the file is an empty but well-formed WAV until close
    // writes the real sizes.
    writeHeader();
}

WavWriter::~WavWriter()
{
    // Throwing from a destructor would terminate the program, so failures here are dropped.
    try
    {
        close();
    }
    catch (const std::exception&)
    {
    }
}

void WavWriter::writeHeader()
{
    const int sampleBytes = bytesPerSample(format);
    std::string header = "RIFF";
    // 36 counts "WAVE", the 8-byte fmt header, its 16-byte body and the 8-byte data header.
    appendLe(header, static_cast<std::uint32_t>(36 + dataBytes), 4);
    header += "WAVEfmt ";
    appendLe(header, 16, 4);
    appendLe(header, format == WavSampleFormat::float32 ? formatFloat : formatPcm, 2);
    appendLe(header, static_cast<std::uint32_t>(numChannels), 2);
    appendLe(header, sampleRate, 4);
    // The byte rate, e.g. 48000 * 2 * 3 = 288000 for stereo 24-bit.
    appendLe(header, sampleRate * static_cast<std::uint32_t>(numChannels * sampleBytes), 4);
    appendLe(header, static_cast<std::uint32_t>(numChannels * sampleBytes), 2);
    appendLe(header, static_cast<std::uint32_t>(8 * sampleBytes), 2);
    header += "data";
    appendLe(header, static_cast<std::uint32_t>(dataBytes), 4);
    file.seekp(0);
    file.write(header.data(), static_cast<std::streamsize>(header.size()));
}

void WavWriter::write(const audio::Signal32& block, int numFrames)
{
    const int sampleBytes = bytesPerSample(format);
    const std::uint64_t blockBytes = static_cast<std::uint64_t>(numFrames) * numChannels * sampleBytes;
    // Checked before anything is written, so every byte count the header stores fits in 32 bits.
    if (36 + dataBytes + blockBytes > maxRiffBytes)
        throw std::runtime_error("the output would exceed the 4 GiB a WAV file can hold");

    bytes.clear();
    const double fullScale = std::ldexp(1.0, 8 * sampleBytes - 1);
    for (int t = 0; t < numFrames; ++t)
        for (int c = 0; c < numChannels; ++c)
        {
            const float sample = block.getReadChannelPtr(c)[t];
            if (format == WavSampleFormat::float32)
            {
                std::uint32_t raw;
                std::memcpy(&raw, &sample, 4);
                appendLe(bytes, raw, 4);
            }
            else
                appendLe(bytes, static_cast<std::uint32_t>(toPcm(sample, fullScale)), sampleBytes);
        }
    // A failed write is not checked here; the stream's sticky fail state is reported by close.
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    dataBytes += blockBytes;
}

void WavWriter::close()
{
    if (closed)
        return;
    // Marked first, so a later call from the destructor does nothing even if this one throws.
    closed = true;
    writeHeader();
    file.close();
    // The fail flag stays set from any earlier failed write, header rewrite or the close itself.
    if (file.fail())
        throw std::runtime_error("writing the WAV file failed");
}
} // namespace velt::tools
