#include "PhaseRandomization.h"

#include "dsp/MathEx.h"
#include "dsp/NoiseGenerator.h"
#include "kit/KitVector.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace velt::audio
{
namespace
{
constexpr int numPasses = 128;

// X / |X| for every bin: the phase of X at magnitude 1. A bin of magnitude 0
// has phase 0.
void normalise(std::complex<float>* bins, int numBins)
{
    for (int i = 0; i < numBins; ++i)
    {
        const float re = bins[i].real(), im = bins[i].imag();
        const float magnitude = std::sqrt(re * re + im * im);
        bins[i] = magnitude > 0.0f ? std::complex<float>(re / magnitude, im / magnitude) : 1.0f;
    }
}

// The phases of one channel as unit phasors: channel `channel` of the seeded
// noise, pulled again and again into a flat spectrum and a falling envelope
// of irLength samples.
ComplexSignal32 computePhasors(int irLength, float slope, int seed, int channel)
{
    const int fftSize = MathEx::findLargerPowerOfTwo(2 * irLength);
    const int numBins = fftSize / 2 + 1;

    Signal32 envelope(1, fftSize, 0.0f);
    float* w = envelope.getWriteChannelPtr(0);
    const float start = 1.0f + std::max(2.0f * slope, 0.0f);
    for (int t = 0; t < irLength; ++t)
        w[t] = start - 2.0f * slope * static_cast<float>(t) / static_cast<float>(irLength);

    // With no correlation a noise channel depends only on the seed and its
    // index, so channel `channel` alone is that channel of the whole format's noise.
    NoiseGenerator noise(channel + 1, vo::gaussian, 1.0f, 0.0f, static_cast<unsigned int>(seed));
    const Signal32 allChannels = noise.generate(fftSize);
    Signal32 x(1, fftSize);
    vo::copy(allChannels.getReadChannelPtr(channel), x.getWriteChannelPtr(0), fftSize);

    FourierTransform transform;
    ComplexSignal32 spectrum(1, numBins);
    for (int pass = 0; pass < numPasses; ++pass)
    {
        transform.forwardReal(x, spectrum);
        normalise(spectrum.getWriteChannelPtr(0), numBins);
        transform.inverseReal(spectrum, x);
        float* samples = x.getWriteChannelPtr(0);
        vo::checkStatus(ippsMul_32f(samples, w, samples, fftSize));
    }
    transform.forwardReal(x, spectrum);
    normalise(spectrum.getWriteChannelPtr(0), numBins);
    return spectrum;
}

// Every channel's phasors, computed once per process and shared; concurrent
// first requests for one key compute it once, other keys do not wait.
class PhasorCache
{
public:
    static ComplexSignal32 get(int irLength, float slope, int seed, int channel)
    {
        static PhasorCache cache;
        Entry& entry = cache.find({ irLength, slope, seed, channel });
        std::call_once(entry.once, [&] { entry.phasors = computePhasors(irLength, slope, seed, channel); });
        return entry.phasors;
    }

private:
    using Key = std::tuple<int, float, int, int>;
    struct Entry
    {
        std::once_flag once;
        ComplexSignal32 phasors;
    };

    Entry& find(const Key& key)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::unique_ptr<Entry>& entry = entries[key];
        if (entry == nullptr)
            entry = std::make_unique<Entry>();
        return *entry;
    }

    std::mutex mutex;
    std::map<Key, std::unique_ptr<Entry>> entries; // never removed: entries stay valid
};
} // namespace

void PhaseRandomization::initPhaseDistribution(const AudioFormat& format, float lengthSeconds, float slope, int seed)
{
    const double exactLength = static_cast<double>(lengthSeconds) * format.sampleRate;
    // No responses for a length below one sample (or not a number).
    const int length = exactLength >= 1.0 && exactLength < 1.0e9 ? static_cast<int>(exactLength) : 0;
    std::vector<ComplexSignal32> newPhasors;
    for (int c = 0; length > 0 && c < format.numChannels; ++c)
        newPhasors.push_back(PhasorCache::get(length, slope, seed, c));
    irLength = newPhasors.empty() ? 0 : length;
    phasors = std::move(newPhasors);
}

int PhaseRandomization::getNumOfBins() const
{
    return phasors.empty() ? 0 : phasors[0].getNumSamples();
}

Signal32 PhaseRandomization::getCoefficients(const Signal32& magnitude)
{
    const int numChannels = getNumChannels();
    const int numBins = getNumOfBins();
    if (numChannels == 0)
        return Signal32::empty;

    ComplexSignal32 spectra(numChannels, numBins);
    const float* curve = magnitude.getReadChannelPtr(0);
    for (int c = 0; c < numChannels; ++c)
    {
        const std::complex<float>* phasor = phasors[static_cast<std::size_t>(c)].getReadChannelPtr(0);
        std::complex<float>* bins = spectra.getWriteChannelPtr(c);
        for (int i = 0; i < numBins; ++i)
            bins[i] = curve[i] * phasor[i];
    }
    Signal32 full(numChannels, 2 * numBins - 2);
    transform.inverseReal(spectra, full);

    const float scale = 1.0f / static_cast<float>(full.getNumSamples());
    Signal32 responses(numChannels, irLength);
    for (int c = 0; c < numChannels; ++c)
        vo::checkStatus(ippsMulC_32f(full.getReadChannelPtr(c), scale, responses.getWriteChannelPtr(c), irLength));
    return responses;
}
} // namespace velt::audio
