#pragma once

// A whole-sample delay of multichannel blocks. A change of the delay is
// cross-faded over one block, from the old delay's output to the new one's,
// so that it does not click.

#include "Signals.h"

#include <vector>

namespace velt::audio
{
template <typename T> class Delay;

template <> class Delay<float>
{
public:
    virtual ~Delay() = default;

    // The delay to reach, 0 ... the maximum; reached by the next block's cross-fade.
    void setDelay(int samples);
    // Samples of history kept. A new maximum restarts the history and jumps to
    // the target without a cross-fade; call it after setDelay when both change.
    void setMaximumDelay(int samples);
    // Restarts the history with silence at the target delay. Costs the same
    // whatever the maximum delay: the old history is not cleared but counted
    // out, and reads of it give silence until new blocks have replaced it.
    void reset();

    // Output sample j is input sample j delayed by the current delay. Costs
    // in proportion to the block, whatever the maximum delay.
    Signal<float> process(const Signal<float>& block);

private:
    // Sample j of out is sample j of the block delayed by `delay` (0 ...
    // maximumDelay): the first min(n, delay) samples come from the history,
    // silence where it is older than the restart.
    void read(const Signal<float>& block, int delay, Signal<float>& out) const;
    // The newest maximumDelay samples of the history end with the block.
    void write(const Signal<float>& block);
    float* historyChannel(int channel)
    {
        return history.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(maximumDelay);
    }
    const float* historyChannel(int channel) const
    {
        return history.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(maximumDelay);
    }

    // Per channel a ring of maximumDelay samples; the oldest sits at writePosition.
    std::vector<float> history;
    int writePosition = 0;
    int samplesSinceRestart = 0; // the newest history written since, at most maximumDelay
    int numChannels = 0;          // 0: the next block makes the history anew
    int targetDelay = 0;
    int currentDelay = 0;
    int maximumDelay = 0;
};
} // namespace velt::audio
