#include "EarlyReflectionBuilder.h"

#include "ReflectionPatterns.h"
#include "dsp/MathEx.h"
#include "kit/KitVector.h"

#include <algorithm>
#include <cmath>

namespace velt::audio
{
namespace
{
using ReverberationSettings::Reflection;

// Low-frequency and unrecognised speakers neither send nor receive reflections.
bool takesPart(const SpeakerPosition& position)
{
    return position.kind == SpeakerPosition::loudspeaker || position.kind == SpeakerPosition::monoSource;
}

// The chosen pattern with the room's stretch.
struct Pattern
{
    const Reflection* rows = nullptr;
    int numRows = 0;
    float stretch = 1.0f;      // 1 at room size 0 %, 5 at 100 %
    float rearDelay = 0.0f;    // ms a speaker at the far end of the front-rear axis hears later, before the stretch
    float longestDelay = 0.0f; // ms, before the stretch

    float attackSeconds(const Reflection& row) const { return (0.003f * stretch / 10.0f) * row.duration; }
    float decaySeconds(const Reflection& row) const { return row.duration * (0.003f * stretch); }
};

bool findPattern(const EarlyReflectionSettings& settings, Pattern& pattern)
{
    if (settings.pattern < 0 || settings.pattern >= ReverberationSettings::numReflectionPatterns)
        return false;
    pattern.rows = ReverberationSettings::reflectionPatterns[settings.pattern];
    pattern.numRows = ReverberationSettings::reflectionPatternSizes[settings.pattern];
    pattern.stretch = settings.roomSize / 100.0f * 4.0f + 1.0f;
    pattern.rearDelay = 3.0f * pattern.rows[1].delay;
    for (int r = 0; r < pattern.numRows; ++r)
        pattern.longestDelay = std::max(pattern.longestDelay, pattern.rows[r].delay);
    return true;
}

int toSamples(float seconds, double sampleRate)
{
    return static_cast<int>(static_cast<double>(seconds) * sampleRate);
}

// Multiplies samples [begin, end) of every channel by an exponential curve
// that starts at `start` and is multiplied by `step` after each sample.
void applyExponential(Signal32& burst, const std::vector<float>& channelGains, int begin, int end, double start,
                      double step)
{
    double factor = start;
    std::vector<float> curve(static_cast<std::size_t>(end - begin));
    for (float& value : curve)
    {
        value = static_cast<float>(factor);
        factor *= step;
    }
    for (int k = 0; k < burst.getNumChannels(); ++k)
    {
        float* samples = burst.getWriteChannelPtr(k) + begin;
        const float gain = channelGains[static_cast<std::size_t>(k)];
        for (std::size_t t = 0; t < curve.size(); ++t)
            samples[t] *= gain * curve[t];
    }
}
} // namespace

EarlyReflectionBuilder::EarlyReflectionBuilder(const AudioFormat& input_, const AudioFormat& output_)
    : input(input_), output(output_)
{
}

int EarlyReflectionBuilder::getResponseLength(const EarlyReflectionSettings& settings) const
{
    Pattern pattern;
    if (!findPattern(settings, pattern))
        return 0;
    // The latest burst on a rear speaker, with room to spare.
    const float s = pattern.stretch;
    int length = 0;
    for (int r = 0; r < pattern.numRows; ++r)
    {
        const Reflection& row = pattern.rows[r];
        const float seconds =
            ((pattern.rearDelay + row.delay) / 1000.0f + row.duration * (0.003f * s + 0.003f * s / 10.0f)) * s;
        length = std::max(length, toSamples(seconds, input.sampleRate) + 1);
    }
    return length;
}

Signal32 EarlyReflectionBuilder::createEnvelopedNoise(int sourceChannel, float attackSeconds, float decaySeconds,
                                                      float pan, NoiseGenerator& noise) const
{
    const int attack = toSamples(attackSeconds, input.sampleRate);
    const int decay = toSamples(decaySeconds, input.sampleRate);
    Signal32 burst = noise.generate(attack + decay);

    // Louder on the source's side for pan > 0, on the opposite side for pan < 0.
    const SpeakerPosition& source = input.speakerPositions[static_cast<std::size_t>(sourceChannel)];
    std::vector<float> gains;
    for (const SpeakerPosition& speaker : output.speakerPositions)
    {
        const float distance = std::max(std::abs(source.x - speaker.x), std::abs(source.y - speaker.y));
        gains.push_back(0.5f * std::sqrt(std::max(1.0f + pan * (1.0f - distance), 0.0f)));
    }

    const double floor = MathEx::fromDecibel(-24.0f);
    if (attack > 0)
        applyExponential(burst, gains, 0, attack, floor, std::pow(floor, -1.0 / attack));
    if (decay > 0)
        applyExponential(burst, gains, attack, attack + decay, 1.0, std::pow(floor, 1.0 / decay));
    return burst;
}

std::vector<Signal32> EarlyReflectionBuilder::renderReflections(const EarlyReflectionSettings& settings) const
{
    const double fs = input.sampleRate;
    Pattern pattern;
    if (!findPattern(settings, pattern) || input.numChannels == 0 || output.numChannels == 0 || !(fs > 0.0))
        return {};

    const int length = getResponseLength(settings);
    std::vector<Signal32> responses;
    for (int k = 0; k < output.numChannels; ++k)
        responses.emplace_back(input.numChannels, length, 0.0f);

    // Per stretched millisecond: the reverberation decay, and a tilt that
    // takes the level back towards 0 dB (at most 24 dB) by the last reflection.
    const float s = pattern.stretch;
    const float tilt = MathEx::fromDecibel(-std::max(settings.level, -24.0f));
    const float decayPerMs = MathEx::reverbTimeToGain(settings.reverbTime * 1000.0f, 1.0f) *
                             std::pow(tilt, 1.0f / (pattern.longestDelay * s));

    NoiseGenerator noise(output.numChannels, vo::gaussian, 1.0f, 0.0f, 0u);
    for (int i = 0; i < input.numChannels; ++i)
    {
        const SpeakerPosition& source = input.speakerPositions[static_cast<std::size_t>(i)];
        for (int r = 0; r < pattern.numRows; ++r)
        {
            const Reflection& row = pattern.rows[r];
            const Signal32 burst =
                createEnvelopedNoise(i, pattern.attackSeconds(row), pattern.decaySeconds(row), row.pan, noise);
            for (int k = 0; k < output.numChannels; ++k)
            {
                const SpeakerPosition& speaker = output.speakerPositions[static_cast<std::size_t>(k)];
                if (!takesPart(speaker) || !takesPart(source))
                    continue;
                // A speaker at the far end of the front-rear axis hears it 6 dB
                // lower and the stretched rear delay later.
                const float rear = std::abs(speaker.y - source.y) * 0.5f;
                const float arrival = (row.delay * s + rear * pattern.rearDelay * s) * 0.001f;
                const int offset = toSamples(arrival, fs);
                const float scale = std::pow(decayPerMs, row.delay * s) * 0.01f * MathEx::fromDecibel(row.gain) *
                                    MathEx::fromDecibel(rear * -6.0f);

                // Positions outside the unit square could reach past the end.
                const int count = std::min(burst.getNumSamples(), length - offset);
                const float* from = burst.getReadChannelPtr(k);
                float* to = responses[static_cast<std::size_t>(k)].getWriteChannelPtr(i) + offset;
                for (int t = 0; t < count; ++t)
                    to[t] += from[t] * scale;
            }
        }
    }
    return responses;
}

std::vector<Signal32> EarlyReflectionBuilder::createResponses(const EarlyReflectionSettings& settings) const
{
    std::vector<Signal32> responses = renderReflections(settings);
    if (responses.empty())
        return responses;

    const double fs = input.sampleRate;
    const int equalizerLength = MathEx::findNearestPowerOfTwo(static_cast<int>(fs / 25.0));
    const Signal32 equalizer =
        Equalizer(settings.equalizer, fs).createImpulseResponse(input.numChannels, equalizerLength);
    const float gain = MathEx::fromDecibel(settings.level);
    for (Signal32& response : responses)
    {
        response = Equalizer::applyFilter(response, equalizer);
        response *= gain;
    }
    return responses;
}
} // namespace velt::audio
