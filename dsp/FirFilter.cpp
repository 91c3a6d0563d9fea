#include "FirFilter.h"

#include "FourierTransform.h"
#include "MathEx.h"
#include "kit/KitFir.h"
#include "kit/KitVector.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace velt::audio
{
namespace
{
// Taps of the direct head; the first FFT piece starts there, with that size.
constexpr int kDirectTaps = 128;

Signal32 zeros(int numChannels, int numSamples)
{
    return Signal32(numChannels, numSamples, 0.0f);
}

// Transform plans are made once per size for the whole process, and making
// one takes a while: make those that an FFT head may need (a power-of-two
// block up to the longest one the ring takes) here, away from the audio thread.
void preparePlans(int longestBlock)
{
    for (int size = kDirectTaps; size <= longestBlock; size *= 2)
    {
        FourierTransform transform;
        transform.allocate(2 * size);
    }
}

std::vector<Signal32> makeOutputs(int count, int numChannels, int numSamples)
{
    std::vector<Signal32> outputs;
    outputs.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        outputs.emplace_back(numChannels, numSamples);
    return outputs;
}

// Results a piece computed ahead of time, waiting until they are due: one
// ring per channel, so that steady operation allocates and copies nothing
// more than the samples themselves.
class PendingOutput
{
public:
    int size() const { return queued; }
    void clear() { start = queued = 0; }

    // Appends count samples of every channel of source, from sourceStart on.
    void append(const Signal32& source, int sourceStart, int count)
    {
        reserve(source.getNumChannels(), queued + count);
        const int capacity = ring.getNumSamples();
        const int end = (start + queued) % capacity;
        const int first = std::min(count, capacity - end);
        for (int c = 0; c < source.getNumChannels(); ++c)
        {
            const float* from = source.getReadChannelPtr(c) + sourceStart;
            float* to = ring.getWriteChannelPtr(c);
            vo::copy(from, to + end, first);
            vo::copy(from + first, to, count - first);
        }
        queued += count;
    }

    // Moves the next n samples (n = destination's length, at most size())
    // into destination: copied over it, or added to it.
    void take(Signal32& destination, bool add)
    {
        const int n = destination.getNumSamples();
        const int capacity = ring.getNumSamples();
        const int first = std::min(n, capacity - start);
        for (int c = 0; c < destination.getNumChannels(); ++c)
        {
            const float* from = ring.getReadChannelPtr(c);
            float* to = destination.getWriteChannelPtr(c);
            move(from + start, to, first, add);
            move(from, to + first, n - first, add);
        }
        start = (start + n) % capacity;
        queued -= n;
    }

private:
    static void move(const float* from, float* to, int count, bool add)
    {
        if (add)
            vo::checkStatus(ippsAdd_32f(from, to, to, count));
        else
            vo::copy(from, to, count);
    }

    // Grows the ring to hold needed samples, keeping the queued ones.
    void reserve(int numChannels, int needed)
    {
        const int capacity = ring.getNumSamples();
        if (needed <= capacity && numChannels == ring.getNumChannels())
            return;
        Signal32 grown(numChannels, std::max(needed, 2 * capacity));
        for (int c = 0; c < std::min(numChannels, ring.getNumChannels()); ++c)
        {
            const int first = std::min(queued, capacity - start);
            vo::copy(ring.getReadChannelPtr(c) + start, grown.getWriteChannelPtr(c), first);
            vo::copy(ring.getReadChannelPtr(c), grown.getWriteChannelPtr(c) + first, queued - first);
        }
        ring = grown;
        start = 0;
    }

    Signal32 ring;
    int start = 0;
    int queued = 0;
};
} // namespace

// Spectra of the latest input frame of each transform size, by the frame's
// position in the input stream. Pieces of one size reach the same frames in
// the same blocks (the FFT head and the piece at its length, the extra
// pieces of the load distribution and the ones of their size), so that each
// frame is transformed once.
class FirFilter::InputSpectra
{
public:
    // The spectrum of the fftSize samples from ring offset `offset` on.
    const ComplexSignal32& get(const CircularBuffer<Signal32>& ring, int offset, int numChannels, Signal32& frame,
                               FourierTransform& transform)
    {
        const int fftSize = frame.getNumSamples();
        Entry& entry = bySize[static_cast<std::size_t>(MathEx::log2(fftSize))];
        const std::int64_t start = blockStart + offset;
        if (entry.start != start || entry.spectrum.getNumChannels() != numChannels)
        {
            ring.peek(offset, frame);
            entry.spectrum.ensureDimensions(numChannels, fftSize / 2 + 1);
            transform.forwardReal(frame, entry.spectrum);
            entry.start = start;
        }
        return entry.spectrum;
    }

    // The ring's read position moved on by a block of n samples.
    void advance(int n) { blockStart += n; }

    // The input starts afresh.
    void clear()
    {
        blockStart = 0;
        for (Entry& entry : bySize)
            entry.start = kNoFrame;
    }

private:
    static constexpr std::int64_t kNoFrame = std::numeric_limits<std::int64_t>::min();
    struct Entry
    {
        std::int64_t start = kNoFrame;
        ComplexSignal32 spectrum;
    };

    std::int64_t blockStart = 0; // stream position of the current block's first sample
    std::array<Entry, 32> bySize;
};

// One FFT piece: the taps offset ... offset + size - 1 of every response,
// applied by overlap-save with transforms of twice the size. A piece whose
// first taps the FFT head already covers leaves them out (firstTap).
class FirFilter::Partition
{
public:
    Partition(int numChannels_, int numIRs_, int offset_, int size)
        : numIRs(numIRs_), numChannels(numChannels_), fftSize(2 * size), outputQueues(numIRs_), offset(offset_),
          firstTap(offset_)
    {
    }

    int getOffset() const { return offset; }
    int getSize() const { return fftSize / 2; }

    // Whether the first tap changed; the spectra then need the responses again.
    bool setFirstTap(int tap)
    {
        const bool changed = tap != firstTap;
        firstTap = tap;
        return changed;
    }

    void setImpulseResponses(const std::vector<Signal32>& irs)
    {
        const int size = fftSize / 2;
        const int lastTap = offset + size;
        irSpectra.clear();
        for (const Signal32& ir : irs)
        {
            Signal32 taps = zeros(numChannels, fftSize);
            const int count = std::min(ir.getNumSamples(), lastTap) - firstTap;
            for (int c = 0; count > 0 && c < std::min(numChannels, ir.getNumChannels()); ++c)
                vo::copy(ir.getReadChannelPtr(c) + firstTap, taps.getWriteChannelPtr(c) + firstTap - offset, count);
            // 1 / fftSize undoes the unscaled transforms. It is a power of two,
            // so applying it to the taps is exact and spares a pass per block.
            taps *= 1.0f / static_cast<float>(fftSize);
            ComplexSignal32 spectrum(numChannels, size + 1);
            transform.forwardReal(taps, spectrum);
            irSpectra.push_back(spectrum);
        }
    }

    // outputs: numIRs signals of numChannels x n, which this block's share
    // of the piece replaces or is added to.
    void process(const CircularBuffer<Signal32>& ring, InputSpectra& spectra, std::vector<Signal32>& outputs, bool add)
    {
        const int size = fftSize / 2;
        const int numFrames = framesDue(outputs.front().getNumSamples());
        if (numFrames >= 1)
        {
            productSpectrum.ensureDimensions(numChannels, size + 1);
            frameOutput.ensureDimensions(numChannels, fftSize);
        }
        for (int f = 0; f < numFrames; ++f)
        {
            const ComplexSignal32& inputSpectrum = transformFrame(ring, spectra, f);
            for (std::size_t k = 0; k < outputQueues.size(); ++k)
            {
                for (int c = 0; c < numChannels; ++c)
                    vo::checkStatus(ippsMul_32fc(inputSpectrum.getReadChannelPtr(c), irSpectra[k].getReadChannelPtr(c),
                                                 productSpectrum.getWriteChannelPtr(c), size + 1));
                transform.inverseReal(productSpectrum, frameOutput);
                // Overlap-save: the second half is the frame's share of the output.
                outputQueues[k].append(frameOutput, size, size);
            }
        }
        for (std::size_t k = 0; k < outputQueues.size(); ++k)
            outputQueues[k].take(outputs[k], add);
    }

    // output: numIRs x n, the sums over the input channels; replaced or added to.
    void processSummed(const CircularBuffer<Signal32>& ring, InputSpectra& spectra, Signal32& output, bool add)
    {
        const int size = fftSize / 2;
        const int numFrames = framesDue(output.getNumSamples());
        if (numFrames >= 1)
        {
            productSpectrum.ensureDimensions(numIRs, size + 1);
            frameOutput.ensureDimensions(numIRs, fftSize);
        }
        for (int f = 0; f < numFrames; ++f)
        {
            const ComplexSignal32& inputSpectrum = transformFrame(ring, spectra, f);
            for (int k = 0; k < numIRs; ++k)
            {
                const ComplexSignal32& irSpectrum = irSpectra[static_cast<std::size_t>(k)];
                std::complex<float>* product = productSpectrum.getWriteChannelPtr(k);
                vo::checkStatus(ippsMul_32fc(irSpectrum.getReadChannelPtr(0), inputSpectrum.getReadChannelPtr(0),
                                             product, size + 1));
                for (int c = 1; c < numChannels; ++c)
                    vo::checkStatus(ippsAddProduct_32fc(irSpectrum.getReadChannelPtr(c),
                                                        inputSpectrum.getReadChannelPtr(c), product, size + 1));
            }
            transform.inverseReal(productSpectrum, frameOutput);
            outputQueues.front().append(frameOutput, size, size);
        }
        outputQueues.front().take(output, add);
    }

    void reset()
    {
        for (PendingOutput& queue : outputQueues)
            queue.clear();
    }

    bool active = true;

private:
    // New frames needed so that the queue holds this block's n samples: frame
    // f reads input up to (f + 1) size - offset + queued samples after the
    // block's start, which offset >= size keeps inside the block.
    int framesDue(int n)
    {
        const int size = fftSize / 2;
        frameStart = offset + size - outputQueues.front().size();
        return (n + frameStart) / size - 1;
    }

    const ComplexSignal32& transformFrame(const CircularBuffer<Signal32>& ring, InputSpectra& spectra, int frame)
    {
        inputFrame.ensureDimensions(numChannels, fftSize);
        return spectra.get(ring, frame * (fftSize / 2) - frameStart, numChannels, inputFrame, transform);
    }

    int numIRs;
    int numChannels;
    int fftSize;
    Signal32 inputFrame;
    ComplexSignal32 productSpectrum;
    Signal32 frameOutput;
    std::vector<PendingOutput> outputQueues; // one per response; the summed form uses the first only
    std::vector<ComplexSignal32> irSpectra;
    int offset;
    int firstTap;
    int frameStart = 0; // samples before the block's start where frame 0 begins
    FourierTransform transform;
};

// ---------------------------------------------------------------------------

FirFilter::IppFirFilter::~IppFirFilter()
{
    release();
}

void FirFilter::IppFirFilter::release()
{
    for (Ipp8u* spec : specs)
        ippsFree(spec);
    for (Ipp8u* buffer : buffers)
        ippsFree(buffer);
    specs.clear();
    buffers.clear();
}

void FirFilter::IppFirFilter::setFilter(const std::vector<Signal32>& headIRs)
{
    const int irs = static_cast<int>(headIRs.size());
    const int channels = irs > 0 ? headIRs.front().getNumChannels() : 0;
    // An empty response still gets one zero tap, so that it filters to silence.
    const int taps = irs > 0 ? std::max(1, headIRs.front().getNumSamples()) : 1;
    if (irs != numIRs || channels != numChannels || taps != numTaps)
    {
        release();
        numIRs = irs;
        numChannels = channels;
        numTaps = taps;
        delayLine = zeros(numChannels, numTaps - 1);
        int specSize = 0, bufferSize = 0;
        ippsFIRSRGetSize(numTaps, ipp32f, &specSize, &bufferSize);
        for (int i = 0; i < numIRs * numChannels; ++i)
        {
            specs.push_back(ippsMalloc_8u(specSize));
            buffers.push_back(ippsMalloc_8u(bufferSize));
        }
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
        }
    }
}

