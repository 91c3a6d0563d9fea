/*
 * Tests the early-reflection builder against its pattern tables and against an independent
 * double-precision model of the same rendering. referenceReflections redoes the whole computation
 * per input, row and output. It draws noise from an identically seeded generator in the same order
 * as the builder, so samples can be compared one by one. expectMatchesReference checks the
 * builder's responses against that model and checks that no burst runs past the promised length.
 * Other tests pin down response lengths, the empty cases, the burst envelope and panning gains,
 * arrival times at different speaker positions, finite output at extreme rooms and rates, and
 * determinism.
 */
#include "reverb/EarlyReflectionBuilder.h"

#include "reverb/ReflectionPatterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using velt::audio::AudioFormat;
using velt::audio::EarlyReflectionBuilder;
using velt::audio::EarlyReflectionSettings;
using velt::audio::NoiseGenerator;
using velt::audio::Signal32;
using velt::audio::SpeakerPosition;
namespace patterns = velt::audio::ReverberationSettings;

namespace
{
// Height is 0 and the kind is as given; the last field is -1 for every speaker made here.
SpeakerPosition speaker(float x, float y, int kind = SpeakerPosition::loudspeaker)
{
    return { x, y, 0.0f, kind, -1.0f };
}

// Front, rear and side speakers, a low-frequency channel, a mono source and an unrecognised one.
const AudioFormat mixedInput(48000.0, { speaker(-1, 1), speaker(0, 1, SpeakerPosition::monoSource),
                                        speaker(0, 0, SpeakerPosition::lowFrequencyEffects), speaker(1, -1),
                                        speaker(0.3f, 0.2f, SpeakerPosition::unrecognised) });

// Takes the format by value, so the shared mixedInput layout is reused at another rate without
// being changed.
AudioFormat withRate(AudioFormat format, double sampleRate)
{
    format.sampleRate = sampleRate;
    return format;
}

// Where a reflection lands: the single-precision steps, then the product with
// the sample rate in double, truncated.
int arrivalOffset(float delay, float stretch, float rear, float rearDelay, double sampleRate)
{
    // Example: delay 5, stretch 2.2, rear 1 and rear delay 30 give (11 + 66) x 0.001 = 0.077 s,
    // which at 48 kHz is 3696 samples.
    const float seconds = (delay * stretch + rear * rearDelay * stretch) * 0.001f;
    return static_cast<int>(static_cast<double>(seconds) * sampleRate);
}

// The bursts of every reflection in double precision, from the same noise
// sequence, with every envelope value from its own power. The decay per
// millisecond is a float raised to up to 250 in the builder, so the two agree
// to a few parts in 10^5. Responses are made
// long enough to hold any burst, so that the caller can check the length.
std::vector<std::vector<std::vector<double>>> referenceReflections(const AudioFormat& in, const AudioFormat& out,
                                                                   const EarlyReflectionSettings& settings, int room)
{
    // settings.pattern is used as an index without a check, so callers pass only 0 to 10.
    const auto* rows = patterns::reflectionPatterns[settings.pattern];
    const int numRows = patterns::reflectionPatternSizes[settings.pattern];
    const double fs = in.sampleRate;
    // Room size 0..100 maps to a stretch of 1..5; a room of 30 gives 2.2.
    const float s = settings.roomSize / 100.0f * 4.0f + 1.0f;
    // The rear delay is three times the second row's delay; pattern 2's second row at 10 ms gives
    // 30 ms.
    const float rearDelay = 3.0f * rows[1].delay;
    double longest = 0.0;
    for (int r = 0; r < numRows; ++r)
        longest = std::max(longest, double(rows[r].delay));
    // Decay per millisecond, in two factors. The first falls by 1/1000 (60 dB) over reverbTime
    // seconds. The second multiplies by 10^(-level/20), with level no lower than -24, over the
    // longest stretched delay.
    const double perMs = std::pow(1000.0, -1.0 / (settings.reverbTime * 1000.0)) *
                         std::pow(10.0, -std::max(double(settings.level), -24.0) / 20.0 / (longest * s));
    // Only kinds 0 and 1 send or receive; any other kind, such as the low-frequency channel, stays
    // silent in both directions.
    const auto takesPart = [](const SpeakerPosition& p) { return p.kind == 0 || p.kind == 1; };

    // Indexed output, input, sample; every list is room samples long and starts at zero.
    std::vector<std::vector<std::vector<double>>> responses(
        out.numChannels, std::vector<std::vector<double>>(in.numChannels, std::vector<double>(room)));
    // Seeded 0, with one channel per output, and drawn in input-then-row order; the builder must
    // draw in that same order, or every burst differs.
    NoiseGenerator noise(out.numChannels, velt::vo::gaussian, 1.0f, 0.0f, 0u);
    for (int i = 0; i < in.numChannels; ++i)
        for (int r = 0; r < numRows; ++r)
        {
            const auto& row = rows[r];
            // Worked for pattern 2, row 0 (duration 2.5) at room 30 and 48 kHz: attack is 0.00066
            // x 2.5 = 0.00165 s, 79 samples; decay is 0.0165 s, 792 samples.
            const int attack = static_cast<int>(double((0.003f * s / 10.0f) * row.duration) * fs);
            const int decay = static_cast<int>(double(row.duration * (0.003f * s)) * fs);
            const Signal32 burst = noise.generate(attack + decay);
            std::vector<double> envelope;
            // The attack rises from -24 dB at t = 0 to 0 dB at t = attack. The decay falls from 0
            // dB toward -24 dB and ends one step short of it on the last sample. Each value is its
            // own power rather than a running product.
            for (int t = 0; t < attack + decay; ++t)
                envelope.push_back(t < attack ? std::pow(10.0, -24.0 / 20.0 * (1.0 - double(t) / attack))
                                              : std::pow(10.0, -24.0 / 20.0 * double(t - attack) / decay));
            const SpeakerPosition& source = in.speakerPositions[i];
            for (int k = 0; k < out.numChannels; ++k)
            {
                const SpeakerPosition& target = out.speakerPositions[k];
                if (!takesPart(source) || !takesPart(target))
                    continue;
                // Distance is the larger of the two axis gaps between source and target.
                const double distance = std::max(std::abs(source.x - target.x), std::abs(source.y - target.y));
                // With pan 0.9, distance 0 gives 0.5 x sqrt(1.9) and distance 2 gives 0.5 x
                // sqrt(0.1); with pan -1, distance 0 gives 0. The max keeps the root's argument
                // from going negative at larger distances.
                const double spread = 0.5 * std::sqrt(std::max(1.0 + row.pan * (1.0 - distance), 0.0));
                // Rear runs from 0 for equal front-rear positions to 1 at opposite ends, adding up
                // to the whole rear delay and up to 6 dB of attenuation.
                const float rear = std::abs(target.y - source.y) * 0.5f;
                const int offset = arrivalOffset(row.delay, s, rear, rearDelay, fs);
                // The scale is the decay over the stretched delay, a fixed 0.01, the row's gain in
                // dB and the rear attenuation.
                const double scale = std::pow(perMs, double(row.delay) * s) * 0.01 * std::pow(10.0, row.gain / 20.0) *
                                     std::pow(10.0, -6.0 * rear / 20.0);
                // Adds rather than assigns, since rows from one input can overlap in time; offset
                // + attack + decay must stay below room.
                for (int t = 0; t < attack + decay; ++t)
                    responses[k][i][offset + t] += burst.getReadChannelPtr(k)[t] * spread * envelope[t] * scale;
            }
        }
    return responses;
}

void expectMatchesReference(const AudioFormat& in, const AudioFormat& out, const EarlyReflectionSettings& settings)
{
    const EarlyReflectionBuilder builder(in, out);
    const std::vector<Signal32> responses = builder.renderReflections(settings);
    const int length = builder.getResponseLength(settings);
    // The reference gets 20000 spare samples, so a burst that the builder's length cuts short
    // shows up as a nonzero tail.
    const auto expected = referenceReflections(in, out, settings, length + 20000);
    ASSERT_EQ(static_cast<int>(responses.size()), out.numChannels);
    for (int k = 0; k < out.numChannels; ++k)
    {
        ASSERT_EQ(responses[k].getNumChannels(), in.numChannels);
        ASSERT_EQ(responses[k].getNumSamples(), length);
        for (int i = 0; i < in.numChannels; ++i)
        {
            const std::vector<double>& reference = expected[k][i];
            // The tolerance scales with each pair's own peak; the 1e-12 floor makes silent pairs,
            // whose peak is 0, compare against zero.
            const double peak = std::abs(*std::max_element(
                reference.begin(), reference.end(), [](double a, double b) { return std::abs(a) < std::abs(b); }));
            for (int t = 0; t < length; ++t)
                ASSERT_NEAR(responses[k].getReadChannelPtr(i)[t], reference[t], 5e-5 * peak + 1e-12)
                    << "output " << k << " input " << i << " sample " << t;
            for (std::size_t t = length; t < reference.size(); ++t)
                ASSERT_EQ(reference[t], 0.0) << "a burst reaches past the response, output " << k << " input " << i;
        }
    }
}

int firstNonZero(const Signal32& response, int channel)
{
    // Returns the number of samples when every sample is zero, which allZero relies on.
    const float* x = response.getReadChannelPtr(channel);
    return static_cast<int>(std::find_if(x, x + response.getNumSamples(), [](float v) { return v != 0.0f; }) - x);
}

bool allZero(const Signal32& response, int channel)
{
    return firstNonZero(response, channel) == response.getNumSamples();
}
} // namespace

