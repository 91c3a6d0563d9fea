/*
 * Describes an audio stream as a channel count, a sample rate and one speaker position per
 * channel. The count-and-rate constructor takes its positions from a fixed layout for 1 to 8
 * channels, and the other constructor takes the count from the positions it is given, so after
 * either one numChannels equals the number of positions. Equality compares every field exactly,
 * with positions compared in order.
 */
#include "AudioFormat.h"

#include <algorithm>

namespace velt::audio
{
namespace
{
SpeakerPosition speaker(float x, float y)
{
    return { x, y, 0.0f, SpeakerPosition::loudspeaker, -1.0f };
}

std::vector<SpeakerPosition> defaultLayout(int numChannels)
{
    // All named speakers sit at ear level with z 0: left and right at the front corners, the
    // surrounds at the rear corners, the sides halfway between.
    const SpeakerPosition left = speaker(-1, 1), right = speaker(1, 1), centre = speaker(0, 1);
    const SpeakerPosition leftSurround = speaker(-1, -1), rightSurround = speaker(1, -1);
    const SpeakerPosition sideLeft = speaker(-1, 0), sideRight = speaker(1, 0);
    const SpeakerPosition lfe = { 0.0f, 0.0f, 0.0f, SpeakerPosition::lowFrequencyEffects, -1.0f };

    switch (numChannels)
    {
    case 1:
        return { centre };
    case 2:
        return { left, right };
    case 3:
        return { left, right, lfe };
    case 4:
        return { left, right, leftSurround, rightSurround };
    case 5:
        return { left, right, centre, leftSurround, rightSurround };
    case 6:
        return { left, right, centre, lfe, leftSurround, rightSurround };
    case 7:
        return { left, right, centre, leftSurround, rightSurround, sideLeft, sideRight };
    case 8:
        return { left, right, centre, lfe, leftSurround, rightSurround, sideLeft, sideRight };
    default:
        // Any other count gets default positions of the unrecognised kind, so 9 channels give 9
        // such positions; zero or a negative count gives none.
        return std::vector<SpeakerPosition>(static_cast<std::size_t>(std::max(numChannels, 0)));
    }
}
} // namespace

bool SpeakerPosition::operator==(const SpeakerPosition& other) const
{
    return x == other.x && y == other.y && z == other.z && kind == other.kind && w == other.w;
}

AudioFormat::AudioFormat(int numChannels_, double sampleRate_)
    : numChannels(std::max(numChannels_, 0)), sampleRate(sampleRate_), speakerPositions(defaultLayout(numChannels_))
{
}

AudioFormat::AudioFormat(double sampleRate_, std::vector<SpeakerPosition> speakerPositions_)
    : numChannels(static_cast<int>(speakerPositions_.size())), sampleRate(sampleRate_),
      speakerPositions(std::move(speakerPositions_))
{
}

bool AudioFormat::operator==(const AudioFormat& other) const
{
    return numChannels == other.numChannels && sampleRate == other.sampleRate &&
           speakerPositions == other.speakerPositions;
}
} // namespace velt::audio
