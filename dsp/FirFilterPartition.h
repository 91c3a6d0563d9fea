#pragma once

#include "FirFilterInputSpectra.h"
#include "FirFilterPendingOutput.h"
#include "kit/KitVector.h"

namespace velt::audio
{
// One FFT piece: the taps offset ... offset + size - 1 of every response,
// applied by overlap-save with transforms of twice the size. A piece whose
// first taps the FFT head already covers leaves them out (firstTap); the
// spectra for each first tap it may get are kept once made.
class FirFilter::Partition
{
public:
    Partition(const std::vector<Signal32>& irs, int offset_, int size, int longestBlock)
        : numIRs(static_cast<int>(irs.size())), numChannels(irs.front().getNumChannels()), fftSize(2 * size),
          outputQueues(irs.size()), offset(offset_), firstTap(offset_)
    {
        selectFirstTap(offset, irs);
        // Working storage for either form and every block up to the longest:
        // a queue holds at most a block plus the piece's offset.
        const int channels = std::max(numChannels, numIRs);
        ensureCleared(inputFrame, numChannels, fftSize);
        ensureCleared(productSpectrum, channels, size + 1);
        ensureCleared(frameOutput, channels, fftSize);
        // The further queues serve only the per-response form with several
        // responses, which no block road uses: they grow when first needed.
        outputQueues.front().reserve(channels, offset + size + std::max(longestBlock, kDirectTaps));
        liveProducts.resize(static_cast<std::size_t>(channels));
        inverting.resize(static_cast<std::size_t>(channels));
        if (InputSpectra::stepsPerChannel(fftSize) > 1)
            steppedTransform.prepare(fftSize, kLargestStep);
        setMaximumGroupSize(1);
    }

    // Room for a group of `members` pieces, so that grouping on the audio
    // thread allocates nothing.
    void setMaximumGroupSize(int members)
    {
        const auto count = static_cast<std::size_t>(members);
        followers.reserve(count);
        queuedHops.reserve(count);
        frameSpectra.resize(count);
        irTerms.resize(count * static_cast<std::size_t>(numChannels));
        inputTerms.resize(count * static_cast<std::size_t>(numChannels));
    }

    // A group: pieces of one size whose offsets lie whole frames after this
    // one's add their products to this piece's in the spectral domain, each
    // with the input frame as many frames older, so that the group takes one
    // inverse transform per frame and response instead of one per piece.
    // Only the piece that leads its group is processed.
    bool leads() const { return leading; }
    void clearGroup()
    {
        followers.clear();
        leading = true;
    }
    void addFollower(Partition& follower)
    {
        followers.push_back({ &follower, (follower.offset - offset) / getSize() });
        follower.leading = false;
    }
    // Called once the groups are made: a leader whose group is not the one
    // its queued output came from drops that output (it computes what is due
    // from the input history); a follower's queue stays empty.
    void settleGroup()
    {
        bool same = leading && queuedHops.size() == followers.size();
        for (std::size_t i = 0; same && i < followers.size(); ++i)
            same = queuedHops[i] == followers[i].hops;
        if (same)
            return;
        reset();
        queuedHops.clear();
        if (leading)
            for (const Follower& follower : followers)
                queuedHops.push_back(follower.hops);
    }

    int getOffset() const { return offset; }
    int getSize() const { return fftSize / 2; }
    int getFirstTap() const { return firstTap; }

    // Where the piece's frames end: at stream positions of `phase` modulo
    // its size (the queue moves over with the next frame), or, with
    // kNoPhase, wherever the queue ends.
    void setPhase(int phase_) { phase = phase_; }

    // Makes the taps from `tap` on the ones in use, transforming them unless
    // that was done before. Returns whether the first tap changed.
    bool selectFirstTap(int tap, const std::vector<Signal32>& irs)
    {
        const bool changed = tap != firstTap;
        firstTap = tap;
        spectraIndex = spectraFor(tap, irs);
        return changed;
    }

    // Transforms the taps from `tap` on ahead of time.
    void prepareFirstTap(int tap, const std::vector<Signal32>& irs) { spectraFor(tap, irs); }

    // Takes over what an equal piece of another set had queued.
    void takeQueuedOutput(Partition& other)
    {
        for (std::size_t k = 0; k < outputQueues.size() && k < other.outputQueues.size(); ++k)
            outputQueues[k].swap(other.outputQueues[k]);
        active = other.active;
        // Within the room reserved; a larger group cannot be this set's anyway.
        if (other.queuedHops.size() <= queuedHops.capacity())
            queuedHops.assign(other.queuedHops.begin(), other.queuedHops.end());
        else
            queuedHops.clear();
    }

