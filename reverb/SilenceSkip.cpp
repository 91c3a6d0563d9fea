#include "SilenceSkip.h"

#include <utility>

namespace velt::audio
{
SilenceSkip::Step SilenceSkip::next(bool silent, float seconds, const Times& times)
{
    if (resting && silent && std::exchange(historiesMade, true))
        return Step::rest;
    resting = resting && silent;
    if (times.dropLines != dropLinesInForce && !skipping)
        restartCount();
    dropLinesInForce = times.dropLines;
    if (silent)
        silentTime += seconds;
    else
        restartCount();

    if (linesDropped && processedSinceDrop >= times.flush)
    {
        const bool first = !skipping;
        skipping = true;
        return first ? Step::beginSkip : Step::skip;
    }
    skipping = false;
    Step step = Step::process;
    if (!linesDropped && silentTime > times.dropLines)
    {
        linesDropped = true;
        processedSinceDrop = 0.0f;
        step = Step::dropLines;
    }
    if (linesDropped)
        processedSinceDrop += seconds;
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
    silentTime = 0.0f;
    linesDropped = false;
    processedSinceDrop = 0.0f;
}
} // namespace velt::audio
