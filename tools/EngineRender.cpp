/*
 * Drives audio::Reverberation offline. parseRenderArguments turns command words into
 * RenderOptions, mapping parameter names to engine ids by their position in parameterNames, the
 * table that findParameter and describeParameters also use. render then sets the engine's format
 * and parameters, resets it, and loops block by block: it reads input or builds the impulse, pads
 * with silence, processes, and writes only the frames still owed to the WAV output. In impulse
 * mode it also feeds those frames to a DecayAnalyser, whose per-channel T30 fills the result once
 * the output is closed.
 */
#include "EngineRender.h"

#include "DecayAnalysis.h"
#include "SameFile.h"
#include "reverb/Reverberation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace velt::tools
{
namespace
{
using audio::ReverberationParameter;

// The engine keeps no names: these are its enumeration's, in id order.
constexpr const char* parameterNames[] = {
    "dryLevel",
    "wetLevel",
    "reverbTime",
    "lowDecayRatio",
    "lowCrossoverFrequency",
    "highDampingFrequency",
    "preDelay",
    "roomSize",
    "stereoWidth",
    "modulationRate",
    "modulationDepth",
    "earlyReflectionsLevel",
    "earlyReflectionsPattern",
    "lowCutFrequency",
    "lowCutSlope",
    "lowShelfFrequency",
    "lowShelfGain",
    "lowShelfSlope",
    "highShelfFrequency",
    "highShelfGain",
    "highShelfSlope",
    "highCutFrequency",
    "highCutSlope",
    "dryOff",
    "lateReverbOff",
    "earlyReflectionsOff",
};
// Keeps the name table the same length as the engine's parameter count, so every index of the
// table is a valid engine id.
static_assert(std::size(parameterNames) == audio::numReverberationParameters);

// Accepts only text that std::stod reads completely and that is finite: '3x', an empty string,
// 'inf' and values out of double range all throw invalid_argument naming the option.
double parseNumber(const std::string& text, const std::string& what)
{
    std::size_t used = 0;
    double value = 0.0;
    try
    {
        value = std::stod(text, &used);
    }
    catch (const std::exception&)
    {
        used = 0;
    }
    if (used == 0 || used != text.size() || !std::isfinite(value))
        throw std::invalid_argument(what + ": '" + text + "' is not a number");
    return value;
}

WavSampleFormat parseFormat(const std::string& text)
{
    if (text == "16")
        return WavSampleFormat::pcm16;
    if (text == "24")
        return WavSampleFormat::pcm24;
    if (text == "float")
        return WavSampleFormat::float32;
    throw std::invalid_argument("--format: '" + text + "' (use 16, 24 or float)");
}

// The engine's own time to go quiet after its input does (its silence limit):
// by then the tail has fallen 120 dB.
double ringOutSeconds(audio::Reverberation& engine)
{
    const double preDelay = engine.getParameterValue(ReverberationParameter::preDelay) / 1000.0;
    // The ratio is a percentage turned into a factor and held at 1 or more, so a low band that
    // decays faster than the rest never shortens the tail.
    const double ratio = std::max(engine.getParameterValue(ReverberationParameter::lowDecayRatio) / 100.0, 1.0);
    // Example: preDelay 20 ms, lowDecayRatio 150 and reverbTime 2 s give 2 × (0.02 + 1.5 × 2) =
    // 6.04 s.
    return 2.0 * (preDelay + ratio * engine.getParameterValue(ReverberationParameter::reverbTime));
}
} // namespace

int findParameter(const std::string& name)
{
    // The match is exact and case-sensitive; the position in parameterNames is the engine id.
    const auto* found = std::find(std::begin(parameterNames), std::end(parameterNames), name);
    return found == std::end(parameterNames) ? -1 : static_cast<int>(found - std::begin(parameterNames));
}

std::string renderUsage()
{
    return "usage: norvane-engine-render [options] IN.wav OUT.wav\n"
           "       norvane-engine-render --impulse [options] OUT.wav\n"
           "  --set NAME=VALUE  set an engine parameter (repeatable; --list shows the names)\n"
           "  --block N         block length in samples (default 512)\n"
           "  --tail SECONDS    render this long after the input ends (default: until the reverb is silent)\n"
           "  --format F        output samples: 16, 24 or float (default: the input's; float for --impulse)\n"
           "  --impulse         render the response to a unit impulse on every channel and print its T30;\n"
           "                    the dry path is off unless --set dryOff=0\n"
           "  --channels N      impulse mode: channels, 1 to 8 (default 2)\n"
           "  --rate HZ         impulse mode: sample rate (default 48000)\n"
           "  --list            list the engine parameters with their ranges and defaults\n";
}

std::string describeParameters()
{
    // A newly made engine, so the defaults listed are its initial values.
    audio::Reverberation engine;
    std::ostringstream out;
    for (int id = 0; id < audio::numReverberationParameters; ++id)
    {
        float minimum = 0.0f, maximum = 0.0f;
        engine.getParameterRange(id, minimum, maximum);
        out << parameterNames[id] << "  " << minimum << " ... " << maximum << "  (default "
            << engine.getParameterValue(id) << ")\n";
    }
    return out.str();
}

RenderOptions parseRenderArguments(const std::vector<std::string>& arguments)
{
    RenderOptions options;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& word = arguments[i];
        // next takes the following word as this option's value, moving i past it, and throws when
        // the option is the last word.
        const auto next = [&]() -> const std::string&
        {
            if (i + 1 >= arguments.size())
                throw std::invalid_argument(word + " needs a value");
            return arguments[++i];
        };
        if (word == "--help" || word == "-h")
            options.help = true;
        else if (word == "--list")
            options.listParameters = true;
        else if (word == "--impulse")
            options.impulse = true;
        else if (word == "--set")
        {
            const std::string& assignment = next();
            const std::size_t equals = assignment.find('=');
            // Without '=' the whole word is looked up, so the npos check is what rejects a bare
            // name even when it is a valid parameter.
            const int id = findParameter(assignment.substr(0, equals));
            if (equals == std::string::npos || id < 0)
                throw std::invalid_argument("--set: unknown parameter in '" + assignment + "' (see --list)");
            // Values are kept in the order they appear, and render hands them to the engine in
            // that order.
            options.parameters.emplace_back(
                id, static_cast<float>(parseNumber(assignment.substr(equals + 1), assignment.substr(0, equals))));
        }
        else if (word == "--block")
        {
            const double value = parseNumber(next(), word);
            // Whole numbers only: '512.5' and '0' are both rejected.
            if (value < 1.0 || value > 65536.0 || value != std::floor(value))
                throw std::invalid_argument("--block: 1 to 65536 samples");
            options.blockSize = static_cast<int>(value);
        }
        else if (word == "--tail")
        {
            options.tailSeconds = parseNumber(next(), word);
            if (options.tailSeconds < 0.0 || options.tailSeconds > 3600.0)
                throw std::invalid_argument("--tail: 0 to 3600 seconds");
        }
        else if (word == "--format")
            options.outputFormat = parseFormat(next());
        else if (word == "--channels")
        {
            const double value = parseNumber(next(), word);
            if (value < 1.0 || value > WavReader::maxChannels || value != std::floor(value))
                throw std::invalid_argument("--channels: 1 to 8");
            options.numChannels = static_cast<int>(value);
        }
        else if (word == "--rate")
        {
            options.sampleRate = parseNumber(next(), word);
            if (options.sampleRate < 8000.0 || options.sampleRate > 384000.0 ||
                options.sampleRate != std::floor(options.sampleRate))
                throw std::invalid_argument("--rate: a whole number of Hz from 8000 to 384000");
        }
        else if (word.size() > 1 && word[0] == '-')
            throw std::invalid_argument("unknown option " + word);
        else
            files.push_back(word);
    }
    // Help and --list need no files, so the file count is not checked for them.
    if (options.help || options.listParameters)
        return options;

    const std::size_t expected = options.impulse ? 1 : 2;
    if (files.size() != expected)
        throw std::invalid_argument(options.impulse ? "--impulse takes one file: OUT.wav"
                                                    : "give the input and the output file");
    if (!options.impulse)
        options.inputPath = files[0];
    // The output is the last file in both modes: the only one with --impulse, the second
    // otherwise.
    options.outputPath = files.back();
    return options;
}

