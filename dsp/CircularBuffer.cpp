/*
 * Keeps a ring of length samples per channel, with separate write and read positions. add writes
 * blocks at the write position and wraps at the end. The peeks copy from an offset relative to the
 * read position, and advance moves that position. The channel count and the storage come from the
 * first block, and clear forgets both. The ring only grows, and growing inserts silence without
 * reordering.
 */
#include "CircularBuffer.h"

#include "kit/KitVector.h"

#include <algorithm>
#include <utility>

namespace velt::audio
{
template <typename SignalType> int CircularBuffer<SignalType>::add(const SignalType& block)
{
    const int n = block.getNumSamples();
    if (numChannels == -1)
        numChannels = block.getNumChannels();
    // Capacity at least doubles: at capacity 64, a block of 100 reserves 128 and lengthens the
    // ring by 64.
    if (n > blockCapacity)
        reserveBlock(std::max(2 * blockCapacity, n));
    if (!buffer.hasStorage() || buffer.getNumSamples() == 0)
        buffer = SignalType(numChannels, length, 0.0f);

    // Length 10, write position 8, block of 5: 2 samples go to 8 and 9 and 3 go to 0 to 2. The
    // write position becomes 3 and 1 wrap is returned.
    const int first = std::min(n, length - writePosition);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* source = block.getReadChannelPtr(c);
        float* ring = buffer.getWriteChannelPtr(c);
        vo::copy(source, ring + writePosition, first);
        vo::copy(source + first, ring, n - first);
    }
    const int wraps = (writePosition + n) / length;
    writePosition = (writePosition + n) % length;
    return wraps;
}

template <typename SignalType> void CircularBuffer<SignalType>::peek(int offset, SignalType& out) const
{
    for (int c = 0; c < out.getNumChannels(); ++c)
        peekChannel(offset, c, out);
}

template <typename SignalType>
void CircularBuffer<SignalType>::peekChannel(int offset, int channel, SignalType& out) const
{
    const int count = out.getNumSamples();
    // Adding length lets the offset go as low as -length: with length 10, read position 2 and
    // offset -3, the copy starts at 9.
    const int start = (offset + length + readPosition) % length;
    const int first = std::min(count, length - start);
    const float* ring = buffer.getReadChannelPtr(channel);
    float* destination = out.getWriteChannelPtr(channel);
    vo::copy(ring + start, destination, first);
    vo::copy(ring, destination + first, count - first);
}

template <typename SignalType> SignalType CircularBuffer<SignalType>::peek(int offset, int count) const
{
    if (numChannels < 1)
        return SignalType::empty;
    SignalType out(numChannels, count);
    peek(offset, out);
    return out;
}

template <typename SignalType> void CircularBuffer<SignalType>::reserveBlock(int n)
{
    if (n <= blockCapacity)
        return;
    resize(length + n - blockCapacity);
    blockCapacity = n;
}

template <typename SignalType> void CircularBuffer<SignalType>::resize(int newLength, SignalType&& spare)
{
    if (newLength <= length)
        return;
    // Before the first block only the length is recorded; add makes the storage.
    if (numChannels < 1)
    {
        length = newLength;
        return;
    }

    // The samples from the write position on are the oldest: they move to the
    // end, and the gap before them becomes silence older still.
    const int growth = newLength - length;
    SignalType grown = std::move(spare);
    if (grown.getNumChannels() != numChannels || grown.getNumSamples() < newLength)
        grown = SignalType(numChannels, newLength);
    else
        grown.ensureDimensions(numChannels, newLength);
    const bool hadStorage = buffer.hasStorage() && buffer.getNumSamples() > 0;
    for (int c = 0; c < numChannels; ++c)
    {
        float* destination = grown.getWriteChannelPtr(c);
        if (!hadStorage)
        {
            vo::checkStatus(ippsZero_32f(destination, newLength));
            continue;
        }
        const float* source = buffer.getReadChannelPtr(c);
        // Length 8, write position 3, grown to 12: samples 0 to 2 stay, 3 to 6 become silence, and
        // old 3 to 7 move to 7 to 11.
        vo::copy(source, destination, writePosition);
        vo::checkStatus(ippsZero_32f(destination + writePosition, growth));
        vo::copy(source + writePosition, destination + writePosition + growth, length - writePosition);
    }
    // A read position past the write position follows its samples. One equal to the write position
    // stays put, so it reads the new silence first.
    if (hadStorage && readPosition > writePosition)
        readPosition += growth;
    buffer = grown;
    length = newLength;
}

template <typename SignalType> void CircularBuffer<SignalType>::advance(int n)
{
    // An empty ring has no modulus, so the read position stays 0.
    readPosition = length < 1 ? 0 : (readPosition + n) % length;
}

template <typename SignalType> void CircularBuffer<SignalType>::clear()
{
    // Length and block capacity stay, so the next add makes storage of the same length.
    buffer = SignalType::empty;
    writePosition = 0;
    readPosition = 0;
    numChannels = -1;
}

template <typename SignalType> void CircularBuffer<SignalType>::silence()
{
    if (buffer.hasStorage())
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            vo::checkStatus(ippsZero_32f(buffer.getWriteChannelPtr(c), buffer.getNumSamples()));
    writePosition = 0;
    readPosition = 0;
}

// The members are defined only here, so Signal32 is the one instantiation other files can use.
template class CircularBuffer<Signal32>;
} // namespace velt::audio
