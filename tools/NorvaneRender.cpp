// Renders an audio file through a built plug-in, as a host would, or makes
// the test signal that the README's first command renders.
//
//   norvane-render --make-test-signal OUT.wav [--rate HZ] [--channels N]
//   norvane-render PLUGIN IN.wav OUT.wav [--tail SECONDS] [--block N] [--lv2-path DIR]
//
// PLUGIN is a VST3 bundle path or an LV2 URI.

#include "PluginLoader.h"
#include "SameFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
// Command-line words split into options and positional arguments; main picks the mode from the
// option keys and the positional count.
struct Arguments
{
    juce::StringArray positional;
    juce::StringPairArray options;
};

// A word starting with "--" takes the next word as its value and is stored without the dashes, so
// "--block 256" gives block=256. The --make-test-signal flag takes no value. A trailing "--x" with
// nothing after it becomes a positional word. A repeated option keeps its last value.
Arguments parse(int argc, char** argv)
{
    Arguments args;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String word(argv[i]);
        if (word == "--make-test-signal")
            args.options.set("make-test-signal", "1");
        else if (word.startsWith("--") && i + 1 < argc)
            args.options.set(word.substring(2), argv[++i]);
        else
            args.positional.add(word);
    }
    return args;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // JUCE's file output stream appends to an existing file, so the old file is removed first to
    // make the output replace it.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // The stream is released only once the writer exists, so on the failure path the unique_ptr
    // still frees it.
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

// Two seconds of decaying noise bursts and clicks, one second of silence.
int makeTestSignal(const juce::File& output, double sampleRate, int channels)
{
    // At 48000 Hz: 144000 samples, with bursts starting at samples 0, 24000, 48000 and 72000, each
    // 5760 samples long.
    const int length = static_cast<int>(3 * sampleRate);
    juce::AudioBuffer<float> audio(channels, length);
    audio.clear();
    // A fixed seed makes every run produce the same noise, so renders of the test signal can be
    // compared.
    juce::Random random(1);
    for (int burst = 0; burst < 4; ++burst)
    {
        const int start = static_cast<int>(burst * 0.5 * sampleRate);
        const int burstLength = static_cast<int>(0.12 * sampleRate);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < burstLength; ++i)
                audio.setSample(c, start + i, 0.5f * (random.nextFloat() * 2 - 1) * std::exp(-8.0f * i / burstLength));
    }
    // A single click of 0.9 at 1.9 s (sample 91200 at 48000 Hz), after the last burst has ended at
    // about 1.62 s.
    for (int c = 0; c < channels; ++c)
        audio.setSample(c, static_cast<int>(1.9 * sampleRate), 0.9f);
    return writeWav(output, audio, sampleRate) ? 0 : 3;
}

// Exit codes: 3 for file problems and 2 for plug-in problems. The caller guarantees three
// positional words.
int render(const Arguments& args)
{
    const juce::String plugin = args.positional[0];
    const juce::File inputFile = juce::File::getCurrentWorkingDirectory().getChildFile(args.positional[1]);
    const juce::File outputFile = juce::File::getCurrentWorkingDirectory().getChildFile(args.positional[2]);
    // The output replaces its file: writing over the input would lose it.
    if (velt::tools::isSameFile(inputFile.getFullPathName().toStdString(), outputFile.getFullPathName().toStdString()))
    {
        std::cerr << "the output " << outputFile.getFullPathName() << " is the input file; give another output file\n";
        return 3;
    }
    const double tailSeconds = args.options.getValue("tail", "3").getDoubleValue();
    // A missing or non-numeric block size reads as 0 and becomes 1.
    const int blockSize = juce::jmax(1, args.options.getValue("block", "512").getIntValue());

    juce::AudioFormatManager audioFormats;
    audioFormats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(audioFormats.createReaderFor(inputFile));
    if (reader == nullptr)
    {
        std::cerr << "cannot read " << inputFile.getFullPathName() << "\n";
        return 3;
    }
    const double sampleRate = reader->sampleRate;
    const int channels = static_cast<int>(reader->numChannels);
    const int inputLength = static_cast<int>(reader->lengthInSamples);
    // The tail adds silence after the input so reverbs and delays can ring out. For example, 10 s
    // at 48000 Hz with the default 3 s tail gives 480000 + 144000 = 624000 samples.
    const int totalLength = inputLength + static_cast<int>(tailSeconds * sampleRate);

    PluginLoader loader;
    if (args.options.containsKey("lv2-path"))
        loader.addLv2Folder(juce::File::getCurrentWorkingDirectory().getChildFile(args.options["lv2-path"]));
    juce::String error;
    auto instance = loader.load(plugin, sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        std::cerr << "cannot load " << plugin << ": " << error << "\n";
        return 2;
    }
    // The same layout on one input and one output bus, so the plug-in processes the buffer in
    // place. It must be accepted before prepareToPlay.
    const auto layout = juce::AudioChannelSet::canonicalChannelSet(channels);
    if (!instance->setBusesLayout({ { layout }, { layout } }))
    {
        std::cerr << instance->getName() << " does not take " << channels << " channels\n";
        return 2;
    }
    instance->prepareToPlay(sampleRate, blockSize);

    juce::AudioBuffer<float> audio(channels, totalLength);
    audio.clear();
    // The buffer was cleared first, so the tail region stays silent.
    reader->read(&audio, 0, inputLength, 0, true, true);

    juce::MidiBuffer midi;
    for (int start = 0; start < totalLength; start += blockSize)
    {
        // The block points into audio without copying, so the plug-in's output overwrites the
        // input in place. The last block is shorter: 624000 samples in blocks of 512 leave a final
        // block of 384.
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), channels, start,
                                       juce::jmin(blockSize, totalLength - start));
        // The MIDI buffer is never filled, so every block gets an empty one.
        instance->processBlock(block, midi);
    }
    instance->releaseResources();

    if (!writeWav(outputFile, audio, sampleRate))
    {
        std::cerr << "cannot write " << outputFile.getFullPathName() << "\n";
        return 3;
    }
    std::cout << "rendered " << inputFile.getFileName() << " through " << instance->getName() << " (" << channels
              << " channels, " << sampleRate << " Hz) to " << outputFile.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // JUCE's GUI and message-thread state is set up for the whole run, because the plug-in hosting
    // classes rely on it.
    juce::ScopedJuceInitialiser_GUI juce;
    const Arguments args = parse(argc, argv);
    // The test-signal mode needs exactly one positional word. The channel count is limited to 1 to
    // 8, and the rate defaults to 48000.
    if (args.options.containsKey("make-test-signal") && args.positional.size() == 1)
        return makeTestSignal(juce::File::getCurrentWorkingDirectory().getChildFile(args.positional[0]),
                              args.options.getValue("rate", "48000").getDoubleValue(),
                              juce::jlimit(1, 8, args.options.getValue("channels", "2").getIntValue()));
    // Without the flag, or with it and three positional words, the words are taken as a render
    // request. Any other count prints the usage and returns 1.
    if (args.positional.size() == 3)
        return render(args);
    std::cerr << "usage: norvane-render --make-test-signal OUT.wav [--rate HZ] [--channels N]\n"
                 "       norvane-render PLUGIN IN.wav OUT.wav [--tail SECONDS] [--block N] [--lv2-path DIR]\n";
    return 1;
}
