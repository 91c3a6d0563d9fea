#pragma once

#include "FirFilterParts.h"
#include "kit/KitVector.h"

namespace velt::audio::fir
{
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
} // namespace velt::audio::fir
