#include "FirFilter.h"

#include "FirFilterResponseSet.h"

#include <algorithm>
#include <utility>

namespace velt::audio
{
void FirFilter::ResponseSetDeleter::operator()(ResponseSet* set) const
{
    delete set;
}

// ---------------------------------------------------------------------------

FirFilter::FirFilter() : ringLength(inputRing.getLength()) {}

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

void FirFilter::setMaximumBlockLength(int maximumBlockLength_)
{
    maximumBlockLength = std::max(maximumBlockLength_, 0);
    inputRing.reserveBlock(maximumBlockLength);
    if (responses != nullptr)
    {
        for (int size = kDirectTaps; size <= maximumBlockLength; size *= 2)
            responses->head(size);
        if (inputRing.getLength() < responses->ringLengthFor(inputRing.getBlockCapacity()))
            inputRing.resize(responses->ringLengthFor(inputRing.getBlockCapacity()));
    }
    ringLength = inputRing.getLength();
}

void FirFilter::setImpulseResponse(const Signal32& ir)
{
    setMultipleIRs({ ir });
}

void FirFilter::setMultipleIRs(const std::vector<Signal32>& irs)
{
    swapResponses(prepareResponses(irs));
}

FirFilter::PreparedResponses FirFilter::prepareResponses(const std::vector<Signal32>& irs) const
{
    PreparedResponses prepared(new ResponseSet(irs, loadDistribution, loadDistributionGroup, maximumBlockLength));
    // The ring grows only by whole block capacities, never below 4096.
    const int capacity = std::max({ maximumBlockLength, 4096 });
    const int needed = prepared->ringLengthFor(capacity);
    if (needed > ringLength.load())
        prepared->spareRing = zeros(prepared->numChannels, needed + capacity);
    return prepared;
}

FirFilter::PreparedResponses FirFilter::swapResponses(PreparedResponses prepared)
{
    ResponseSet& next = *prepared;
    // History of another channel count cannot feed the new pieces.
    if (inputRing.getNumChannels() != -1 && inputRing.getNumChannels() != next.numChannels)
        clearHistory();
    const int needed = next.ringLengthFor(inputRing.getBlockCapacity());
    if (inputRing.getLength() < needed)
        inputRing.resize(std::max(needed, next.spareRing.getNumSamples()), std::move(next.spareRing));
    ringLength = inputRing.getLength();

    // A piece of the same size and offset first delivers what it queued.
    if (responses != nullptr && responses->numIRs == next.numIRs && responses->numChannels == next.numChannels)
    {
        const std::size_t common = std::min(responses->pieces.size(), next.pieces.size());
        for (std::size_t i = 0; i < common; ++i)
        {
            Partition& before = *responses->pieces[i];
            Partition& after = *next.pieces[i];
            if (before.getOffset() == after.getOffset() && before.getSize() == after.getSize())
            {
                after.takeQueuedOutput(before);
                after.selectFirstTap(before.getFirstTap(), next.irs);
            }
        }
    }

    // The spectra of the input frames do not depend on the responses.
    if (responses != nullptr && responses->numChannels == next.numChannels)
        next.spectra.takeOver(responses->spectra);

    std::swap(responses, prepared);
    headPartition = headSize >= 1 ? &responses->head(headSize) : nullptr;
    if (headPartition != nullptr)
        headPartition->reset();
    updateActivePartitions();
    loadDirectHeadHistory();
    return prepared;
}

const std::vector<int>& FirFilter::getPartitionSizes() const
{
    static const std::vector<int> none;
    return responses != nullptr ? responses->partitionSizes : none;
}

int FirFilter::getCoveredLength() const
{
    return responses != nullptr ? responses->coveredLength : 0;
}

// A piece at offset = size has its output due as soon as its input frame is
// complete, so its frame's work can only fall on the blocks on either side of
// the frame's end. Were the frames of every size to end together, as from
// position 0 they would, every largest frame's block would carry the
// transforms of all sizes at once. Frames of size B ending at odd multiples
// of B / 2 never end with those of another size, and still on the ends of
// blocks of up to B / 2 samples. A piece no longer than the FFT head's block
// computes a frame in every block anyway; it keeps the frames the head has
// (or joins the head's group), whose input spectra they share.
int FirFilter::phaseFor(int size, int headSize)
{
    return size <= headSize ? kNoPhase : size / 2;
}

// A piece runs when it has taps past the FFT head. A piece that the head
// covers only in part leaves those taps to the head, so that every tap is
// convolved exactly once. A piece that starts running again, or whose taps
// change, drops what it queued: those results are out of date; it computes
// what is due from the input history.
void FirFilter::updateActivePartitions()
{
    for (const std::unique_ptr<Partition>& piece : responses->pieces)
    {
        if (piece->getOffset() + piece->getSize() <= headSize)
        {
            piece->active = false;
            continue;
        }
        const bool tapsChanged = piece->selectFirstTap(std::max(piece->getOffset(), headSize), responses->irs);
        if (tapsChanged || !piece->active)
            piece->reset();
        piece->active = true;
        piece->setPhase(phaseFor(piece->getSize(), headSize));
    }
    groupPieces();
}

// Each running piece (the FFT head first, then the active pieces by offset)
// joins the group of the first earlier one of its size whose offset lies
// whole frames before its own, or leads a group of its own.
void FirFilter::groupPieces()
{
    const auto run = [this](const auto& visit)
    {
        if (headPartition != nullptr)
            visit(*headPartition);
        for (const std::unique_ptr<Partition>& piece : responses->pieces)
            if (piece->active)
                visit(*piece);
    };
    run([](Partition& piece) { piece.clearGroup(); });
    run(
        [&run](Partition& piece)
        {
            Partition* leader = nullptr;
            run(
                [&](Partition& earlier)
                {
                    if (leader == nullptr && earlier.getOffset() < piece.getOffset() && earlier.leads() &&
                        earlier.getSize() == piece.getSize() &&
                        (piece.getOffset() - earlier.getOffset()) % piece.getSize() == 0)
                        leader = &earlier;
                });
            if (leader != nullptr)
                leader->addFollower(piece);
        });
    run([](Partition& piece) { piece.settleGroup(); });
}

void FirFilter::updateBlockSize(int blockSize)
{
    if (blockSize == lastBlockSize)
        return;
    lastBlockSize = blockSize;
    const int wanted = isFftHeadLength(blockSize) ? blockSize : -1;
    if (wanted == headSize)
        return;

    if (wanted >= 1)
    {
        headPartition = &responses->head(wanted);
        headPartition->reset();
    }
    else
    {
        headPartition = nullptr;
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
    Signal32& history = responses->history;
    history.ensureDimensions(inputRing.getNumChannels(), std::min(inputRing.getLength(), kDirectTaps));
    inputRing.peek(-history.getNumSamples(), history);
    responses->directHead.setDelayLine(history);
}

void FirFilter::takeBlock(const Signal32& input)
{
    const int n = input.getNumSamples();
    inputRing.reserveBlock(n);
    const int needed = responses->ringLengthFor(inputRing.getBlockCapacity());
    if (inputRing.getLength() < needed)
        inputRing.resize(needed);
    ringLength = inputRing.getLength();
    inputRing.add(input);
    updateBlockSize(n);
}

std::vector<Signal32> FirFilter::processMultiple(const Signal32& input)
{
    processInto(input);
    std::vector<Signal32> outputs;
    outputs.swap(blockOutputs);
    return outputs;
}

Signal32 FirFilter::process(const Signal32& input)
{
    processInto(input);
    // The caller owns the result alone: writing to it copies nothing.
    Signal32 output = std::move(blockOutputs.front());
    for (Signal32& other : blockOutputs)
        other = Signal32::empty;
    return output;
}

void FirFilter::processInto(const Signal32& input)
{
    const int n = input.getNumSamples();
    // Kept between blocks, so that only the signals are new.
    blockOutputs.resize(static_cast<std::size_t>(responses->numIRs));
    if (n == 0)
    {
        makeOutputs(blockOutputs, responses->numChannels, 0);
        return;
    }
    takeBlock(input);

    if (headPartition != nullptr)
    {
        makeOutputs(blockOutputs, responses->numChannels, n);
        headPartition->process(inputRing, streamPosition, responses->spectra, blockOutputs, false);
    }
    else
    {
        responses->directHead.process(input, blockOutputs);
    }
    for (const std::unique_ptr<Partition>& piece : responses->pieces)
        if (piece->active && piece->leads())
            piece->process(inputRing, streamPosition, responses->spectra, blockOutputs, true);
    advance(n);
}

Signal32 FirFilter::processSummed(const Signal32& input)
{
    const int n = input.getNumSamples();
    if (n == 0)
        return Signal32(responses->numIRs, 0);
    takeBlock(input);

    Signal32 output;
    if (headPartition != nullptr)
    {
        output = Signal32(responses->numIRs, n);
        headPartition->processSummed(inputRing, streamPosition, responses->spectra, output, false);
    }
    else
    {
        output = responses->directHead.processSummed(input);
    }
    for (const std::unique_ptr<Partition>& piece : responses->pieces)
        if (piece->active && piece->leads())
            piece->processSummed(inputRing, streamPosition, responses->spectra, output, true);
    advance(n);
    return output;
}

void FirFilter::advance(int n)
{
    inputRing.advance(n);
    streamPosition += n;
}

void FirFilter::clearHistory()
{
    inputRing.clear();
    restartStream();
}

void FirFilter::restartStream()
{
    streamPosition = 0;
    if (responses != nullptr)
        responses->spectra.clear();
}

void FirFilter::reset()
{
    // Silenced in place: a path switched off and on again resets its filter
    // on the audio thread, where a ring too large for the pool must not be
    // freed and made anew.
    inputRing.silence();
    restartStream();
    if (responses == nullptr)
        return;
    for (const std::unique_ptr<Partition>& piece : responses->pieces)
        piece->reset();
    for (const std::unique_ptr<Partition>& head : responses->heads)
        head->reset();
    responses->directHead.reset();
}
} // namespace velt::audio
