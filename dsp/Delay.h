#pragma once

// A whole-sample delay of multichannel blocks. A change of the delay is
// cross-faded over one block, from the old delay's output to the new one's,
// so that it does not click.

#include "SignalQueue.h"
#include "Signals.h"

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
    // Restarts the history with silence at the target delay.
    void reset();

    // Output sample j is input sample j delayed by the current delay.
    Signal<float> process(const Signal<float>& block);

private:
    SignalQueue<Signal32> queue; // between blocks: maximumDelay samples of numChannels channels
    int numChannels = 0;         // 0: the next block restarts the history
    int targetDelay = 0;
    int currentDelay = 0;
    int maximumDelay = 0;
};
} // namespace velt::audio
