/*
 * Runs IIR filters of any order in the transposed direct form II, for float and double samples
 * alike. Both state types share one layout and one code path, and the arithmetic is done in
 * double. Callers get a state size, build a state in their own buffer from taps b0 ... bN, a0 ...
 * aN, and then filter blocks. The delay line carries over between calls and can be read or
 * replaced in between. Orders 1 and 2 take a loop that keeps the delay line in local variables.
 */
#include "KitIir.h"
#include "KitArguments.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>

// A transposed direct form II: the delay line d holds the partial sums
//     y[n]   = b0 x[n] + d0
//     d(i)   = b(i+1) x[n] - a(i+1) y[n] + d(i+1)
//     d(N-1) = bN x[n] - aN y[n]
// with taps divided by a0. Everything runs in double, which keeps narrow
// low-frequency filters accurate in the single-precision variant too.
struct IirState
{
    int order;
    double* b;     // order + 1 values
    double* a;     // a1 ... aN, order values
    double* delay; // order values
};

struct IppsIIRState_32f : IirState
{
};
struct IppsIIRState_64f : IirState
{
};

namespace
{
// The state header is placed at this alignment inside the caller's buffer, and the size computed
// below includes this much slack for it.
constexpr std::uintptr_t kStateAlignment = alignof(std::max_align_t);
// Keeps the size computation within int.
constexpr int kMaxOrder = (INT_MAX / 2) / (3 * static_cast<int>(sizeof(double)));

IppStatus stateSize(int order, int* bufferSize)
{
    if (bufferSize == nullptr)
        return ippStsNullPtrErr;
    // For order 2 the values take 7 doubles: 3 for b, 2 for a and 2 for the delay line.
    if (order < 1 || order > kMaxOrder)
        return ippStsOrderErr;
    // Slack for aligning a caller's buffer, the header, then 3N + 1 doubles.
    *bufferSize = static_cast<int>(kStateAlignment + sizeof(IppsIIRState_64f) + sizeof(double) +
                                   static_cast<std::size_t>(3 * order + 1) * sizeof(double));
    return ippStsNoErr;
}

template <typename State, typename Sample>
IppStatus initialise(State** state, const Sample* taps, int order, const Sample* delayLine, Ipp8u* buffer)
{
    if (state == nullptr || taps == nullptr || buffer == nullptr)
        return ippStsNullPtrErr;
    if (order < 1 || order > kMaxOrder)
        return ippStsOrderErr;
    // taps holds b0 ... bN and then a0 ... aN, so a0 sits at index order + 1; for order 2, b is at
    // 0 to 2, a0 at 3, and a1 and a2 at 4 and 5.
    const double a0 = static_cast<double>(taps[order + 1]);
    // Every tap is divided by a0, so a zero a0 fails before the buffer or *state is touched.
    if (a0 == 0.0)
        return ippStsBadArgErr;

    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(buffer);
    auto* aligned = reinterpret_cast<Ipp8u*>((address + kStateAlignment - 1) / kStateAlignment * kStateAlignment);
    State* s = new (aligned) State;
    // The values start at the first multiple of sizeof(double) past the header, which is why
    // stateSize adds one extra double.
    auto* values =
        reinterpret_cast<double*>(aligned + (sizeof(State) + sizeof(double) - 1) / sizeof(double) * sizeof(double));
    s->order = order;
    s->b = values;
    s->a = values + order + 1;
    s->delay = values + 2 * order + 1;
    for (int k = 0; k <= order; ++k)
        s->b[k] = static_cast<double>(taps[k]) / a0;
    // After dividing by a0 the leading feedback tap is 1, so a keeps only a1 ... aN.
    for (int k = 1; k <= order; ++k)
        s->a[k - 1] = static_cast<double>(taps[order + 1 + k]) / a0;
    // A null delayLine starts the filter from silence.
    for (int k = 0; k < order; ++k)
        s->delay[k] = delayLine != nullptr ? static_cast<double>(delayLine[k]) : 0.0;
    *state = s;
    return ippStsNoErr;
}

template <typename Sample> IppStatus readDelayLine(const IirState* state, Sample* delayLine)
{
    if (state == nullptr || delayLine == nullptr)
        return ippStsNullPtrErr;
    for (int k = 0; k < state->order; ++k)
        delayLine[k] = static_cast<Sample>(state->delay[k]);
    return ippStsNoErr;
}

// FixedOrder > 0 lets the compiler keep the delay line in registers; 0 runs
// any order straight on the state.
template <int FixedOrder, typename Sample> void run(IirState& state, const Sample* src, Sample* dst, int length)
{
    const int order = FixedOrder > 0 ? FixedOrder : state.order;
    const double* b = state.b;
    const double* a = state.a;
    // When unused, local has one element, because an array of size 0 is not allowed.
    double local[FixedOrder > 0 ? FixedOrder : 1];
    double* d = FixedOrder > 0 ? local : state.delay;
    if (FixedOrder > 0)
        for (int k = 0; k < order; ++k)
            local[k] = state.delay[k];

    for (int n = 0; n < length; ++n)
    {
        const double x = static_cast<double>(src[n]);
        // The output uses the old d0. Each d[k] then reads d[k + 1] before that entry is
        // overwritten, because k rises.
        const double y = b[0] * x + d[0];
        for (int k = 0; k < order - 1; ++k)
            d[k] = b[k + 1] * x - a[k] * y + d[k + 1];
        d[order - 1] = b[order] * x - a[order - 1] * y;
        dst[n] = static_cast<Sample>(y);
    }

    // The delay line is written back, so the next block continues where this one stopped.
    if (FixedOrder > 0)
        for (int k = 0; k < order; ++k)
            state.delay[k] = local[k];
}

template <typename Sample> IppStatus filter(const Sample* src, Sample* dst, int length, IirState* state)
{
    // A length of 0 passes this check even with null buffers, but it still needs a state; it then
    // filters nothing.
    if (const IppStatus status = kit::detail::checkArguments(length, src, dst); status != ippStsNoErr)
        return status;
    if (state == nullptr)
        return ippStsNullPtrErr;
    switch (state->order)
    {
    case 1:
        run<1>(*state, src, dst, length);
        break;
    case 2:
        run<2>(*state, src, dst, length);
        break;
    // Orders above 2 run the general loop directly on the state's own delay line.
    default:
        run<0>(*state, src, dst, length);
        break;
    }
    return ippStsNoErr;
}
} // namespace

