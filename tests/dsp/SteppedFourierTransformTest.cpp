/*
 * Checks SteppedFourierTransform against FourierTransform. After prepare, running every forward
 * step in order over the input must fill the same half spectrum as one real forward transform. The
 * inverse steps must rebuild the same samples as one inverse transform. The cases vary the
 * transform size and the largest leaf size, from a single level up to many.
 */
#include "dsp/SteppedFourierTransform.h"
#include "dsp/FourierTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

using velt::audio::ComplexSignal32;
using velt::audio::FourierTransform;
using velt::audio::Signal32;
using velt::audio::SteppedFourierTransform;

namespace
{
// Holds a transform size and the largest leaf size passed to prepare.
struct StepCase
{
    int size;
    int largest;
};

// Uniform noise in [-1, 1) from a seeded mt19937, so each case can be repeated.
Signal32 noise(int samples, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Signal32 x(1, samples);
    for (int t = 0; t < samples; ++t)
        x.getWriteChannelPtr(0)[t] = uniform(random);
    return x;
}

// Both directions, step by step, against one whole transform of the same
// data: one level (the smallest leaves) to several, and the large pieces'
// sizes.
TEST(SteppedFourierTransform, StepsGiveWhatOneTransformGives)
{
    const std::vector<StepCase> cases { { 4, 2 }, { 16, 8 }, { 16, 2 }, { 64, 4 }, { 4096, 512 }, { 32768, 8192 } };
    for (const StepCase& step : cases)
    {
        SCOPED_TRACE(testing::Message() << step.size << " in leaves of " << step.largest);
        // The size doubles as the seed.
        const Signal32 x = noise(step.size, static_cast<unsigned>(step.size));
        // A real transform of N samples has N / 2 + 1 bins.
        const int bins = step.size / 2 + 1;
        FourierTransform whole;
        ComplexSignal32 expected(1, bins);
        whole.forwardReal(x, expected);
        Signal32 expectedBack(1, step.size);
        whole.inverseReal(expected, expectedBack);

        SteppedFourierTransform stepped;
        stepped.prepare(step.size, step.largest);
        // The step count is leaves × (1 + number of levels): for 16 in leaves of 2, 8 × (1 + 3) =
        // 32.
        EXPECT_EQ(stepped.getNumSteps(),
                  (step.size / step.largest) * (1 + static_cast<int>(std::log2(step.size / step.largest))));
        ComplexSignal32 spectrum(1, bins);
        for (int s = 0; s < stepped.getNumSteps(); ++s)
            stepped.forwardStep(s, x.getReadChannelPtr(0), spectrum.getWriteChannelPtr(0));
        // Noise of at most 1: bins up to about sqrt(N), rounding about N
        // times the float epsilon at worst.
        const double tolerance = 1e-6 * step.size;
        for (int k = 0; k < bins; ++k)
            ASSERT_LT(std::abs(spectrum.getReadChannelPtr(0)[k] - expected.getReadChannelPtr(0)[k]), tolerance)
                << "bin " << k;

        // Zeroed first; the inverse steps write into it.
        Signal32 back(1, step.size, 0.0f);
        for (int s = 0; s < stepped.getNumSteps(); ++s)
            stepped.inverseStep(s, expected.getReadChannelPtr(0), back.getWriteChannelPtr(0));
        for (int t = 0; t < step.size; ++t)
            ASSERT_NEAR(back.getReadChannelPtr(0)[t], expectedBack.getReadChannelPtr(0)[t], tolerance)
                << "sample " << t;
    }
}
} // namespace
