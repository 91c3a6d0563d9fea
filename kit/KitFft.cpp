#include "KitFft.h"

#include <fftw3.h>

#include "KitTargets.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
// Up to kLargestSplitOrder, a real transform of N points runs as a complex
// transform of M = N / 2 points on the even and odd samples taken as real
// and imaginary parts, and a step that splits the result into the spectrum
// (and back): FFTW's estimated complex plans of M points run 1.5 to 2 times
// faster than its estimated real ones of N points. Beyond, where the complex
// plans lose that lead, FFTW's real plans run directly.
constexpr int kLargestSplitOrder = 14;

struct TransformPlans
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    // exp(-2 pi i k / N) for k = 0 ... M - 1, interleaved; empty for real plans.
    std::vector<float> twiddles;

    bool splits() const { return !twiddles.empty(); }

    ~TransformPlans()
    {
        if (forward != nullptr)
            fftwf_destroy_plan(forward);
        if (inverse != nullptr)
            fftwf_destroy_plan(inverse);
    }
};
} // namespace

struct IppsFFTSpec_R_32f
{
    std::uint32_t id;
    int order;
    const TransformPlans* plans;
};

namespace
{
constexpr std::uint32_t kSpecId = 0x52464654; // marks an initialised set-up
// Estimated plans take a millisecond or two at most to make and are the same on
// every run. Measured plans run faster, but making them takes seconds in every
// process and their results differ from run to run.
constexpr unsigned kPlannerFlags = FFTW_ESTIMATE;

// FFTW keeps its planner and twiddle tables in its own statics and has no
// safe way to free them while others in the process may use it. Were a shared
// FFTW unloaded with this library (LV2 hosts unload it after its last
// instance), that memory would be lost at every load: it stays loaded instead,
// and the next load finds its tables. Its threads library stays too: making
// the planner thread-safe hands FFTW two lock functions of that library (and
// their semaphore) as planner hooks, for good; unloaded, the next plan that
// anyone in the process makes would call into unmapped code.
void keepLoaded(void* fftwFunction)
{
    Dl_info fftw {}, self {};
    if (::dladdr(fftwFunction, &fftw) == 0 || ::dladdr(reinterpret_cast<void*>(&keepLoaded), &self) == 0 ||
        fftw.dli_fname == nullptr)
        return;
    // An FFTW linked into this library goes with it, as it should.
    if (fftw.dli_fbase != self.dli_fbase)
        ::dlopen(fftw.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

// One set of plans per order for the whole process. The planner is not
// thread-safe, so plans are made under a lock (and FFTW's own lock, for other
// users of the library in the host's process); executing a plan on new
// arrays is thread-safe, so the plans are shared freely once published.
class PlanCache
{
public:
    PlanCache()
    {
        keepLoaded(reinterpret_cast<void*>(&fftwf_execute));
        keepLoaded(reinterpret_cast<void*>(&fftwf_make_planner_thread_safe));
        fftwf_make_planner_thread_safe();
    }

    ~PlanCache()
    {
        for (const std::atomic<const TransformPlans*>& slot : byOrder)
            delete slot.load();
    }

    static PlanCache& instance()
    {
        static PlanCache cache;
        return cache;
    }

    // Null when the planner fails. Plans that exist are read without the
    // lock, so a transform set up on the audio thread never waits for
    // another thread that is planning a new size.
    const TransformPlans* get(int order)
    {
        std::atomic<const TransformPlans*>& slot = byOrder[static_cast<std::size_t>(order)];
        if (const TransformPlans* plans = slot.load(std::memory_order_acquire))
            return plans;
        const std::lock_guard<std::mutex> lock(mutex);
        if (slot.load(std::memory_order_relaxed) == nullptr)
            slot.store(make(1 << order).release(), std::memory_order_release);
        return slot.load(std::memory_order_relaxed);
    }

private:
    // Planned out of place on buffers of the kit's alignment: the transforms
    // run the plans on any buffers aligned like these.
    static std::unique_ptr<TransformPlans> make(int n)
    {
        const int m = n / 2;
        const auto release = [](void* p) { ippFree(p); };
        std::unique_ptr<float, decltype(release)> from(static_cast<float*>(ippMalloc((n + 2) * 4)), release);
        std::unique_ptr<float, decltype(release)> to(static_cast<float*>(ippMalloc((n + 2) * 4)), release);
        if (from == nullptr || to == nullptr)
            return nullptr;
        auto* in = reinterpret_cast<fftwf_complex*>(from.get());
        auto* out = reinterpret_cast<fftwf_complex*>(to.get());
        auto plans = std::make_unique<TransformPlans>();
        if (n > (1 << kLargestSplitOrder))
        {
            plans->forward = fftwf_plan_dft_r2c_1d(n, from.get(), out, kPlannerFlags);
            plans->inverse = fftwf_plan_dft_c2r_1d(n, in, to.get(), kPlannerFlags);
        }
        else
        {
            plans->forward = fftwf_plan_dft_1d(m, in, out, FFTW_FORWARD, kPlannerFlags);
            plans->inverse = fftwf_plan_dft_1d(m, in, out, FFTW_BACKWARD, kPlannerFlags);
            for (int k = 0; k < m; ++k)
            {
                const double angle = -2.0 * M_PI * k / n;
                plans->twiddles.push_back(static_cast<float>(std::cos(angle)));
                plans->twiddles.push_back(static_cast<float>(std::sin(angle)));
            }
        }
        if (plans->forward == nullptr || plans->inverse == nullptr)
            return nullptr;
        return plans;
    }

    std::mutex mutex; // serialises the planner
    std::array<std::atomic<const TransformPlans*>, kFftMaxOrder + 1> byOrder {};
};

// The split after the forward complex transform: Z, the transform of the
// even samples as real and the odd ones as imaginary parts, into the M + 1
// bins X of the real transform. For each k, with W = exp(-2 pi i / N):
//   E = (Z[k] + conj Z[M-k]) / 2,  O = -i (Z[k] - conj Z[M-k]) / 2,
//   X[k] = E + W^k O.
// Out of place, so that the loop vectorises despite reading Z backwards too.
KIT_HOT void splitForward(const float* KIT_RESTRICT z, float* KIT_RESTRICT x, const float* KIT_RESTRICT w, int m)
{
    x[0] = z[0] + z[1];
    x[1] = 0.0f;
    x[2 * m] = z[0] - z[1];
    x[2 * m + 1] = 0.0f;
    for (int k = 1; k < m; ++k)
    {
        const int j = m - k;
        const float ar = z[2 * k], ai = z[2 * k + 1];
        const float br = z[2 * j], bi = -z[2 * j + 1];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float orr = 0.5f * (ai - bi), oi = -0.5f * (ar - br);
        const float wr = w[2 * k], wi = w[2 * k + 1];
        x[2 * k] = er + (wr * orr - wi * oi);
        x[2 * k + 1] = ei + (wr * oi + wi * orr);
    }
}

// The inverse of the split: the M + 1 bins X into the M values Z whose
// backward complex transform interleaves the even and odd samples (times N,
// as the real inverse is unscaled). For each k:
//   P = X[k] + conj X[M-k],  V = conj(W^k) (X[k] - conj X[M-k]),  Z[k] = P + i V.
// The imaginary parts of bins 0 and M are ignored.
KIT_HOT void splitInverse(const float* KIT_RESTRICT x, float* KIT_RESTRICT z, const float* KIT_RESTRICT w, int m)
{
    z[0] = x[0] + x[2 * m];
    z[1] = x[0] - x[2 * m];
    for (int k = 1; k < m; ++k)
    {
        const int j = m - k;
        const float ar = x[2 * k], ai = x[2 * k + 1];
        const float br = x[2 * j], bi = -x[2 * j + 1];
        const float qr = ar - br, qi = ai - bi;
        const float wr = w[2 * k], wi = -w[2 * k + 1];
        z[2 * k] = (ar + br) - (wr * qi + wi * qr);
        z[2 * k + 1] = (ai + bi) + (wr * qr - wi * qi);
    }
}

bool isPlanAligned(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % kIppAlignment == 0;
}

bool overlaps(const float* a, int aLength, const float* b, int bLength)
{
    const auto start = [](const float* p) { return reinterpret_cast<std::uintptr_t>(p); };
    return start(a) < start(b + bLength) && start(b) < start(a + aLength);
}

// The work buffer holds two aligned staging areas of N + 2 floats: one for
// an input the plan cannot read in place, one for an output it cannot write.
int stagingStride(int n)
{
    return (n + 2 + kIppAlignment / 4 - 1) / (kIppAlignment / 4) * (kIppAlignment / 4);
}

float* stagingArea(Ipp8u* buffer)
{
    const auto address = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t aligned = (address + kIppAlignment - 1) / kIppAlignment * kIppAlignment;
    return reinterpret_cast<float*>(buffer + (aligned - address));
}

IppStatus checkTransformArguments(const Ipp32f* src, const Ipp32f* dst, const IppsFFTSpec_R_32f* spec,
                                  const Ipp8u* buffer)
{
    if (src == nullptr || dst == nullptr || spec == nullptr || buffer == nullptr)
        return ippStsNullPtrErr;
    if (spec->id != kSpecId || spec->plans == nullptr)
        return ippStsContextMatchErr;
    return ippStsNoErr;
}

IppStatus checkPlanArguments(int order, int flag)
{
    if (order < 1 || order > kFftMaxOrder)
        return ippStsFftOrderErr;
    if (flag != IPP_FFT_NODIV_BY_ANY)
        return ippStsFftFlagErr;
    return ippStsNoErr;
}
} // namespace

IppStatus ippsFFTGetSize_R_32f(int order, int flag, IppHintAlgorithm, int* specSize, int* specBufferSize,
                               int* bufferSize)
{
    if (specSize == nullptr || specBufferSize == nullptr || bufferSize == nullptr)
        return ippStsNullPtrErr;
    const IppStatus status = checkPlanArguments(order, flag);
    if (status != ippStsNoErr)
        return status;
    *specSize = static_cast<int>(sizeof(IppsFFTSpec_R_32f) + alignof(IppsFFTSpec_R_32f));
    *specBufferSize = 0;
    *bufferSize = 2 * stagingStride(1 << order) * 4 + kIppAlignment;
    return ippStsNoErr;
}

IppStatus ippsFFTInit_R_32f(IppsFFTSpec_R_32f** spec, int order, int flag, IppHintAlgorithm, Ipp8u* specMemory, Ipp8u*)
{
    if (spec == nullptr || specMemory == nullptr)
        return ippStsNullPtrErr;
    const IppStatus status = checkPlanArguments(order, flag);
    if (status != ippStsNoErr)
        return status;

    const auto address = reinterpret_cast<std::uintptr_t>(specMemory);
    const std::size_t alignment = alignof(IppsFFTSpec_R_32f);
    auto* result = reinterpret_cast<IppsFFTSpec_R_32f*>(specMemory + (alignment - address % alignment) % alignment);
    *result = IppsFFTSpec_R_32f {};
    result->order = order;
    result->plans = PlanCache::instance().get(order);
    if (result->plans == nullptr)
        return ippStsMemAllocErr;
    result->id = kSpecId;
    *spec = result;
    return ippStsNoErr;
}

IppStatus ippsFFTFwd_RToCCS_32f(const Ipp32f* src, Ipp32f* dst, const IppsFFTSpec_R_32f* spec, Ipp8u* buffer)
{
    const IppStatus status = checkTransformArguments(src, dst, spec, buffer);
    if (status != ippStsNoErr)
        return status;
    const TransformPlans& plans = *spec->plans;
    const int n = 1 << spec->order;
    float* staging = stagingArea(buffer);
    float* transformed = staging + stagingStride(n);

    // The plans read an aligned input that they do not share with their
    // output; an out-of-place complex or real-to-complex plan leaves it untouched.
    const float* in = src;
    if (!isPlanAligned(src) || (!plans.splits() && overlaps(src, n, dst, n + 2)))
    {
        std::memcpy(staging, src, sizeof(float) * static_cast<std::size_t>(n));
        in = staging;
    }
    auto* input = reinterpret_cast<fftwf_complex*>(const_cast<float*>(in));
    if (plans.splits())
    {
        fftwf_execute_dft(plans.forward, input, reinterpret_cast<fftwf_complex*>(transformed));
        splitForward(transformed, dst, plans.twiddles.data(), n / 2);
        return ippStsNoErr;
    }
    float* out = isPlanAligned(dst) ? dst : transformed;
    fftwf_execute_dft_r2c(plans.forward, const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(out));
    if (out != dst)
        std::memcpy(dst, out, sizeof(float) * static_cast<std::size_t>(n + 2));
    return ippStsNoErr;
}

IppStatus ippsFFTInv_CCSToR_32f(const Ipp32f* src, Ipp32f* dst, const IppsFFTSpec_R_32f* spec, Ipp8u* buffer)
{
    const IppStatus status = checkTransformArguments(src, dst, spec, buffer);
    if (status != ippStsNoErr)
        return status;
    const TransformPlans& plans = *spec->plans;
    const int n = 1 << spec->order;
    // The plans read an aligned copy (a complex-to-real plan overwrites its
    // input) and write an aligned output; src has been read by then, so it may
    // overlap dst.
    float* staged = stagingArea(buffer);
    if (plans.splits())
    {
        splitInverse(src, staged, plans.twiddles.data(), n / 2);
    }
    else
    {
        std::memcpy(staged, src, sizeof(float) * static_cast<std::size_t>(n + 2));
        staged[1] = 0.0f;
        staged[n + 1] = 0.0f;
    }
    float* out = isPlanAligned(dst) ? dst : staged + stagingStride(n);
    auto* input = reinterpret_cast<fftwf_complex*>(staged);
    if (plans.splits())
        fftwf_execute_dft(plans.inverse, input, reinterpret_cast<fftwf_complex*>(out));
    else
        fftwf_execute_dft_c2r(plans.inverse, input, out);
    if (out != dst)
        std::memcpy(dst, out, sizeof(float) * static_cast<std::size_t>(n));
    return ippStsNoErr;
}
