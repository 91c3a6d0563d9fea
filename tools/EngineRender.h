#pragma once

// Runs audio through the reverberation engine offline, without a host: a WAV
// file of 1 to 8 channels, or a unit impulse whose response's reverberation
// time is measured. Parameters are set by their engine names.

#include "WavFile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velt::tools
{
struct RenderOptions
{
    std::string inputPath; // empty in impulse mode
    std::string outputPath;
    bool impulse = false;
    int numChannels = 2;         // impulse mode
    double sampleRate = 48000.0; // impulse mode
    // Seconds rendered after the input ends (the whole response in impulse
    // mode); below 0: until the engine would go quiet by itself.
    double tailSeconds = -1.0;
    int blockSize = 512;
    std::optional<WavSampleFormat> outputFormat;   // default: the input's; float in impulse mode
    std::vector<std::pair<int, float>> parameters; // engine id and value, applied in order
    bool listParameters = false;
    bool help = false;
};

struct RenderResult
{
    std::int64_t framesWritten = 0;
    std::vector<double> t30; // impulse mode: seconds per output channel, NaN where not measurable
};

// Throws std::invalid_argument with the reason.
RenderOptions parseRenderArguments(const std::vector<std::string>& arguments);
std::string renderUsage();
// One line per engine parameter: name, range and default.
std::string describeParameters();
// The engine id of a parameter name, or -1.
int findParameter(const std::string& name);

// progress gets the fraction done after each block. Throws std::runtime_error,
// also for an output that is the input file, before anything is written.
RenderResult render(const RenderOptions& options, const std::function<void(double)>& progress = {});
} // namespace velt::tools
