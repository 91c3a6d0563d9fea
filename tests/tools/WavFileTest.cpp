#include "WavFile.h"

#include "TestFiles.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using velt::audio::Signal32;
using velt::tools::WavReader;
using velt::tools::WavSampleFormat;
using velt::tools::WavWriter;

namespace
{
std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void setLe(std::string& bytes, std::size_t at, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// A valid stereo 16-bit file of 10 frames, as written by the writer:
// fmt at 12 (tag 20, channels 22, rate 24, block align 32, bits 34), data size at 40.
std::string validFile()
{
    const std::string path = testFilePath("valid");
    {
        WavWriter writer(path, 2, 48000.0, WavSampleFormat::pcm16);
        writer.write(Signal32(2, 10, 0.25f), 10);
    }
    return readBytes(path);
}
} // namespace

TEST(WavFile, WritesAndReadsEveryFormatAndChannelCount)
{
    struct Case
    {
        WavSampleFormat format;
        double step; // quantisation of the format
    };
    for (const Case& c : { Case { WavSampleFormat::pcm16, 1.0 / 32768 }, Case { WavSampleFormat::pcm24, 1.0 / 8388608 },
                           Case { WavSampleFormat::float32, 0.0 } })
        for (const int channels : { 1, 3, 8 })
        {
            const std::string path = testFilePath("roundtrip");
            const Signal32 written =
                makeSignal(channels, 1000, [](int ch, int i) { return 0.9 * std::sin(0.01 * i * (ch + 1)); });
            {
                WavWriter writer(path, channels, 44100.0, c.format);
                writer.write(written, 600); // in two blocks
                writer.write(
                    makeSignal(channels, 400, [&](int ch, int i) { return written.getReadChannelPtr(ch)[600 + i]; }),
                    400);
                writer.close();
            }
            WavReader reader(path);
            EXPECT_EQ(reader.getNumChannels(), channels);
            EXPECT_EQ(reader.getSampleRate(), 44100.0);
            EXPECT_EQ(reader.getSampleFormat(), c.format);
            ASSERT_EQ(reader.getNumFrames(), 1000);
            Signal32 read(channels, 700);
            ASSERT_EQ(reader.read(read), 700);
            Signal32 rest(channels, 700);
            ASSERT_EQ(reader.read(rest), 300);
            EXPECT_EQ(reader.read(rest), 0);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 1000; ++i)
                {
                    const float got = i < 700 ? read.getReadChannelPtr(ch)[i] : rest.getReadChannelPtr(ch)[i - 700];
                    ASSERT_NEAR(got, written.getReadChannelPtr(ch)[i], c.step) << channels << " channels, " << i;
                }
        }
}

TEST(WavFile, PcmClipsAndSilencesWhatItCannotHold)
{
    const std::string path = testFilePath("clip");
    const std::vector<float> samples { 2.0f, -2.0f, INFINITY, NAN, -1.0f };
    {
        WavWriter writer(path, 1, 48000.0, WavSampleFormat::pcm16);
        writer.write(makeSignal(1, 5, [&](int, int i) { return samples[i]; }), 5);
    }
    WavReader reader(path);
    Signal32 read(1, 5);
    ASSERT_EQ(reader.read(read), 5);
    const std::vector<float> expected { 32767.0f / 32768, -1.0f, 32767.0f / 32768, 0.0f, -1.0f };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(read.getReadChannelPtr(0)[i], expected[i]) << i;
}

TEST(WavFile, RefusesMalformedFilesSafely)
{
    const std::string valid = validFile();
    struct Case
    {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const std::vector<Case> cases {
        { "empty", [](std::string& b) { b.clear(); } },
        { "not RIFF", [](std::string& b) { b[0] = 'X'; } },
        { "not WAVE", [](std::string& b) { b[8] = 'X'; } },
        { "fmt chunk too short", [](std::string& b) { setLe(b, 16, 8, 4); } },
        { "fmt chunk past the end", [](std::string& b) { setLe(b, 16, 0x7ffffff0, 4); } },
        { "no channels", [](std::string& b) { setLe(b, 22, 0, 2); } },
        { "nine channels", [](std::string& b) { setLe(b, 22, 9, 2); } },
        { "8-bit samples", [](std::string& b) { setLe(b, 34, 8, 2); } },
        { "A-law", [](std::string& b) { setLe(b, 20, 6, 2); } },
        { "block size mismatch", [](std::string& b) { setLe(b, 32, 6, 2); } },
        { "zero sample rate", [](std::string& b) { setLe(b, 24, 0, 4); } },
        { "no data chunk", [](std::string& b) { b.resize(36); } },
        { "chunk size past the end",
          [](std::string& b)
          {
              b.replace(36, 4, "LIST");
              setLe(b, 40, 0xfffffff0, 4);
          } },
    };
    for (const Case& c : cases)
    {
        std::string bytes = valid;
        c.damage(bytes);
        const std::string path = testFilePath("damaged");
        writeBytes(path, bytes);
        EXPECT_THROW(WavReader reader(path), std::runtime_error) << c.what;
    }
    EXPECT_THROW(WavReader reader(testFilePath("does_not_exist")), std::runtime_error);
}

TEST(WavFile, ReadsOnlyTheFramesTheFileHolds)
{
    // A streaming writer's open data size, and a file cut mid-frame.
    for (const std::uint32_t claimed : { 0xffffffffu, 1000u })
    {
        std::string bytes = validFile();
        setLe(bytes, 40, claimed, 4);
        bytes.resize(bytes.size() - 2); // the last frame loses a sample
        const std::string path = testFilePath("open");
        writeBytes(path, bytes);
        WavReader reader(path);
        EXPECT_EQ(reader.getNumFrames(), 9);
        Signal32 read(2, 16);
        EXPECT_EQ(reader.read(read), 9);
        EXPECT_EQ(read.getReadChannelPtr(1)[8], 0.25f);
    }
}
