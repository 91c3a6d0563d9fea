#pragma once

// The reverberation engine: early reflections by convolution, a late tail
// from a 16-line feedback delay network, modulation, an equaliser that
// decorrelates the output channels, pre-delay, width and smoothed dry and wet
// gains, for any layout of 1 to 8 channels.
//
// Threads: the audio thread runs process; host threads and the message
// thread change parameters and run the rebuilds. Cheap consequences of a
// parameter change take effect at once, under tailLock when they change the
// tail's state; expensive ones (new
// responses) wait for effectuateParameterChanges, which computes them
// without the audio thread's locks and takes a lock only to swap them in.
// Lock order: rebuildLock, then tailLock, then earlyReflectionsLock; the
// audio thread never takes rebuildLock and never holds two.

#include "dsp/BaseAudioProcessor.h"
#include "dsp/Delay.h"
#include "dsp/FirFilter.h"
#include "dsp/FractionalDelay.h"
#include "dsp/IirFilter.h"
#include "dsp/Signals.h"
#include "reverb/DampingFilters.h"
#include "reverb/EarlyReflectionBuilder.h"
#include "reverb/Equalizer.h"
#include "reverb/FeedbackLines.h"
#include "reverb/PhaseRandomization.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace velt::audio
{
enum ReverberationParameter : int
{
    dryLevel = 0,            // dB
    wetLevel,                // dB
    reverbTime,              // s
    lowDecayRatio,           // %
    lowCrossoverFrequency,   // Hz
    highDampingFrequency,    // Hz
    preDelay,                // ms
    roomSize,                // %
    stereoWidth,             // %
    modulationRate,          // Hz
    modulationDepth,         // %
    earlyReflectionsLevel,   // dB
    earlyReflectionsPattern, // index 0 ... 10
    lowCutFrequency,         // Hz
    lowCutSlope,             // dB/octave
    lowShelfFrequency,       // Hz
    lowShelfGain,            // dB
    lowShelfSlope,           // dB/octave
    highShelfFrequency,      // Hz
    highShelfGain,           // dB
    highShelfSlope,          // dB/octave
    highCutFrequency,        // Hz
    highCutSlope,            // dB/octave
    dryOff,                  // switch
    lateReverbOff,           // switch
    earlyReflectionsOff,     // switch
    numReverberationParameters
};

class Reverberation : public BaseAudioProcessor
{
public:
    static constexpr int numLines = 16;
    static constexpr int maxInternalChannels = 4;
    static constexpr int maxLanes = numLines * maxInternalChannels;

    // Mono 48 kHz on both sides, every response built.
    Reverberation();
    ~Reverberation() override;
    Reverberation(const Reverberation&) = delete;
    Reverberation& operator=(const Reverberation&) = delete;

    // Refuses (false, nothing changed) sample rates that differ, are not
    // finite, or are 10 Hz or less (the lowest accepted is just above 10 Hz,
    // twice the fastest modulation rate), and a side with no channels.
    bool setFormat(const AudioFormat& input, const AudioFormat& output) override;
    void getParameterRange(int id, float& minimum, float& maximum) override;
    float getParameterValue(int id) override;
    // Clamps to the range; a value that is not finite is ignored.
    void setParameterValue(int id, float value, bool effectuate) override;
    void effectuateParameterChanges() override;
    void reset() override;
    // Throws std::invalid_argument, changing nothing, for an input with fewer
    // channels than inputFormat. Channels beyond it are left out of every
    // path, the bypass and the silence measure included; the result has
    // outputFormat's channels.
    Signal32 process(const Signal32& input, bool bypass) override;

    int getInternalChannels() const { return internalChannels; }
    bool getNeedsConversion() const { return needsConversion; }
    bool isEarlyReflectionsRebuildPending() const { return earlyReflectionsDirty; }
    bool isPostProcessorRebuildPending() const { return postProcessorDirty; }

    // Block processing and channel mapping.
    Signal32 downMixSignal(const Signal32& input) const;
    Signal32 upMixSignal(const Signal32& tail) const;
    // The dry path: the input in the output layout.
    Signal32 convertChannelFormat(const Signal32& input) const;
    Signal32 applyStereoSpread(const Signal32& wet, float width) const;
    // levels in dB; a change ramps across the block with a half cosine.
    Signal32 applySmoothScaling(float targetLevel, float startLevel, const Signal32& signal) const;
    // Seconds of silent input after which the reverberation is skipped.
    float getSilenceLimit() const;
    // Pre-delay, early reflections, the tail's decay at the current settings
    // (the longer of its two decay times) and the post filter.
    double getTailLengthSeconds() override;

    // The late tail. Delay of line i in internal channel c, in samples.
    int getLineDelay(int channel, int line) const;
    float getLineGain(int line) const { return lineGains[static_cast<std::size_t>(line)]; }
    // Sets the delay lines' lengths from the room size and refills them
    // with silence; then updateGains.
    void updateRoomSize();
    // Line gains and the coefficients of the line filters.
    void updateGains();
    // The tail's response to a block of internalChannels channels, in frames
    // no longer than the shortest line. A block that comes out non-finite or
    // near overflow comes out silent instead, and the lines start again from
    // silence. Call with tailLock held.
    Signal32 processTail(const Signal32& input);

private:
    float value(ReverberationParameter id) const { return parameters[id].load(std::memory_order_relaxed); }
    bool isOn(ReverberationParameter id) const { return value(id) > 0.5f; }
    void applyImmediateEffect(int id, FeedbackLines& newLines);
    void updatePreDelay();
    void updateModulation();
    // Silent lines for a room size at the current format.
    FeedbackLines makeFeedbackLines(float room);
    std::vector<std::vector<int>> lineDelays(float room, int channels, double fs) const;
    // Swaps lines in under tailLock; remade there if the format changed
    // since they were made. lines then holds the old ones.
    void installFeedbackLines(FeedbackLines& lines, float room);
    EqualizerSettings getEqualizerSettings() const;
    EarlyReflectionSettings getEarlyReflectionSettings() const;
    void updateEarlyReflections();
    void updatePostProcessor();
    void prepareBlockLength();
    void runPendingRebuild(std::atomic<bool>& pending, void (Reverberation::*rebuild)());
    // Panning weights, dry routes and speaker kinds of the current formats.
    void updateChannelMaps();
    // The early reflections of a block: silence while switched off or
    // while new responses are being installed.
    Signal32 processEarlyReflections(const Signal32& input);
    // Silence in the tail's lines and line filters. Allocates nothing; call
    // with tailLock held.
    void clearLines();
    // clearLines, and silence in the modulation and the post filter.
    void clearTail();
    // One pass of the network over n <= the shortest line's samples of
    // input from offset on; the result goes to output at the same offset.
    void processTailFrame(const Signal32& input, int offset, int n, Signal32& output);

    float silentTime = 0.0f;
    float lastDryLevel = 0.0f;
    float lastWetLevel = 0.0f;
    std::recursive_mutex rebuildLock;
    std::recursive_mutex tailLock;
    std::recursive_mutex earlyReflectionsLock;
    std::atomic<bool> updatingEarlyReflections { false };
    // Whether the audio thread last ran each path switched on: a path
    // switched off or on starts again from silence instead of replaying
    // what it held.
    bool earlyReflectionsWereOn = true; // under earlyReflectionsLock
    bool lateReverbWasOn = true;        // under tailLock
    FirFilter postFilter;
    FirFilter earlyReflectionsFilter;
    bool hasPostResponses = false;            // under tailLock
    bool hasEarlyReflectionResponses = false; // under earlyReflectionsLock
    std::atomic<bool> earlyReflectionsDirty { false };
    std::atomic<bool> postProcessorDirty { false };

    std::array<float, numLines> lineLengths {};
    std::array<float, numLines> lineGains {};
    FeedbackLines feedbackLines;
    std::vector<Signal32> lineSignals; // one work signal per line
    Signal32 directInput;              // 0.65 of a frame's input, added after the permutation
    Signal32 mixedInput;               // the rest, added before it
    std::array<IirFilter32, numLines> shelfFilters;
    bool shelvesInUse = false; // under tailLock: whether the last frame ran the shelves
    // updateGains' work coefficients, kept so that a change allocates nothing.
    IirCoefficients dampingCoefficients;
    IirCoefficients shelfCoefficients;
    DampingFilters dampingFilters; // filter line x internalChannels + channel
    FractionalDelay modulatedDelay;
    Delay<float> preDelayLine;
    PhaseRandomization phaseRandomization;

    int internalChannels = 0;
    bool needsConversion = false;
    // Weight of each internal channel for every input and output channel
    // (0 for low-frequency and unrecognised speakers).
    std::vector<std::array<float, maxInternalChannels>> downMixWeights;
    std::vector<std::array<float, maxInternalChannels>> upMixWeights;
    std::vector<int> dryRoutes;           // input channel copied to each output channel, or -1
    std::vector<bool> outputLoudspeakers; // output channels that take part in the width
    // Every value in the form it is stored in: the pattern as a whole
    // number, the switches as 0 or 1. Atomic, because process and
    // getParameterValue read without a lock.
    std::array<std::atomic<float>, numReverberationParameters> parameters;
};
} // namespace velt::audio
