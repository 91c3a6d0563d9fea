/*
 * Checks the kit's real FFT against a double-precision direct DFT and against hand-worked probes.
 * Plan sets up a transform of 2^order points through the size query and Init, and keeps the
 * set-up, its init memory and one work buffer until destruction. forward packs the N/2 + 1 complex
 * bins as interleaved real and imaginary parts in N + 2 floats, and inverse reads that packing
 * back without scaling, so a round trip returns N times the signal. unitRoots, dftBin and
 * inverseDftSample compute the reference values, binsToCheck picks the indices to compare, and the
 * later tests cover shifted and in-place buffers, concurrent planning and the error statuses.
 */
#include "kit/KitFft.h"

#include "UniformNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// A transform set-up with its buffers, aligned by the kit's allocator.
class Plan
{
public:
    // n is 2^order, so order 4 gives 16 points; set-up failures are reported with EXPECT, so the
    // test goes on after them.
    explicit Plan(int order) : n(1 << order)
    {
        int specSize = 0, initSize = 0, workSize = 0;
        EXPECT_EQ(ippsFFTGetSize_R_32f(order, IPP_FFT_NODIV_BY_ANY, ippAlgHintFast, &specSize, &initSize, &workSize),
                  ippStsNoErr);
        // spec is set by Init to a set-up inside specMemory, so specMemory must live as long as
        // spec is used.
        specMemory = ippsMalloc_8u(specSize);
        initMemory = ippsMalloc_8u(initSize);
        // One work buffer serves both directions, so a single Plan must not run transforms on two
        // threads at once, which is why the threaded test gives each thread its own Plan.
        work = ippsMalloc_8u(workSize);
        EXPECT_EQ(ippsFFTInit_R_32f(&spec, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintFast, specMemory, initMemory),
                  ippStsNoErr);
    }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
    ~Plan()
    {
        ippsFree(specMemory);
        ippsFree(initMemory);
        ippsFree(work);
    }

    std::vector<float> forward(const std::vector<float>& x) const
    {
        // Holds N + 2 floats, the bins 0 to N/2 as real and imaginary pairs; for n = 8 that is 10
        // floats.
        std::vector<float> bins(static_cast<std::size_t>(n + 2));
        EXPECT_EQ(ippsFFTFwd_RToCCS_32f(x.data(), bins.data(), spec, work), ippStsNoErr);
        return bins;
    }
    std::vector<float> inverse(const std::vector<float>& bins) const
    {
        // Reads the N + 2 packed floats and writes N samples that are not divided by N.
        std::vector<float> x(static_cast<std::size_t>(n));
        EXPECT_EQ(ippsFFTInv_CCSToR_32f(bins.data(), x.data(), spec, work), ippStsNoErr);
        return x;
    }

    const int n;
    // Points into specMemory after Init and is null until then.
    IppsFFTSpec_R_32f* spec = nullptr;
    Ipp8u* specMemory = nullptr;
    Ipp8u* initMemory = nullptr;
    Ipp8u* work = nullptr;
};

// exp(-2 pi i m / N) for m = 0 ... N - 1, so that the references below need
// no trigonometry per term.
std::vector<std::complex<double>> unitRoots(int n)
{
    std::vector<std::complex<double>> roots(static_cast<std::size_t>(n));
    for (int m = 0; m < n; ++m)
        roots[static_cast<std::size_t>(m)] = std::polar(1.0, -2.0 * kPi * m / n);
    return roots;
}

std::complex<double> dftBin(const std::vector<float>& x, const std::vector<std::complex<double>>& roots, int k)
{
    const std::size_t n = x.size();
    std::complex<double> sum = 0.0;
    for (std::size_t t = 0; t < n; ++t)
        sum += static_cast<double>(x[t]) * roots[(static_cast<std::size_t>(k) * t) % n];
    return sum;
}

// Sample t of the real signal whose CCS spectrum is given (Hermitian extension).
double inverseDftSample(const std::vector<float>& bins, const std::vector<std::complex<double>>& roots, int t)
{
    const std::size_t n = bins.size() - 2;
    // Bins 0 and N/2 occur once and count only by their real parts, and the Nyquist root at sample
    // t is (-1)^t.
    double sum = bins[0] + bins[n] * ((t % 2 == 0) ? 1.0 : -1.0);
    // Bins 1 to N/2 - 1 each stand for a conjugate pair, so each adds twice the real part of X_k
    // exp(+2 pi i k t / N), where the conjugated root gives the positive exponent. There is no 1/N
    // factor, matching the unscaled inverse, and for N = 2 the loop is empty.
    for (std::size_t k = 1; k < n / 2; ++k)
    {
        const std::complex<double> bin(bins[2 * k], bins[2 * k + 1]);
        sum += 2.0 * (bin * std::conj(roots[(k * static_cast<std::size_t>(t)) % n])).real();
    }
    return sum;
}

