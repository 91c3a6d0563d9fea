#pragma once

#include "dsp/Signals.h"

#include <random>

// Uniform noise of +-0.5 on every channel, the same for the same seed.
inline velt::audio::Signal32 noise(int channels, int samples, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    velt::audio::Signal32 s(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < samples; ++t)
            s.getWriteChannelPtr(c)[t] = uniform(random);
    return s;
}
