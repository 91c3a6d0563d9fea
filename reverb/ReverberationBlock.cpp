// The block road: silence skip, bypass, early reflections, tail, modulation,
// up-mix, post filter, pre-delay, width, and the dry and wet gains; and the
// channel mapping between the host's layouts and the tail's channels.

#include "Reverberation.h"

#include "dsp/MathEx.h"
#include "dsp/SignalGenerator.h"
#include "kit/KitVector.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace velt::audio
{
namespace
{
// Blocks quieter than this count as silence.
constexpr float kSilenceThreshold = 2.5e-6f;
// Input beyond this (some 300 dB above full scale) is clipped before it
// reaches the engine's state, where it could overflow to infinity.
constexpr float kLargestInput = 1.0e15f;

bool takesPart(const SpeakerPosition& position)
{
    return position.kind == SpeakerPosition::loudspeaker || position.kind == SpeakerPosition::monoSource;
}

// Front-left, front-right, rear-left and rear-right weights of a position,
// their squares summing to 1.
std::array<float, Reverberation::maxInternalChannels> panningWeights(const SpeakerPosition& position, int channels)
{
    std::array<float, Reverberation::maxInternalChannels> weights {};
    if (!takesPart(position))
        return weights;
    // Positions outside the unit square would give roots of negative numbers.
    const float a = std::clamp((position.x + 1.0f) / 2.0f, 0.0f, 1.0f);
    const float b = std::clamp((position.y + 1.0f) / 2.0f, 0.0f, 1.0f);
    const float all[] = { std::sqrt(1.0f - a) * std::sqrt(b), std::sqrt(a) * std::sqrt(b),
                          std::sqrt(1.0f - a) * std::sqrt(1.0f - b), std::sqrt(a) * std::sqrt(1.0f - b) };
    for (int k = 0; k < channels; ++k)
        weights[static_cast<std::size_t>(k)] = all[k];
    return weights;
}

// destination += weight x source
void addScaled(const float* source, float weight, float* destination, int n)
{
    for (int k = 0; k < n; ++k)
        destination[k] += weight * source[k];
}

// Non-finite samples (NaN and both infinities) become silence and huge
// finite ones are clipped, so that neither reaches a delay line or a
// filter's memory, where it would ring on for seconds.
Signal32 sanitised(const Signal32& input)
{
    Signal32 clean(input.getNumChannels(), input.getNumSamples());
    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        const float* from = input.getReadChannelPtr(c);
        float* to = clean.getWriteChannelPtr(c);
        for (int k = 0; k < input.getNumSamples(); ++k)
        {
            const float x = from[k];
            to[k] = std::isfinite(x) ? std::clamp(x, -kLargestInput, kLargestInput) : 0.0f;
        }
    }
    return clean;
}

float largestMagnitude(const Signal32& input)
{
    float peak = 0.0f;
    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        float channelPeak = 0.0f;
        vo::checkStatus(ippsMaxAbs_32f(input.getReadChannelPtr(c), input.getNumSamples(), &channelPeak));
        // A NaN peak must win, so that the block is cleaned.
        peak = channelPeak > peak || std::isnan(channelPeak) ? channelPeak : peak;
    }
    return peak;
}
} // namespace

void Reverberation::updateChannelMaps()
{
    const std::vector<SpeakerPosition>& inputs = inputFormat.speakerPositions;
    const std::vector<SpeakerPosition>& outputs = outputFormat.speakerPositions;
    downMixWeights.clear();
    for (const SpeakerPosition& position : inputs)
        downMixWeights.push_back(panningWeights(position, internalChannels));
    upMixWeights.clear();
    outputLoudspeakers.clear();
    for (const SpeakerPosition& position : outputs)
    {
        upMixWeights.push_back(panningWeights(position, internalChannels));
        outputLoudspeakers.push_back(takesPart(position));
    }

    // Each output channel takes the last input channel at its position; a
    // mono source feeds the left and the right loudspeaker.
    const SpeakerPosition left { -1.0f, 1.0f, 0.0f, SpeakerPosition::loudspeaker, -1.0f };
    const SpeakerPosition right { 1.0f, 1.0f, 0.0f, SpeakerPosition::loudspeaker, -1.0f };
    dryRoutes.assign(outputs.size(), -1);
    for (std::size_t i = 0; i < inputs.size(); ++i)
        for (std::size_t j = 0; j < outputs.size(); ++j)
        {
            const SpeakerPosition& in = inputs[i];
            const bool reaches = in.kind == SpeakerPosition::monoSource
                                     ? outputs[j] == left || outputs[j] == right
                                     : in.kind != SpeakerPosition::unrecognised && outputs[j] == in;
            if (reaches)
                dryRoutes[j] = static_cast<int>(i);
        }
}

