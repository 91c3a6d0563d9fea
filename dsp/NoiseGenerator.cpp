#include "NoiseGenerator.h"

#include "kit/KitVector.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace velt::audio
{
namespace
{
// Distinct channels get distinct seeds: seed + k * (odd constant) differs for
// every k, and the finaliser of MurmurHash3 is a bijection that spreads the
// neighbouring values apart.
unsigned int channelSeed(unsigned int seed, int channel)
{
    std::uint32_t h = seed + static_cast<std::uint32_t>(channel) * 0x9e3779b9u;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}
} // namespace

NoiseGenerator::NoiseGenerator() : NoiseGenerator(1, vo::gaussian, 1.0f, 0.0f, static_cast<unsigned int>(std::rand()))
{
}

NoiseGenerator::NoiseGenerator(int numChannels_, vo::RandomDistribution distribution, float sigma, float correlation_,
                               unsigned int seed)
{
    initialize(numChannels_, distribution, sigma, correlation_, seed);
}

NoiseGenerator::~NoiseGenerator()
{
    releaseGenerators();
}

void NoiseGenerator::releaseGenerators()
{
    for (const vo::RandomState& generator : generators)
        ippFree(generator.state);
    generators.clear();
}

void NoiseGenerator::initialize(int numChannels_, vo::RandomDistribution distribution, float sigma, float correlation_,
                                unsigned int seed)
{
    // Generators of the same count and distribution restart in their own
    // memory: a running modulation can then be retuned on the audio thread.
    bool reusable = numChannels_ == numChannels;
    for (const vo::RandomState& generator : generators)
        reusable = reusable && generator.distribution == distribution;
    if (reusable)
    {
        for (int k = 0; k < numChannels; ++k)
            vo::reseedRandomGenerator(generators[static_cast<std::size_t>(k)], sigma, channelSeed(seed, k));
        correlation = correlation_;
        return;
    }
    releaseGenerators();
    // Until every generator exists the noise has no channels, so a throw
    // leaves a generator that yields the empty signal.
    numChannels = 0;
    correlation = correlation_;
    for (int k = 0; k < numChannels_; ++k)
        generators.push_back(vo::initializeRandomGenerator(distribution, sigma, channelSeed(seed, k)));
    numChannels = numChannels_;
}

Signal32 NoiseGenerator::generate(int numSamples)
{
    if (numChannels <= 0)
        return Signal32::empty;

    Signal32 noise(numChannels, numSamples);
    vo::generateRandomValues(generators[0], noise.getWriteChannelPtr(0), numSamples);
    const float* first = noise.getReadChannelPtr(0);

    if (correlation == 1.0f)
    {
        for (int k = 1; k < numChannels; ++k)
            vo::copy(first, noise.getWriteChannelPtr(k), numSamples);
        return noise;
    }

    // sqrt(c) x channel 0 is the same for every further channel.
    Signal32 sharedPart;
    if (correlation != 0.0f && numChannels > 1)
    {
        sharedPart = Signal32(1, numSamples);
        vo::checkStatus(ippsMulC_32f(first, std::sqrt(correlation), sharedPart.getWriteChannelPtr(0), numSamples));
    }
    const float ownWeight = std::sqrt(1.0f - correlation);
    for (int k = 1; k < numChannels; ++k)
    {
        float* channel = noise.getWriteChannelPtr(k);
        vo::generateRandomValues(generators[static_cast<std::size_t>(k)], channel, numSamples);
        if (sharedPart.hasStorage())
        {
            vo::checkStatus(ippsMulC_32f(channel, ownWeight, channel, numSamples));
            vo::checkStatus(ippsAdd_32f(channel, sharedPart.getReadChannelPtr(0), channel, numSamples));
        }
    }
    return noise;
}
} // namespace velt::audio
