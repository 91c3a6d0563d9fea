#pragma once

// Channel count, sample rate and where each channel's loudspeaker stands.

#include <vector>

namespace velt::audio
{
struct SpeakerPosition
{
    enum Kind
    {
        loudspeaker = 0,
        monoSource = 1, // fed to the left and the right loudspeaker
        lowFrequencyEffects = 2,
        unrecognised = 3 // ignored by the engine
    };

    float x = 0.0f; // left -1 ... right +1
    float y = 0.0f; // front +1 ... rear -1
    float z = 0.0f; // height: 0 at ear level, +1 above
    int kind = unrecognised;
    float w = -1.0f;

    bool operator==(const SpeakerPosition& other) const;
    bool operator!=(const SpeakerPosition& other) const { return !(*this == other); }
};

class AudioFormat
{
public:
    AudioFormat() = default;
    // The default layout for 1 to 8 channels; any other count gets
    // unrecognised positions.
    AudioFormat(int numChannels, double sampleRate);
    AudioFormat(double sampleRate, std::vector<SpeakerPosition> speakerPositions);

    bool operator==(const AudioFormat& other) const;
    bool operator!=(const AudioFormat& other) const { return !(*this == other); }

    int numChannels = 0;
    double sampleRate = 0.0;
    std::vector<SpeakerPosition> speakerPositions;
};
} // namespace velt::audio
