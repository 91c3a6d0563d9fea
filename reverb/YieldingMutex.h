#pragma once

// A mutex no thread waits on in the kernel: lock tries until it gets it and
// backs off between tries (yields, then naps) instead of sleeping on the
// mutex. The audio thread only tries the locks it shares with other threads;
// were another thread asleep on one, the audio thread's unlock would have to
// wake it, a system call on the audio thread. For locks held briefly: a
// swap, or the audio thread's one block.

#include "dsp/BackOff.h"

namespace velt::audio
{
template <typename Mutex> class YieldingMutex
{
public:
    void lock()
    {
        for (int attempt = 0; !mutex.try_lock(); ++attempt)
            backOff(attempt);
    }
    bool try_lock() { return mutex.try_lock(); }
    void unlock() { mutex.unlock(); }

private:
    Mutex mutex;
};
} // namespace velt::audio