    // outputs: numIRs signals of numChannels x n, which this block's share
    // of the group replaces or is added to.
    void process(const CircularBuffer<Signal32>& ring, std::int64_t blockStart, InputSpectra& spectra,
                 std::vector<Signal32>& outputs, bool add)
    {
        const int size = fftSize / 2;
        const int n = outputs.front().getNumSamples();
        const int numFrames = framesDue(blockStart, n);
        if (numFrames >= 1)
        {
            productSpectrum.ensureDimensions(numChannels, size + 1);
            frameOutput.ensureDimensions(numChannels, fftSize);
        }
        // Channel c of output k's product spectrum.
        const auto fill = [this](int k, int c)
        {
            int terms = 0;
            forEachMember([&](const Partition& member, const InputSpectra::Frame& input)
                          { terms = member.addTerm(k, c, input, terms, irTerms, inputTerms); });
            sumTerms(terms, c);
        };
        if (outputQueues.size() == 1)
        {
            computeFrames(ring, blockStart, spectra, n, numFrames, numChannels, [&](int c) { fill(0, c); });
        }
        else
        {
            // Several queues fill frame by frame in step: no frame is spread.
            for (int f = 0; f < numFrames; ++f)
            {
                transformGroupFrames(ring, blockStart, spectra, f);
                for (std::size_t k = 0; k < outputQueues.size(); ++k)
                {
                    for (int c = 0; c < numChannels; ++c)
                        fill(static_cast<int>(k), c);
                    transformBack();
                    appendFrame(outputQueues[k]);
                }
                dropped = 0;
            }
        }
        for (std::size_t k = 0; k < outputQueues.size(); ++k)
            outputQueues[k].take(outputs[k], add);
    }

    // output: numIRs x n, the sums over the input channels; replaced or added to.
    void processSummed(const CircularBuffer<Signal32>& ring, std::int64_t blockStart, InputSpectra& spectra,
                       Signal32& output, bool add)
    {
        const int size = fftSize / 2;
        const int n = output.getNumSamples();
        const int numFrames = framesDue(blockStart, n);
        if (numFrames >= 1)
        {
            productSpectrum.ensureDimensions(numIRs, size + 1);
            frameOutput.ensureDimensions(numIRs, fftSize);
        }
        computeFrames(ring, blockStart, spectra, n, numFrames, numIRs,
                      [this](int k)
                      {
                          int terms = 0;
                          forEachMember(
                              [&](const Partition& member, const InputSpectra::Frame& input)
                              {
                                  for (int c = 0; c < numChannels; ++c)
                                      terms = member.addTerm(k, c, input, terms, irTerms, inputTerms);
                              });
                          sumTerms(terms, k);
                      });
        outputQueues.front().take(output, add);
    }

    void reset()
    {
        partialFrame = kNoFrame;
        for (PendingOutput& queue : outputQueues)
            queue.clear();
    }

    bool active = true;

private:
    // The index of the spectra of the taps from `tap` on, made if need be.
    std::size_t spectraFor(int tap, const std::vector<Signal32>& irs)
    {
        for (std::size_t i = 0; i < spectraByTap.size(); ++i)
            if (spectraByTap[i].firstTap == tap)
                return i;

        const int size = fftSize / 2;
        const int lastTap = offset + size;
        TapSpectra made { tap, {}, {} };
        for (const Signal32& ir : irs)
        {
            Signal32 taps = zeros(numChannels, fftSize);
            const int count = std::min(ir.getNumSamples(), lastTap) - tap;
            for (int c = 0; count > 0 && c < std::min(numChannels, ir.getNumChannels()); ++c)
                vo::copy(ir.getReadChannelPtr(c) + tap, taps.getWriteChannelPtr(c) + tap - offset, count);
            for (int c = 0; c < numChannels; ++c)
                made.silent.push_back(isSilent(taps.getReadChannelPtr(c), fftSize));
            // 1 / fftSize undoes the unscaled transforms. It is a power of two,
            // so applying it to the taps is exact and spares a pass per block.
            taps *= 1.0f / static_cast<float>(fftSize);
            ComplexSignal32 spectrum(numChannels, size + 1);
            transform.forwardReal(taps, spectrum);
            made.spectra.push_back(spectrum);
        }
        spectraByTap.push_back(std::move(made));
        return spectraByTap.size() - 1;
    }

