/*
 * Checks the kit's single-rate FIR filter: block-by-block output against a double-precision
 * convolution, the layout of the delay line that carries history between calls, and the status
 * codes for bad arguments. The Fir helper owns the spec and the scratch buffer that every filter
 * call needs. Their sizes come from ippsFIRSRGetSize, and ippsFIRSRInit_32f must fill the spec
 * before any filtering.
 */
#include "kit/KitFir.h"

#include "UniformNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
class Fir
{
public:
    // The sizes depend only on the tap count, so the memory is allocated before init writes the
    // taps into the spec. Failures are recorded by EXPECT_EQ and construction carries on.
    explicit Fir(const std::vector<float>& taps)
    {
        int specSize = 0, bufferSize = 0;
        EXPECT_EQ(ippsFIRSRGetSize(static_cast<int>(taps.size()), ipp32f, &specSize, &bufferSize), ippStsNoErr);
        specMemory = ippsMalloc_8u(specSize);
        buffer = ippsMalloc_8u(bufferSize);
        spec = reinterpret_cast<IppsFIRSpec_32f*>(specMemory);
        EXPECT_EQ(ippsFIRSRInit_32f(taps.data(), static_cast<int>(taps.size()), ippAlgDirect, spec), ippStsNoErr);
    }
    // Copies are deleted because the destructor frees both raw allocations, and two copies would
    // free them twice.
    Fir(const Fir&) = delete;
    Fir& operator=(const Fir&) = delete;
    ~Fir()
    {
        ippsFree(specMemory);
        ippsFree(buffer);
    }

    Ipp8u* specMemory = nullptr;
    Ipp8u* buffer = nullptr;
    IppsFIRSpec_32f* spec = nullptr;
};

TEST(KitFir, BlockByBlockFilteringMatchesTheDoublePrecisionConvolution)
{
    // Tap counts around the vector group of 32 outputs; block lengths around
    // it and past the kit's 512-sample chunk, so that the history carries
    // across both inner boundaries and across calls.
    const std::vector<int> blockLengths { 1, 31, 32, 33, 600, 5, 1100, 64 };
    for (int numTaps : { 1, 2, 7, 33, 128 })
    {
        SCOPED_TRACE(numTaps);
        const std::vector<float> taps = uniformNoise(numTaps, 1);
        const std::vector<float> x = uniformNoise(2000, 2);
        Fir fir(taps);
        // The same history buffer is passed as delay in and delay out, so each call starts where
        // the previous one ended. It holds numTaps - 1 samples and starts as silence.
        std::vector<float> delay(static_cast<std::size_t>(numTaps - 1), 0.0f);
        std::vector<float> y(x.size());
        std::size_t position = 0;
        for (std::size_t b = 0; position < x.size(); ++b)
        {
            // Block lengths cycle through the list, and the last one is clipped to what remains:
            // one cycle reaches sample 1866, then 1, 31, 32 and 33 reach 1963, and 600 is cut to
            // 37.
            const int n = std::min(blockLengths[b % blockLengths.size()], static_cast<int>(x.size() - position));
            ASSERT_EQ(ippsFIRSR_32f(x.data() + position, y.data() + position, n, fir.spec, delay.data(), delay.data(),
                                    fir.buffer),
                      ippStsNoErr);
            position += static_cast<std::size_t>(n);
        }
        // The allowed error scales with the sum of absolute taps, since the output's magnitude,
        // and so its float rounding, grows with it.
        double sumOfTaps = 0.0;
        for (float t : taps)
            sumOfTaps += std::abs(t);
        for (std::size_t t = 0; t < x.size(); ++t)
        {
            double expected = 0.0;
            for (int k = 0; k < numTaps && k <= static_cast<int>(t); ++k)
                expected += static_cast<double>(taps[static_cast<std::size_t>(k)]) * x[t - static_cast<std::size_t>(k)];
            ASSERT_NEAR(y[t], expected, 1e-6 * sumOfTaps) << t;
        }
    }
}

TEST(KitFir, DelayLineHoldsTheLatestInputOldestFirst)
{
    const std::vector<float> taps { 1.0f, 10.0f, 100.0f, 1000.0f };
    Fir fir(taps);

    // A block shorter than the delay line shifts the old history along.
    const std::vector<float> delayIn { 1.0f, 2.0f, 3.0f };
    const std::vector<float> x { 4.0f, 5.0f };
    std::vector<float> y(2), delayOut(3);
    // Each output takes its current input on tap 1, then the history newest first: y[0] = 4·1 +
    // 3·10 + 2·100 + 1·1000. The delay out keeps the last three inputs of the stream 1..5.
    ASSERT_EQ(ippsFIRSR_32f(x.data(), y.data(), 2, fir.spec, delayIn.data(), delayOut.data(), fir.buffer), ippStsNoErr);
    EXPECT_EQ(delayOut, (std::vector<float> { 3.0f, 4.0f, 5.0f }));
    EXPECT_EQ(y, (std::vector<float> { 4.0f + 30.0f + 200.0f + 1000.0f, 5.0f + 40.0f + 300.0f + 2000.0f }));

    // No delay line in is silence; in place works; no delay line out is fine.
    std::vector<float> z { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    // After four outputs the impulse has passed all four taps, so the fifth output is zero.
    ASSERT_EQ(ippsFIRSR_32f(z.data(), z.data(), 5, fir.spec, nullptr, nullptr, fir.buffer), ippStsNoErr);
    EXPECT_EQ(z, (std::vector<float> { 1.0f, 10.0f, 100.0f, 1000.0f, 0.0f }));

    // An empty block passes the history through.
    ASSERT_EQ(ippsFIRSR_32f(nullptr, nullptr, 0, fir.spec, delayIn.data(), delayOut.data(), fir.buffer), ippStsNoErr);
    EXPECT_EQ(delayOut, delayIn);
}

TEST(KitFir, RejectsBadArguments)
{
    int specSize = 0, bufferSize = 0;
    EXPECT_EQ(ippsFIRSRGetSize(0, ipp32f, &specSize, &bufferSize), ippStsSizeErr);
    EXPECT_EQ(ippsFIRSRGetSize(4, static_cast<IppDataType>(0), &specSize, &bufferSize), ippStsBadArgErr);
    EXPECT_EQ(ippsFIRSRGetSize(4, ipp32f, nullptr, &bufferSize), ippStsNullPtrErr);

    Fir fir({ 1.0f, 2.0f });
    float sample = 1.0f;
    EXPECT_EQ(ippsFIRSRInit_32f(&sample, 1, static_cast<IppAlgType>(2), fir.spec), ippStsBadArgErr);
    EXPECT_EQ(ippsFIRSR_32f(&sample, &sample, -1, fir.spec, nullptr, nullptr, fir.buffer), ippStsSizeErr);
    EXPECT_EQ(ippsFIRSR_32f(nullptr, &sample, 1, fir.spec, nullptr, nullptr, fir.buffer), ippStsNullPtrErr);
    EXPECT_EQ(ippsFIRSR_32f(&sample, &sample, 1, fir.spec, nullptr, nullptr, nullptr), ippStsNullPtrErr);
    std::vector<Ipp8u> garbage(1024, 0);
    // A zero-filled block is not a spec made by init, so the call reports a context mismatch.
    EXPECT_EQ(ippsFIRSR_32f(&sample, &sample, 1, reinterpret_cast<IppsFIRSpec_32f*>(garbage.data()), nullptr, nullptr,
                            fir.buffer),
              ippStsContextMatchErr);
}
} // namespace