TEST(ReflectionPatterns, TablesHoldTheDocumentedRows)
{
    // Row counts for each of the 11 patterns, in order.
    const std::vector<int> sizes { 12, 14, 7, 6, 8, 11, 11, 8, 12, 20, 12 };
    ASSERT_EQ(patterns::numReflectionPatterns, 11);
    for (int p = 0; p < 11; ++p)
        EXPECT_EQ(patterns::reflectionPatternSizes[p], sizes[p]) << p;

    // Rows checked by hand against the tables: pattern, row, delay, gain, pan, duration.
    struct Row
    {
        int pattern, row;
        float delay, gain, pan, duration;
    };
    for (const Row& r : { Row { 0, 3, 9.0f, 9.0f, 0.9f, 1.7f }, Row { 1, 13, 30.0f, -1.0f, -0.1f, 4.9f },
                          Row { 2, 6, 30.0f, -3.0f, -0.7f, 5.0f }, Row { 4, 2, 7.5f, -8.0f, -0.9f, 1.5f },
                          Row { 5, 0, 0.0f, 3.0f, 0.0f, 4.0f }, Row { 7, 3, 12.2f, -6.0f, -0.4f, 3.3f },
                          Row { 9, 19, 50.0f, -6.0f, -1.0f, 2.5f }, Row { 10, 11, 60.0f, -9.0f, -1.0f, 4.4f } })
    {
        const patterns::Reflection& got = patterns::reflectionPatterns[r.pattern][r.row];
        EXPECT_EQ(got.delay, r.delay) << r.pattern << "/" << r.row;
        EXPECT_EQ(got.gain, r.gain) << r.pattern << "/" << r.row;
        EXPECT_EQ(got.pan, r.pan) << r.pattern << "/" << r.row;
        EXPECT_EQ(got.duration, r.duration) << r.pattern << "/" << r.row;
    }
}

