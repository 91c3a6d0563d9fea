/*
 * Builds tones and raised-cosine ramps with the kit's tone routine. Each computes one channel and
 * copies it to the other channels. generateSinusoidal is the shared primitive. The ramp calls it
 * with phase pi and half a cycle over its whole length, then shifts and flips that cosine so it
 * runs from the start value toward the end value.
 */
#include "SignalGenerator.h"

#include "kit/KitTone.h"
#include "kit/KitVector.h"

#include <cmath>

namespace velt::vo
{
void generateSinusoidal(float magnitude, float relativeFrequency, float& phase, float* destination, int count)
{
    if (count <= 0)
        return;
    // A zero or negative magnitude skips the tone routine, so the phase variable keeps its value.
    if (magnitude > 0.0f)
        checkStatus(ippsTone_32f(destination, count, magnitude, relativeFrequency, &phase, ippAlgHintFast));
    else
        checkStatus(ippsZero_32f(destination, count));
}
} // namespace velt::vo

namespace velt::audio
{
namespace
{
void copyFirstChannelToOthers(Signal32& signal)
{
    const float* first = signal.getReadChannelPtr(0);
    for (int c = 1; c < signal.getNumChannels(); ++c)
        vo::copy(first, signal.getWriteChannelPtr(c), signal.getNumSamples());
}
} // namespace

// Only the float instance exists: the sample arithmetic is Signal32's.
template <typename T> Signal<T> SignalGenerator<T>::generateSinusRamp(int numChannels, int numSamples, T start, T end)
{
    if (numChannels <= 0)
        return Signal32(0, numSamples);
    // One sample would ask the tone for frequency 0.5, which it rejects; the
    // curve's only sample is its start.
    if (numSamples == 1)
        return Signal32(numChannels, 1, start);

    const float halfSwing = (end - start) * 0.5f;
    Signal32 tone(numChannels, numSamples);
    // Starting at phase pi with frequency 0.5 / numSamples gives a cosine that rises from -1
    // toward 1. For 4 samples it is -1, -0.71, 0, 0.71, so a ramp from 0 to 1 gives 0, 0.15, 0.5,
    // 0.85.
    float phase = 3.1415927f;
    const auto relativeFrequency = static_cast<float>(0.5 / numSamples);
    // The magnitude passed is |halfSwing|, because a negative magnitude would write zeros. For a
    // falling ramp the tone is subtracted instead, which restores the sign.
    vo::generateSinusoidal(std::abs(halfSwing), relativeFrequency, phase, tone.getWriteChannelPtr(0), numSamples);
    copyFirstChannelToOthers(tone);

    const Signal32 middle(numChannels, numSamples, start + halfSwing);
    return halfSwing > 0.0f ? middle + tone : middle - tone;
}

template <typename T>
Signal<T> SignalGenerator<T>::generateTone(int numChannels, int numSamples, T sampleRate, T magnitude, T frequency,
                                           T& phase)
{
    if (numChannels <= 0)
        return Signal32(0, numSamples);
    Signal32 tone(numChannels, numSamples);
    vo::generateSinusoidal(magnitude, frequency / sampleRate, phase, tone.getWriteChannelPtr(0), numSamples);
    copyFirstChannelToOthers(tone);
    return tone;
}

template class SignalGenerator<float>;
} // namespace velt::audio
