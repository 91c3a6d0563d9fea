// The late tail: 16 delay lines per internal channel, each pass losing gain
// by the reverberation time, a high shelf for the low-frequency decay, a
// one-pole low-pass for the damping, a Hadamard mix, and the feedback written
// back through a permutation that exchanges left and right (or front and rear).

#include "Reverberation.h"

#include "dsp/IirCoefficients.h"
#include "dsp/MathEx.h"
#include "kit/KitVector.h"

#include <algorithm>
#include <cmath>

namespace velt::audio
{
namespace
{
constexpr float kDirectInputShare = 0.65f;

float roomFactor(float room)
{
    return 1.0f + 4.0f * room / 100.0f;
}

// Which channel of the mixed line feeds channel c of line i: even lines of
// a four-channel tail exchange front and rear, every other line left and right.
int feedbackSource(int line, int channel, int numChannels)
{
    if (line % 2 == 0 && numChannels > 3)
        return (channel + 2) % numChannels;
    if (numChannels == 1)
        return channel;
    return channel ^ 1;
}

void copySpanOut(const FeedbackLines::Span& span, float* destination)
{
    vo::copy(span.first, destination, span.firstCount);
    vo::copy(span.second, destination + span.firstCount, span.secondCount);
}

// line = (mixed + line) + direct, sample by sample, in that order.
void writeFeedback(float* line, const float* mixed, const float* mix, const float* direct, int n)
{
    for (int k = 0; k < n; ++k)
        line[k] = (mixed[k] + mix[k]) + direct[k];
}
} // namespace

FeedbackLines Reverberation::makeFeedbackLines(float room)
{
    int channels = 0;
    double fs = 0.0;
    {
        std::lock_guard<std::recursive_mutex> tail(tailLock);
        channels = internalChannels;
        fs = inputFormat.sampleRate;
    }
    return FeedbackLines(lineDelays(room, channels, fs));
}

std::vector<std::vector<int>> Reverberation::lineDelays(float room, int channels, double fs) const
{
    std::vector<std::vector<int>> delays(static_cast<std::size_t>(channels));
    if (channels == 0)
        return delays;
    const float spread = std::pow(lineLengths[1] / lineLengths[0], 1.0f / static_cast<float>(channels));
    for (int c = 0; c < channels; ++c)
    {
        const int order = channels == 2 ? c : c / 2 + 2 * (c % 2);
        const double stretch = std::pow(static_cast<double>(spread), order);
        for (int i = 0; i < numLines; ++i)
        {
            const float length = roomFactor(room) * lineLengths[static_cast<std::size_t>(i)];
            // At least one sample, so that a frame always moves on.
            delays[static_cast<std::size_t>(c)].push_back(
                std::max(1, static_cast<int>(stretch * static_cast<double>(length) * fs)));
        }
    }
    return delays;
}

void Reverberation::installFeedbackLines(FeedbackLines& lines, float room)
{
    std::lock_guard<std::recursive_mutex> tail(tailLock);
    const std::vector<std::vector<int>> wanted = lineDelays(room, internalChannels, inputFormat.sampleRate);
    bool fits = lines.getNumChannels() == internalChannels;
    for (int c = 0; fits && c < internalChannels; ++c)
        for (int i = 0; fits && i < numLines; ++i)
            fits = lines.getDelay(c, i) == wanted[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
    // The format changed since the lines were made: rare, and never on the audio thread.
    if (!fits)
        lines = FeedbackLines(wanted);
    std::swap(lines, feedbackLines);
}

int Reverberation::getLineDelay(int channel, int line) const
{
    return feedbackLines.getDelay(channel, line);
}

void Reverberation::updateRoomSize()
{
    const float room = value(roomSize);
    FeedbackLines lines = makeFeedbackLines(room);
    installFeedbackLines(lines, room);
    updateGains();
}

void Reverberation::updateGains()
{
    std::lock_guard<std::recursive_mutex> tail(tailLock);
    const double fs = inputFormat.sampleRate;
    const float nyquist = 0.5f * static_cast<float>(fs);
    const float shelfLimit = 0.9f * nyquist;
    const float factor = roomFactor(value(roomSize));
    const float time = value(reverbTime);
    const float lowTime = value(lowDecayRatio) / 100.0f * time;
    const double s = std::sin(static_cast<double>(std::min(nyquist, value(highDampingFrequency))) * M_PI / fs);
    const float crossover = std::min(shelfLimit, value(lowCrossoverFrequency));
    if (dampingFilters.getNumFilters() != numLines * internalChannels)
        dampingFilters.setNumFilters(numLines * internalChannels);
    for (int i = 0; i < numLines; ++i)
    {
        const auto line = static_cast<std::size_t>(i);
        const float length = factor * lineLengths[line];
        lineGains[line] = 0.25f * MathEx::reverbTimeToGain(lowTime, length);
        const float midGain = MathEx::reverbTimeToGain(time, length);
        // Longer lines are damped more per pass.
        const double exponent = std::pow(static_cast<double>(lineLengths[line] / lineLengths[0]), std::sqrt(s));
        const double c = std::pow(s, exponent);
        const IirCoefficients damping = IirCoefficients::createSmoothing(1.0 - c);
        for (int channel = 0; channel < internalChannels; ++channel)
            dampingFilters.setCoefficients(i * internalChannels + channel, damping);
        shelfFilters[line].setFilter(
            internalChannels, IirCoefficients::createHighShelf(crossover, (0.25f * midGain) / lineGains[line], fs));
    }
}

Signal32 Reverberation::processTail(const Signal32& input)
{
    const int n = input.getNumSamples();
    Signal32 output(internalChannels, n);
    const int frame = feedbackLines.getDelay(0, 0);
    if (internalChannels == 0 || frame < 1 || input.getNumChannels() < internalChannels)
    {
        for (int c = 0; c < internalChannels; ++c)
            ippsZero_32f(output.getWriteChannelPtr(c), n);
        return output;
    }
    for (int offset = 0; offset < n; offset += frame)
        processTailFrame(input, offset, std::min(frame, n - offset), output);
    return output;
}

void Reverberation::processTailFrame(const Signal32& input, int offset, int n, Signal32& output)
{
    const int channels = internalChannels;
    const bool shelf = std::fabs(value(lowDecayRatio) - 100.0f) > 1.0f;

    // Read the oldest samples of every line, then gain, shelf and damping.
    std::array<float*, numLines * maxInternalChannels> dampingInputs {};
    for (int i = 0; i < numLines; ++i)
    {
        const auto line = static_cast<std::size_t>(i);
        Signal32& signal = lineSignals[line];
        signal.ensureDimensions(channels, n);
        for (int c = 0; c < channels; ++c)
            copySpanOut(feedbackLines.oldest(c, i, n), signal.getWriteChannelPtr(c));
        signal *= lineGains[line];
        if (shelf)
            shelfFilters[line].process(signal, signal);
        for (int c = 0; c < channels; ++c)
            dampingInputs[static_cast<std::size_t>(i * channels + c)] = signal.getWriteChannelPtr(c);
    }
    dampingFilters.process(dampingInputs.data(), n);

    // Unnormalised 16-point Walsh-Hadamard transform across the lines; the
    // line gains carry the 1/4 that makes it orthogonal.
    for (int h = 1; h < numLines; h *= 2)
        for (int group = 0; group < numLines; group += 2 * h)
            for (int j = 0; j < h; ++j)
            {
                Signal32& upper = lineSignals[static_cast<std::size_t>(group + j)];
                Signal32& lower = lineSignals[static_cast<std::size_t>(group + j + h)];
                for (int c = 0; c < channels; ++c)
                {
                    float* a = upper.getWriteChannelPtr(c);
                    float* p = lower.getWriteChannelPtr(c);
                    for (int k = 0; k < n; ++k)
                    {
                        const float sum = a[k] + p[k];
                        p[k] = a[k] - p[k];
                        a[k] = sum;
                    }
                }
            }

    // The input: one share added to the mixed lines before the permutation,
    // the other after it.
    const float mixedShare = 1.0f - kDirectInputShare;
    directInput.ensureDimensions(channels, n);
    mixedInput.ensureDimensions(channels, n);
    for (int c = 0; c < channels; ++c)
    {
        const float* x = input.getReadChannelPtr(c) + offset;
        vo::checkStatus(ippsMulC_32f(x, kDirectInputShare, directInput.getWriteChannelPtr(c), n));
        vo::checkStatus(ippsMulC_32f(x, mixedShare, mixedInput.getWriteChannelPtr(c), n));
    }

    for (int i = 0; i < numLines; ++i)
    {
        const Signal32& mixed = lineSignals[static_cast<std::size_t>(i)];
        for (int c = 0; c < channels; ++c)
        {
            const int source = feedbackSource(i, c, channels);
            const float* mix = mixed.getReadChannelPtr(source);
            const float* share = mixedInput.getReadChannelPtr(source);
            const float* direct = directInput.getReadChannelPtr(c);
            const FeedbackLines::Span span = feedbackLines.oldest(c, i, n);
            writeFeedback(span.first, share, mix, direct, span.firstCount);
            writeFeedback(span.second, share + span.firstCount, mix + span.firstCount, direct + span.firstCount,
                          span.secondCount);
        }
    }
    feedbackLines.advance(n);

    // The output is the last mixed line, before the feedback.
    const Signal32& last = lineSignals[numLines - 1];
    for (int c = 0; c < channels; ++c)
        vo::copy(last.getReadChannelPtr(c), output.getWriteChannelPtr(c) + offset, n);
}
} // namespace velt::audio
