#include "Reverberation.h"

#include "dsp/MathEx.h"
#include "kit/KitPool.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace velt::audio
{
namespace
{
struct ParameterRange
{
    float minimum;
    float maximum;
    float defaultValue;
};

constexpr std::array<ParameterRange, numReverberationParameters> kRanges { {
    { -48.0f, 18.0f, 0.0f },         // dryLevel
    { -48.0f, 18.0f, -15.0f },       // wetLevel
    { 0.1f, 32.0f, 2.0f },           // reverbTime
    { 20.0f, 200.0f, 100.0f },       // lowDecayRatio
    { 50.0f, 20000.0f, 250.0f },     // lowCrossoverFrequency
    { 1000.0f, 20000.0f, 12000.0f }, // highDampingFrequency
    { 0.0f, 500.0f, 0.0f },          // preDelay
    { 0.0f, 100.0f, 30.0f },         // roomSize
    { 0.0f, 100.0f, 100.0f },        // stereoWidth
    { 0.1f, 5.0f, 1.0f },            // modulationRate
    { 0.0f, 100.0f, 20.0f },         // modulationDepth
    { -48.0f, 18.0f, 0.0f },         // earlyReflectionsLevel
    { 0.0f, 10.0f, 2.0f },           // earlyReflectionsPattern
    { 1.0f, 5000.0f, 10.0f },        // lowCutFrequency
    { 3.0f, 24.0f, 24.0f },          // lowCutSlope
    { 20.0f, 20000.0f, 200.0f },     // lowShelfFrequency
    { -12.0f, 12.0f, 0.0f },         // lowShelfGain
    { 3.0f, 24.0f, 12.0f },          // lowShelfSlope
    { 20.0f, 20000.0f, 2000.0f },    // highShelfFrequency
    { -12.0f, 12.0f, 0.0f },         // highShelfGain
    { 3.0f, 24.0f, 12.0f },          // highShelfSlope
    { 200.0f, 25000.0f, 8000.0f },   // highCutFrequency
    { 3.0f, 24.0f, 6.0f },           // highCutSlope
    { 0.0f, 1.0f, 0.0f },            // dryOff
    { 0.0f, 1.0f, 0.0f },            // lateReverbOff
    { 0.0f, 1.0f, 0.0f },            // earlyReflectionsOff
} };

const ParameterRange& rangeOf(int id)
{
    if (id < 0 || id >= numReverberationParameters)
        throw std::out_of_range("Parameter index");
    return kRanges[static_cast<std::size_t>(id)];
}

// The value as the engine keeps it: the pattern rounded to a whole index,
// the switches as 0 or 1.
float toStoredForm(int id, float value)
{
    if (id == earlyReflectionsPattern)
        return static_cast<float>(static_cast<int>(value + 0.5f));
    if (id >= dryOff)
        return value > 0.5f ? 1.0f : 0.0f;
    return value;
}

bool marksEarlyReflections(int id)
{
    return id == reverbTime || id == roomSize || id == earlyReflectionsLevel || id == earlyReflectionsPattern ||
           (id >= lowCutFrequency && id <= highCutSlope);
}

bool marksPostProcessor(int id)
{
    return id >= lowCutFrequency && id <= highCutSlope;
}

// The modulated delay's swing in seconds: the depth is a share of the largest
// swing a rate allows, 3 ms at 1 Hz.
float modulationSwing(float depthPercent, float rate)
{
    return depthPercent / 100.0f * (3.0f / rate) / 1000.0f;
}

// The modulation runs only below half the sample rate (in the delay's
// single precision), so a format must leave room for the fastest one.
bool modulationRunsAt(double sampleRate)
{
    return kRanges[modulationRate].maximum / static_cast<float>(sampleRate) < 0.5f;
}

// True when both lists name the same speakers in the same order.
bool sameSpeakers(const AudioFormat& a, const AudioFormat& b)
{
    return a.speakerPositions == b.speakerPositions;
}
} // namespace

Reverberation::Reverberation()
{
    for (int id = 0; id < numReverberationParameters; ++id)
        parameters[static_cast<std::size_t>(id)].store(kRanges[static_cast<std::size_t>(id)].defaultValue);
    postFilter.setLoadDistribution(true, 4);
    earlyReflectionsFilter.setLoadDistribution(true, 4);
    lineSignals.resize(numLines);
    for (int k = 0; k < numLines; ++k)
        lineLengths[static_cast<std::size_t>(k)] = 1.0f / (30.0f - 1.046875f * static_cast<float>(k));
    setFormat(AudioFormat(1, 48000.0), AudioFormat(1, 48000.0));
}

Reverberation::~Reverberation() = default;

void Reverberation::getParameterRange(int id, float& minimum, float& maximum)
{
    const ParameterRange& range = rangeOf(id);
    minimum = range.minimum;
    maximum = range.maximum;
}

float Reverberation::getParameterValue(int id)
{
    rangeOf(id);
    return parameters[static_cast<std::size_t>(id)].load(std::memory_order_relaxed);
}

void Reverberation::setParameterValue(int id, float newValue, bool effectuate)
{
    const ParameterRange& range = rangeOf(id);
    // A value that is not finite would pass the clamp and poison the network.
    if (std::isfinite(newValue))
    {
        const float clamped = newValue < range.minimum ? range.minimum : std::min(newValue, range.maximum);
        const float stored = toStoredForm(id, clamped);
        if (stored != getParameterValue(id))
        {
            if (id == roomSize)
            {
                // New delay lines are allocated here, not on the audio thread,
                // and away from the pool's stores, which a burst of lines would
                // empty or overfill for the audio thread. The rebuild lock keeps
                // the format they are made for.
                const kitpool::BackgroundScope offAudioThread;
                std::lock_guard<std::recursive_mutex> rebuild(rebuildLock);
                parameters[static_cast<std::size_t>(id)].store(stored, std::memory_order_relaxed);
                publishFeedbackLines(stored);
            }
            else
            {
                // The audio thread retunes the tail to it at its next block.
                parameters[static_cast<std::size_t>(id)].store(stored, std::memory_order_relaxed);
            }
            markRebuilds(id);
        }
    }
    if (effectuate)
        effectuateParameterChanges();
}

void Reverberation::markRebuilds(int id)
{
    if (marksEarlyReflections(id))
        earlyReflectionsDirty = true;
    if (marksPostProcessor(id))
        postProcessorDirty = true;
}

void Reverberation::updatePreDelay()
{
    const double fs = inputFormat.sampleRate;
    preDelayInForce = value(preDelay);
    preDelayLine.setDelay(static_cast<int>(static_cast<double>(preDelayInForce) * fs / 1000.0));
    preDelayLine.setMaximumDelay(static_cast<int>(500.0 * fs / 1000.0));
}

void Reverberation::updateModulation()
{
    std::lock_guard<std::recursive_mutex> tail(tailLock);
    modulationRateInForce = value(modulationRate);
    modulationDepthInForce = value(modulationDepth);
    modulatedDelay.setDelay(0.0f, ModulationGenerator::random,
                            modulationSwing(modulationDepthInForce, modulationRateInForce), modulationRateInForce, 0.0f,
                            0.0f);
}

SilenceSkip::Times Reverberation::getSilenceTimes() const
{
    const double fs = inputFormat.sampleRate;
    const float preDelaySeconds = value(preDelay) / 1000.0f;
    const float decay = std::max(value(lowDecayRatio) / 100.0f, 1.0f) * value(reverbTime);
    // Sound leaves the lines up to the longest line's delay after it went
    // in; twice the decay on from there what they hold is 120 dB down.
    const float dropLines = 2.0f * (preDelaySeconds + decay) + getLongestLineSeconds();
    // After the drop: the early reflections' whole input history (longer
    // responses for a larger room may be installed later and read all of
    // it), the modulated delay's history (three swings) and its interpolator,
    // the post filter, and the pre-delay they all pass.
    const auto later = static_cast<float>(
        (earlyReflectionsFilter.getHistoryLength() + postResponseLength + FractionalDelay::sincLength) / fs);
    const float flush =
        later + 3.0f * modulationSwing(value(modulationDepth), value(modulationRate)) + preDelaySeconds;
    return { dropLines, flush };
}

float Reverberation::getSilenceLimit() const
{
    const SilenceSkip::Times times = getSilenceTimes();
    return times.dropLines + times.flush;
}

bool Reverberation::Tuning::operator==(const Tuning& other) const
{
    return reverbTime == other.reverbTime && lowDecayRatio == other.lowDecayRatio &&
           lowCrossoverFrequency == other.lowCrossoverFrequency &&
           highDampingFrequency == other.highDampingFrequency && room == other.room;
}

void Reverberation::followParameters()
{
    takePendingTail(false);
    const Tuning wanted { value(reverbTime), value(lowDecayRatio), value(lowCrossoverFrequency),
                          value(highDampingFrequency), linesRoom };
    if (!(wanted == tuning))
        updateGains();
    if (value(modulationRate) != modulationRateInForce || value(modulationDepth) != modulationDepthInForce)
        updateModulation();
    if (value(preDelay) != preDelayInForce)
        updatePreDelay();
}

void Reverberation::takePendingTail(bool wait)
{
    if (!pendingWaiting)
        return;
    std::unique_lock slot(pendingLock, std::defer_lock);
    if (wait)
        slot.lock();
    else if (!slot.try_lock())
        return;
    pendingWaiting = false;
    if (std::exchange(pending.linesWaiting, false))
    {
        std::swap(pending.lines, feedbackLines);
        linesRoom = pending.linesRoom;
    }
    if (std::exchange(pending.postWaiting, false))
    {
        pending.postResponses = postFilter.swapResponses(std::move(pending.postResponses));
        hasPostResponses = true;
    }
}

bool Reverberation::setFormat(const AudioFormat& input, const AudioFormat& output)
{
    // A refused pair changes nothing: the engine keeps running as it was.
    const double fs = input.sampleRate;
    if (!(fs > 0.0) || !std::isfinite(fs) || output.sampleRate != fs || !modulationRunsAt(fs))
        return false;
    // With no channel on a side there are no responses to build, and the old
    // ones would be run against the wrong layout.
    if (input.numChannels == 0 || output.numChannels == 0)
        return false;

    const kitpool::BackgroundScope offAudioThread;
    std::lock_guard<std::recursive_mutex> rebuild(rebuildLock);
    // The costly part of a format change, done before the audio thread is held up.
    phaseRandomization.initPhaseDistribution(output, 0.1f, 0.6f, 1);
    std::lock_guard<std::recursive_mutex> tail(tailLock);
    inputFormat = input;
    outputFormat = output;
    prepareBlockLength();
    if (sameSpeakers(input, output) && input.numChannels <= 2)
    {
        needsConversion = false;
        internalChannels = input.numChannels;
    }
    else
    {
        needsConversion = true;
        internalChannels = output.numChannels <= 2 ? output.numChannels : maxInternalChannels;
    }

    updateChannelMaps();
    modulatedDelay.setFormat(internalChannels, static_cast<double>(static_cast<float>(fs)));
    // The history makes room here for the widest swing the ranges allow (and
    // a block behind it), so that no later change of rate or depth grows it
    // on the audio thread or under the tail lock.
    const ParameterRange& rate = kRanges[modulationRate];
    modulatedDelay.setDelay(0.0f, ModulationGenerator::random,
                            modulationSwing(kRanges[modulationDepth].maximum, rate.minimum), rate.minimum, 0.0f, 0.0f);
    if (expectedBlockSize > 0)
        modulatedDelay.setMaximumBlockLength(expectedBlockSize);
    updateEarlyReflections();
    updatePostProcessor();
    // The lines, their gains, the modulation and the pre-delay for the new
    // format, and the new post filter taken in.
    reset();
    return true;
}

// The convolvers get ready for the host's block length (and every shorter
// one) before audio runs, not on the audio thread.
void Reverberation::prepareBlockLength()
{
    if (expectedBlockSize <= 0)
        return;
    postFilter.setMaximumBlockLength(expectedBlockSize);
    std::lock_guard early(earlyReflectionsLock);
    earlyReflectionsFilter.setMaximumBlockLength(expectedBlockSize);
}

// A flag is cleared when its rebuild starts, so a change that arrives during
// the rebuild marks it again; a failed rebuild stays pending.
void Reverberation::runPendingRebuild(std::atomic<bool>& pending, void (Reverberation::*rebuild)())
{
    if (!pending.exchange(false))
        return;
    try
    {
        (this->*rebuild)();
    }
    catch (...)
    {
        pending = true;
        throw;
    }
}

void Reverberation::effectuateParameterChanges()
{
    const kitpool::BackgroundScope offAudioThread;
    std::lock_guard<std::recursive_mutex> rebuild(rebuildLock);
    if (inputFormat.numChannels == 0 || outputFormat.numChannels == 0)
        return;
    runPendingRebuild(earlyReflectionsDirty, &Reverberation::updateEarlyReflections);
    runPendingRebuild(postProcessorDirty, &Reverberation::updatePostProcessor);
}

void Reverberation::reset()
{
    const kitpool::BackgroundScope offAudioThread;
    std::lock_guard<std::recursive_mutex> rebuild(rebuildLock);
    std::lock_guard<std::recursive_mutex> tail(tailLock);
    prepareBlockLength();
    updateRoomSize();
    updateModulation();
    updatePreDelay();
    clearTail();
    // The post filter takes up its layout for the host's block length now,
    // not on the first block.
    if (hasPostResponses && expectedBlockSize > 0)
        postFilter.process(Signal32(outputFormat.numChannels, expectedBlockSize, 0.0f));
    {
        std::lock_guard early(earlyReflectionsLock);
        earlyReflectionsFilter.reset();
    }
    preDelayLine.reset();
    modulationRan = false;
    lastDryLevel = value(dryLevel);
    lastWetLevel = value(wetLevel);
    // What follows a reset must not depend on what came before it.
    silenceSkip.restart();
}

EqualizerSettings Reverberation::getEqualizerSettings() const
{
    EqualizerSettings settings;
    settings.lowCutFrequency = value(lowCutFrequency);
    settings.lowCutSlope = value(lowCutSlope);
    settings.lowShelfFrequency = value(lowShelfFrequency);
    settings.lowShelfGain = value(lowShelfGain);
    settings.lowShelfSlope = value(lowShelfSlope);
    settings.highShelfFrequency = value(highShelfFrequency);
    settings.highShelfGain = value(highShelfGain);
    settings.highShelfSlope = value(highShelfSlope);
    settings.highCutFrequency = value(highCutFrequency);
    settings.highCutSlope = value(highCutSlope);
    return settings;
}

EarlyReflectionSettings Reverberation::getEarlyReflectionSettings() const
{
    EarlyReflectionSettings settings;
    settings.pattern = static_cast<int>(value(earlyReflectionsPattern));
    settings.roomSize = value(roomSize);
    settings.reverbTime = value(reverbTime);
    settings.level = value(earlyReflectionsLevel);
    settings.equalizer = getEqualizerSettings();
    return settings;
}

void Reverberation::updateEarlyReflections()
{
    std::lock_guard<std::recursive_mutex> rebuild(rebuildLock);
    const std::vector<Signal32> responses =
        EarlyReflectionBuilder(inputFormat, outputFormat).createResponses(getEarlyReflectionSettings());
    if (responses.empty())
        return;
    // Spectra and pieces are made here, while the audio thread runs on.
    FirFilter::PreparedResponses prepared = earlyReflectionsFilter.prepareResponses(responses);
    {
        // Raised before the lock is taken: from here on the audio thread
        // skips the early reflections instead of waiting for the swap.
        updatingEarlyReflections = true;
        struct Lower
        {
            std::atomic<bool>& flag;
            ~Lower() { flag = false; }
        } lower { updatingEarlyReflections };
        std::lock_guard early(earlyReflectionsLock);
        prepared = earlyReflectionsFilter.swapResponses(std::move(prepared));
        hasEarlyReflectionResponses = true;
    }
    // The replaced responses are released here, outside the lock.
}

void Reverberation::updatePostProcessor()
{
    std::lock_guard<std::recursive_mutex> rebuild(rebuildLock);
    const Signal32 responses =
        Equalizer(getEqualizerSettings(), inputFormat.sampleRate).createDecorrelatedResponses(phaseRandomization);
    if (responses.getNumChannels() == 0)
        return;
    FirFilter::PreparedResponses prepared = postFilter.prepareResponses({ responses });
    postResponseLength = responses.getNumSamples();
    {
        std::lock_guard slot(pendingLock);
        std::swap(pending.postResponses, prepared);
        pending.postWaiting = true;
        pendingWaiting = true;
    }
    // What the slot held (responses never taken, or the ones the audio
    // thread replaced) is released here.
}
} // namespace velt::audio