    // New frames needed so that the queue holds this block's n samples: frame
    // f reads input up to (f + 1) size - offset + queued - dropped samples
    // after the block's start, which offset >= size keeps inside the block.
    // Frames end where the piece's phase puts them; a queue that starts
    // elsewhere (after a reset, or a change of phase) begins with the part of
    // a frame that lies past its end.
    int framesDue(std::int64_t blockStart, int n)
    {
        const int size = fftSize / 2;
        const int queued = outputQueues.front().size();
        dropped = phase == kNoPhase ? 0 : static_cast<int>(((blockStart + queued - phase) % size + size) % size);
        frameStart = offset + size - queued + dropped;
        return (n + frameStart) / size - 1;
    }

    // Overlap-save: the second half is the frame's share of the output, less
    // what lies before the queue's end.
    void appendFrame(PendingOutput& queue) const
    {
        const int size = fftSize / 2;
        queue.append(frameOutput, size + dropped, size - dropped);
    }

    // Computes the frames due into the one queue. A frame's work is a list of
    // items: the forward transform of each input channel, then the sum of
    // products of each of the `products` channels of the product spectrum
    // (fill(i)), then the inverse transform of each; then the frame is
    // queued. Transforms larger than kLargestStep are several items, one per
    // step. A frame whose output is not due in this block (a piece whose offset
    // exceeds its size by a block or more) is spread over the blocks left
    // before it is, so that the large transforms of a long response do not
    // land on one block. The results are those of doing it at once.
    template <typename Fill>
    void computeFrames(const CircularBuffer<Signal32>& ring, std::int64_t blockStart, InputSpectra& spectra, int n,
                       int numFrames, int products, Fill fill)
    {
        const int size = fftSize / 2;
        const int steps = InputSpectra::stepsPerChannel(fftSize);
        const int forwards = numChannels * steps;
        const int items = forwards + products * (1 + steps);
        PendingOutput& queue = outputQueues.front();
        for (int f = 0; f < numFrames; ++f)
        {
            const int offsetInRing = f * size - frameStart;
            if (blockStart + offsetInRing != partialFrame)
            {
                partialFrame = blockStart + offsetInRing;
                itemsDone = 0;
            }
            // This block and the ones whose output the queue already holds.
            const int blocksLeft = queue.size() / n + 1;
            const int last = itemsDone + (items - itemsDone + blocksLeft - 1) / blocksLeft;
            if (itemsDone < forwards)
            {
                inputFrame.ensureDimensions(numChannels, fftSize);
                spectra.get(ring, blockStart, offsetInRing, numChannels, inputFrame, transform,
                            std::min(last, forwards));
            }
            if (last > forwards)
            {
                transformGroupFrames(ring, blockStart, spectra, f);
                for (int i = std::max(itemsDone, forwards); i < std::min(last, forwards + products); ++i)
                    fill(i - forwards);
                const int firstInverse = std::max(itemsDone - forwards - products, 0);
                const int lastInverse = last - forwards - products;
                if (lastInverse > firstInverse)
                    transformBack(firstInverse, lastInverse);
            }
            itemsDone = last;
            if (itemsDone < items)
                return;
            appendFrame(queue);
            dropped = 0;
            partialFrame = kNoFrame;
        }
    }

    // The input spectra of frame f for every member of the group: the
    // leader's own frame, and for each follower the one `hops` frames older.
    void transformGroupFrames(const CircularBuffer<Signal32>& ring, std::int64_t blockStart, InputSpectra& spectra,
                              int frame)
    {
        inputFrame.ensureDimensions(numChannels, fftSize);
        const int size = fftSize / 2;
        const int start = frame * size - frameStart;
        spectra.releaseHeld();
        frameSpectra[0] = &spectra.hold(ring, blockStart, start, numChannels, inputFrame, transform);
        for (std::size_t i = 0; i < followers.size(); ++i)
            frameSpectra[i + 1] =
                &spectra.hold(ring, blockStart, start - followers[i].hops * size, numChannels, inputFrame, transform);
    }

    template <typename Visit> void forEachMember(Visit visit) const
    {
        visit(*this, *frameSpectra[0]);
        for (std::size_t i = 0; i < followers.size(); ++i)
            visit(*followers[i].piece, *frameSpectra[i + 1]);
    }

