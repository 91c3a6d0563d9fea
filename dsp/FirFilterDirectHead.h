#pragma once

#include "FirFilterParts.h"
#include "kit/KitFir.h"

namespace velt::audio
{
// The first taps (at most 128) of every response in direct form, all
// responses reading one input history.
class FirFilter::IppFirFilter
{
public:
    IppFirFilter() = default;
    IppFirFilter(const IppFirFilter&) = delete;
    IppFirFilter& operator=(const IppFirFilter&) = delete;
    ~IppFirFilter() { release(); }

    // Starts from silence.
    void setFilter(const std::vector<Signal32>& headIRs, int longestBlock);
    // Continues from the end of history (shorter history: silence before it).
    void setDelayLine(const Signal32& history);
    // outputs: one entry per response, replaced by this block's results.
    void process(const Signal32& input, std::vector<Signal32>& outputs);
    Signal32 processSummed(const Signal32& input);
    void reset();

private:
    void release();
    void filter(int response, int channel, const float* source, float* destination, int numSamples);
    bool skips(int response, int channel) const
    {
        return silent[static_cast<std::size_t>(response * numChannels + channel)];
    }

    Signal32 scratch;
    std::vector<Ipp8u*> specs; // index response * numChannels + channel
    std::vector<Ipp8u*> buffers;
    // Filters whose taps are all zero are not run; index as specs.
    std::vector<bool> silent;
    // Per channel the last response run on it, which keeps the history
    // (-1: none, the channel's history is never read).
    std::vector<int> historyKeepers;
    Signal32 delayLine; // numChannels x (numTaps - 1), oldest first
    int numChannels = 0;
    int numIRs = 0;
    int numTaps = 0;
};
} // namespace velt::audio
