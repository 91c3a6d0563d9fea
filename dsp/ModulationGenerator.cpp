#include "ModulationGenerator.h"

#include "IirCoefficients.h"
#include "SignalGenerator.h"
#include "kit/KitVector.h"

#include <cmath>
#include <cstdint>

namespace velt::audio
{
namespace
{
// The low 32 bits of phase x 2^32, truncated toward zero; a phase too large
// for that (or NaN) seeds with 0 instead of an undefined conversion.
unsigned int seedFromPhase(float phase)
{
    const float scaled = phase * 4294967296.0f;
    if (!(std::abs(scaled) < 9.2e18f))
        return 0u;
    return static_cast<unsigned int>(static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled)));
}
} // namespace

void ModulationGenerator::setFormat(int numChannels_, double sampleRate_)
{
    numChannels = numChannels_;
    sampleRate = sampleRate_;
}

void ModulationGenerator::setModulation(ModulationType type, float offset_, float rate_, float depth_, float phase_,
                                        float correlation_)
{
    modulationType = type;
    offset = offset_;
    rate = rate_;
    depth = depth_;
    phase = phase_;
    correlation = correlation_;

    // The low-pass keeps about sampleRate / (2 rate) of the white noise's
    // bandwidth; sigma scales with it so the filtered level stays comparable.
    const float twiceRate = 2.0f * rate;
    sigma = static_cast<float>(0.2 * std::sqrt(sampleRate / twiceRate));
    noise.initialize(numChannels, vo::gaussian, sigma, correlation, seedFromPhase(phase));
    lowPassCoefficients.assignLowPass(rate, sampleRate);
    lowPass.setFilter(numChannels, lowPassCoefficients);
}

void ModulationGenerator::restart()
{
    noise.initialize(numChannels, vo::gaussian, sigma, correlation, seedFromPhase(phase));
    lowPass.reset();
}

Signal32 ModulationGenerator::generateRaw(int numSamples)
{
    switch (modulationType)
    {
    case random:
    {
        // Filtered in double: the cut-off is far below the sample rate.
        Signal32 white = noise.generate(numSamples);
        white *= depth;
        return lowPass.process(white.toSignal64()).toSignal32();
    }
    case sinusoidal:
        if (depth != 0.0f)
            return SignalGenerator<float>::generateTone(numChannels, numSamples, static_cast<float>(sampleRate), depth,
                                                        rate, phase);
        break;
    case none:
        break;
    }
    return Signal32(numChannels, numSamples, 0.0f);
}

Signal32 ModulationGenerator::generate(int numSamples)
{
    Signal32 modulation = generateRaw(numSamples);
    const int n = modulation.getNumSamples();
    for (int c = 0; c < modulation.getNumChannels(); ++c)
    {
        float* channel = modulation.getWriteChannelPtr(c);
        vo::checkStatus(ippsThreshold_LTValGTVal_32f(channel, channel, n, -depth, -depth, depth, depth));
        // In place: a signal of the offset to add would cost two more per block.
        if (offset != 0.0f)
            for (int k = 0; k < n; ++k)
                channel[k] += offset;
    }
    return modulation;
}
} // namespace velt::audio
