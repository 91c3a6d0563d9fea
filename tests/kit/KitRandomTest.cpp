#include "kit/KitRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// Kit states live in caller memory of the reported size.
template <typename State> struct StateBuffer
{
    explicit StateBuffer(IppStatus (*getSize)(int*))
    {
        int size = 0;
        EXPECT_EQ(getSize(&size), ippStsNoErr);
        bytes = static_cast<Ipp8u*>(ippMalloc(size));
    }
    ~StateBuffer() { ippFree(bytes); }
    State* get() const { return reinterpret_cast<State*>(bytes); }
    Ipp8u* bytes;
};

using GaussState = StateBuffer<IppsRandGaussState_32f>;

// count values from a freshly initialised generator; both generators take
// two float parameters and a seed.
template <typename State>
std::vector<float> draw(IppStatus (*getSize)(int*), IppStatus (*initialise)(State*, Ipp32f, Ipp32f, unsigned int),
                        IppStatus (*generate)(Ipp32f*, int, State*), float first, float second, unsigned int seed,
                        int count)
{
    StateBuffer<State> state(getSize);
    EXPECT_EQ(initialise(state.get(), first, second, seed), ippStsNoErr);
    std::vector<float> values(static_cast<std::size_t>(count));
    EXPECT_EQ(generate(values.data(), count, state.get()), ippStsNoErr);
    return values;
}

std::vector<float> uniform(float low, float high, unsigned int seed, int count)
{
    return draw(ippsRandUniformGetSize_32f, ippsRandUniformInit_32f, ippsRandUniform_32f, low, high, seed, count);
}

std::vector<float> gauss(float mean, float stdDev, unsigned int seed, int count)
{
    return draw(ippsRandGaussGetSize_32f, ippsRandGaussInit_32f, ippsRandGauss_32f, mean, stdDev, seed, count);
}

TEST(KitRandom, UniformFollowsTheReferencePcg32Sequence)
{
    // The published first outputs of PCG32 seeded with 42 on stream 54, as
    // fractions of 2^32: the sequence is the same on every platform.
    const std::uint32_t reference[] = { 0xa15c02b7u, 0x7b47f409u, 0xba1d3330u, 0x83d2f293u, 0xbfa4784bu, 0xcbed606eu };
    const std::vector<float> values = uniform(0.0f, 1.0f, 42u, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(values[i], static_cast<float>(reference[i] * 0x1.0p-32)) << i;
}

TEST(KitRandom, SequencesRepeatForASeedAndDifferBetweenSeeds)
{
    EXPECT_EQ(uniform(-1.0f, 1.0f, 7u, 1000), uniform(-1.0f, 1.0f, 7u, 1000));
    EXPECT_NE(uniform(-1.0f, 1.0f, 7u, 1000), uniform(-1.0f, 1.0f, 8u, 1000));
    EXPECT_EQ(gauss(0.0f, 1.0f, 7u, 1001), gauss(0.0f, 1.0f, 7u, 1001));
    EXPECT_NE(gauss(0.0f, 1.0f, 7u, 1001), gauss(0.0f, 1.0f, 8u, 1001));

    // Blocks of any size continue one sequence, including the Gaussian's
    // pending second value of a pair.
    GaussState state(ippsRandGaussGetSize_32f);
    ASSERT_EQ(ippsRandGaussInit_32f(state.get(), 0.0f, 1.0f, 7u), ippStsNoErr);
    std::vector<float> blocks(1001);
    ASSERT_EQ(ippsRandGauss_32f(blocks.data(), 3, state.get()), ippStsNoErr);
    ASSERT_EQ(ippsRandGauss_32f(blocks.data() + 3, 998, state.get()), ippStsNoErr);
    EXPECT_EQ(blocks, gauss(0.0f, 1.0f, 7u, 1001));
}

TEST(KitRandom, DistributionsHaveTheirMomentsAndBounds)
{
    const int n = 200000;
    struct Case
    {
        const char* name;
        std::vector<float> values;
        double mean, stdDev, low, high;
    };
    const Case cases[] = {
        { "uniform", uniform(-2.0f, 4.0f, 1u, n), 1.0, 6.0 / std::sqrt(12.0), -2.0, 4.0 },
        { "gauss", gauss(0.5f, 2.0f, 1u, n), 0.5, 2.0, -1e9, 1e9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        double sum = 0.0, sumSquares = 0.0;
        for (const float v : c.values)
        {
            ASSERT_GE(v, c.low);
            ASSERT_LE(v, c.high);
            sum += v;
            sumSquares += double(v) * v;
        }
        const double mean = sum / n;
        EXPECT_NEAR(mean, c.mean, 0.02);
        EXPECT_NEAR(std::sqrt(sumSquares / n - mean * mean), c.stdDev, 0.02);
    }
    // Tails of a true normal distribution: about 4.55 % beyond two deviations.
    const std::vector<float> standard = gauss(0.0f, 1.0f, 3u, n);
    int beyondTwo = 0;
    for (const float v : standard)
        beyondTwo += std::abs(v) > 2.0f;
    EXPECT_NEAR(double(beyondTwo) / n, 0.0455, 0.002);
}

TEST(KitRandom, ArgumentErrors)
{
    EXPECT_EQ(ippsRandUniformGetSize_32f(nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsRandGaussInit_32f(nullptr, 0.0f, 1.0f, 1u), ippStsNullPtrErr);
    float value = 0.0f;
    EXPECT_EQ(ippsRandGauss_32f(&value, 1, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsRandUniform_32f(&value, -1, nullptr), ippStsSizeErr);
    EXPECT_EQ(ippsRandUniform_32f(nullptr, 0, nullptr), ippStsNoErr);
}
} // namespace
