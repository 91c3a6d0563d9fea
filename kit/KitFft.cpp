#include "KitFft.h"

#include <fftw3.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

struct IppsFFTSpec_R_32f
{
    std::uint32_t id;
    int order;
    fftwf_plan forward;
    fftwf_plan inverse;
};

namespace
{
constexpr std::uint32_t kSpecId = 0x52464654; // marks an initialised set-up
// Estimated plans take a millisecond or two at most to make and are the same on
// every run. Measured plans run 1.2 to 1.6 times faster, but making them takes
// seconds in every process and their results differ from run to run.
constexpr unsigned kPlannerFlags = FFTW_ESTIMATE;

// One pair of plans per order for the whole process. The planner is not
// thread-safe, so plans are made under a lock (and FFTW's own lock, for other
// users of the library in the host's process); executing a plan on new
// arrays is thread-safe, so the plans are shared freely once published.
class PlanCache
{
public:
    PlanCache() { fftwf_make_planner_thread_safe(); }

    ~PlanCache()
    {
        for (const Slot& slot : byOrder)
            if (fftwf_plan forward = slot.forward.load())
            {
                fftwf_destroy_plan(forward);
                fftwf_destroy_plan(slot.inverse.load());
            }
    }

    static PlanCache& instance()
    {
        static PlanCache cache;
        return cache;
    }

    // Null plans when the planner fails. A plan that exists is read without
    // the lock, so a transform set up on the audio thread never waits for
    // another thread that is planning a new size.
    void get(int order, fftwf_plan& forward, fftwf_plan& inverse)
    {
        Slot& slot = byOrder[static_cast<std::size_t>(order)];
        if (slot.forward.load(std::memory_order_acquire) == nullptr)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (slot.forward.load(std::memory_order_relaxed) == nullptr)
            {
                const Plans plans = make(1 << order);
                slot.inverse.store(plans.inverse, std::memory_order_relaxed);
                slot.forward.store(plans.forward, std::memory_order_release);
            }
        }
        forward = slot.forward.load(std::memory_order_acquire);
        inverse = slot.inverse.load(std::memory_order_relaxed);
    }

private:
    struct Plans
    {
        fftwf_plan forward = nullptr;
        fftwf_plan inverse = nullptr;
    };

    // Planned out of place on buffers of the kit's alignment: the transforms
    // run the plans on any buffers aligned like these.
    static Plans make(int n)
    {
        const int floats = n + 2;
        const auto release = [](void* p) { ippFree(p); };
        std::unique_ptr<float, decltype(release)> real(static_cast<float*>(ippMalloc(floats * 4)), release);
        std::unique_ptr<float, decltype(release)> spectrum(static_cast<float*>(ippMalloc(floats * 4)), release);
        auto* bins = reinterpret_cast<fftwf_complex*>(spectrum.get());
        Plans plans;
        plans.forward = fftwf_plan_dft_r2c_1d(n, real.get(), bins, kPlannerFlags);
        plans.inverse = fftwf_plan_dft_c2r_1d(n, bins, real.get(), kPlannerFlags);
        if (plans.forward == nullptr || plans.inverse == nullptr)
        {
            if (plans.forward != nullptr)
                fftwf_destroy_plan(plans.forward);
            if (plans.inverse != nullptr)
                fftwf_destroy_plan(plans.inverse);
            return {};
        }
        return plans;
    }

    // The forward plan is published last: once it is seen, the inverse is there too.
    struct Slot
    {
        std::atomic<fftwf_plan> forward { nullptr };
        std::atomic<fftwf_plan> inverse { nullptr };
    };

    std::mutex mutex; // serialises the planner
    std::array<Slot, kFftMaxOrder + 1> byOrder;
};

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
    if (spec->id != kSpecId || spec->forward == nullptr)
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
    PlanCache::instance().get(order, result->forward, result->inverse);
    if (result->forward == nullptr)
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
    const int n = 1 << spec->order;
    float* staging = stagingArea(buffer);

    // The plan reads an aligned input that it does not share with its output.
    const float* in = src;
    if (!isPlanAligned(src) || overlaps(src, n, dst, n + 2))
    {
        std::memcpy(staging, src, sizeof(float) * static_cast<std::size_t>(n));
        in = staging;
    }
    float* out = isPlanAligned(dst) ? dst : staging + stagingStride(n);
    // An out-of-place real-to-complex plan leaves its input untouched.
    fftwf_execute_dft_r2c(spec->forward, const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(out));
    if (out != dst)
        std::memcpy(dst, out, sizeof(float) * static_cast<std::size_t>(n + 2));
    return ippStsNoErr;
}

namespace
{
// The inverse plan on src, which it overwrites: a spectrum it cannot work
// on in place (misaligned) is staged first.
void runInverse(Ipp32f* src, Ipp32f* dst, const IppsFFTSpec_R_32f* spec, Ipp8u* buffer)
{
    const int n = 1 << spec->order;
    float* staging = stagingArea(buffer);
    float* in = src;
    if (!isPlanAligned(src))
    {
        std::memcpy(staging, src, sizeof(float) * static_cast<std::size_t>(n + 2));
        in = staging;
    }
    in[1] = 0.0f;
    in[n + 1] = 0.0f;
    float* out = isPlanAligned(dst) && !overlaps(in, n + 2, dst, n) ? dst : staging + stagingStride(n);
    fftwf_execute_dft_c2r(spec->inverse, reinterpret_cast<fftwf_complex*>(in), out);
    if (out != dst)
        std::memcpy(dst, out, sizeof(float) * static_cast<std::size_t>(n));
}
} // namespace

IppStatus ippsFFTInv_CCSToR_32f(const Ipp32f* src, Ipp32f* dst, const IppsFFTSpec_R_32f* spec, Ipp8u* buffer)
{
    const IppStatus status = checkTransformArguments(src, dst, spec, buffer);
    if (status != ippStsNoErr)
        return status;
    // A complex-to-real plan overwrites its input, so it works on a copy.
    const int n = 1 << spec->order;
    float* staging = stagingArea(buffer);
    std::memcpy(staging, src, sizeof(float) * static_cast<std::size_t>(n + 2));
    runInverse(staging, dst, spec, buffer);
    return ippStsNoErr;
}

IppStatus kit::fftInverseDestroyingSource(Ipp32f* src, Ipp32f* dst, const IppsFFTSpec_R_32f* spec, Ipp8u* buffer)
{
    const IppStatus status = checkTransformArguments(src, dst, spec, buffer);
    if (status != ippStsNoErr)
        return status;
    const int n = 1 << spec->order;
    if (overlaps(src, n + 2, dst, n))
        return ippStsBadArgErr;
    runInverse(src, dst, spec, buffer);
    return ippStsNoErr;
}