IppStatus ippsIIRGetStateSize_32f(int order, int* bufferSize)
{
    return stateSize(order, bufferSize);
}

IppStatus ippsIIRGetStateSize_64f(int order, int* bufferSize)
{
    return stateSize(order, bufferSize);
}

IppStatus ippsIIRInit_32f(IppsIIRState_32f** state, const Ipp32f* taps, int order, const Ipp32f* delayLine,
                          Ipp8u* buffer)
{
    return initialise(state, taps, order, delayLine, buffer);
}

IppStatus ippsIIRInit_64f(IppsIIRState_64f** state, const Ipp64f* taps, int order, const Ipp64f* delayLine,
                          Ipp8u* buffer)
{
    return initialise(state, taps, order, delayLine, buffer);
}

IppStatus ippsIIRGetDlyLine_32f(const IppsIIRState_32f* state, Ipp32f* delayLine)
{
    return readDelayLine(state, delayLine);
}

IppStatus ippsIIRGetDlyLine_64f(const IppsIIRState_64f* state, Ipp64f* delayLine)
{
    return readDelayLine(state, delayLine);
}

// This replaces only the delay line, not the taps, so filtering resumes from the given partial
// sums.
IppStatus ippsIIRSetDlyLine_32f(IppsIIRState_32f* state, const Ipp32f* delayLine)
{
    if (state == nullptr || delayLine == nullptr)
        return ippStsNullPtrErr;
    for (int k = 0; k < state->order; ++k)
        state->delay[k] = static_cast<double>(delayLine[k]);
    return ippStsNoErr;
}

// src may equal dst, because each sample is read before its output is written and later inputs lie
// ahead.
IppStatus ippsIIR_32f(const Ipp32f* src, Ipp32f* dst, int length, IppsIIRState_32f* state)
{
    return filter(src, dst, length, state);
}

IppStatus ippsIIR_64f(const Ipp64f* src, Ipp64f* dst, int length, IppsIIRState_64f* state)
{
    return filter(src, dst, length, state);
}
