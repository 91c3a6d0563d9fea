#include "EngineRender.h"
#include "DecayAnalysis.h"

#include "TestFiles.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using velt::audio::Signal32;
using velt::tools::DecayAnalyser;
using velt::tools::RenderOptions;
using velt::tools::WavReader;
using velt::tools::WavSampleFormat;
using velt::tools::WavWriter;

namespace
{
// A short test file: a decaying tone burst per channel, then silence.
std::string makeInput(int channels, double sampleRate, int frames, WavSampleFormat format)
{
    const std::string path = testFilePath("input");
    WavWriter writer(path, channels, sampleRate, format);
    writer.write(makeSignal(channels, frames,
                            [&](int c, int i)
                            { return 0.5 * std::sin(0.05 * (c + 1) * i) * std::exp(-i / (0.05 * sampleRate)); }),
                 frames);
    writer.close();
    return path;
}

Signal32 readAll(const std::string& path)
{
    WavReader reader(path);
    Signal32 all(reader.getNumChannels(), static_cast<int>(reader.getNumFrames()));
    reader.read(all);
    return all;
}

RenderOptions parse(const std::vector<std::string>& arguments)
{
    return velt::tools::parseRenderArguments(arguments);
}
} // namespace

TEST(DecayAnalyser, MeasuresTheReverberationTimeOfAnExponentialDecay)
{
    // Noise whose energy falls 60 dB in t60 seconds.
    std::mt19937 random(1);
    std::normal_distribution<float> gauss;
    for (const double t60 : { 0.3, 1.5, 6.0 })
    {
        const double fs = 48000.0;
        const int frames = static_cast<int>(t60 * 0.8 * fs);
        const Signal32 response =
            makeSignal(2, frames, [&](int, int i) { return gauss(random) * std::pow(10.0, -3.0 * i / (t60 * fs)); });
        DecayAnalyser analyser(2, fs);
        analyser.add(response, frames / 2);
        const Signal32 secondHalf = makeSignal(
            2, frames - frames / 2, [&](int c, int i) { return response.getReadChannelPtr(c)[frames / 2 + i]; });
        analyser.add(secondHalf, frames - frames / 2);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(analyser.getT30(c), t60, 0.03 * t60) << t60;
    }
    // Silence, or a click with no decay to fit a line to: not measurable.
    DecayAnalyser silent(1, 48000.0), click(1, 48000.0);
    silent.add(Signal32(1, 4800, 0.0f), 4800);
    EXPECT_TRUE(std::isnan(silent.getT30(0)));
    click.add(makeSignal(1, 4800, [](int, int i) { return i == 0 ? 1.0 : 0.0; }), 4800);
    EXPECT_TRUE(std::isnan(click.getT30(0)));
}

TEST(EngineRender, ParsesParametersByNameAndRefusesBadArguments)
{
    const RenderOptions options = parse({ "--set", "reverbTime=3.5", "--set", "earlyReflectionsPattern=4", "--block",
                                          "480", "--format", "24", "in.wav", "out.wav" });
    ASSERT_EQ(options.parameters.size(), 2u);
    EXPECT_EQ(options.parameters[0], std::make_pair(2, 3.5f));
    EXPECT_EQ(options.parameters[1], std::make_pair(12, 4.0f));
    EXPECT_EQ(options.blockSize, 480);
    EXPECT_EQ(options.outputFormat, WavSampleFormat::pcm24);
    EXPECT_EQ(options.inputPath, "in.wav");
    EXPECT_EQ(options.outputPath, "out.wav");
    EXPECT_EQ(velt::tools::findParameter("earlyReflectionsOff"), 25);
    EXPECT_EQ(velt::tools::findParameter("dryLevel"), 0);

    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>> { { "--set", "reverbtime=2", "a.wav", "b.wav" },
                                                 { "--set", "reverbTime", "a.wav", "b.wav" },
                                                 { "--set", "reverbTime=fast", "a.wav", "b.wav" },
                                                 { "--set", "reverbTime=nan", "a.wav", "b.wav" },
                                                 { "--block", "0", "a.wav", "b.wav" },
                                                 { "--block", "12.5", "a.wav", "b.wav" },
                                                 { "--format", "8", "a.wav", "b.wav" },
                                                 { "--channels", "9", "--impulse", "b.wav" },
                                                 { "--tail", "-1", "a.wav", "b.wav" },
                                                 { "--bogus", "a.wav", "b.wav" },
                                                 { "a.wav" },
                                                 { "--impulse", "a.wav", "b.wav" },
                                                 { "--block" } })
        EXPECT_THROW(parse(bad), std::invalid_argument) << bad[0] << " " << bad[1];
}

