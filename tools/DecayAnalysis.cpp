/*
 * Collects a response's energy per channel in bins of about a millisecond and measures T30 from
 * it. add squares each sample into the current bin of its channel. getT30 turns one channel's bins
 * into a backward-integrated decay curve and fits a line to it, using whatever has been added so
 * far.
 */
#include "DecayAnalysis.h"

#include <cmath>
#include <limits>

namespace velt::tools
{
// binFrames rounds down and is at least one: at 48000 Hz a bin is 48 frames, one millisecond.
DecayAnalyser::DecayAnalyser(int numChannels, double sampleRate_)
    : binEnergy(static_cast<std::size_t>(numChannels)), binFrames(std::max(1, static_cast<int>(sampleRate_ / 1000.0))),
      sampleRate(sampleRate_)
{
}

void DecayAnalyser::add(const audio::Signal32& block, int numFrames)
{
    for (int t = 0; t < numFrames; ++t)
    {
        // Every channel opens its bin on the same frame, so all channels keep equal bin counts
        // even when a bin spans two blocks.
        if (framesInBin == 0)
            for (std::vector<double>& bins : binEnergy)
                bins.push_back(0.0);
        for (std::size_t c = 0; c < binEnergy.size(); ++c)
        {
            const double sample = block.getReadChannelPtr(static_cast<int>(c))[t];
            binEnergy[c].back() += sample * sample;
        }
        framesInBin = (framesInBin + 1) % binFrames;
    }
}

double DecayAnalyser::getT30(int channel) const
{
    const std::vector<double>& bins = binEnergy[static_cast<std::size_t>(channel)];
    // Backward integration: the energy still to come from each bin on.
    std::vector<double> remaining(bins.size() + 1, 0.0);
    for (std::size_t i = bins.size(); i-- > 0;)
        remaining[i] = remaining[i + 1] + bins[i];
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!(remaining[0] > 0.0) || !std::isfinite(remaining[0]))
        return nan;

    // Least-squares line through the decay curve between -5 and -35 dB.
    double n = 0.0, sumT = 0.0, sumL = 0.0, sumTT = 0.0, sumTL = 0.0;
    bool reached = false;
    for (std::size_t i = 0; i < bins.size(); ++i)
    {
        const double level = 10.0 * std::log10(remaining[i] / remaining[0]);
        // The first bin below -35 dB ends the fit; a response that never gets there yields NaN.
        if (level < -35.0)
        {
            reached = true;
            break;
        }
        if (level > -5.0)
            continue;
        const double time = static_cast<double>(i) * binFrames / sampleRate;
        n += 1.0;
        sumT += time;
        sumL += level;
        sumTT += time * time;
        sumTL += time * level;
    }
    // A fall of 60 dB per second gives a slope of -60 and a T30 of 1 s.
    const double slope = (n * sumTL - sumT * sumL) / (n * sumTT - sumT * sumT); // dB per second
    if (!reached || n < 2.0 || !(slope < 0.0))
        return nan;
    return -60.0 / slope;
}
} // namespace velt::tools
