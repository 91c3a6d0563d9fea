#include "KitTone.h"
#include "KitArguments.h"

#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
}

IppStatus ippsTone_32f(Ipp32f* dst, int length, Ipp32f magnitude, Ipp32f relativeFrequency, Ipp32f* phase,
                       IppHintAlgorithm)
{
    if (const IppStatus status = kit::detail::checkArguments(length, dst, phase); status != ippStsNoErr)
        return status;
    if (length == 0)
        return ippStsNoErr;
    // Written so that NaN fails the checks too.
    if (!(relativeFrequency >= 0.0f && relativeFrequency < 0.5f) || !(*phase >= 0.0f && *phase < kTwoPi))
        return ippStsRangeErr;

    // The phase of every sample is computed afresh in double, so long tones
    // do not drift the way a running recurrence would.
    const double step = kTwoPi * relativeFrequency;
    const double startPhase = *phase;
    for (int n = 0; n < length; ++n)
        dst[n] = static_cast<float>(magnitude * std::cos(startPhase + step * n));

    const float nextPhase = static_cast<float>(std::fmod(startPhase + step * length, kTwoPi));
    // Rounding to float can land on 2 pi itself, which the next call would reject.
    *phase = nextPhase < kTwoPi ? nextPhase : 0.0f;
    return ippStsNoErr;
}
