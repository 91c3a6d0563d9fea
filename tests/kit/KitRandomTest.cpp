#include "kit/KitRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

TEST(KitRandom, GaussianValuesArePinnedForEverySeedAndBlockLength)
{
    // The early reflections' noise and the modulation depend on these exact
    // values on every machine: a hash of the bits of 100000 values drawn in
    // blocks of 1 to 300, and the first values, recorded once. The build with
    // target clones checks the vector path here, the single-target build the
    // plain one.
    struct Case
    {
        unsigned int seed;
        std::uint64_t hash;
        float first[3];
    };
    const Case cases[] = {
        { 0u, 0xa5aa9850b974d226u, { -0x1.4da354p+1f, 0x1.96388ap+1f, 0x1.93b8fp-3f } },
        { 1u, 0x3e56636106646359u, { 0x1.3f0caap-1f, -0x1.536a8cp+0f, 0x1.1bf8d4p+2f } },
        { 42u, 0x6144fe2f7a6575dau, { 0x1.c745ep+2f, -0x1.711b5cp-1f, 0x1.6405dp+2f } },
        { 123456789u, 0xa3ff661bb417e19eu, { 0x1.e824f4p-2f, -0x1.df7c56p+1f, -0x1.3a8b16p+0f } },
        { 0xdeadbeefu, 0xb09f3bbafd8e45bcu, { -0x1.1d222p+1f, -0x1.71eeaep+0f, 0x1.a45abep+1f } },
    };
    for (const Case& c : cases)
    {
        GaussState state(ippsRandGaussGetSize_32f);
        ASSERT_EQ(ippsRandGaussInit_32f(state.get(), 0.25f, 3.0f, c.seed), ippStsNoErr);
        std::vector<float> values(100000);
        for (int at = 0, length = 1; at < static_cast<int>(values.size()); length = (length * 7 + 3) % 301)
        {
            const int count = std::min(length, static_cast<int>(values.size()) - at);
            ASSERT_EQ(ippsRandGauss_32f(values.data() + at, count, state.get()), ippStsNoErr);
            at += count;
        }
        std::uint64_t hash = 1469598103934665603u; // FNV-1a over the values' bytes
        for (float value : values)
        {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            for (int k = 0; k < 4; ++k)
                hash = (hash ^ ((bits >> (8 * k)) & 0xffu)) * 1099511628211u;
        }
        EXPECT_EQ(hash, c.hash) << c.seed;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(values[static_cast<std::size_t>(k)], c.first[k]) << c.seed << " " << k;
    }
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
