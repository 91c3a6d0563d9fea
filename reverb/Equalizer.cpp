/*
 * Builds the equaliser's magnitude curve on the bins of a real transform and turns it into
 * filters. getFrequencyResponse multiplies the four section curves together. createImpulseResponse
 * makes that curve zero-phase, inverse-transforms it and rotates it into a centred linear-phase
 * response. createDecorrelatedResponses hands the curve to the phases' own bin grid. applyFilter
 * is static and convolves any signal with a centred filter by one zero-padded transform per
 * channel, trimming the filter's delay.
 */
#include "Equalizer.h"

#include "PhaseRandomization.h"
#include "dsp/Butterworth.h"
#include "dsp/FourierTransform.h"
#include "dsp/MathEx.h"
#include "kit/KitVector.h"

#include <algorithm>
#include <vector>

namespace velt::audio
{
namespace
{
// Multiplies channel 0 in place over curve's length, so factor needs at least that many values;
// the section curves share one grid, so their lengths match.
void multiplyInto(Signal32& curve, const Signal32& factor)
{
    float* values = curve.getWriteChannelPtr(0);
    vo::checkStatus(ippsMul_32f(values, factor.getReadChannelPtr(0), values, curve.getNumSamples()));
}
} // namespace

Equalizer::Equalizer(const EqualizerSettings& settings_, double sampleRate_)
    : settings(settings_), sampleRate(sampleRate_)
{
}

Signal32 Equalizer::getFrequencyResponse(int numBins) const
{
    // For example, 513 bins at 48 kHz are a 1024-point transform, 46.875 Hz apart; fewer than 2
    // bins would divide by zero.
    const double binWidth = sampleRate / static_cast<double>(2 * numBins - 2);
    std::vector<float> grid(static_cast<std::size_t>(numBins));
    for (int i = 0; i < numBins; ++i)
        grid[static_cast<std::size_t>(i)] = static_cast<float>(i * binWidth);

    // A slope of 6 dB per octave is a first-order section.
    const EqualizerSettings& s = settings;
    // The sections combine as a product of magnitudes bin by bin; a slope of 24 dB per octave
    // gives order 4.
    Signal32 curve = Butterworth::evaluateHighPassFilter(grid, s.lowCutFrequency, s.lowCutSlope / 6.0f, 0.0f);
    multiplyInto(curve, Butterworth::evaluateLowShelfFilter(grid, s.lowShelfGain, s.lowShelfFrequency,
                                                            s.lowShelfSlope / 6.0f, 0.0f));
    multiplyInto(curve, Butterworth::evaluateHighShelfFilter(grid, s.highShelfGain, s.highShelfFrequency,
                                                             s.highShelfSlope / 6.0f, 0.0f));
    multiplyInto(curve, Butterworth::evaluateLowPassFilter(grid, s.highCutFrequency, s.highCutSlope / 6.0f, 0.0f));
    return curve;
}

Signal32 Equalizer::createImpulseResponse(int numChannels, int length) const
{
    // length should be even: half + 1 bins then describe a transform of exactly length points.
    const int half = length / 2;
    Signal32 curve = getFrequencyResponse(half + 1);
    // The same 1 / size scaling that applyFilter and the phases apply after their inverse
    // transforms.
    curve *= 1.0f / static_cast<float>(length);

    // A real, zero-phase spectrum: its response is symmetric about sample 0.
    const Signal32 zeros(1, half + 1, 0.0f);
    ComplexSignal32 spectrum(1, half + 1);
    vo::checkStatus(ippsRealToCplx_32f(curve.getReadChannelPtr(0), zeros.getReadChannelPtr(0),
                                       reinterpret_cast<Ipp32fc*>(spectrum.getWriteChannelPtr(0)), half + 1));
    FourierTransform transform;
    const Signal32 zeroPhase = transform.inverseReal(spectrum);

    // Rotated by half the length, the peak sits at the middle.
    Signal32 response(numChannels, length);
    const float* source = zeroPhase.getReadChannelPtr(0);
    for (int c = 0; c < numChannels; ++c)
    {
        float* destination = response.getWriteChannelPtr(c);
        // A rotation: for length 8, zeroPhase[4..7] (the negative times) fill samples 0..3 and
        // zeroPhase[0..3] fill 4..7, putting the peak at 4.
        vo::copy(source + half, destination, length - half);
        vo::copy(source, destination + (length - half), half);
    }
    return response;
}

Signal32 Equalizer::createDecorrelatedResponses(PhaseRandomization& phases) const
{
    // The curve is sampled on the phases' grid, so both have the same bin count.
    return phases.getCoefficients(getFrequencyResponse(phases.getNumOfBins()));
}

Signal32 Equalizer::applyFilter(const Signal32& signal, const Signal32& filter)
{
    const int numChannels = signal.getNumChannels();
    const int numSamples = signal.getNumSamples();
    const int filterLength = filter.getNumSamples();
    // An empty input, or an empty filter, returns signal unchanged.
    if (numChannels == 0 || numSamples == 0 || filterLength == 0)
        return signal;

    // The whole convolution at once, channel by channel, in one transform
    // long enough that nothing wraps around. Skipping (length - 1) / 2
    // samples of a response that peaks at length / 2 leaves the result one
    // sample late.
    const int fftSize = MathEx::findLargerPowerOfTwo(numSamples + filterLength - 1);
    const int numBins = fftSize / 2 + 1;
    const int skip = (filterLength - 1) / 2;
    const float scale = 1.0f / static_cast<float>(fftSize);
    FourierTransform transform;
    Signal32 frame(1, fftSize);
    ComplexSignal32 spectrum(1, numBins), filterSpectrum(1, numBins);
    // frame is reused for every transform; the zeros behind the samples keep the circular product
    // equal to the linear convolution.
    const auto transformPadded = [&](const float* samples, int count, ComplexSignal32& destination)
    {
        float* padded = frame.getWriteChannelPtr(0);
        vo::copy(samples, padded, count);
        vo::checkStatus(ippsZero_32f(padded + count, fftSize - count));
        transform.forwardReal(frame, destination);
    };

    Signal32 result(numChannels, numSamples);
    const float* transformedTaps = nullptr;
    for (int c = 0; c < numChannels; ++c)
    {
        // Channels with the same taps (the equaliser's) share one spectrum.
        const float* taps = filter.getReadChannelPtr(c);
        // Taps are compared by value, and only with the last transformed ones, so alternating
        // filters are transformed again. filter needs at least numChannels channels.
        if (transformedTaps == nullptr || !std::equal(taps, taps + filterLength, transformedTaps))
        {
            transformPadded(taps, filterLength, filterSpectrum);
            transformedTaps = taps;
        }
        transformPadded(signal.getReadChannelPtr(c), numSamples, spectrum);
        Ipp32fc* bins = reinterpret_cast<Ipp32fc*>(spectrum.getWriteChannelPtr(0));
        vo::checkStatus(
            ippsMul_32fc(bins, reinterpret_cast<const Ipp32fc*>(filterSpectrum.getReadChannelPtr(0)), bins, numBins));
        transform.inverseReal(spectrum, frame);
        // skip + numSamples never exceeds numSamples + filterLength - 1, so the window stays
        // inside the frame.
        vo::checkStatus(
            ippsMulC_32f(frame.getReadChannelPtr(0) + skip, scale, result.getWriteChannelPtr(c), numSamples));
    }
    return result;
}
} // namespace velt::audio
