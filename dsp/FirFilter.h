#pragma once

// Zero-latency convolution of multichannel blocks with one or several long
// multichannel impulse responses. The first taps run in direct form (or, for
// power-of-two blocks of at least 128 samples, in one FFT piece as long as
// the block); the rest in FFT pieces whose sizes double from 128 and whose
// offsets are at least their sizes, so that every piece has its input before
// its output is due. Each piece convolves frames from the input history by
// overlap-save and queues its results until they are due. Load distribution
// inserts extra half-size pieces so that the large transforms of different
// pieces fall on different blocks.
//
// Two output forms: per response (output k, channel c = input channel c
// convolved with channel c of response k) and summed (output channel k = the
// sum over input channels c of input channel c convolved with channel c of
// response k). Drive one filter in one form only: they queue differently.

#include "CircularBuffer.h"
#include "Signals.h"

#include <memory>
#include <vector>

namespace velt::audio
{
class FirFilter
{
public:
    FirFilter();
    explicit FirFilter(const Signal32& ir);
    FirFilter(const FirFilter&) = delete;
    FirFilter& operator=(const FirFilter&) = delete;
    ~FirFilter();

    // Shapes the layout the next setMultipleIRs makes; group >= 1 when enabled.
    void setLoadDistribution(bool enabled, int group);

    void setImpulseResponse(const Signal32& ir);
    // At least one response; all with the first one's channel count and none
    // longer than the first, whose length decides the layout. The input
    // history is kept: from the next block on the head and every new piece
    // apply the new responses to it, while a kept piece first delivers what
    // it had queued with the old ones, so each piece moves over when its own
    // frames come round (the largest after up to about 0.8 x the response length).
    void setMultipleIRs(const std::vector<Signal32>& irs);

    // Every block has the responses' channel count.
    std::vector<Signal32> processMultiple(const Signal32& input);
    Signal32 process(const Signal32& input);
    // numIRs channels of the input's length.
    Signal32 processSummed(const Signal32& input);

    // Forgets all input; responses and layout stay.
    void reset();

    // Sizes of the FFT pieces after the head, in order of their offsets.
    const std::vector<int>& getPartitionSizes() const { return partitionSizes; }
    // The end of the taps that head and pieces cover.
    int getCoveredLength() const { return coveredLength; }

private:
    class Partition;
    class InputSpectra;

    // The first taps (at most 128) of every response in direct form,
    // all responses reading one input history.
    class IppFirFilter
    {
    public:
        IppFirFilter() = default;
        IppFirFilter(const IppFirFilter&) = delete;
        IppFirFilter& operator=(const IppFirFilter&) = delete;
        ~IppFirFilter();

        // Keeps the history when the counts stay; starts from silence otherwise.
        void setFilter(const std::vector<Signal32>& headIRs);
        // Continues from the end of history (shorter history: silence before it).
        void setDelayLine(const Signal32& history);
        std::vector<Signal32> process(const Signal32& input);
        Signal32 processSummed(const Signal32& input);
        void reset();

    private:
        void release();
        void filter(int response, int channel, const float* source, float* destination, int numSamples);

        Signal32 scratch;
        std::vector<Ipp8u*> specs; // index response * numChannels + channel
        std::vector<Ipp8u*> buffers;
        Signal32 delayLine; // numChannels x (numTaps - 1), oldest first
        int numChannels = 0;
        int numIRs = 0;
        int numTaps = 0;
    };

    void updateBlockSize(int blockSize);
    void updatePartitionSizes();
    // How far back the pieces read input: the end of the last piece.
    int historyReach() const;
    void updateActivePartitions();
    void loadDirectHeadHistory();
    // The current block is done: the next one starts n samples later.
    void advance(int n);
    void clearHistory();
    // Makes room in the input ring, adds the block and adapts the head to its length.
    void takeBlock(const Signal32& input);

    CircularBuffer<Signal32> inputRing;
    std::unique_ptr<InputSpectra> inputSpectra; // transformed frames of inputRing
    std::vector<Signal32> impulseResponses;
    std::vector<std::unique_ptr<Partition>> partitions; // in order of offset
    std::unique_ptr<Partition> headPartition;
    int numChannels = 0;
    int numIRs = 0;
    int lastBlockSize = -1;
    int headSize = -1;
    int coveredLength = 0;
    IppFirFilter directHead;
    int loadDistributionGroup = 1;
    bool loadDistribution = false;
    std::vector<int> partitionSizes;
};
} // namespace velt::audio