void FirFilter::IppFirFilter::setDelayLine(const Signal32& history)
{
    if (numIRs == 0)
        return;
    const int length = numTaps - 1;
    const int available = history.getNumSamples();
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

// All responses read the same history; the last one stores the updated one.
void FirFilter::IppFirFilter::filter(int response, int channel, const float* source, float* destination, int numSamples)
{
    const std::size_t index = static_cast<std::size_t>(response * numChannels + channel);
    float* history = delayLine.getWriteChannelPtr(channel);
    ippsFIRSR_32f(source, destination, numSamples, reinterpret_cast<IppsFIRSpec_32f*>(specs[index]), history,
                  response == numIRs - 1 ? history : nullptr, buffers[index]);
}

std::vector<Signal32> FirFilter::IppFirFilter::process(const Signal32& input)
{
    const int n = input.getNumSamples();
    std::vector<Signal32> outputs = makeOutputs(numIRs, numChannels, n);
    for (int k = 0; k < numIRs; ++k)
        for (int c = 0; c < numChannels; ++c)
            filter(k, c, input.getReadChannelPtr(c), outputs[static_cast<std::size_t>(k)].getWriteChannelPtr(c), n);
    return outputs;
}

Signal32 FirFilter::IppFirFilter::processSummed(const Signal32& input)
{
    const int n = input.getNumSamples();
    Signal32 output(numIRs, n);
    scratch.ensureDimensions(1, n);
    for (int k = 0; k < numIRs; ++k)
    {
        float* sum = output.getWriteChannelPtr(k);
        filter(k, 0, input.getReadChannelPtr(0), sum, n);
        for (int c = 1; c < numChannels; ++c)
        {
            float* term = scratch.getWriteChannelPtr(0);
            filter(k, c, input.getReadChannelPtr(c), term, n);
            vo::checkStatus(ippsAdd_32f(sum, term, sum, n));
        }
    }
    return output;
}

void FirFilter::IppFirFilter::reset()
{
    for (int c = 0; c < delayLine.getNumChannels(); ++c)
        vo::checkStatus(ippsZero_32f(delayLine.getWriteChannelPtr(c), delayLine.getNumSamples()));
}

// ---------------------------------------------------------------------------

FirFilter::FirFilter() : inputSpectra(std::make_unique<InputSpectra>()) {}

FirFilter::FirFilter(const Signal32& ir) : FirFilter()
{
    setImpulseResponse(ir);
}

FirFilter::~FirFilter() = default;

void FirFilter::setLoadDistribution(bool enabled, int group)
{
    loadDistribution = enabled;
    loadDistributionGroup = group;
}

void FirFilter::setImpulseResponse(const Signal32& ir)
{
    setMultipleIRs({ ir });
}

void FirFilter::setMultipleIRs(const std::vector<Signal32>& irs)
{
    impulseResponses = irs;
    const int irCount = static_cast<int>(irs.size());
    const int channels = irs.front().getNumChannels();
    if (irCount != numIRs || channels != numChannels)
    {
        partitions.clear();
        headPartition.reset();
        // History of another channel count cannot feed the new pieces.
        if (inputRing.getNumChannels() != -1 && inputRing.getNumChannels() != channels)
            clearHistory();
    }
    numIRs = irCount;
    numChannels = channels;

    if (headSize >= 1)
    {
        if (headPartition == nullptr)
            headPartition = std::make_unique<Partition>(numChannels, numIRs, 0, headSize);
        headPartition->setImpulseResponses(irs);
    }

    std::vector<Signal32> headIRs;
    for (const Signal32& ir : irs)
    {
        Signal32 head(ir.getNumChannels(), std::min(ir.getNumSamples(), kDirectTaps));
        for (int c = 0; c < ir.getNumChannels(); ++c)
            vo::copy(ir.getReadChannelPtr(c), head.getWriteChannelPtr(c), head.getNumSamples());
        headIRs.push_back(head);
    }
    directHead.setFilter(headIRs);
    loadDirectHeadHistory();

    updatePartitionSizes();
    partitions.resize(partitionSizes.size());
    int offset = kDirectTaps;
    for (std::size_t i = 0; i < partitionSizes.size(); ++i)
    {
        const int size = partitionSizes[i];
        std::unique_ptr<Partition>& piece = partitions[i];
        if (piece == nullptr || piece->getSize() != size || piece->getOffset() != offset)
            piece = std::make_unique<Partition>(numChannels, numIRs, offset, size);
        piece->setFirstTap(std::max(offset, headSize));
        piece->setImpulseResponses(irs);
        offset += size;
    }
    updateActivePartitions();

    inputRing.resize(std::max(headSize, kDirectTaps) + historyReach() + inputRing.getBlockCapacity());
    preparePlans(inputRing.getBlockCapacity());
}

void FirFilter::updatePartitionSizes()
{
    const int length = impulseResponses.front().getNumSamples();
    partitionSizes.clear();
    coveredLength = kDirectTaps;
    if (length <= kDirectTaps)
        return;

    int size = kDirectTaps;
    for (int i = 0; size + coveredLength <= length; ++i, size *= 2)
    {
        partitionSizes.push_back(size);
        coveredLength += size;
        if (loadDistribution && i > 0 && i % loadDistributionGroup == 0)
        {
            partitionSizes.push_back(size / 2);
            coveredLength += size / 2;
        }
        if (coveredLength >= length)
            return;
    }

    // The last piece covers the rest R with a size p, R < p <= 2R.
    const int rest = length - coveredLength;
    int last = size;
    while (last / 2 > rest)
        last /= 2;
    partitionSizes.push_back(last);
    coveredLength = length;
}

// The last piece may end past the response (its missing taps are zeros), but
// its frames still read input that far back: the ring must hold all of it.
int FirFilter::historyReach() const
{
    int reach = kDirectTaps;
    for (int size : partitionSizes)
        reach += size;
    return reach;
}

// A piece runs when it has taps past the FFT head. A piece that the head
// covers only in part leaves those taps to the head, so that every tap is
// convolved exactly once. A piece that starts running again, or whose taps
// change, drops what it queued: those results are out of date; it computes
// what is due from the input history.
void FirFilter::updateActivePartitions()
{
    for (const std::unique_ptr<Partition>& piece : partitions)
    {
        if (piece->getOffset() + piece->getSize() <= headSize)
        {
            piece->active = false;
            continue;
        }
        const bool tapsChanged = piece->setFirstTap(std::max(piece->getOffset(), headSize));
        if (tapsChanged)
            piece->setImpulseResponses(impulseResponses);
        if (tapsChanged || !piece->active)
            piece->reset();
        piece->active = true;
    }
}

void FirFilter::updateBlockSize(int blockSize)
{
    if (blockSize == lastBlockSize)
        return;
    lastBlockSize = blockSize;
    const bool fftHead = blockSize >= kDirectTaps && MathEx::findNearestPowerOfTwo(blockSize) == blockSize;
    const int wanted = fftHead ? blockSize : -1;
    if (wanted == headSize)
        return;

    if (fftHead)
    {
        headPartition = std::make_unique<Partition>(numChannels, numIRs, 0, wanted);
        headPartition->setImpulseResponses(impulseResponses);
    }
    else
    {
        headPartition.reset();
        loadDirectHeadHistory();
    }
    headSize = wanted;
    updateActivePartitions();
}

// The direct head continues from the real input history: the samples just
// before the current block (between blocks, the latest ones).
void FirFilter::loadDirectHeadHistory()
{
    if (inputRing.getNumChannels() == -1)
        return;
    const int count = std::min(inputRing.getLength(), kDirectTaps);
    directHead.setDelayLine(inputRing.peek(-count, count));
}

void FirFilter::takeBlock(const Signal32& input)
{
    const int block = MathEx::findLargerPowerOfTwo(input.getNumSamples());
    const int need = std::max(block, MathEx::findLargerPowerOfTwo(historyReach())) + std::max(block, kDirectTaps);
    if (inputRing.getLength() < need)
        inputRing.resize(need + inputRing.getBlockCapacity());
    inputRing.add(input);
    updateBlockSize(input.getNumSamples());
}

std::vector<Signal32> FirFilter::processMultiple(const Signal32& input)
{
    const int n = input.getNumSamples();
    if (n == 0)
        return makeOutputs(numIRs, numChannels, 0);
    takeBlock(input);

    std::vector<Signal32> outputs;
    if (headPartition != nullptr)
    {
        outputs = makeOutputs(numIRs, numChannels, n);
        headPartition->process(inputRing, *inputSpectra, outputs, false);
    }
    else
    {
        outputs = directHead.process(input);
    }
    for (const std::unique_ptr<Partition>& piece : partitions)
        if (piece->active)
            piece->process(inputRing, *inputSpectra, outputs, true);
    advance(n);
    return outputs;
}

Signal32 FirFilter::process(const Signal32& input)
{
    return processMultiple(input).front();
}

Signal32 FirFilter::processSummed(const Signal32& input)
{
    const int n = input.getNumSamples();
    if (n == 0)
        return Signal32(numIRs, 0);
    takeBlock(input);

    Signal32 output;
    if (headPartition != nullptr)
    {
        output = Signal32(numIRs, n);
        headPartition->processSummed(inputRing, *inputSpectra, output, false);
    }
    else
    {
        output = directHead.processSummed(input);
    }
    for (const std::unique_ptr<Partition>& piece : partitions)
        if (piece->active)
            piece->processSummed(inputRing, *inputSpectra, output, true);
    advance(n);
    return output;
}

void FirFilter::advance(int n)
{
    inputRing.advance(n);
    inputSpectra->advance(n);
}

void FirFilter::clearHistory()
{
    inputRing.clear();
    inputSpectra->clear();
}

void FirFilter::reset()
{
    clearHistory();
    for (const std::unique_ptr<Partition>& piece : partitions)
        piece->reset();
    if (headPartition != nullptr)
        headPartition->reset();
    directHead.reset();
}
} // namespace velt::audio
