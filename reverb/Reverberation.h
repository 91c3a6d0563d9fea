#pragma once

// The reverberation engine: early reflections by convolution, a late tail
// from a 16-line feedback delay network, modulation, an equaliser that
// decorrelates the output channels, pre-delay, width and smoothed dry and wet
// gains, for any layout of 1 to 8 channels.
//
// Threads: the audio thread runs process; host threads and the message
// thread change parameters and run the rebuilds. A parameter change only
// stores the value: the audio thread retunes the tail to it (gains, line
// filters, modulation, pre-delay) at the start of its next block. What it
// cannot make without allocating (new delay lines, the post filter's
// responses) is prepared on the changing thread and left for it in a slot
// that it takes only when it can without waiting. The early reflections'
// responses are swapped in under earlyReflectionsLock, which the audio
// thread only tries: it goes without them for a block rather than wait.
// The other threads take it, and the slot's pendingLock, by trying and
// backing off, never by sleeping on them (YieldingMutex), so the audio
// thread's unlock never has a sleeper to wake.
// So no knob turn, from any thread, holds a lock the audio thread waits for;
// only setFormat and reset, which the host never overlaps with blocks,
// hold tailLock while they work.
// Lock order: rebuildLock, then tailLock, then earlyReflectionsLock or
// pendingLock; the audio thread never takes rebuildLock and never holds
// earlyReflectionsLock with another.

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
#include "reverb/SilenceSkip.h"
#include "reverb/YieldingMutex.h"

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
    // outputFormat's channels. In bypass the reverberation runs on silence,
    // so that its tail decays as it would have instead of coming back after
    // the bypass where the bypass found it.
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
    // Seconds of silent input after which the reverberation is skipped:
    // everything the engine can still give out has come out by then.
    float getSilenceLimit() const;
    // Pre-delay, early reflections, the tail's decay at the current settings
    // (the longer of its two decay times) and the post filter.
    double getTailLengthSeconds() override;

    // The late tail, as the next block runs it. Delay of line i in internal
    // channel c, in samples.
    int getLineDelay(int channel, int line);
    float getLineGain(int line);
    // Sets the delay lines' lengths from the room size and refills them
    // with silence; then updateGains. Not for the audio thread: it allocates.
    void updateRoomSize();
    // Line gains and the coefficients of the line filters, for the decay
    // values in force and the room of the lines in use. Allocates nothing;
    // call with tailLock held.
    void updateGains();
    // The tail's response to a block of internalChannels channels, in frames
    // no longer than the shortest line, after followParameters. A block that
    // comes out non-finite or near overflow comes out silent instead, and the
    // lines start again from silence. Call with tailLock held.
    Signal32 processTail(const Signal32& input);

private:
    float value(ReverberationParameter id) const { return parameters[id].load(std::memory_order_relaxed); }
    bool isOn(ReverberationParameter id) const { return value(id) > 0.5f; }
    void markRebuilds(int id);
    void updatePreDelay();
    void updateModulation();
    // Brings the tail in line with the parameter values and takes what
    // other threads left in the slot, if it can without waiting. Allocates
    // nothing; call with tailLock held.
    void followParameters();
    // Installs what waits in the slot; the slot keeps what it replaced, for
    // the next publication to release. Without wait it gives up while
    // another thread fills the slot. Call with tailLock held.
    void takePendingTail(bool wait);
    SilenceSkip::Times getSilenceTimes() const;
    // Upper bound of the longest delay line at the room size set, in seconds.
    float getLongestLineSeconds() const;
    // The reverberation of a block whose largest magnitude is peak.
    Signal32 processReverberation(const Signal32& input, float peak);
    // Silent lines for a room size at the current format, left in the slot
    // for the next block. Call with rebuildLock held.
    void publishFeedbackLines(float room);
    std::vector<std::vector<int>> lineDelays(float room, int channels, double fs) const;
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

    SilenceSkip silenceSkip; // audio thread, and reset
    float lastDryLevel = 0.0f;
    float lastWetLevel = 0.0f;
    std::recursive_mutex rebuildLock;
    std::recursive_mutex tailLock;
    YieldingMutex<std::recursive_mutex> earlyReflectionsLock;
    std::atomic<bool> updatingEarlyReflections { false };
    // Samples of the post filter's responses, for the silence skip.
    std::atomic<int> postResponseLength { 0 };

    // What other threads prepared for the tail and the audio thread has not
    // taken yet; after it has, what it replaced.
    struct PendingTail
    {
        FeedbackLines lines;
        float linesRoom = 0.0f;
        bool linesWaiting = false;
        FirFilter::PreparedResponses postResponses;
        bool postWaiting = false;
    };
    YieldingMutex<std::mutex> pendingLock;
    PendingTail pending;                        // under pendingLock
    std::atomic<bool> pendingWaiting { false }; // something in pending waits
    // Whether the audio thread last ran each path switched on: a path
    // switched off or on starts again from silence instead of replaying
    // what it held.
    bool earlyReflectionsWereOn = true; // under earlyReflectionsLock
    bool lateReverbWasOn = true;        // under tailLock
    bool modulationRan = false;         // under tailLock: the modulated delay, in the last block processed
    FirFilter postFilter;
    FirFilter earlyReflectionsFilter;
    bool hasPostResponses = false;            // under tailLock
    bool hasEarlyReflectionResponses = false; // under earlyReflectionsLock
    std::atomic<bool> earlyReflectionsDirty { false };
    std::atomic<bool> postProcessorDirty { false };

    std::array<float, numLines> lineLengths {};
    std::array<float, numLines> lineGains {};
    FeedbackLines feedbackLines;
    float linesRoom = 0.0f; // the room size feedbackLines were made for
    // The values updateGains last used, updateModulation and updatePreDelay
    // likewise below: a value that differs is a change to follow (under tailLock).
    struct Tuning
    {
        float reverbTime, lowDecayRatio, lowCrossoverFrequency, highDampingFrequency, room;
        bool operator==(const Tuning& other) const;
    };
    Tuning tuning {};
    float modulationRateInForce = 0.0f;
    float modulationDepthInForce = 0.0f;
    float preDelayInForce = -1.0f;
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
