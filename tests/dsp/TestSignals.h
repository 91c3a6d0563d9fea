#pragma once

// Test signals built sample by sample.

#include "dsp/Signals.h"

// A signal whose channel c, sample i holds value(c, i).
template <typename Value> velt::audio::Signal32 makeSignal(int channels, int samples, Value value)
{
    velt::audio::Signal32 s(channels, samples);
    for (int c = 0; c < channels; ++c)
    {
        float* channel = s.getWriteChannelPtr(c);
        for (int i = 0; i < samples; ++i)
            channel[i] = static_cast<float>(value(c, i));
    }
    return s;
}

// Channel c, sample i holds first + i + 1000 c: every sample tells where it came from.
inline velt::audio::Signal32 countingSignal(int channels, int samples, float first = 0.0f)
{
    return makeSignal(channels, samples, [first](int c, int i) { return first + i + 1000.0f * c; });
}
