/*
 * Checks the kit's vector operations against their definitions, with attention to operand order,
 * status codes and edge values: division by zero, empty and negative lengths, NaN and infinity. It
 * also covers the aligned allocator and checkStatus, which turns a negative status into a
 * runtime_error and lets warnings through.
 */
#include "kit/KitVector.h"
#include "dsp/VectorOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace
{
TEST(KitVector, NonCommutativeOperationsTakeTheSecondOperandAsTheLeftSide)
{
    const std::vector<float> a { 2.0f, 4.0f }, b { 10.0f, 20.0f };
    std::vector<float> out(2);
    // Sub computes the second operand minus the first: 10 − 2 = 8 and 20 − 4 = 16. Div likewise
    // divides the second by the first: 10 / 2 = 5.
    ASSERT_EQ(ippsSub_32f(a.data(), b.data(), out.data(), 2), ippStsNoErr);
    EXPECT_EQ(out, (std::vector<float> { 8.0f, 16.0f }));
    ASSERT_EQ(ippsDiv_32f(a.data(), b.data(), out.data(), 2), ippStsNoErr);
    EXPECT_EQ(out, (std::vector<float> { 5.0f, 5.0f }));
}

TEST(KitVector, DivisionByZeroIsAWarningWithTheIeeeResult)
{
    const std::vector<float> a { 0.0f }, b { 1.0f };
    float out = 0.0f;
    // The divisor 0 is the first operand; 1 / 0 gives +inf, and the status is a warning rather
    // than an error.
    EXPECT_EQ(ippsDiv_32f(a.data(), b.data(), &out, 1), ippStsDivByZero);
    EXPECT_TRUE(std::isinf(out));
}

TEST(KitVector, LengthZeroSucceedsAndNegativeLengthOrNullIsAnError)
{
    EXPECT_EQ(ippsZero_32f(nullptr, 0), ippStsNoErr);
    float x = 1.0f;
    EXPECT_EQ(ippsZero_32f(&x, -1), ippStsSizeErr);
    EXPECT_EQ(ippsMulC_32f(nullptr, 2.0f, &x, 1), ippStsNullPtrErr);
    // The null source is caught before the destination is touched, so x keeps 1.
    EXPECT_EQ(x, 1.0f);
}

TEST(KitVector, ThresholdClampsBothSides)
{
    const std::vector<float> in { -3.0f, -0.5f, 0.5f, 3.0f };
    std::vector<float> out(4);
    // Values below -1 become -1 and values above 1 become 1, while -0.5 and 0.5 pass unchanged.
    ASSERT_EQ(ippsThreshold_LTValGTVal_32f(in.data(), out.data(), 4, -1.0f, -1.0f, 1.0f, 1.0f), ippStsNoErr);
    EXPECT_EQ(out, (std::vector<float> { -1.0f, -0.5f, 0.5f, 1.0f }));
}

TEST(KitVector, MaxAbsFindsTheLargestMagnitudeAndKeepsNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        std::vector<float> samples;
        float expected;
    } cases[] = {
        { {}, 0.0f },
        { { 0.25f, -0.5f, 0.125f }, 0.5f },
        { { -2.0f, 1.0f, -std::numeric_limits<float>::infinity() }, std::numeric_limits<float>::infinity() },
    };
    for (const auto& c : cases)
    {
        // Starts at -1 so the empty case proves the call writes 0 rather than leaving the variable
        // alone.
        float max = -1.0f;
        EXPECT_EQ(ippsMaxAbs_32f(c.samples.data(), static_cast<int>(c.samples.size()), &max), ippStsNoErr);
        EXPECT_EQ(max, c.expected);
    }
    // NaN is placed first, in the middle and last, so a comparison that drops NaN at any position
    // fails one case.
    for (std::size_t at : { 0u, 1u, 2u })
    {
        std::vector<float> samples { 3.0f, -4.0f, 1.0f };
        samples[at] = nan;
        float max = 0.0f;
        ippsMaxAbs_32f(samples.data(), 3, &max);
        EXPECT_TRUE(std::isnan(max)) << at;
    }
}

TEST(KitVector, ComplexMultiplyAccumulateOverOddLengthsMatchesTheDefinition)
{
    // Lengths around the vector width catch a wrong remainder loop.
    for (int n : { 1, 7, 8, 9, 33 })
    {
        std::vector<Ipp32fc> a(n), b(n), acc(n), expected(n);
        for (int i = 0; i < n; ++i)
        {
            a[i] = { 0.5f * i, 1.0f - i };
            b[i] = { 2.0f - i, 0.25f * i };
            acc[i] = { 1.0f, -1.0f };
            // For i = 1: a = (0.5, 0) and b = (1, 0.25) give the product (0.5, 0.125), so acc
            // becomes (1.5, -0.875).
            expected[i] = acc[i] + a[i] * b[i];
        }
        ASSERT_EQ(ippsAddProduct_32fc(a.data(), b.data(), acc.data(), n), ippStsNoErr);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_FLOAT_EQ(acc[i].real(), expected[i].real()) << n << " " << i;
            EXPECT_FLOAT_EQ(acc[i].imag(), expected[i].imag()) << n << " " << i;
        }
    }
}

TEST(KitVector, PolarAndPhaseRoundTrip)
{
    const std::vector<float> magnitude { 1.0f, 2.0f }, phase { 0.5f, -2.0f };
    std::vector<Ipp32fc> cart(2);
    ASSERT_EQ(ippsPolarToCart_32fc(magnitude.data(), phase.data(), cart.data(), 2), ippStsNoErr);
    std::vector<float> back(2);
    // Both phases lie inside (-π, π), the range an angle read back from a complex value falls in,
    // so they return unchanged.
    ASSERT_EQ(ippsPhase_32fc(cart.data(), back.data(), 2), ippStsNoErr);
    EXPECT_NEAR(back[0], 0.5f, 1e-6f);
    EXPECT_NEAR(back[1], -2.0f, 1e-6f);
    EXPECT_NEAR(std::abs(cart[1]), 2.0f, 1e-6f);
}

TEST(KitVector, RealToComplexWithoutImaginaryPartGivesZeros)
{
    const std::vector<float> re { 1.0f, 2.0f };
    std::vector<Ipp32fc> out(2, { 9.0f, 9.0f });
    // A null imaginary pointer zeroes the imaginary parts, overwriting the 9s.
    ASSERT_EQ(ippsRealToCplx_32f(re.data(), nullptr, out.data(), 2), ippStsNoErr);
    EXPECT_EQ(out[1], Ipp32fc(2.0f, 0.0f));
}

TEST(KitMemory, AllocationsAreAlignedAndFailuresThrow)
{
    for (int bytes : { 0, 1, 100, 4096 })
    {
        // Even 0 bytes gives a non-null pointer that must be passed to ippFree.
        void* p = ippMalloc(bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kIppAlignment, 0u);
        ippFree(p);
    }
    // A negative size throws std::bad_alloc instead of returning null.
    EXPECT_THROW(ippMalloc(-1), std::bad_alloc);
}

TEST(KitStatus, NegativeStatusThrowsWithTheKitTextAndWarningsPass)
{
    // ippStsDivByZero is a warning and must not throw.
    EXPECT_NO_THROW(velt::vo::checkStatus(ippStsDivByZero));
    try
    {
        velt::vo::checkStatus(ippStsNullPtrErr);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        // The message is the fixed prefix followed by the kit's text for the status.
        EXPECT_EQ(std::string(e.what()), std::string("IPP exception: ") + ippGetStatusString(ippStsNullPtrErr));
    }
}
} // namespace