TEST(EarlyReflectionBuilder, ResponseLengthFollowsPatternRoomAndRate)
{
    struct Case
    {
        int pattern;
        float roomSize;
        double sampleRate;
        int length;
    };
    // The two lengths stand in about the ratio of the rates, 44100 / 48000.
    for (const Case& c : { Case { 2, 30.0f, 48000.0, 10170 }, Case { 2, 30.0f, 44100.0, 9344 } })
    {
        EarlyReflectionSettings settings;
        settings.pattern = c.pattern;
        settings.roomSize = c.roomSize;
        const EarlyReflectionBuilder builder(AudioFormat(2, c.sampleRate), AudioFormat(2, c.sampleRate));
        EXPECT_EQ(builder.getResponseLength(settings), c.length);
        // One response per output, each with one channel per input, all of the promised length.
        const std::vector<Signal32> responses = builder.createResponses(settings);
        ASSERT_EQ(responses.size(), 2u);
        for (const Signal32& response : responses)
        {
            EXPECT_EQ(response.getNumChannels(), 2);
            EXPECT_EQ(response.getNumSamples(), c.length);
        }
    }
}

TEST(EarlyReflectionBuilder, NothingToInstallForABadPatternOrNoChannels)
{
    // One below and one past the 11 valid patterns.
    for (const int pattern : { -1, 11 })
    {
        EarlyReflectionSettings settings;
        settings.pattern = pattern;
        const EarlyReflectionBuilder builder(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0));
        EXPECT_EQ(builder.getResponseLength(settings), 0);
        EXPECT_TRUE(builder.createResponses(settings).empty());
    }
    // Default settings with no outputs, no inputs or a zero sample rate give nothing either.
    EXPECT_TRUE(EarlyReflectionBuilder(AudioFormat(2, 48000.0), AudioFormat(0, 48000.0)).createResponses({}).empty());
    EXPECT_TRUE(EarlyReflectionBuilder(AudioFormat(0, 48000.0), AudioFormat(2, 48000.0)).createResponses({}).empty());
    EXPECT_TRUE(EarlyReflectionBuilder(AudioFormat(2, 0.0), AudioFormat(2, 0.0)).createResponses({}).empty());
}

