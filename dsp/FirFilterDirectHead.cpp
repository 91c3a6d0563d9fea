/*
 * Convolves the first taps of each response in direct form with IPP single-rate FIR filters, one
 * per response and channel, all reading one delay line per channel. setFilter frees any earlier
 * filters and builds the new ones, setDelayLine seeds the history from real input, and process or
 * processSummed then filters each block. reset only zeroes the history.
 */
#include "FirFilterDirectHead.h"

#include "kit/KitVector.h"

namespace velt::audio
{
void FirFilter::IppFirFilter::release()
{
    for (Ipp8u* spec : specs)
        ippsFree(spec);
    for (Ipp8u* buffer : buffers)
        ippsFree(buffer);
    specs.clear();
    buffers.clear();
    silent.clear();
}

void FirFilter::IppFirFilter::setFilter(const std::vector<Signal32>& headIRs, int longestBlock)
{
    // Frees the previous specs and buffers, so calling setFilter again does not leak, and empties
    // silent so its entries line up with the new spec indices from 0.
    release();
    numIRs = static_cast<int>(headIRs.size());
    numChannels = numIRs > 0 ? headIRs.front().getNumChannels() : 0;
    // An empty response still gets one zero tap, so that it filters to silence.
    numTaps = numIRs > 0 ? std::max(1, headIRs.front().getNumSamples()) : 1;
    // Holds the numTaps - 1 input samples the filter needs before a block's first sample: 64 taps
    // keep 63 per channel.
    delayLine = zeros(numChannels, numTaps - 1);
    ensureCleared(scratch, 1, std::max(longestBlock, 1));
    int specSize = 0, bufferSize = 0;
    // One size serves every filter, since all are padded to numTaps taps.
    ippsFIRSRGetSize(numTaps, ipp32f, &specSize, &bufferSize);
    for (int i = 0; i < numIRs * numChannels; ++i)
    {
        specs.push_back(ippsMalloc_8u(specSize));
        buffers.push_back(ippsMalloc_8u(bufferSize));
        std::fill_n(buffers.back(), bufferSize, Ipp8u { 0 });
    }

    // Shorter responses are padded, so that every filter reads the one history.
    std::vector<float> padded(static_cast<std::size_t>(numTaps));
    for (int k = 0; k < numIRs; ++k)
    {
        const Signal32& ir = headIRs[static_cast<std::size_t>(k)];
        for (int c = 0; c < numChannels; ++c)
        {
            std::fill(padded.begin(), padded.end(), 0.0f);
            if (c < ir.getNumChannels())
                vo::copy(ir.getReadChannelPtr(c), padded.data(), std::min(ir.getNumSamples(), numTaps));
            ippsFIRSRInit_32f(padded.data(), numTaps, ippAlgDirect,
                              reinterpret_cast<IppsFIRSpec_32f*>(specs[static_cast<std::size_t>(k * numChannels + c)]));
            silent.push_back(isSilent(padded.data(), numTaps));
        }
    }
    // Each channel's keeper ends as the highest response not skipped on it, which is the last one
    // run on that channel. Stays -1 where every response is skipped.
    historyKeepers.assign(static_cast<std::size_t>(numChannels), -1);
    for (int k = 0; k < numIRs; ++k)
        for (int c = 0; c < numChannels; ++c)
            if (!skips(k, c))
                historyKeepers[static_cast<std::size_t>(c)] = k;
}

void FirFilter::IppFirFilter::setDelayLine(const Signal32& history)
{
    if (numIRs == 0)
        return;
    // Takes the newest numTaps - 1 samples. With fewer, zeros go in front as older silence: with
    // length 63 and 40 available, 23 zeros, then the 40 samples.
    const int length = numTaps - 1;
    const int available = history.getNumSamples();
    // Channels beyond the history's count keep their previous delay line.
    for (int c = 0; c < std::min(numChannels, history.getNumChannels()); ++c)
    {
        float* destination = delayLine.getWriteChannelPtr(c);
        const float* source = history.getReadChannelPtr(c);
        if (available >= length)
        {
            vo::copy(source + available - length, destination, length);
        }
        else
        {
            vo::checkStatus(ippsZero_32f(destination, length - available));
            vo::copy(source, destination + length - available, available);
        }
    }
}

// All responses read the same history; the last one run on the channel
// stores the updated one.
void FirFilter::IppFirFilter::filter(int response, int channel, const float* source, float* destination, int numSamples)
{
    const std::size_t index = static_cast<std::size_t>(response * numChannels + channel);
    float* history = delayLine.getWriteChannelPtr(channel);
    // Non-keepers pass null as the destination delay line, so the history stays at the block's
    // start for the responses run after them on that channel.
    ippsFIRSR_32f(source, destination, numSamples, reinterpret_cast<IppsFIRSpec_32f*>(specs[index]), history,
                  response == historyKeepers[static_cast<std::size_t>(channel)] ? history : nullptr, buffers[index]);
}

void FirFilter::IppFirFilter::process(const Signal32& input, std::vector<Signal32>& outputs)
{
    const int n = input.getNumSamples();
    makeOutputs(outputs, numChannels, n);
    for (int k = 0; k < numIRs; ++k)
        for (int c = 0; c < numChannels; ++c)
        {
            float* destination = outputs[static_cast<std::size_t>(k)].getWriteChannelPtr(c);
            if (skips(k, c))
                vo::checkStatus(ippsZero_32f(destination, n));
            else
                filter(k, c, input.getReadChannelPtr(c), destination, n);
        }
}

Signal32 FirFilter::IppFirFilter::processSummed(const Signal32& input)
{
    const int n = input.getNumSamples();
    // Zero-filled, so a response whose channels are all skipped stays silent.
    Signal32 output(numIRs, n, 0.0f);
    scratch.ensureDimensions(1, n);
    for (int k = 0; k < numIRs; ++k)
    {
        float* sum = output.getWriteChannelPtr(k);
        bool first = true;
        for (int c = 0; c < numChannels; ++c)
        {
            if (skips(k, c))
                continue;
            // The first channel run writes straight into the sum; later ones go through scratch
            // and are added to it.
            float* term = first ? sum : scratch.getWriteChannelPtr(0);
            filter(k, c, input.getReadChannelPtr(c), term, n);
            if (!first)
                vo::checkStatus(ippsAdd_32f(sum, term, sum, n));
            first = false;
        }
    }
    return output;
}

void FirFilter::IppFirFilter::reset()
{
    // The filter specs keep the responses; only the history is zeroed.
    for (int c = 0; c < delayLine.getNumChannels(); ++c)
        vo::checkStatus(ippsZero_32f(delayLine.getWriteChannelPtr(c), delayLine.getNumSamples()));
}
} // namespace velt::audio