    // Appends channel c of response k and of the input frame to the terms,
    // unless this piece's taps there or the frame's channel are all zero;
    // returns the new count.
    int addTerm(int k, int c, const InputSpectra::Frame& input, int terms, std::vector<const float*>& irs,
                std::vector<const float*>& inputs) const
    {
        const TapSpectra& taps = spectraByTap[spectraIndex];
        if (taps.silent[static_cast<std::size_t>(k * numChannels + c)] || !input.live[static_cast<std::size_t>(c)])
            return terms;
        irs[static_cast<std::size_t>(terms)] = asFloats(taps.spectra[static_cast<std::size_t>(k)].getReadChannelPtr(c));
        inputs[static_cast<std::size_t>(terms)] = asFloats(input.spectrum.getReadChannelPtr(c));
        return terms + 1;
    }

    // Channel `channel` of the product spectrum from the terms gathered; a
    // channel without terms is silent and skips its inverse transform.
    void sumTerms(int terms, int channel)
    {
        liveProducts[static_cast<std::size_t>(channel)] = terms > 0;
        if (terms > 0)
            sumOfProducts(irTerms.data(), inputTerms.data(), terms,
                          asFloats(productSpectrum.getWriteChannelPtr(channel)), fftSize / 2 + 1);
    }

    // The frame's output from the product spectrum; of it, the second half
    // is what overlap-save keeps. Steps first ... last - 1 (all by default)
    // of the product channels' inverse transforms, in order; a transform
    // made whole is one step.
    void transformBack(int first = 0, int last = -1)
    {
        const int channels = productSpectrum.getNumChannels();
        const int steps = InputSpectra::stepsPerChannel(fftSize);
        if (steps > 1)
        {
            stepBack(first, last < 0 ? channels * steps : last, steps);
            return;
        }
        const int end = last < 0 ? channels : last;
        for (int c = 0; c < channels; ++c)
        {
            const auto i = static_cast<std::size_t>(c);
            inverting[i] = c >= first && c < end && liveProducts[i];
        }
        transform.inverseReal(productSpectrum, frameOutput, &inverting);
        for (int c = first; c < end; ++c)
            if (!liveProducts[static_cast<std::size_t>(c)])
                silenceOutput(c);
    }

    void stepBack(int first, int last, int steps)
    {
        for (int i = first; i < last; ++i)
        {
            const int c = i / steps;
            if (liveProducts[static_cast<std::size_t>(c)])
                steppedTransform.inverseStep(i % steps, productSpectrum.getReadChannelPtr(c),
                                             frameOutput.getWriteChannelPtr(c));
            else if (i % steps == 0)
                silenceOutput(c);
        }
    }

    void silenceOutput(int channel)
    {
        const int size = fftSize / 2;
        vo::checkStatus(ippsZero_32f(frameOutput.getWriteChannelPtr(channel) + size, size));
    }

    int numIRs;
    int numChannels;
    int fftSize;
    Signal32 inputFrame;
    ComplexSignal32 productSpectrum;
    Signal32 frameOutput;
    std::vector<PendingOutput> outputQueues; // one per response; the summed form uses the first only
    // The spectra of the taps from one first tap on: one per response, and
    // for each response and channel whether those taps are all zero.
    struct TapSpectra
    {
        int firstTap;
        std::vector<ComplexSignal32> spectra;
        std::vector<bool> silent; // index response x numChannels + channel
    };
    std::vector<TapSpectra> spectraByTap;
    struct Follower
    {
        Partition* piece;
        int hops; // frames between its offset and this piece's
    };
    std::vector<Follower> followers;
    std::vector<int> queuedHops; // the group whose output the queue holds
    bool leading = true;
    std::vector<const InputSpectra::Frame*> frameSpectra; // the group's input frames of one frame time
    std::vector<const float*> irTerms, inputTerms;        // the terms of one sum of products
    std::vector<bool> liveProducts;                       // the product channels with terms
    std::vector<bool> inverting;                          // the product channels of one inverse call
    std::size_t spectraIndex = 0;
    int offset;
    int firstTap;
    int frameStart = 0;   // samples before the block's start where frame 0 begins
    int dropped = 0;      // samples of frame 0's output that the queue already holds
    int phase = kNoPhase; // frames end at stream positions of phase modulo the size
    // The frame begun in an earlier block (its start in the input stream) and
    // how many of its items are done.
    static constexpr std::int64_t kNoFrame = std::numeric_limits<std::int64_t>::min();
    std::int64_t partialFrame = kNoFrame;
    int itemsDone = 0;
    FourierTransform transform;
    SteppedFourierTransform steppedTransform; // the inverse transforms, when made in steps
};
} // namespace velt::audio