// The bins worth checking: all of them for small sizes, a spread for large.
std::vector<int> binsToCheck(int n)
{
    std::vector<int> bins;
    // Above 2048 the step keeps the count near 128: for N = 65536 the step is 257, giving k = 0,
    // 257, ... up to 32639.
    const int step = n <= 2048 ? 1 : n / 256 + 1;
    for (int k = 0; k <= n / 2; k += step)
        bins.push_back(k);
    // The bins next to DC and at Nyquist are added whether or not the step reached them, and any
    // duplicates only repeat a check; every index is at most N/2, so it also serves as a sample
    // index below.
    bins.push_back(1);
    bins.push_back(n / 2 - 1);
    bins.push_back(n / 2);
    return bins;
}

TEST(KitFft, ForwardAndInverseMatchTheDoublePrecisionDftFrom2To65536)
{
    for (int order = 1; order <= 16; ++order)
    {
        SCOPED_TRACE(order);
        const Plan plan(order);
        const int n = plan.n;
        const std::vector<float> x = uniformNoise(n, static_cast<unsigned>(order));
        const std::vector<std::complex<double>> roots = unitRoots(n);
        double energy = 0.0;
        for (float v : x)
            energy += static_cast<double>(v) * v;
        // Parseval: sqrt(energy) is the rms magnitude of a bin.
        const double tolerance = 1e-5 * std::sqrt(energy);

        const std::vector<float> bins = plan.forward(x);
        for (int k : binsToCheck(n))
        {
            const std::complex<double> expected = dftBin(x, roots, k);
            ASSERT_NEAR(bins[2 * k], expected.real(), tolerance) << "bin " << k;
            ASSERT_NEAR(bins[2 * k + 1], expected.imag(), tolerance) << "bin " << k;
        }

        const std::vector<float> back = plan.inverse(bins);
        for (int t : binsToCheck(n))
            ASSERT_NEAR(back[t], inverseDftSample(bins, roots, t), tolerance * std::sqrt(static_cast<double>(n))) << t;
        for (int t = 0; t < n; ++t)
            ASSERT_NEAR(back[t], static_cast<double>(n) * x[t], 1e-5 * n) << t;
    }
}

TEST(KitFft, ProbesCatchSignPackingAndScaling)
{
    const Plan plan(3);
    const int n = 8;

    // A unit impulse at sample 1 turns every bin k into exp(-2 pi i k / N).
    std::vector<float> impulse(n, 0.0f);
    // With the impulse at sample 1, bin 2 of 8 is 0 - 1i, which catches a flipped sign or swapped
    // real and imaginary slots.
    impulse[1] = 1.0f;
    const std::vector<float> shifted = plan.forward(impulse);
    for (int k = 0; k <= n / 2; ++k)
    {
        EXPECT_NEAR(shifted[2 * k], std::cos(2.0 * kPi * k / n), 1e-6) << k;
        EXPECT_NEAR(shifted[2 * k + 1], -std::sin(2.0 * kPi * k / n), 1e-6) << k;
    }

    // A constant: N in bin 0, nothing elsewhere, no scaling.
    const std::vector<float> constant = plan.forward(std::vector<float>(n, 1.0f));
    // The comparison is exact because eight ones sum to 8 with no rounding, and the zeros catch a
    // forward that divides by N or leaves data in the imaginary slots.
    EXPECT_EQ(constant[0], 8.0f);
    for (std::size_t i = 1; i < constant.size(); ++i)
        EXPECT_EQ(constant[i], 0.0f) << i;

    // Bin 1 = i is -2 sin(2 pi t / N) in time: the inverse's sign.
    std::vector<float> bin1(n + 2, 0.0f);
    // Float 3 is the imaginary part of bin 1. Setting bin 1 to i gives x_t = 2 Re(i exp(2 pi i t /
    // 8)) = -2 sin(2 pi t / 8), whereas an inverse using the forward's sign would give +2 sin.
    bin1[3] = 1.0f;
    const std::vector<float> sine = plan.inverse(bin1);
    for (int t = 0; t < n; ++t)
        EXPECT_NEAR(sine[t], -2.0 * std::sin(2.0 * kPi * t / n), 1e-6) << t;

    // Imaginary parts of the DC and Nyquist bins cannot exist in a real
    // signal's spectrum: they are ignored, and the source is left as it was.
    std::vector<float> edges(n + 2, 0.0f);
    edges[0] = 3.0f;
    edges[1] = 5.0f;
    edges[n] = 1.0f;
    // With DC 3 and Nyquist 1, sample t is 3 + (-1)^t, so 4 at even t and 2 at odd t, and the
    // imaginary parts 5 and -7 must not change this.
    edges[n + 1] = -7.0f;
    const std::vector<float> source = edges;
    const std::vector<float> real = plan.inverse(edges);
    // The inverse must leave its source untouched and not use it as scratch.
    EXPECT_EQ(edges, source);
    for (int t = 0; t < n; ++t)
        EXPECT_NEAR(real[t], 3.0 + (t % 2 == 0 ? 1.0 : -1.0), 1e-6) << t;
}

