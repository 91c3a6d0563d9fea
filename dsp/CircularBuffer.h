#pragma once

// The recent input of a block processor, kept in a multichannel ring that
// grows (keeping its contents) when a longer block or a longer history is
// needed. Offsets are counted from the first sample of the block being
// processed: 0 ... n - 1 are that block once it is added, negative offsets
// earlier input; input before the first block reads as silence.

#include "Signals.h"

namespace velt::audio
{
template <typename SignalType> class CircularBuffer
{
public:
    // Appends a block (its channel count latched by the first block), growing
    // the ring when the block is longer than blockCapacity. Returns how many
    // times the write position wrapped.
    int add(const SignalType& block);

    // Fills out's channels with out's sample count of samples starting offset
    // samples after the current block's start. The ring keeps
    // getLength() - getBlockCapacity() samples before a block that fills the
    // capacity: reading further back, or past the current block's end, gives
    // other samples or reads outside the ring.
    void peek(int offset, SignalType& out) const;
    // The same for one channel only: channel of out, from the ring's channel.
    void peekChannel(int offset, int channel, SignalType& out) const;
    // The same into a new signal; the empty signal before the first block.
    SignalType peek(int offset, int count) const;

    // Makes room for newLength samples of history; never shrinks. Grown
    // space reads as silence older than everything kept. The grown ring
    // takes spare's storage when it has the channels and samples needed,
    // so that growing allocates nothing.
    void resize(int newLength, SignalType&& spare = SignalType());

    // Makes room for blocks of n samples (the ring grows by the difference).
    void reserveBlock(int n);

    // Moves the current block's start past a processed block of n samples.
    void advance(int n);
    // Forgets all input and the latched channel count; the sizes stay.
    void clear();
    // Forgets all input but keeps the storage and the channel count: the ring
    // reads as silence, and nothing is allocated or freed.
    void silence();

    int getLength() const { return length; }
    int getBlockCapacity() const { return blockCapacity; }
    // -1 until the first block.
    int getNumChannels() const { return numChannels; }

private:
    SignalType buffer;
    int blockCapacity = 4096; // the longest block one add takes without growing
    int length = 4096;        // includes blockCapacity on top of the history asked for
    int writePosition = 0;
    int readPosition = 0;
    int numChannels = -1;
};
} // namespace velt::audio