RenderResult render(const RenderOptions& options, const std::function<void(double)>& progress)
{
    // The input is read while the output is written: writing over it would
    // destroy it before it is read.
    if (!options.impulse && isSameFile(options.inputPath, options.outputPath))
        throw std::runtime_error("the output " + options.outputPath + " is the input file; give another output file");
    // Impulse mode takes its channel count and rate from the options; otherwise the input file's
    // layout and sample format replace them, while an explicit --format still wins.
    std::unique_ptr<WavReader> reader;
    int numChannels = options.numChannels;
    double sampleRate = options.sampleRate;
    WavSampleFormat format = options.outputFormat.value_or(WavSampleFormat::float32);
    if (!options.impulse)
    {
        reader = std::make_unique<WavReader>(options.inputPath);
        numChannels = reader->getNumChannels();
        sampleRate = reader->getSampleRate();
        format = options.outputFormat.value_or(reader->getSampleFormat());
    }

    audio::Reverberation engine;
    const audio::AudioFormat layout(numChannels, sampleRate);
    engine.expectedBlockSize = options.blockSize;
    if (!engine.setFormat(layout, layout))
        throw std::runtime_error("the engine refuses " + std::to_string(numChannels) + " channels at " +
                                 std::to_string(sampleRate) + " Hz");
    // dryOff is set before the user's values so that --set dryOff=0 can turn the dry path back on.
    if (options.impulse)
        engine.setParameterValue(ReverberationParameter::dryOff, 1.0f, false);
    for (const auto& [id, value] : options.parameters)
        engine.setParameterValue(id, value, false);
    engine.effectuateParameterChanges();
    engine.reset(); // the first block starts at the chosen levels, without a ramp

    // Without --tail, the length comes from the parameters just applied.
    const double tailSeconds = options.tailSeconds >= 0.0 ? options.tailSeconds : ringOutSeconds(engine);
    const std::int64_t inputFrames = reader ? reader->getNumFrames() : 0;
    // Example: 6.04 s at 48000 Hz rounds up to 289920 tail frames; impulse mode has no input
    // frames, so that is the whole render.
    const std::int64_t totalFrames = inputFrames + static_cast<std::int64_t>(std::ceil(tailSeconds * sampleRate));

    WavWriter writer(options.outputPath, numChannels, sampleRate, format);
    DecayAnalyser decay(numChannels, sampleRate);
    audio::Signal32 block(numChannels, options.blockSize);
    RenderResult result;
    while (result.framesWritten < totalFrames)
    {
        // Past the input's end (and around the impulse) the engine hears silence.
        int read = reader ? reader->read(block) : 0;
        for (int c = 0; c < numChannels; ++c)
        {
            float* samples = block.getWriteChannelPtr(c);
            // The block is reused, so everything past the frames read is zeroed each pass; in
            // impulse mode read is 0 and the whole block is cleared.
            std::fill(samples + read, samples + options.blockSize, 0.0f);
            // The unit impulse goes only into the first frame of the first block, on every
            // channel.
            if (options.impulse && result.framesWritten == 0)
                samples[0] = 1.0f;
        }
        const audio::Signal32 output = engine.process(block, false);
        // The last block is cut to the frames still owed: 289920 frames in 512-frame blocks is 566
        // full blocks and a final 128 frames.
        const int frames =
            static_cast<int>(std::min<std::int64_t>(options.blockSize, totalFrames - result.framesWritten));
        writer.write(output, frames);
        // The analyser sees exactly the frames written, including the shortened last block.
        if (options.impulse)
            decay.add(output, frames);
        result.framesWritten += frames;
        if (progress)
            progress(static_cast<double>(result.framesWritten) / static_cast<double>(totalFrames));
    }
    writer.close();

    // Each channel is measured on its own; one whose output never falls 35 dB gives NaN.
    if (options.impulse)
        for (int c = 0; c < numChannels; ++c)
            result.t30.push_back(decay.getT30(c));
    return result;
}
} // namespace velt::tools
