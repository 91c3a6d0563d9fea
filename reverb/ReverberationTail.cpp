// The late tail: 16 delay lines per internal channel, each pass losing gain
// by the reverberation time, a high shelf for the low-frequency decay, a
// one-pole low-pass for the damping, a Hadamard mix, and the feedback written
// back through a permutation that exchanges left and right (or front and rear).

#include "Reverberation.h"

#include "dsp/IirCoefficients.h"
#include "dsp/MathEx.h"
#include "kit/KitTargets.h"
#include "kit/KitVector.h"

#include <algorithm>
#include <cmath>

namespace velt::audio
{
namespace
{
constexpr float kDirectInputShare = 0.65f;
constexpr float kMixedInputShare = 1.0f - kDirectInputShare;
// Largest lift of a line's shelf (200 dB). Far beyond it the shelf's poles
// come so close to the unit circle that its single-precision taps no longer
// give a stable filter with the intended lift (from some 1e14 at a 20 kHz
// crossover); lows 200 dB below the mids per pass are gone either way.
constexpr float kLargestShelfGain = 1.0e10f;
// Far above anything the clipped input can ring up to.
constexpr float kLargestOutput = 1.0e30f;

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

// line = (shared + mixed) + direct, sample by sample, in that order.
KIT_HOT void writeFeedback(float* KIT_RESTRICT line, const float* KIT_RESTRICT shared, const float* KIT_RESTRICT mixed,
                           const float* KIT_RESTRICT direct, int n)
{
    for (int k = 0; k < n; ++k)
        line[k] = (shared[k] + mixed[k]) + direct[k];
}

// Two stages of the Walsh-Hadamard transform at once on four lines h apart
// (a, b, c, d): the butterflies (a, b) and (c, d), then (a, c) and (b, d),
// each turning (u, v) into (u + v, u - v).
KIT_HOT void butterfly4(float* KIT_RESTRICT a, float* KIT_RESTRICT b, float* KIT_RESTRICT c, float* KIT_RESTRICT d,
                        int n)
{
    for (int k = 0; k < n; ++k)
    {
        const float ab = a[k] + b[k], aMinusB = a[k] - b[k];
        const float cd = c[k] + d[k], cMinusD = c[k] - d[k];
        a[k] = ab + cd;
        c[k] = ab - cd;
        b[k] = aMinusB + cMinusD;
        d[k] = aMinusB - cMinusD;
    }
}
} // namespace

void Reverberation::publishFeedbackLines(float room)
{
    FeedbackLines lines(lineDelays(room, internalChannels, inputFormat.sampleRate));
    {
        std::lock_guard slot(pendingLock);
        std::swap(pending.lines, lines);
        pending.linesRoom = room;
        pending.linesWaiting = true;
        pendingWaiting = true;
    }
    // What the slot held (lines never taken, or the ones the audio thread
    // replaced) is released here.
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

float Reverberation::getLongestLineSeconds() const
{
    // Each channel stretches its lines by less than line 1 is to line 0.
    return roomFactor(value(roomSize)) * lineLengths[numLines - 1] * (lineLengths[1] / lineLengths[0]);
}

int Reverberation::getLineDelay(int channel, int line)
{
    std::lock_guard<std::recursive_mutex> tail(tailLock);
    takePendingTail(true);
    return feedbackLines.getDelay(channel, line);
}

float Reverberation::getLineGain(int line)
{
    std::lock_guard<std::recursive_mutex> tail(tailLock);
    takePendingTail(true);
    followParameters();
    return lineGains[static_cast<std::size_t>(line)];
}

void Reverberation::updateRoomSize()
{
    std::lock_guard<std::recursive_mutex> rebuild(rebuildLock);
    std::lock_guard<std::recursive_mutex> tail(tailLock);
    publishFeedbackLines(value(roomSize));
    takePendingTail(true);
    updateGains();
}

void Reverberation::updateGains()
{
    std::lock_guard<std::recursive_mutex> tail(tailLock);
    tuning = { value(reverbTime), value(lowDecayRatio), value(lowCrossoverFrequency), value(highDampingFrequency),
               linesRoom };
    const double fs = inputFormat.sampleRate;
    const float nyquist = 0.5f * static_cast<float>(fs);
    const float shelfLimit = 0.9f * nyquist;
    const float factor = roomFactor(tuning.room);
    const float time = tuning.reverbTime;
    const float lowTime = tuning.lowDecayRatio / 100.0f * time;
    const double s = std::sin(static_cast<double>(std::min(nyquist, tuning.highDampingFrequency)) * M_PI / fs);
    const float crossover = std::min(shelfLimit, tuning.lowCrossoverFrequency);
    if (dampingFilters.getNumFilters() != numLines * internalChannels)
        dampingFilters.setNumFilters(numLines * internalChannels);
    for (int i = 0; i < numLines; ++i)
    {
        const auto line = static_cast<std::size_t>(i);
        const float length = factor * lineLengths[line];
        lineGains[line] = 0.25f * MathEx::reverbTimeToGain(lowTime, length);
        const float midGain = MathEx::reverbTimeToGain(time, length);
        // The mids keep their decay; the lows, far shorter, take the shelf's limit.
        if ((0.25f * midGain) / lineGains[line] > kLargestShelfGain)
            lineGains[line] = (0.25f * midGain) / kLargestShelfGain;
        // Longer lines are damped more per pass.
        const double exponent = std::pow(static_cast<double>(lineLengths[line] / lineLengths[0]), std::sqrt(s));
        const double c = std::pow(s, exponent);
        dampingCoefficients.assignSmoothing(1.0 - c);
        for (int channel = 0; channel < internalChannels; ++channel)
            dampingFilters.setCoefficients(i * internalChannels + channel, dampingCoefficients);
        shelfCoefficients.assignHighShelf(crossover, (0.25f * midGain) / lineGains[line], fs);
        // The shelf is given the line times its gain, so both count in what
        // its memory stands for.
        shelfFilters[line].retune(internalChannels, shelfCoefficients, lineGains[line]);
    }
}

void Reverberation::clearLines()
{
    feedbackLines.clear();
    dampingFilters.reset();
    for (IirFilter32& shelf : shelfFilters)
        shelf.reset();
}

void Reverberation::clearTail()
{
    clearLines();
    modulatedDelay.reset();
    postFilter.reset();
}

Signal32 Reverberation::processTail(const Signal32& input)
{
    followParameters();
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
    // Whatever non-finite value gets into a line or a filter's memory reaches
    // the last mixed line within one pass and would stay for good: such a
    // network starts again from silence, and the block is silent. So does one
    // near overflow, which the stages after it would take to infinity.
    for (int c = 0; n > 0 && c < internalChannels; ++c)
    {
        float peak = 0.0f;
        vo::checkStatus(ippsMaxAbs_32f(output.getReadChannelPtr(c), n, &peak));
        if (!(peak <= kLargestOutput))
        {
            clearLines();
            for (int k = 0; k < internalChannels; ++k)
                ippsZero_32f(output.getWriteChannelPtr(k), n);
            break;
        }
    }
    return output;
}

void Reverberation::processTailFrame(const Signal32& input, int offset, int n, Signal32& output)
{
    const int channels = internalChannels;
    const int lanes = numLines * channels;
    const bool shelf = std::fabs(tuning.lowDecayRatio - 100.0f) > 1.0f;
    // What the shelves held when they were last skipped is from a louder past
    // of the tail: they start again from silence instead of releasing it.
    if (shelf && !shelvesInUse)
        for (IirFilter32& filter : shelfFilters)
            filter.reset();
    shelvesInUse = shelf;

    // Lane i x channels + c: line i of channel c.
    std::array<FeedbackLines::Span, maxLanes> oldest;
    std::array<float*, maxLanes> work;
    std::array<float, maxLanes> gains;
    for (int i = 0; i < numLines; ++i)
    {
        Signal32& signal = lineSignals[static_cast<std::size_t>(i)];
        signal.ensureDimensions(channels, n);
        for (int c = 0; c < channels; ++c)
        {
            const auto lane = static_cast<std::size_t>(i * channels + c);
            oldest[lane] = feedbackLines.oldest(c, i, n);
            work[lane] = signal.getWriteChannelPtr(c);
            gains[lane] = lineGains[static_cast<std::size_t>(i)];
        }
    }

    // The oldest samples of every line, with gain, shelf and damping.
    if (shelf)
    {
        for (int i = 0; i < numLines; ++i)
        {
            Signal32& signal = lineSignals[static_cast<std::size_t>(i)];
            for (int c = 0; c < channels; ++c)
                copySpanOut(oldest[static_cast<std::size_t>(i * channels + c)], signal.getWriteChannelPtr(c));
            signal *= lineGains[static_cast<std::size_t>(i)];
            shelfFilters[static_cast<std::size_t>(i)].process(signal, signal);
        }
        dampingFilters.process(work.data(), n);
    }
    else
    {
        // Straight from the rings, in pieces within which no ring wraps.
        std::array<const float*, maxLanes> sources;
        std::array<float*, maxLanes> targets;
        for (int done = 0; done < n;)
        {
            int piece = n - done;
            for (int lane = 0; lane < lanes; ++lane)
            {
                const FeedbackLines::Span& span = oldest[static_cast<std::size_t>(lane)];
                if (done < span.firstCount)
                {
                    sources[static_cast<std::size_t>(lane)] = span.first + done;
                    piece = std::min(piece, span.firstCount - done);
                }
                else
                    sources[static_cast<std::size_t>(lane)] = span.second + (done - span.firstCount);
                targets[static_cast<std::size_t>(lane)] = work[static_cast<std::size_t>(lane)] + done;
            }
            dampingFilters.process(sources.data(), gains.data(), targets.data(), piece);
            done += piece;
        }
    }

    // Unnormalised 16-point Walsh-Hadamard transform across the lines, two
    // stages per pass; the line gains carry the 1/4 that makes it orthogonal.
    for (int c = 0; c < channels; ++c)
    {
        const auto line = [&](int i) { return work[static_cast<std::size_t>(i * channels + c)]; };
        for (int first = 0; first < numLines; first += 4)
            butterfly4(line(first), line(first + 1), line(first + 2), line(first + 3), n);
        for (int first = 0; first < 4; ++first)
            butterfly4(line(first), line(first + 4), line(first + 8), line(first + 12), n);
    }

    // The feedback, with the input: one share added to the mixed lines
    // before the permutation, the other after it.
    directInput.ensureDimensions(channels, n);
    mixedInput.ensureDimensions(channels, n);
    for (int c = 0; c < channels; ++c)
    {
        const float* x = input.getReadChannelPtr(c) + offset;
        vo::checkStatus(ippsMulC_32f(x, kDirectInputShare, directInput.getWriteChannelPtr(c), n));
        vo::checkStatus(ippsMulC_32f(x, kMixedInputShare, mixedInput.getWriteChannelPtr(c), n));
    }
    for (int i = 0; i < numLines; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const int source = feedbackSource(i, c, channels);
            const float* shared = mixedInput.getReadChannelPtr(source);
            const float* mixed = work[static_cast<std::size_t>(i * channels + source)];
            const float* direct = directInput.getReadChannelPtr(c);
            const FeedbackLines::Span& span = oldest[static_cast<std::size_t>(i * channels + c)];
            writeFeedback(span.first, shared, mixed, direct, span.firstCount);
            writeFeedback(span.second, shared + span.firstCount, mixed + span.firstCount, direct + span.firstCount,
                          span.secondCount);
        }
    feedbackLines.advance(n);

    // The output is the last mixed line, before the feedback.
    for (int c = 0; c < channels; ++c)
        vo::copy(work[static_cast<std::size_t>((numLines - 1) * channels + c)], output.getWriteChannelPtr(c) + offset,
                 n);
}
} // namespace velt::audio
