#pragma once

#include "FirFilterParts.h"
#include "FourierTransform.h"
#include "SteppedFourierTransform.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace velt::audio
{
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
} // namespace velt::audio