double Reverberation::getTailLengthSeconds()
{
    const double fs = inputFormat.sampleRate;
    const double early =
        EarlyReflectionBuilder(inputFormat, outputFormat).getResponseLength(getEarlyReflectionSettings()) / fs;
    const double decay = std::max(value(lowDecayRatio) / 100.0f, 1.0f) * value(reverbTime);
    return value(preDelay) / 1000.0 + early + decay + phaseRandomization.getImpulseResponseLength() / fs;
}

Signal32 Reverberation::downMixSignal(const Signal32& input) const
{
    const int n = input.getNumSamples();
    Signal32 mix(internalChannels, n, 0.0f);
    const int channels = std::min(input.getNumChannels(), static_cast<int>(downMixWeights.size()));
    for (int i = 0; i < channels; ++i)
        for (int j = 0; j < internalChannels; ++j)
        {
            const float weight = downMixWeights[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            if (weight > 0.0f)
                addScaled(input.getReadChannelPtr(i), weight, mix.getWriteChannelPtr(j), n);
        }
    return mix;
}

Signal32 Reverberation::upMixSignal(const Signal32& tail) const
{
    const int n = tail.getNumSamples();
    Signal32 mix(outputFormat.numChannels, n, 0.0f);
    const int channels = std::min(internalChannels, tail.getNumChannels());
    for (int j = 0; j < outputFormat.numChannels; ++j)
        for (int k = 0; k < channels; ++k)
        {
            const float weight = upMixWeights[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
            if (weight > 0.0f)
                addScaled(tail.getReadChannelPtr(k), weight, mix.getWriteChannelPtr(j), n);
        }
    return mix;
}

Signal32 Reverberation::convertChannelFormat(const Signal32& input) const
{
    // Equal layouts pass every channel through, also repeated or unknown positions.
    if (!needsConversion || inputFormat.speakerPositions == outputFormat.speakerPositions)
        return input;
    const int n = input.getNumSamples();
    Signal32 output(outputFormat.numChannels, n, 0.0f);
    for (int j = 0; j < outputFormat.numChannels; ++j)
    {
        const int source = dryRoutes[static_cast<std::size_t>(j)];
        if (source >= 0 && source < input.getNumChannels())
            vo::copy(input.getReadChannelPtr(source), output.getWriteChannelPtr(j), n);
    }
    return output;
}

Signal32 Reverberation::applyStereoSpread(const Signal32& wet, float width) const
{
    const int channels = wet.getNumChannels();
    const int n = wet.getNumSamples();
    const auto isLoudspeaker = [this](int c)
    { return c < static_cast<int>(outputLoudspeakers.size()) && outputLoudspeakers[static_cast<std::size_t>(c)]; };
    Signal32 mono(1, n);
    float* sum = mono.getWriteChannelPtr(0);
    vo::copy(wet.getReadChannelPtr(0), sum, n);
    for (int c = 1; c < channels; ++c)
        if (isLoudspeaker(c))
            vo::checkStatus(ippsAdd_32f(sum, wet.getReadChannelPtr(c), sum, n));
    vo::checkStatus(ippsMulC_32f(sum, std::sqrt(1.0f / static_cast<float>(channels)), sum, n));

    Signal32 spread(channels, n);
    for (int c = 0; c < channels; ++c)
    {
        const float* from = wet.getReadChannelPtr(c);
        float* to = spread.getWriteChannelPtr(c);
        if (!isLoudspeaker(c))
        {
            vo::copy(from, to, n);
            continue;
        }
        for (int k = 0; k < n; ++k)
            to[k] = (1.0f - width) * sum[k] + width * from[k];
    }
    return spread;
}

Signal32 Reverberation::applySmoothScaling(float targetLevel, float startLevel, const Signal32& signal) const
{
    if (targetLevel == startLevel)
        return MathEx::fromDecibel(targetLevel) * signal;
    const Signal32 ramp =
        SignalGenerator<float>::generateSinusRamp(signal.getNumChannels(), signal.getNumSamples(),
                                                  MathEx::fromDecibel(startLevel), MathEx::fromDecibel(targetLevel));
    return ramp * signal;
}

Signal32 Reverberation::processEarlyReflections(const Signal32& input)
{
    const int n = input.getNumSamples();
    if (!updatingEarlyReflections)
    {
        // An install under way holds the lock: this block goes without
        // early reflections rather than wait for it.
        std::unique_lock early(earlyReflectionsLock, std::try_to_lock);
        if (early.owns_lock())
        {
            const bool on = !isOn(earlyReflectionsOff);
            if (on != earlyReflectionsWereOn)
            {
                earlyReflectionsFilter.reset();
                earlyReflectionsWereOn = on;
            }
            if (on && hasEarlyReflectionResponses)
                return earlyReflectionsFilter.processSummed(input);
        }
    }
    return Signal32(outputFormat.numChannels, n, 0.0f);
}

Signal32 Reverberation::process(const Signal32& block, bool bypass)
{
    if (block.getNumChannels() < inputFormat.numChannels)
        throw std::invalid_argument("Reverberation::process needs at least as many channels as the input format.");
    const int n = block.getNumSamples();
    // Extra channels are left out of every path, the silence measure and the
    // bypass included: the block is seen with the format's channels only,
    // sharing its samples.
    Signal32 formatChannels = block;
    formatChannels.ensureDimensions(inputFormat.numChannels, n);
    float peak = largestMagnitude(formatChannels);
    const bool clean = std::isfinite(peak) && peak <= kLargestInput;
    const Signal32 input = clean ? formatChannels : sanitised(formatChannels);
    if (!clean)
        peak = largestMagnitude(input);
    if (outputFormat.numChannels == 0)
        return convertChannelFormat(input);
    if (bypass)
    {
        // The tail runs on meanwhile, unheard, and decays (the skip then
        // spares the work): after the bypass nothing frozen comes back.
        processReverberation(Signal32(inputFormat.numChannels, n, 0.0f), 0.0f);
        return convertChannelFormat(input);
    }
    return processReverberation(input, peak);
}

Signal32 Reverberation::processReverberation(const Signal32& input, float peak)
{
    const SilenceSkip::Step step =
        silenceSkip.next(peak <= kSilenceThreshold, input.getNumSamples(), inputFormat.sampleRate, getSilenceTimes());
    if (step == SilenceSkip::Step::beginSkip)
    {
        // What the pre-delay holds from before is silence or sound already
        // played; a longer pre-delay after the skip must not play it again.
        std::lock_guard<std::recursive_mutex> tail(tailLock);
        preDelayLine.reset();
    }
    // At rest nothing moves on: changes made meanwhile reach the first sound
    // as if they had come just before it.
    if (step == SilenceSkip::Step::beginSkip || step == SilenceSkip::Step::skip || step == SilenceSkip::Step::rest)
        return convertChannelFormat(input);

    const Signal32 early = processEarlyReflections(input);
    const Signal32 tailInput = needsConversion ? downMixSignal(input) : input;
    Signal32 wet;
    {
        std::lock_guard<std::recursive_mutex> tail(tailLock);
        followParameters();
        if (step == SilenceSkip::Step::dropLines)
            clearLines();
        const bool lateOn = !isOn(lateReverbOff);
        if (lateOn != lateReverbWasOn)
        {
            clearTail();
            lateReverbWasOn = lateOn;
        }
        const bool modulating = lateOn && hasPostResponses && value(modulationDepth) > 0.0f;
        // A modulated delay that did not run holds the tail of when it
        // stopped: it starts again from silence rather than play that.
        if (modulating && !modulationRan)
            modulatedDelay.reset();
        modulationRan = modulating;
        if (!lateOn || !hasPostResponses)
        {
            wet = preDelayLine.process(early);
        }
        else
        {
            Signal32 late = processTail(tailInput);
            if (modulating)
                late = modulatedDelay.process(late);
            if (needsConversion)
                late = upMixSignal(late);
            wet = preDelayLine.process(early + postFilter.process(late));
        }
    }

    const float width = value(stereoWidth);
    if (width < 100.0f)
        wet = applyStereoSpread(wet, width / 100.0f);

    const float dry = value(dryLevel);
    const float wetGain = value(wetLevel);
    Signal32 out = applySmoothScaling(wetGain, lastWetLevel, wet);
    if (!isOn(dryOff))
        out += applySmoothScaling(dry, lastDryLevel, convertChannelFormat(input));
    lastDryLevel = dry;
    lastWetLevel = wetGain;
    return out;
}
} // namespace velt::audio
