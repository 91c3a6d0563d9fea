#pragma once

// Seeded multichannel noise. Every channel draws from its own generator,
// seeded from the one seed and the channel index, so channels are mutually
// independent and the same arguments always reproduce the same noise. An
// optional correlation mixes each further channel with channel 0.

#include "RandomGenerator.h"
#include "Signals.h"

#include <vector>

namespace velt::audio
{
class NoiseGenerator
{
public:
    // One Gaussian channel of deviation 1, seeded from the C library's rand().
    NoiseGenerator();
    NoiseGenerator(int numChannels, vo::RandomDistribution distribution, float sigma, float correlation,
                   unsigned int seed);
    virtual ~NoiseGenerator();

    NoiseGenerator(const NoiseGenerator&) = delete;
    NoiseGenerator& operator=(const NoiseGenerator&) = delete;

    // Restarts every generator (in place when the channel count and the
    // distribution stay, without allocating): the sequences restart from the seed.
    // correlation in [0, 1]: channel k > 0 becomes sqrt(1 - c) k + sqrt(c) channel 0,
    // a correlation of sqrt(c) with channel 0; at exactly 1 all channels equal channel 0.
    void initialize(int numChannels, vo::RandomDistribution distribution, float sigma, float correlation,
                    unsigned int seed);

    // numChannels x numSamples values; the empty signal for 0 channels.
    Signal32 generate(int numSamples);

private:
    void releaseGenerators();

    std::vector<vo::RandomState> generators;
    int numChannels = 0;
    float correlation = 0.0f;
};
} // namespace velt::audio
