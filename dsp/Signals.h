#pragma once

// Multichannel signals: blocks of audio, impulse responses, spectra and
// curves held by value. Copies share their sample storage; the first write
// through getWriteChannelPtr to shared storage makes a private copy.

#include "VectorOps.h"
#include "kit/KitPool.h"

#include <array>
#include <complex>
#include <memory>
#include <vector>

namespace velt::audio
{
// The storage of a signal: one aligned buffer per channel. Its capacity may
// exceed what the signals sharing it show.
template <typename T> class SignalData
{
public:
    SignalData(int numChannels, int numSamples);
    SignalData(const SignalData& other);
    SignalData& operator=(const SignalData&) = delete;
    ~SignalData();

    int getNumChannels() const { return numChannels; }
    int getNumSamples() const { return numSamples; }
    T* getChannelPtr(int channel) const { return channelBuffers[channel]; }

private:
    // Tables of up to this many channels live inside the storage's own
    // block, so that a signal costs one pool allocation less.
    static constexpr int kInlineChannels = 8;
    // A longer table comes from the kit's pool like the buffers, so that
    // making and dropping signals of recurring sizes reaches no system
    // allocator.
    using PointerTable = std::vector<T*, kitpool::Allocator<T*>>;

    int numSamples;
    int numChannels;
    std::array<T*, kInlineChannels> inlineTable {};
    PointerTable longTable;
    T** channelBuffers = nullptr; // owned; in inlineTable or longTable
};

namespace detail
{
template <typename T> std::shared_ptr<SignalData<T>> makeSignalData(int numChannels, int numSamples)
{
    return std::allocate_shared<SignalData<T>>(kitpool::Allocator<SignalData<T>>(), numChannels, numSamples);
}
template <typename T> std::shared_ptr<SignalData<T>> copySignalData(const SignalData<T>& other)
{
    return std::allocate_shared<SignalData<T>>(kitpool::Allocator<SignalData<T>>(), other);
}
} // namespace detail

template <typename T> class Signal
{
public:
    constexpr Signal() noexcept = default;
    Signal(int numChannels, int numSamples);
    // Only for real sample types: every sample set to value.
    Signal(int numChannels, int numSamples, T value);

    int getNumChannels() const { return numChannels; }
    int getNumSamples() const { return numSamples; }
    bool hasStorage() const { return data != nullptr; }

    const T* getReadChannelPtr(int channel) const { return data->getChannelPtr(channel); }
    T* getWriteChannelPtr(int channel);

    // Shows numChannels x numSamples, keeping the storage (and its contents
    // and sharing) when it is large enough in both dimensions; otherwise new,
    // unshared, uninitialised storage of exactly that size. Returns whether
    // it made new storage.
    bool ensureDimensions(int numChannels, int numSamples);

private:
    int numChannels = 0;
    int numSamples = 0;
    std::shared_ptr<SignalData<T>> data;
};

class Signal64;

class Signal32 : public Signal<float>
{
public:
    using Signal<float>::Signal;
    Signal32(const Signal<float>& other) : Signal<float>(other) {}

    static const Signal32 empty;

    Signal64 toSignal64() const;

    // Sample-wise arithmetic over this signal's channels and length; the
    // right operand must have at least as many, and its surplus is ignored.
    Signal32& operator*=(float factor);
    Signal32& operator+=(const Signal32& other);
    Signal32 operator+(const Signal32& other) const;
    Signal32 operator-(const Signal32& other) const;
    Signal32 operator*(const Signal32& other) const;

    // first's channels, each followed by the same channel of second.
    static Signal32 concatenate(const Signal32& first, const Signal32& second);
};

Signal32 operator*(float factor, const Signal32& signal);

class Signal64 : public Signal<double>
{
public:
    using Signal<double>::Signal;
    Signal64(const Signal<double>& other) : Signal<double>(other) {}

    static const Signal64 empty;

    Signal32 toSignal32() const;
};

class ComplexSignal32 : public Signal<std::complex<float>>
{
public:
    using Signal<std::complex<float>>::Signal;
    ComplexSignal32(const Signal<std::complex<float>>& other) : Signal<std::complex<float>>(other) {}
    // magnitude x (cos phase + i sin phase), over the magnitude's dimensions.
    ComplexSignal32(const Signal32& magnitude, const Signal32& phase);

    static const ComplexSignal32 empty;
};

class ComplexSignal64 : public Signal<std::complex<double>>
{
public:
    using Signal<std::complex<double>>::Signal;

    static const ComplexSignal64 empty;
};

// The library's start-up: runs once when the library is loaded and switches
// on flush-to-zero and denormals-are-zero for the loading thread.
class DspCore
{
public:
    DspCore();
};

extern const DspCore globalDspCore;

// ---------------------------------------------------------------------------

namespace detail
{
void fill(float value, float* destination, int count);
void fill(double value, double* destination, int count);
} // namespace detail

template <typename T>
Signal<T>::Signal(int numChannels_, int numSamples_)
    : numChannels(numChannels_), numSamples(numSamples_),
      data(detail::makeSignalData<T>(numChannels_, numSamples_))
{
}

template <typename T> Signal<T>::Signal(int numChannels_, int numSamples_, T value) : Signal(numChannels_, numSamples_)
{
    for (int c = 0; c < numChannels; ++c)
    {
        T* channel = getWriteChannelPtr(c);
        if (numSamples > 0)
            detail::fill(value, channel, numSamples);
    }
}

template <typename T> T* Signal<T>::getWriteChannelPtr(int channel)
{
    if (data.use_count() > 1)
        data = detail::copySignalData(*data);
    return data->getChannelPtr(channel);
}

template <typename T> bool Signal<T>::ensureDimensions(int numChannels_, int numSamples_)
{
    const bool made = data == nullptr || data->getNumChannels() < numChannels_ || data->getNumSamples() < numSamples_;
    if (made)
        data = detail::makeSignalData<T>(numChannels_, numSamples_);
    numChannels = numChannels_;
    numSamples = numSamples_;
    return made;
}
} // namespace velt::audio
