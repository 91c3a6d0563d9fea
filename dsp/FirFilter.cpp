#include "FirFilter.h"

#include "FourierTransform.h"
#include "MathEx.h"
#include "SteppedFourierTransform.h"
#include "kit/KitFir.h"
#include "kit/KitTargets.h"
#include "kit/KitVector.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace velt::audio
{
namespace
{
// A piece whose frames follow its queue, wherever that ends.
constexpr int kNoPhase = -1;
// Taps of the direct head; the first FFT piece starts there, with that size.
constexpr int kDirectTaps = 128;
// Samples of the largest transform made whole; larger ones are made in
// steps of transforms of this size, so that a piece can spread them.
constexpr int kLargestStep = 16384;

bool isFftHeadLength(int blockSize)
{
    return blockSize >= kDirectTaps && MathEx::findNearestPowerOfTwo(blockSize) == blockSize;
}

// Piece sizes for a first response of `length` taps: doubling from 128, the
// last one cut to the rest R with a size p, R < p <= 2R. Returns the covered
// length. When balanced, an extra half-size piece follows the first group,
// and from there on every size is laid twice: a piece's frame can then be
// computed over the blocks until its output is due, and from the second
// size on that is most of its period, where a single piece of each size
// (offset = size + the extra) would leave its large transforms only the
// extra's few blocks. The second of a pair lies one frame after the first
// and shares its transforms.
int layOut(int length, bool loadDistribution, int group, std::vector<int>& sizes)
{
    sizes.clear();
    int covered = kDirectTaps;
    if (length <= kDirectTaps)
        return covered;

    int size = kDirectTaps;
    bool paired = false;
    for (int i = 0; size + covered <= length; ++i, size *= 2)
    {
        sizes.push_back(size);
        covered += size;
        if (paired && covered < length)
        {
            if (size + covered > length)
                break;
            sizes.push_back(size);
            covered += size;
        }
        else if (loadDistribution && i > 0 && i == group)
        {
            sizes.push_back(size / 2);
            covered += size / 2;
            paired = true;
        }
        if (covered >= length)
            return covered;
    }

    const int rest = length - covered;
    int last = size;
    while (last / 2 > rest)
        last /= 2;
    sizes.push_back(last);
    return length;
}

// dst = the sum over the terms t of a[t] x b[t], bin by bin (n complex
// bins, at least one term), rounded as a product followed by
// multiply-accumulates in the order of the terms; two terms per pass halve
// the passes over the sum.
KIT_HOT void sumOfProducts(const float* const* KIT_RESTRICT a, const float* const* KIT_RESTRICT b, int terms,
                           float* KIT_RESTRICT dst, int n)
{
    const float* KIT_RESTRICT a0 = a[0];
    const float* KIT_RESTRICT b0 = b[0];
    for (int i = 0; i < 2 * n; i += 2)
    {
        dst[i] = a0[i] * b0[i] - a0[i + 1] * b0[i + 1];
        dst[i + 1] = a0[i] * b0[i + 1] + a0[i + 1] * b0[i];
    }
    int t = 1;
    for (; t + 1 < terms; t += 2)
    {
        const float* KIT_RESTRICT a1 = a[t];
        const float* KIT_RESTRICT b1 = b[t];
        const float* KIT_RESTRICT a2 = a[t + 1];
        const float* KIT_RESTRICT b2 = b[t + 1];
        for (int i = 0; i < 2 * n; i += 2)
        {
            dst[i] = (dst[i] + (a1[i] * b1[i] - a1[i + 1] * b1[i + 1])) + (a2[i] * b2[i] - a2[i + 1] * b2[i + 1]);
            dst[i + 1] =
                (dst[i + 1] + (a1[i] * b1[i + 1] + a1[i + 1] * b1[i])) + (a2[i] * b2[i + 1] + a2[i + 1] * b2[i]);
        }
    }
    if (t < terms)
    {
        const float* KIT_RESTRICT a1 = a[t];
        const float* KIT_RESTRICT b1 = b[t];
        for (int i = 0; i < 2 * n; i += 2)
        {
            dst[i] += a1[i] * b1[i] - a1[i + 1] * b1[i + 1];
            dst[i + 1] += a1[i] * b1[i + 1] + a1[i + 1] * b1[i];
        }
    }
}

using kit::asFloats;

bool isSilent(const float* samples, int n)
{
    return std::all_of(samples, samples + n, [](float x) { return x == 0.0f; });
}

Signal32 zeros(int numChannels, int numSamples)
{
    return Signal32(numChannels, numSamples, 0.0f);
}

// Working storage of a response set, cleared where the set is prepared: the
// first write to fresh memory faults its pages in, slowly, and that must not
// fall to the audio thread in the first frames after the set is installed.
template <typename T> void ensureCleared(Signal<T>& signal, int numChannels, int numSamples)
{
    if (signal.ensureDimensions(numChannels, numSamples))
        for (int c = 0; c < numChannels; ++c)
            std::fill_n(signal.getWriteChannelPtr(c), numSamples, T {});
}

// Fresh signals of numChannels x numSamples in outputs' count entries; the
// list itself is reused.
void makeOutputs(std::vector<Signal32>& outputs, int numChannels, int numSamples)
{
    for (Signal32& output : outputs)
        output = Signal32(numChannels, numSamples);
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

    // Grows the ring to hold needed samples, keeping the queued ones.
    // Pieces reserve what their longest block needs when they are made.
    void reserve(int numChannels, int needed)
    {
        const int capacity = ring.getNumSamples();
        if (needed <= capacity && numChannels <= ring.getNumChannels())
            return;
        Signal32 grown = zeros(std::max(numChannels, ring.getNumChannels()), std::max(needed, 2 * capacity));
        for (int c = 0; c < ring.getNumChannels(); ++c)
        {
            const int first = std::min(queued, capacity - start);
            vo::copy(ring.getReadChannelPtr(c) + start, grown.getWriteChannelPtr(c), first);
            vo::copy(ring.getReadChannelPtr(c), grown.getWriteChannelPtr(c) + first, queued - first);
        }
        ring = grown;
        start = 0;
    }

    void swap(PendingOutput& other) noexcept
    {
        std::swap(ring, other.ring);
        std::swap(start, other.start);
        std::swap(queued, other.queued);
    }

private:
    static void move(const float* from, float* to, int count, bool add)
    {
        if (add)
            vo::checkStatus(ippsAdd_32f(from, to, to, count));
        else
            vo::copy(from, to, count);
    }

    Signal32 ring;
    int start = 0;
    int queued = 0;
};
} // namespace

// Spectra of the latest input frames of each transform size, by the frame's
// position in the input stream. Pieces of one size reach the same frames in
// the same blocks (the FFT head and the piece at its length, the extra
// pieces of the load distribution and the ones of their size), so that each
// frame is transformed once; a size whose pieces are summed in the spectral
// domain keeps as many past frames as the furthest of them reaches back.
class FirFilter::InputSpectra
{
public:
    struct Frame
    {
        std::int64_t start = kNoFrame;
        ComplexSignal32 spectrum;
        // The channels transformed: not those no response reads, nor those
        // silent throughout the frame, whose spectra would be zero.
        std::vector<bool> live;
        int stepsDone = 0;        // of the channels' transforms, in order (see stepsPerChannel)
        std::uint64_t heldIn = 0; // the hold round that last held it
    };

    // Input channels that no response reads (all their taps zero).
    void setChannelsInUse(std::vector<bool> inUse) { channelsInUse = std::move(inUse); }

    // Transforms larger than kLargestStep are made in steps, which a piece
    // spreads over blocks like its other work; smaller ones whole, in one.
    static int stepsPerChannel(int fftSize)
    {
        return fftSize > kLargestStep ? SteppedFourierTransform::stepsFor(fftSize, kLargestStep) : 1;
    }

    // Room for `depth` frames of fftSize.
    void reserve(int numChannels, int fftSize, int depth)
    {
        Stepper& stepper = stepperFor(fftSize);
        if (fftSize > kLargestStep && stepper.transform.getSize() != fftSize)
        {
            stepper.transform.prepare(fftSize, kLargestStep);
            ensureCleared(stepper.samples, 1, fftSize);
        }
        std::vector<Frame>& frames = framesFor(fftSize);
        if (static_cast<int>(frames.size()) < depth)
            frames.resize(static_cast<std::size_t>(depth));
        for (Frame& frame : frames)
        {
            ensureCleared(frame.spectrum, numChannels, fftSize / 2 + 1);
            frame.live.resize(static_cast<std::size_t>(numChannels));
        }
        if (static_cast<int>(transforming.size()) < numChannels)
            transforming.resize(static_cast<std::size_t>(numChannels));
    }

    // The frame of the fftSize samples from ring offset `offset` on, with the
    // first `steps` steps of its channels' transforms done; the current
    // block starts at blockStart in the stream. A frame not kept takes the
    // place of the oldest one.
    const Frame& get(const CircularBuffer<Signal32>& ring, std::int64_t blockStart, int offset, int numChannels,
                     Signal32& samples, FourierTransform& transform, int steps)
    {
        Frame& frame = slotFor(blockStart + offset, numChannels, samples.getNumSamples(), false);
        transformChannels(frame, ring, offset, steps, samples, transform);
        return frame;
    }

    // The frame as get gives it with all channels, kept until releaseHeld:
    // a group gathers the frames it multiplies at one frame time one after
    // another, and as pieces of the same size outside the group may have
    // asked for newer frames meanwhile, the oldest frame can be one the group
    // has just gathered. The depth reserved for a size exceeds its largest
    // group, so a frame that is not held is always left to replace.
    const Frame& hold(const CircularBuffer<Signal32>& ring, std::int64_t blockStart, int offset, int numChannels,
                      Signal32& samples, FourierTransform& transform)
    {
        Frame& frame = slotFor(blockStart + offset, numChannels, samples.getNumSamples(), true);
        frame.heldIn = holdRound;
        transformChannels(frame, ring, offset, numChannels * stepsPerChannel(samples.getNumSamples()), samples,
                          transform);
        return frame;
    }
    void releaseHeld() { ++holdRound; }

    // The input starts afresh.
    void clear()
    {
        for (std::vector<Frame>& frames : bySize)
            for (Frame& frame : frames)
                frame.start = kNoFrame;
    }

    // Takes the frames `previous` made of the same input stream, for every
    // transform size of which both keep as many frames, so that a new set of
    // responses does not transform again what the set before it did. The
    // previous spectra get this one's frames in exchange; nothing is
    // allocated. Nothing is taken when previous left out a channel (as one
    // no response read) that this set reads.
    void takeOver(InputSpectra& previous)
    {
        for (std::size_t c = 0; c < channelsInUse.size() || c < previous.channelsInUse.size(); ++c)
            if (inUse(c) && !previous.inUse(c))
                return;
        for (std::size_t i = 0; i < bySize.size(); ++i)
            if (bySize[i].size() == previous.bySize[i].size())
                std::swap(bySize[i], previous.bySize[i]);
        holdRound = std::max(holdRound, previous.holdRound);
    }

private:
    static constexpr std::int64_t kNoFrame = std::numeric_limits<std::int64_t>::min();

    // The frame kept for `start`, or else the oldest one (not held, when
    // keepHeld), made over for it.
    Frame& slotFor(std::int64_t start, int numChannels, int fftSize, bool keepHeld)
    {
        Frame* oldest = nullptr;
        for (Frame& kept : framesFor(fftSize))
        {
            if (kept.start == start && kept.spectrum.getNumChannels() == numChannels)
                return kept;
            const bool replaceable = !keepHeld || kept.heldIn != holdRound;
            if (replaceable && (oldest == nullptr || kept.start < oldest->start))
                oldest = &kept;
        }
        oldest->start = start;
        oldest->stepsDone = 0;
        oldest->spectrum.ensureDimensions(numChannels, fftSize / 2 + 1);
        oldest->live.resize(static_cast<std::size_t>(numChannels));
        return *oldest;
    }

    // Runs the frame's transform steps up to `wanted` that are not done yet.
    void transformChannels(Frame& frame, const CircularBuffer<Signal32>& ring, int offset, int wanted,
                           Signal32& samples, FourierTransform& transform)
    {
        if (frame.stepsDone >= wanted)
            return;
        if (stepsPerChannel(samples.getNumSamples()) > 1)
        {
            stepChannels(frame, ring, offset, wanted, samples);
            return;
        }
        const int numChannels = frame.spectrum.getNumChannels();
        transforming.resize(static_cast<std::size_t>(numChannels));
        std::fill(transforming.begin(), transforming.end(), false);
        for (int c = frame.stepsDone; c < wanted; ++c)
            transforming[static_cast<std::size_t>(c)] = readChannel(frame, ring, offset, c, samples);
        transform.forwardReal(samples, frame.spectrum, &transforming);
        frame.stepsDone = wanted;
    }

    // Reads channel c of the frame into samples; returns whether it needs
    // its transform.
    bool readChannel(Frame& frame, const CircularBuffer<Signal32>& ring, int offset, int c, Signal32& samples)
    {
        const auto i = static_cast<std::size_t>(c);
        ring.peekChannel(offset, c, samples);
        frame.live[i] = inUse(i) && !isSilent(samples.getReadChannelPtr(c), samples.getNumSamples());
        return frame.live[i];
    }

    // The steps of large transforms, a channel's after the other's. One
    // stepper per size holds the channel under way; a step of another
    // frame's channel in between (pieces of one size that are not grouped)
    // starts that channel over.
    void stepChannels(Frame& frame, const CircularBuffer<Signal32>& ring, int offset, int wanted, Signal32& samples)
    {
        const int perChannel = stepsPerChannel(samples.getNumSamples());
        Stepper& stepper = stepperFor(samples.getNumSamples());
        while (frame.stepsDone < wanted)
        {
            const int c = frame.stepsDone / perChannel;
            int step = frame.stepsDone % perChannel;
            if (step > 0 && (stepper.frame != &frame || stepper.start != frame.start || stepper.channel != c))
            {
                frame.stepsDone -= step;
                step = 0;
            }
            if (step == 0)
            {
                if (!readChannel(frame, ring, offset, c, samples))
                {
                    frame.stepsDone += perChannel;
                    continue;
                }
                vo::copy(samples.getReadChannelPtr(c), stepper.samples.getWriteChannelPtr(0), samples.getNumSamples());
                stepper.frame = &frame;
                stepper.start = frame.start;
                stepper.channel = c;
            }
            stepper.transform.forwardStep(step, stepper.samples.getReadChannelPtr(0),
                                          frame.spectrum.getWriteChannelPtr(c));
            ++frame.stepsDone;
        }
    }

    bool inUse(std::size_t channel) const
    {
        return channelsInUse.empty() || (channel < channelsInUse.size() && channelsInUse[channel]);
    }

    struct Stepper
    {
        SteppedFourierTransform transform;
        Signal32 samples; // the channel under way
        const Frame* frame = nullptr;
        std::int64_t start = kNoFrame;
        int channel = 0;
    };

    Stepper& stepperFor(int fftSize) { return steppers[static_cast<std::size_t>(MathEx::log2(fftSize))]; }

    std::vector<Frame>& framesFor(int fftSize)
    {
        std::vector<Frame>& frames = bySize[static_cast<std::size_t>(MathEx::log2(fftSize))];
        if (frames.empty())
            frames.resize(1);
        return frames;
    }

    std::array<std::vector<Frame>, 32> bySize;
    std::array<Stepper, 32> steppers; // by size, as bySize
    std::vector<bool> channelsInUse;  // empty: all
    std::vector<bool> transforming;   // the channels of one call
    std::uint64_t holdRound = 1;      // frames held since the last releaseHeld carry it
};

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
    release();
    numIRs = static_cast<int>(headIRs.size());
    numChannels = numIRs > 0 ? headIRs.front().getNumChannels() : 0;
    // An empty response still gets one zero tap, so that it filters to silence.
    numTaps = numIRs > 0 ? std::max(1, headIRs.front().getNumSamples()) : 1;
    delayLine = zeros(numChannels, numTaps - 1);
    ensureCleared(scratch, 1, std::max(longestBlock, 1));
    int specSize = 0, bufferSize = 0;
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

// All responses read the same history; the last one run on the channel
// stores the updated one.
void FirFilter::IppFirFilter::filter(int response, int channel, const float* source, float* destination, int numSamples)
{
    const std::size_t index = static_cast<std::size_t>(response * numChannels + channel);
    float* history = delayLine.getWriteChannelPtr(channel);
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
    for (int c = 0; c < delayLine.getNumChannels(); ++c)
        vo::checkStatus(ippsZero_32f(delayLine.getWriteChannelPtr(c), delayLine.getNumSamples()));
}

// ---------------------------------------------------------------------------

// Everything one list of responses needs: layout, pieces with their spectra,
// FFT heads for the block lengths prepared, the direct head, the input
// spectra of its transform sizes, and, when its pieces reach further back
// than the filter's history, longer storage for that history.
class FirFilter::ResponseSet
{
public:
    ResponseSet(const std::vector<Signal32>& irs_, bool loadDistribution, int group, int longestBlock_)
        : irs(irs_), numIRs(static_cast<int>(irs_.size())), numChannels(irs_.front().getNumChannels()),
          longestBlock(longestBlock_)
    {
        coveredLength = layOut(irs.front().getNumSamples(), loadDistribution, group, partitionSizes);
        int offset = kDirectTaps;
        for (int size : partitionSizes)
        {
            pieces.push_back(std::make_unique<Partition>(irs, offset, size, longestBlock));
            // A frame that moves a queue to the piece's phase starts up to a
            // size earlier.
            reach = std::max(reach, offset + 2 * size);
            offset += size;
        }
        std::vector<bool> inputsInUse(static_cast<std::size_t>(numChannels), false);
        for (const Signal32& ir : irs)
            for (int c = 0; c < std::min(numChannels, ir.getNumChannels()); ++c)
                if (!isSilent(ir.getReadChannelPtr(c), ir.getNumSamples()))
                    inputsInUse[static_cast<std::size_t>(c)] = true;
        spectra.setChannelsInUse(std::move(inputsInUse));
        for (const std::unique_ptr<Partition>& piece : pieces)
        {
            piece->setMaximumGroupSize(maximumGroupSize(piece->getSize()));
            spectra.reserve(numChannels, 2 * piece->getSize(), spectraDepth(piece->getSize()));
        }

        std::vector<Signal32> headIRs;
        for (const Signal32& ir : irs)
        {
            Signal32 head(ir.getNumChannels(), std::min(ir.getNumSamples(), kDirectTaps));
            for (int c = 0; c < ir.getNumChannels(); ++c)
                vo::copy(ir.getReadChannelPtr(c), head.getWriteChannelPtr(c), head.getNumSamples());
            headIRs.push_back(head);
        }
        directHead.setFilter(headIRs, longestBlock);
        history = zeros(numChannels, kDirectTaps);

        for (int size = kDirectTaps; size <= longestBlock; size *= 2)
            head(size);
    }

    // The FFT head for blocks of `size` samples, made now unless prepared,
    // with the spectra its neighbours need when it runs.
    Partition& head(int size)
    {
        for (const std::unique_ptr<Partition>& made : heads)
            if (made->getSize() == size)
                return *made;
        heads.push_back(std::make_unique<Partition>(irs, 0, size, size));
        heads.back()->setMaximumGroupSize(maximumGroupSize(size));
        spectra.reserve(numChannels, 2 * size, spectraDepth(size));
        for (const std::unique_ptr<Partition>& piece : pieces)
            if (piece->getOffset() < size && piece->getOffset() + piece->getSize() > size)
                piece->prepareFirstTap(size, irs);
        return *heads.back();
    }

    // The FFT head and the pieces of one size.
    int maximumGroupSize(int size) const
    {
        return 1 + static_cast<int>(std::count_if(pieces.begin(), pieces.end(),
                                                  [size](const auto& piece) { return piece->getSize() == size; }));
    }

    // The input frames of one size to keep: one, unless pieces of that size
    // (the FFT head's offset 0 included) lie whole frames apart and may form
    // a group; then as many as its furthest follower reaches back, and one
    // more for each piece that may read a frame of its own meanwhile.
    int spectraDepth(int size) const
    {
        std::vector<int> offsets { 0 };
        for (const std::unique_ptr<Partition>& piece : pieces)
            if (piece->getSize() == size)
                offsets.push_back(piece->getOffset());
        int hops = 0;
        for (std::size_t i = 0; i < offsets.size(); ++i)
            for (std::size_t j = i + 1; j < offsets.size(); ++j)
                if ((offsets[j] - offsets[i]) % size == 0)
                    hops = std::max(hops, (offsets[j] - offsets[i]) / size);
        return hops == 0 ? 1 : hops + 1 + static_cast<int>(offsets.size());
    }

    // Room for the history read with blocks up to blockCapacity: the pieces
    // read back to their reach, the FFT head of a block of n samples n
    // samples before the block, however short the responses.
    int ringLengthFor(int blockCapacity) const { return std::max(reach, blockCapacity) + blockCapacity; }

    std::vector<Signal32> irs;
    int numIRs;
    int numChannels;
    int longestBlock;
    std::vector<int> partitionSizes;
    int coveredLength = 0;
    int reach = kDirectTaps;                        // how far back the pieces read input
    std::vector<std::unique_ptr<Partition>> pieces; // in order of offset
    std::vector<std::unique_ptr<Partition>> heads;
    IppFirFilter directHead;
    InputSpectra spectra;
    Signal32 history;   // numChannels x 128: the direct head's history, read from the ring
    Signal32 spareRing; // longer ring storage, when the filter's ring is too short
};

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
