/*
 * Checks the kit's IIR filter in both precisions against a direct evaluation of its difference
 * equation, with taps laid out as b0..bN and then a0..aN. Filter64 asks for the state size of an
 * order, keeps the state's memory in a byte vector and initialises it, optionally from a saved
 * delay line. The tests then stream blocks through ippsIIR_64f or ippsIIR_32f. Because delay lines
 * can be read out and written back, a filter can be re-initialised mid-stream or cleared.
 */
#include "kit/KitIir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A sine plus a unit impulse on every seventh sample, from sample 0 on, so the output has both
// steady and transient parts.
std::vector<double> testInput(int length)
{
    std::vector<double> x(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n)
        x[static_cast<std::size_t>(n)] = std::sin(0.37 * n) + (n % 7 == 0 ? 1.0 : 0.0);
    return x;
}

// The difference equation straight from its definition, taps b0..bN a0..aN.
std::vector<double> directForm(const std::vector<double>& taps, const std::vector<double>& x)
{
    // Half the taps are numerator and half denominator, each order + 1 long, so twelve taps give
    // order 5.
    const int order = static_cast<int>(taps.size()) / 2 - 1;
    std::vector<double> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        double sum = 0.0;
        for (int k = 0; k <= order && static_cast<std::size_t>(k) <= n; ++k)
        {
            sum += taps[static_cast<std::size_t>(k)] * x[n - k];
            if (k > 0)
                sum -= taps[static_cast<std::size_t>(order + 1 + k)] * y[n - k];
        }
        // With taps {0.2, 0.0, 2.0, -1.6} the order is 1 and the sum is 0.2·x[n] + 1.6·y[n-1];
        // dividing by a0 = 2 gives y[n] = 0.1·x[n] + 0.8·y[n-1]. Terms before sample 0 are
        // skipped, which is a zero initial history.
        y[n] = sum / taps[static_cast<std::size_t>(order + 1)];
    }
    return y;
}

struct Filter64
{
    // Init is given the storage of buffer, so buffer is sized first and must not be reallocated
    // while state is in use. A null delay line starts the filter from silence.
    explicit Filter64(const std::vector<double>& taps, const double* delayLine = nullptr)
        : order(static_cast<int>(taps.size()) / 2 - 1)
    {
        int size = 0;
        EXPECT_EQ(ippsIIRGetStateSize_64f(order, &size), ippStsNoErr);
        buffer.resize(static_cast<std::size_t>(size));
        EXPECT_EQ(ippsIIRInit_64f(&state, taps.data(), order, delayLine, buffer.data()), ippStsNoErr);
    }
    int order;
    std::vector<Ipp8u> buffer;
    IppsIIRState_64f* state = nullptr;
};

// Orders 1 and 2 have their own loops; 3 and 5 take the general one.
const std::vector<std::vector<double>> tapSets = {
    { 0.2, 0.0, 2.0, -1.6 },
    { 0.5, 1.0, 0.5, 2.0, -0.4, 0.3 },
    { 0.1, 0.3, 0.3, 0.1, 1.0, -0.7, 0.2, -0.05 },
    { 1.0, -0.5, 0.25, 0.0, 0.1, -0.2, 4.0, 0.4, -0.2, 0.1, 0.05, -0.02 },
};

TEST(KitIir, MatchesTheDifferenceEquationAcrossBlocksOfAnyLength)
{
    const std::vector<double> x = testInput(300);
    for (const auto& taps : tapSets)
    {
        SCOPED_TRACE(testing::Message() << "order " << taps.size() / 2 - 1);
        const std::vector<double> expected = directForm(taps, x);
        Filter64 filter(taps);
        std::vector<double> y(x.size());
        std::size_t position = 0;
        // The blocks sum to 300, the input length, which is checked below. The zero-length block
        // must leave the state as it was.
        for (const int block : { 1, 0, 7, 64, 128, 100 })
        {
            ASSERT_EQ(ippsIIR_64f(x.data() + position, y.data() + position, block, filter.state), ippStsNoErr);
            position += static_cast<std::size_t>(block);
        }
        ASSERT_EQ(position, x.size());
        for (std::size_t n = 0; n < x.size(); ++n)
            ASSERT_NEAR(y[n], expected[n], 1e-12) << "sample " << n;
    }
}

