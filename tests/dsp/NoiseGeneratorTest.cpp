/*
 * Checks the noise generator through its behaviour alone: equal constructor arguments and seeds
 * give equal blocks, initialize restarts a generator as if it were newly built, the correlation
 * argument mixes channels 1 and up with channel 0, uniform noise keeps the requested deviation,
 * and an unknown distribution throws. The local helpers copy a channel out of a block and measure
 * correlation and mean square in double, so sums over 40000 samples keep their precision.
 */
#include "dsp/NoiseGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using velt::audio::NoiseGenerator;
using velt::audio::Signal32;
namespace vo = velt::vo;

namespace
{
// Copies one channel into a vector so whole channels can be compared with EXPECT_EQ, which then
// reports every sample that differs.
std::vector<float> channel(const Signal32& signal, int c)
{
    const float* p = signal.getReadChannelPtr(c);
    return { p, p + signal.getNumSamples() };
}

// Normalised cross-correlation without subtracting the means: it gives 1 for identical channels
// and about 0 for independent ones. Both vectors must have the same length, and an all-zero
// channel makes the denominator zero.
double correlationOf(const std::vector<float>& x, const std::vector<float>& y)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        xy += double(x[i]) * y[i];
        xx += double(x[i]) * x[i];
        yy += double(y[i]) * y[i];
    }
    return xy / std::sqrt(xx * yy);
}

double meanSquare(const std::vector<float>& x)
{
    double sum = 0.0;
    for (const float v : x)
        sum += double(v) * v;
    // Dividing by the size gives NaN for an empty vector; the tests always pass full blocks.
    return sum / double(x.size());
}

TEST(NoiseGenerator, SameArgumentsReproduceTheSameBlocks)
{
    for (const auto distribution : { vo::uniform, vo::gaussian })
    {
        // Two generators built alike must stay in step over several successive blocks, not only
        // the first.
        NoiseGenerator a(3, distribution, 0.5f, 0.3f, 1234u), b(3, distribution, 0.5f, 0.3f, 1234u);
        for (int block = 0; block < 3; ++block)
        {
            const Signal32 x = a.generate(100), y = b.generate(100);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(channel(x, c), channel(y, c)) << "block " << block << " channel " << c;
        }
        // initialize restarts the sequences from the seed.
        const Signal32 first = NoiseGenerator(3, distribution, 0.5f, 0.3f, 1234u).generate(100);
        a.initialize(3, distribution, 0.5f, 0.3f, 1234u);
        EXPECT_EQ(channel(a.generate(100), 2), channel(first, 2));
        // Restarted in place with another deviation and seed, it is a new generator of those.
        a.initialize(3, distribution, 0.25f, 0.0f, 99u);
        // The reference is a fresh generator with the new arguments, so any state left over from
        // a's earlier blocks would show up as a difference.
        const Signal32 fresh = NoiseGenerator(3, distribution, 0.25f, 0.0f, 99u).generate(100);
        const Signal32 restarted = a.generate(100);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(channel(restarted, c), channel(fresh, c)) << "channel " << c;
    }
}

TEST(NoiseGenerator, CorrelationMixesFurtherChannelsWithChannelZero)
{
    const int n = 40000;
    struct Case
    {
        float correlation;
        double expectedCorrelation;
    };
    // Each case pairs the correlation argument with the coefficient expected between channel k and
    // channel 0, which is its square root: 0.25 gives 0.5 and 0.64 gives 0.8.
    const Case cases[] = { { 0.0f, 0.0 }, { 0.25f, 0.5 }, { 0.64f, 0.8 }, { 1.0f, 1.0 } };
    // The same seed with correlation 0 is the unmixed reference, and channel 0 must match it bit
    // for bit in every case.
    const Signal32 independent = NoiseGenerator(3, vo::gaussian, 1.0f, 0.0f, 99u).generate(n);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.correlation);
        const Signal32 noise = NoiseGenerator(3, vo::gaussian, 1.0f, c.correlation, 99u).generate(n);
        // Channel 0 is never mixed.
        EXPECT_EQ(channel(noise, 0), channel(independent, 0));
        for (int k = 1; k < 3; ++k)
        {
            // The 0.02 tolerance covers the sampling scatter of an estimate over 40000 samples.
            EXPECT_NEAR(correlationOf(channel(noise, k), channel(noise, 0)), c.expectedCorrelation, 0.02);
            // The mix keeps the variance of the independent channels.
            EXPECT_NEAR(meanSquare(channel(noise, k)), 1.0, 0.03);
        }
        // At correlation 1 the further channels are exact copies of channel 0. Below 1, channels 1
        // and 2 must still differ from each other, so they do not share one noise source.
        if (c.correlation == 1.0f)
            EXPECT_EQ(channel(noise, 2), channel(noise, 0));
        else
            EXPECT_NE(channel(noise, 2), channel(noise, 1));
    }
}

TEST(NoiseGenerator, UniformNoiseHasTheRequestedDeviation)
{
    const int n = 40000;
    const Signal32 noise = NoiseGenerator(1, vo::uniform, 0.5f, 0.0f, 5u).generate(n);
    // Uniform noise with standard deviation s spans plus or minus s times the square root of 3,
    // here 0.5 × 1.7320508 ≈ 0.866. A sample beyond that bound would mean wrong scaling.
    const float bound = 0.5f * 1.7320508f;
    for (const float v : channel(noise, 0))
        ASSERT_LE(std::abs(v), bound);
    EXPECT_NEAR(std::sqrt(meanSquare(channel(noise, 0))), 0.5, 0.01);
}

TEST(NoiseGenerator, UnknownDistributionThrowsAndLeavesNoChannels)
{
    const auto unknown = static_cast<vo::RandomDistribution>(2);
    try
    {
        vo::initializeRandomGenerator(unknown, 1.0f, 1u);
        FAIL() << "no exception";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_EQ(std::string(e.what()), "Unknown random distribution in call to initializeRandomGenerator.");
    }

    // A working two-channel generator is reinitialised with the bad distribution. After the throw
    // it must give empty blocks, with no channels and no storage, rather than keep its old
    // channels.
    NoiseGenerator noise(2, vo::gaussian, 1.0f, 0.0f, 1u);
    EXPECT_THROW(noise.initialize(2, unknown, 1.0f, 0.0f, 1u), std::invalid_argument);
    const Signal32 block = noise.generate(16);
    EXPECT_EQ(block.getNumChannels(), 0);
    EXPECT_FALSE(block.hasStorage());

    // A default-constructed generator, by contrast, yields one channel.
    EXPECT_EQ(NoiseGenerator().generate(8).getNumChannels(), 1);
}
} // namespace