TEST(EngineRender, SwitchedOffWetPathsGiveTheInputBackFollowedBySilence)
{
    const std::string input = makeInput(2, 44100.0, 3000, WavSampleFormat::pcm16);
    const std::string output = testFilePath("dry");
    RenderOptions options = parse({ "--set", "earlyReflectionsOff=1", "--set", "lateReverbOff=1", "--tail", "0.1",
                                    "--block", "256", input, output });
    std::vector<double> progress;
    const auto result = velt::tools::render(options, [&](double fraction) { progress.push_back(fraction); });
    EXPECT_EQ(result.framesWritten, 3000 + 4410);
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    WavReader reader(output);
    EXPECT_EQ(reader.getSampleFormat(), WavSampleFormat::pcm16);
    EXPECT_EQ(reader.getSampleRate(), 44100.0);
    const Signal32 in = readAll(input), out = readAll(output);
    ASSERT_EQ(out.getNumSamples(), 7410);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 7410; ++i)
            ASSERT_EQ(out.getReadChannelPtr(c)[i], i < 3000 ? in.getReadChannelPtr(c)[i] : 0.0f) << c << " " << i;
}

TEST(EngineRender, EveryChannelCountRendersAFiniteReverb)
{
    for (int channels = 1; channels <= 8; ++channels)
    {
        const std::string input = makeInput(channels, 48000.0, 2400, WavSampleFormat::float32);
        const std::string output = testFilePath("layout");
        velt::tools::render(parse({ "--tail", "0.2", "--set", "roomSize=100", input, output }));
        const Signal32 in = readAll(input), out = readAll(output);
        ASSERT_EQ(out.getNumChannels(), channels);
        ASSERT_EQ(out.getNumSamples(), 2400 + 9600);
        double wet = 0.0;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const float sample = out.getReadChannelPtr(c)[i];
                ASSERT_TRUE(std::isfinite(sample)) << channels << " channels";
                const float dry = i < 2400 ? in.getReadChannelPtr(c)[i] : 0.0f;
                wet += std::abs(sample - dry);
            }
        EXPECT_GT(wet, 0.0) << channels << " channels: no reverb";
    }
}

TEST(EngineRender, ImpulseResponseDecaysInTheChosenReverbTime)
{
    const std::string output = testFilePath("impulse");
    for (const float reverbTime : { 0.5f, 2.0f })
    {
        const RenderOptions options = parse({ "--impulse", "--channels", "2", "--rate", "44100", "--set",
                                              "reverbTime=" + std::to_string(reverbTime), output });
        const auto result = velt::tools::render(options);
        ASSERT_EQ(result.t30.size(), 2u);
        for (const double t30 : result.t30)
            EXPECT_NEAR(t30, reverbTime, 0.15 * reverbTime);
        // The whole response until the reverb would go quiet: 2 x the time at the defaults.
        EXPECT_EQ(result.framesWritten, static_cast<std::int64_t>(std::ceil(2.0 * reverbTime * 44100.0)));
        EXPECT_EQ(WavReader(output).getSampleFormat(), WavSampleFormat::float32);
    }
}

TEST(EngineRender, ReportsUnreadableInput)
{
    const std::string input = testFilePath("not_audio");
    std::ofstream(input, std::ios::binary) << "RIFF....WAVEjunk";
    EXPECT_THROW(velt::tools::render(parse({ input, testFilePath("never") })), std::runtime_error);
}