TEST(EarlyReflectionBuilder, BurstRisesFromAndFallsToMinus24DecibelsWithSpatialGains)
{
    // Pattern 2, row 0 at 48 kHz and room 30 %: 79 samples of attack, 792 of decay.
    const AudioFormat stereo(2, 48000.0);
    const EarlyReflectionBuilder builder(stereo, stereo);
    // The stretch for room 30 %; attack and decay are passed in seconds.
    const float s = 2.2f;
    const float attack = (0.003f * s / 10.0f) * 2.5f, decay = 2.5f * (0.003f * s);

    struct Case
    {
        float pan;
        double ownSide, otherSide; // gains from the left input to left and right outputs
    };
    for (const Case& c : { Case { 0.9f, 0.5 * std::sqrt(1.9), 0.5 * std::sqrt(0.1) }, Case { 0.0f, 0.5, 0.5 },
                           Case { -1.0f, 0.0, 0.5 * std::sqrt(2.0) } })
    {
        // Twin generators on the same seed: twin yields the raw noise the burst was made from, so
        // the ratio of the two is the envelope times the spatial gain.
        NoiseGenerator noise(2, velt::vo::gaussian, 1.0f, 0.0f, 0u), twin(2, velt::vo::gaussian, 1.0f, 0.0f, 0u);
        const Signal32 burst = builder.createEnvelopedNoise(0, attack, decay, c.pan, noise);
        const Signal32 raw = twin.generate(871);
        ASSERT_EQ(burst.getNumChannels(), 2);
        ASSERT_EQ(burst.getNumSamples(), 79 + 792);
        const auto envelope = [&](int channel, int t)
        { return burst.getReadChannelPtr(channel)[t] / double(raw.getReadChannelPtr(channel)[t]); };
        // -24 dB as an amplitude ratio, about 0.063.
        const double floor = std::pow(10.0, -24.0 / 20.0);
        for (const auto& [channel, gain] : { std::pair { 0, c.ownSide }, std::pair { 1, c.otherSide } })
        {
            // Samples 0, 40, 79 and 870 are the floor, a point partway up the attack, the peak
            // where the decay begins, and the last decay sample one step short of the floor.
            EXPECT_NEAR(envelope(channel, 0), gain * floor, 1e-6) << c.pan;
            EXPECT_NEAR(envelope(channel, 40), gain * std::pow(floor, 1.0 - 40.0 / 79.0), 1e-5) << c.pan;
            EXPECT_NEAR(envelope(channel, 79), gain, 1e-6) << c.pan;
            EXPECT_NEAR(envelope(channel, 870), gain * std::pow(floor, 791.0 / 792.0), 1e-5) << c.pan;
        }
    }
}

TEST(EarlyReflectionBuilder, RearSpeakersHearReflectionsLaterAndLowFrequencyChannelsNone)
{
    // A front input; front, side, rear and low-frequency outputs. Pattern 2
    // at room 30 % stretches by 2.2; the rear delay R x s is 30 ms x 2.2, the
    // whole of it at the far end of the front-rear axis, half of it at the
    // side. The first reflection (5 ms, pan +1) lands at 528 samples beside
    // the source and at 528 + 1584 at the side; the rear speaker, two away,
    // gets none of it and first hears the second (10 ms, pan -1) at 1056 + 3168.
    const AudioFormat in(48000.0, { speaker(0, 1) });
    const AudioFormat out(48000.0, { speaker(0, 1), speaker(-1, 0), speaker(0, -1),
                                     speaker(0, 0, SpeakerPosition::lowFrequencyEffects) });
    const std::vector<Signal32> raw = EarlyReflectionBuilder(in, out).renderReflections({});
    ASSERT_EQ(raw.size(), 4u);
    EXPECT_EQ(firstNonZero(raw[0], 0), 528);
    EXPECT_EQ(firstNonZero(raw[1], 0), 2112);
    EXPECT_EQ(firstNonZero(raw[2], 0), 4224);
    EXPECT_TRUE(allZero(raw[3], 0));
    // The reference's offsets: the first row at the far end would be at
    // 3696, and the last row (30 ms) lands one sample before 3168 because
    // 66 ms x 0.001 is held in single precision.
    EXPECT_EQ(arrivalOffset(5.0f, 2.2f, 1.0f, 30.0f, 48000.0), 3696);
    EXPECT_EQ(arrivalOffset(30.0f, 2.2f, 0.0f, 30.0f, 48000.0), 3167);

    // 5.1 in and out after equalising: the low-frequency channel neither
    // sends nor receives, everything else does.
    const AudioFormat surround(6, 48000.0);
    const std::vector<Signal32> responses = EarlyReflectionBuilder(surround, surround).createResponses({});
    ASSERT_EQ(responses.size(), 6u);
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(allZero(responses[k], i), k == 3 || i == 3) << "output " << k << " input " << i;
}

