#pragma once

// A first-in first-out queue of audio blocks counted in samples. Blocks are
// appended without copying (the queue shares their storage) and read back in
// any length, consuming (get, discard) or not (peek).

#include "Signals.h"

#include <algorithm>
#include <cstdint>
#include <list>

namespace velt::audio
{
template <typename SignalType> class SignalQueue
{
public:
    // Blocks without storage or samples are ignored. The first block latches
    // the channel count of the signals that get(n) and peek(n) return.
    void add(const SignalType& block);

    // The next n samples, consumed; the empty signal before any block came.
    SignalType get(int n);
    // Fills out (its channels, its length) from the front and consumes.
    void get(SignalType& out);

    SignalType peek(int n) { return peek(0, n); }
    void peek(SignalType& out) { peek(0, out); }
    SignalType peek(int offset, int n);
    // Fills out starting offset samples after the read position; samples of
    // out past the end of the queue keep their values.
    void peek(int offset, SignalType& out);

    void discard(int n);
    void clear();

    // Samples queued after the read position.
    std::int64_t totalSamples = 0;

    int getNumChannels() const { return numChannels; }

private:
    // Copies (or, without out, skips) up to n samples from the front; a read
    // past the end stops there and zero-fills the rest of out.
    void consume(SignalType* out, int n);

    std::list<SignalType, kitpool::Allocator<SignalType>> blocks; // nodes recycled by the kit's pool
    int readOffset = 0;
    int numChannels = -1;
};

namespace detail
{
template <typename T> void zeroFill(T* destination, int count)
{
    std::fill(destination, destination + std::max(count, 0), T {});
}
} // namespace detail

template <typename SignalType> void SignalQueue<SignalType>::add(const SignalType& block)
{
    if (!block.hasStorage() || block.getNumSamples() <= 0)
        return;
    if (numChannels == -1)
        numChannels = block.getNumChannels();
    blocks.push_back(block);
    totalSamples += block.getNumSamples();
}

template <typename SignalType> SignalType SignalQueue<SignalType>::get(int n)
{
    if (numChannels < 0)
        return SignalType::empty;
    SignalType out(numChannels, std::max(n, 0));
    get(out);
    return out;
}

template <typename SignalType> void SignalQueue<SignalType>::get(SignalType& out)
{
    consume(&out, out.getNumSamples());
}

template <typename SignalType> void SignalQueue<SignalType>::discard(int n)
{
    consume(nullptr, n);
}

template <typename SignalType> void SignalQueue<SignalType>::consume(SignalType* out, int n)
{
    if (n <= 0)
        return;
    int written = 0;
    while (written < n && !blocks.empty())
    {
        const SignalType& front = blocks.front();
        const int available = front.getNumSamples() - readOffset;
        const int count = std::min(available, n - written);
        if (out != nullptr)
            for (int c = 0; c < out->getNumChannels(); ++c)
                vo::copy(front.getReadChannelPtr(c) + readOffset, out->getWriteChannelPtr(c) + written, count);
        written += count;
        if (count == available)
        {
            blocks.pop_front();
            readOffset = 0;
        }
        else
        {
            readOffset += count;
        }
    }
    if (out != nullptr && written < n)
        for (int c = 0; c < out->getNumChannels(); ++c)
            detail::zeroFill(out->getWriteChannelPtr(c) + written, n - written);
    totalSamples = std::max<std::int64_t>(totalSamples - n, 0);
}

template <typename SignalType> SignalType SignalQueue<SignalType>::peek(int offset, int n)
{
    if (numChannels < 0)
        return SignalType::empty;
    SignalType out(numChannels, std::max(n, 0));
    for (int c = 0; c < numChannels; ++c)
        detail::zeroFill(out.getWriteChannelPtr(c), out.getNumSamples());
    peek(offset, out);
    return out;
}

template <typename SignalType> void SignalQueue<SignalType>::peek(int offset, SignalType& out)
{
    const int n = out.getNumSamples();
    int skip = std::max(offset, 0);
    int written = 0;
    bool isFront = true;
    for (auto it = blocks.begin(); it != blocks.end() && written < n; ++it, isFront = false)
    {
        const int start = isFront ? readOffset : 0;
        const int available = it->getNumSamples() - start;
        if (skip >= available)
        {
            skip -= available;
            continue;
        }
        const int count = std::min(available - skip, n - written);
        for (int c = 0; c < out.getNumChannels(); ++c)
            vo::copy(it->getReadChannelPtr(c) + start + skip, out.getWriteChannelPtr(c) + written, count);
        written += count;
        skip = 0;
    }
}

template <typename SignalType> void SignalQueue<SignalType>::clear()
{
    blocks.clear();
    totalSamples = 0;
    readOffset = 0;
    numChannels = -1;
}
} // namespace velt::audio