TEST(KitFft, UnalignedAndOverlappingBuffersGiveTheAlignedResult)
{
    const Plan plan(6);
    const int n = plan.n;
    const std::vector<float> x = uniformNoise(n, 7);
    const std::vector<float> bins = plan.forward(x);
    const std::vector<float> back = plan.inverse(bins);

    // One float past the kit's alignment, and in place.
    std::vector<float> storage(2 * n + 8);
    // storage holds 2N + 8 floats: the input spans floats 1 to N, and the output at N + 5 runs to
    // 2N + 6, so the two do not overlap (for N = 64, floats 1..64 and 69..134 of 136).
    float* shiftedIn = storage.data() + 1;
    std::copy(x.begin(), x.end(), shiftedIn);
    float* shiftedOut = storage.data() + n + 5;
    ASSERT_EQ(ippsFFTFwd_RToCCS_32f(shiftedIn, shiftedOut, plan.spec, plan.work), ippStsNoErr);
    // The comparison is exact: a shifted buffer must give the same bits as the aligned one, not
    // merely close values.
    EXPECT_EQ(std::vector<float>(shiftedOut, shiftedOut + n + 2), bins);
    // The inverse writes back over the shifted input, which is no longer needed.
    ASSERT_EQ(ippsFFTInv_CCSToR_32f(shiftedOut, shiftedIn, plan.spec, plan.work), ippStsNoErr);
    EXPECT_EQ(std::vector<float>(shiftedIn, shiftedIn + n), back);

    // Two spare floats let the packed spectrum fit where the N samples were.
    std::vector<float> inPlace(n + 2);
    std::copy(x.begin(), x.end(), inPlace.begin());
    ASSERT_EQ(ippsFFTFwd_RToCCS_32f(inPlace.data(), inPlace.data(), plan.spec, plan.work), ippStsNoErr);
    EXPECT_EQ(inPlace, bins);
    ASSERT_EQ(ippsFFTInv_CCSToR_32f(inPlace.data(), inPlace.data(), plan.spec, plan.work), ippStsNoErr);
    EXPECT_EQ(std::vector<float>(inPlace.begin(), inPlace.begin() + n), back);
}

TEST(KitFft, PlansMadeOnSeveralThreadsAtOnceAreSound)
{
    // Orders no other test plans, so that the threads really race to plan.
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(
            [i, &failures]
            {
                // Orders 17 to 19, plus 1 on odd threads, cover 17 to 20 in all, so orders 18 and
                // 19 are each planned by all four threads.
                for (int order = 17; order <= 19; ++order)
                {
                    const Plan plan(order + (i % 2));
                    std::vector<float> x(static_cast<std::size_t>(plan.n), 0.0f);
                    // An impulse at sample 0 makes every bin exactly 1 + 0i, so any slip shows up
                    // as an inequality without needing a tolerance.
                    x[0] = 1.0f;
                    const std::vector<float> bins = plan.forward(x);
                    for (std::size_t k = 0; k < bins.size(); k += 2)
                        failures[static_cast<std::size_t>(i)] += bins[k] != 1.0f || bins[k + 1] != 0.0f;
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(KitFft, RejectsWhatItCannotPlanOrRun)
{
    int specSize = 0, initSize = 0, workSize = 0;
    // Order 0 and one past kFftMaxOrder lie outside the plannable range, flag value 1 is expected
    // to be refused, and a null size pointer gives the null-pointer status.
    EXPECT_EQ(ippsFFTGetSize_R_32f(0, IPP_FFT_NODIV_BY_ANY, ippAlgHintFast, &specSize, &initSize, &workSize),
              ippStsFftOrderErr);
    EXPECT_EQ(
        ippsFFTGetSize_R_32f(kFftMaxOrder + 1, IPP_FFT_NODIV_BY_ANY, ippAlgHintFast, &specSize, &initSize, &workSize),
        ippStsFftOrderErr);
    EXPECT_EQ(ippsFFTGetSize_R_32f(4, 1, ippAlgHintFast, &specSize, &initSize, &workSize), ippStsFftFlagErr);
    EXPECT_EQ(ippsFFTGetSize_R_32f(4, IPP_FFT_NODIV_BY_ANY, ippAlgHintFast, nullptr, &initSize, &workSize),
              ippStsNullPtrErr);

    const Plan plan(4);
    std::vector<float> data(18, 0.0f);
    // A null source and a null work buffer are both refused with the null-pointer status.
    EXPECT_EQ(ippsFFTFwd_RToCCS_32f(nullptr, data.data(), plan.spec, plan.work), ippStsNullPtrErr);
    EXPECT_EQ(ippsFFTInv_CCSToR_32f(data.data(), data.data(), plan.spec, nullptr), ippStsNullPtrErr);

    // Memory that never went through Init is not a set-up.
    std::vector<Ipp8u> garbage(256, 0);
    // Zeroed bytes that never went through Init give the context-mismatch status instead of a
    // transform.
    EXPECT_EQ(ippsFFTFwd_RToCCS_32f(data.data(), data.data(), reinterpret_cast<IppsFFTSpec_R_32f*>(garbage.data()),
                                    plan.work),
              ippStsContextMatchErr);
}
} // namespace