TEST(EarlyReflectionBuilder, BurstsMatchADoublePrecisionReference)
{
    // Every pattern with random room, time and level, through a layout with
    // every kind of speaker, at two rates.
    std::mt19937 random(5);
    // A fixed seed draws the same settings on every run.
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int pattern = 0; pattern < 11; ++pattern)
    {
        EarlyReflectionSettings settings;
        settings.pattern = pattern;
        settings.roomSize = 100.0f * unit(random);
        // The product of two uniforms leans toward short times within 0.1..32 s.
        settings.reverbTime = 0.1f + 31.9f * unit(random) * unit(random);
        settings.level = -48.0f + 66.0f * unit(random);
        // Even patterns run at 44.1 kHz and odd ones at 96 kHz.
        const double sampleRate = pattern % 2 == 0 ? 44100.0 : 96000.0;
        SCOPED_TRACE(testing::Message() << "pattern " << pattern << " room " << settings.roomSize << " level "
                                        << settings.level);
        // Eight outputs against the five mixed inputs, each pair compared with its own reference.
        expectMatchesReference(withRate(mixedInput, sampleRate), AudioFormat(8, sampleRate), settings);
    }
}

TEST(EarlyReflectionBuilder, EveryPatternAtBothRoomExtremesAndRates)
{
    // The sizes the engine meets, in and out in 5.1: every response has the
    // promised length, finite samples and reflections, and the bursts all fit.
    for (int pattern = 0; pattern < 11; ++pattern)
        for (const float roomSize : { 0.0f, 100.0f })
            for (const double sampleRate : { 44100.0, 96000.0 })
            {
                SCOPED_TRACE(testing::Message()
                             << "pattern " << pattern << " room " << roomSize << " rate " << sampleRate);
                EarlyReflectionSettings settings;
                settings.pattern = pattern;
                settings.roomSize = roomSize;
                const AudioFormat surround(6, sampleRate);
                // Rooms 0 and 100 give stretches of 1 and 5, the shortest and the longest
                // responses.
                expectMatchesReference(surround, surround, settings);

                const EarlyReflectionBuilder builder(surround, surround);
                const std::vector<Signal32> responses = builder.createResponses(settings);
                ASSERT_EQ(responses.size(), 6u);
                for (const Signal32& response : responses)
                {
                    ASSERT_EQ(response.getNumSamples(), builder.getResponseLength(settings));
                    for (int i = 0; i < 6; ++i)
                        ASSERT_TRUE(std::all_of(response.getReadChannelPtr(i),
                                                response.getReadChannelPtr(i) + response.getNumSamples(),
                                                [](float v) { return std::isfinite(v); }));
                }
                // The first output must hear the first input, since an all-zero response would
                // pass every check above.
                EXPECT_FALSE(allZero(responses[0], 0));
            }
}

TEST(EarlyReflectionBuilder, SameSettingsGiveIdenticalResponses)
{
    EarlyReflectionSettings settings;
    settings.pattern = 9;
    settings.level = -6.0f;
    settings.equalizer.lowShelfGain = 4.0f;
    const EarlyReflectionBuilder builder(AudioFormat(2, 48000.0), AudioFormat(2, 48000.0));
    // Two calls on one builder must agree sample for sample, which needs the noise to start over
    // on each call.
    const std::vector<Signal32> first = builder.createResponses(settings), second = builder.createResponses(settings);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t k = 0; k < first.size(); ++k)
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(std::equal(first[k].getReadChannelPtr(i),
                                   first[k].getReadChannelPtr(i) + first[k].getNumSamples(),
                                   second[k].getReadChannelPtr(i)));
}