TEST(KitIir, ReinitialisingWithTheSavedDelayLineContinuesTheFilter)
{
    const std::vector<double> x = testInput(200);
    for (const auto& taps : tapSets)
    {
        SCOPED_TRACE(testing::Message() << "order " << taps.size() / 2 - 1);
        Filter64 whole(taps);
        std::vector<double> expected(x.size());
        // The reference here is the same filter run over all 200 samples in one call.
        ippsIIR_64f(x.data(), expected.data(), 200, whole.state);

        Filter64 split(taps);
        std::vector<double> y(x.size());
        ippsIIR_64f(x.data(), y.data(), 77, split.state);
        std::vector<double> delayLine(static_cast<std::size_t>(split.order));
        // The delay line holds order values after the first 77 samples. Re-initialising on the
        // same buffer with it must make the remaining 123 outputs bit-identical, so the comparison
        // is exact, not within a tolerance.
        ASSERT_EQ(ippsIIRGetDlyLine_64f(split.state, delayLine.data()), ippStsNoErr);
        ASSERT_EQ(ippsIIRInit_64f(&split.state, taps.data(), split.order, delayLine.data(), split.buffer.data()),
                  ippStsNoErr);
        ippsIIR_64f(x.data() + 77, y.data() + 77, 123, split.state);
        EXPECT_EQ(y, expected);
    }
}

TEST(KitIir, SinglePrecisionRunsInPlaceAndResetsItsDelayLine)
{
    const std::vector<float> taps { 0.5f, 1.0f, 0.5f, 2.0f, -0.4f, 0.3f };
    int size = 0;
    ASSERT_EQ(ippsIIRGetStateSize_32f(2, &size), ippStsNoErr);
    // bufferA has three spare bytes, so the full state size still fits after the offset of 3.
    std::vector<Ipp8u> bufferA(static_cast<std::size_t>(size) + 3), bufferB(static_cast<std::size_t>(size));
    IppsIIRState_32f *a = nullptr, *b = nullptr;
    // An odd offset: the caller's buffer need not be aligned.
    ASSERT_EQ(ippsIIRInit_32f(&a, taps.data(), 2, nullptr, bufferA.data() + 3), ippStsNoErr);
    ASSERT_EQ(ippsIIRInit_32f(&b, taps.data(), 2, nullptr, bufferB.data()), ippStsNoErr);

    std::vector<float> x(50), y(50);
    for (int n = 0; n < 50; ++n)
        x[static_cast<std::size_t>(n)] = static_cast<float>(std::cos(0.3 * n));
    std::vector<float> inPlace = x;
    ippsIIR_32f(x.data(), y.data(), 50, a);
    ippsIIR_32f(inPlace.data(), inPlace.data(), 50, b);
    EXPECT_EQ(inPlace, y);

    const float zeros[2] = { 0.0f, 0.0f };
    float delayLine[2] = { 0.0f, 0.0f };
    ippsIIRGetDlyLine_32f(a, delayLine);
    // After 50 samples of cosine input the history is nonzero, so clearing it below has an effect
    // that can be seen.
    EXPECT_NE(delayLine[0], 0.0f);
    ASSERT_EQ(ippsIIRSetDlyLine_32f(a, zeros), ippStsNoErr);
    std::vector<float> silence(10, 0.0f);
    ippsIIR_32f(silence.data(), silence.data(), 10, a);
    // With the history cleared and zero input, every output must be exactly zero.
    EXPECT_EQ(silence, std::vector<float>(10, 0.0f));
}

TEST(KitIir, RejectsBadArguments)
{
    // b0 = a0 = 1 and the other taps are zero, so the filter passes its input unchanged. zeroA0
    // puts 0 in a0, the divisor of every output.
    const std::vector<double> taps { 1.0, 0.0, 1.0, 0.0 };
    const std::vector<double> zeroA0 { 1.0, 0.0, 0.0, 0.5 };
    int size = 0;
    EXPECT_EQ(ippsIIRGetStateSize_64f(0, &size), ippStsOrderErr);
    EXPECT_EQ(ippsIIRGetStateSize_64f(-3, &size), ippStsOrderErr);
    EXPECT_EQ(ippsIIRGetStateSize_64f(1, nullptr), ippStsNullPtrErr);
    ASSERT_EQ(ippsIIRGetStateSize_64f(1, &size), ippStsNoErr);
    std::vector<Ipp8u> buffer(static_cast<std::size_t>(size));
    IppsIIRState_64f* state = nullptr;
    EXPECT_EQ(ippsIIRInit_64f(&state, zeroA0.data(), 1, nullptr, buffer.data()), ippStsBadArgErr);
    EXPECT_EQ(ippsIIRInit_64f(&state, taps.data(), 0, nullptr, buffer.data()), ippStsOrderErr);
    EXPECT_EQ(ippsIIRInit_64f(&state, nullptr, 1, nullptr, buffer.data()), ippStsNullPtrErr);
    // The three failed inits do not write the state pointer.
    EXPECT_EQ(state, nullptr);
    ASSERT_EQ(ippsIIRInit_64f(&state, taps.data(), 1, nullptr, buffer.data()), ippStsNoErr);
    double x = 1.0;
    EXPECT_EQ(ippsIIR_64f(&x, &x, -1, state), ippStsSizeErr);
    EXPECT_EQ(ippsIIR_64f(&x, &x, 1, nullptr), ippStsNullPtrErr);
    // A zero-length call succeeds even with null data pointers.
    EXPECT_EQ(ippsIIR_64f(nullptr, nullptr, 0, state), ippStsNoErr);
}
} // namespace
