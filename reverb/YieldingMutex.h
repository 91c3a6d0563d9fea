#pragma once

// A mutex nobody sleeps on: lock tries until it gets it and gives up the
// processor between tries, instead of waiting in the kernel. The audio
// thread only tries the locks it shares with other threads; were another
// thread asleep on one, the audio thread's unlock would have to wake it,
// a system call on the audio thread. For locks held briefly: a swap, or
// the audio thread's one block.

#include <thread>

namespace velt::audio
{
template <typename Mutex> class YieldingMutex
{
public:
    void lock()
    {
        while (!mutex.try_lock())
            std::this_thread::yield();
    }
    bool try_lock() { return mutex.try_lock(); }
    void unlock() { mutex.unlock(); }

private:
    Mutex mutex;
};
} // namespace velt::audio
