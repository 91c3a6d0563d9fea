#include "SilenceSkip.h"

#include <utility>

namespace velt::audio
{
SilenceSkip::Step SilenceSkip::next(bool silent, int samples, double sampleRate, const Times& times)
{
    if (resting && silent && std::exchange(historiesMade, true))
        return Step::rest;
    resting = resting && silent;
    if (times.dropLines != dropLinesInForce && !skipping)
        restartCount();
    dropLinesInForce = times.dropLines;
    if (silent)
        silentSamples += samples;
    else
        restartCount();

    const auto secondsOf = [sampleRate](std::int64_t count) { return static_cast<double>(count) / sampleRate; };
    if (linesDropped && secondsOf(processedSinceDrop) >= static_cast<double>(times.flush))
    {
        const bool first = !skipping;
        skipping = true;
        return first ? Step::beginSkip : Step::skip;
    }
    skipping = false;
    Step step = Step::process;
    if (!linesDropped && secondsOf(silentSamples) > static_cast<double>(times.dropLines))
    {
        linesDropped = true;
        processedSinceDrop = 0;
        step = Step::dropLines;
    }
    if (linesDropped)
        processedSinceDrop += samples;
    return step;
}

void SilenceSkip::restart()
{
    restartCount();
    dropLinesInForce = 0.0f;
    skipping = false;
    resting = true;
    historiesMade = false;
}

void SilenceSkip::restartCount()
{
    silentSamples = 0;
    linesDropped = false;
    processedSinceDrop = 0;
}
} // namespace velt::audio
