#pragma once

// Zero-latency convolution of multichannel blocks with one or several long
// multichannel impulse responses. The first taps run in direct form (or, for
// power-of-two blocks of at least 128 samples, in one FFT piece as long as
// the block); the rest in FFT pieces whose sizes double from 128 and whose
// offsets are at least their sizes, so that every piece has its input before
// its output is due. Each piece convolves frames from the input history by
// overlap-save and queues its results until they are due. A frame whose
// output is due only blocks later is computed a share per block (transforms
// larger than 16384 samples in steps no costlier than one of that size); load
// distribution lays the pieces out so that this holds for the large ones: an
// extra half-size piece after the first group, and from there on two pieces
// of each size. Pieces of one size whose
// offsets lie whole frames apart sum their products in the spectral domain
// and share one inverse transform. The frames of each size end at odd
// multiples of half that size, so that no two sizes finish one in the same
// block.
//
// Two output forms: per response (output k, channel c = input channel c
// convolved with channel c of response k) and summed (output channel k = the
// sum over input channels c of input channel c convolved with channel c of
// response k). Drive one filter in one form only: they queue differently.
//
// Responses are installed in two steps so that the audio thread never waits
// for their transforms: prepareResponses builds a complete set (spectra,
// pieces, FFT heads, transform plans) on any thread, swapResponses puts it in
// place without allocating and hands back the previous set, which the caller
// releases after leaving its lock.

#include "CircularBuffer.h"
#include "Signals.h"

#include <atomic>
#include <memory>
#include <vector>

namespace velt::audio
{
class FirFilter
{
public:
    // A complete set of responses, ready to be swapped in; its owner may
    // release it on any thread.
    class ResponseSet;
    struct ResponseSetDeleter
    {
        void operator()(ResponseSet* set) const;
    };
    using PreparedResponses = std::unique_ptr<ResponseSet, ResponseSetDeleter>;

    FirFilter();
    explicit FirFilter(const Signal32& ir);
    FirFilter(const FirFilter&) = delete;
    FirFilter& operator=(const FirFilter&) = delete;
    ~FirFilter();

    // Shapes the layout of the responses prepared next; group >= 1 when
    // enabled: the doubling piece after which the extra one comes.
    void setLoadDistribution(bool enabled, int group);

    // The longest block the host will send (shorter ones, such as the rest
    // before a loop point, included). Response sets prepared from now on, and
    // the one installed, get their FFT heads and working storage for every
    // length up to it, so that a change of block length on the audio thread
    // makes no plan, no allocation and no transform of the responses. Longer
    // blocks still work, at that cost: the first one makes its FFT head and
    // grows the input history on the thread that processes it. Call it where
    // the owner is set up, not while another thread processes.
    void setMaximumBlockLength(int maximumBlockLength);

    void setImpulseResponse(const Signal32& ir);
    // At least one response; all with the first one's channel count and none
    // longer than the first, whose length decides the layout. Prepares and
    // swaps in one go (see below for what happens to the running output).
    void setMultipleIRs(const std::vector<Signal32>& irs);

    // Builds everything a set of responses needs, from this filter's layout
    // settings and maximum block length, its working storage written through
    // so that the thread that runs the set faults in no fresh pages. Safe on
    // another thread while this filter processes: it reads only those
    // settings.
    PreparedResponses prepareResponses(const std::vector<Signal32>& irs) const;
    // Installs a prepared set without allocating (a channel count other than
    // the current one excepted: its history starts anew) and returns the
    // previous one, to be released outside any lock the audio thread takes.
    // The time it takes does not depend on the responses, unless their layout
    // reaches further back than the input history kept so far: the history is
    // then moved into longer storage that the set brought along.
    //
    // The input history is kept, with the spectra of its frames as far as
    // the new set keeps frames alike: from the next block on the head and every
    // new piece apply the new responses to it, while a piece of the same size
    // and offset as before first delivers what it had queued with the old
    // ones, so each piece moves over when its own frames come round (the
    // largest after up to about 0.8 x the response length). From then on the
    // output is the new responses applied to the input history kept, which
    // reaches back only as far as the previous set needed (the end of its
    // last piece, or somewhat more): older input reads as silence. With new
    // responses that reach further back, the output therefore matches that
    // of a fresh filter fed the same input only once the input from before
    // the swap lies beyond their length.
    PreparedResponses swapResponses(PreparedResponses prepared);

    // Every block has the responses' channel count. processMultiple returns
    // a new list each time; process and processSummed allocate no list.
    std::vector<Signal32> processMultiple(const Signal32& input);
    Signal32 process(const Signal32& input);
    // numIRs channels of the input's length.
    Signal32 processSummed(const Signal32& input);

    // Forgets all input; responses and layout stay. Allocates nothing once
    // the first block has made the input ring.
    void reset();

    // Sizes of the FFT pieces after the head, in order of their offsets.
    const std::vector<int>& getPartitionSizes() const;
    // The end of the taps that head and pieces cover.
    int getCoveredLength() const;
    // Input samples kept for the pieces; responses installed later read no
    // further back. Safe to read on any thread.
    int getHistoryLength() const { return ringLength.load(); }

private:
    class Partition;
    class InputSpectra;
    class IppFirFilter;

    void updateBlockSize(int blockSize);
    void updateActivePartitions();
    static int phaseFor(int size, int headSize);
    void groupPieces();
    void loadDirectHeadHistory();
    // The current block is done: the next one starts n samples later.
    void advance(int n);
    void clearHistory();
    // The input stream starts afresh at position 0.
    void restartStream();
    // Makes room in the input ring, adds the block and adapts the head to its length.
    void takeBlock(const Signal32& input);
    // One block in the per-response form, into blockOutputs.
    void processInto(const Signal32& input);

    CircularBuffer<Signal32> inputRing;
    std::atomic<int> ringLength; // inputRing's length, for preparations on other threads
    PreparedResponses responses;
    std::vector<Signal32> blockOutputs; // the last block's outputs in the per-response form
    Partition* headPartition = nullptr; // the FFT head in use, owned by responses
    std::int64_t streamPosition = 0;    // input samples taken since the history was cleared
    int lastBlockSize = -1;
    int headSize = -1;
    int loadDistributionGroup = 1;
    bool loadDistribution = false;
    int maximumBlockLength = 0; // 0: heads are made when a block length first needs them
};
} // namespace velt::audio
