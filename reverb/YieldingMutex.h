#pragma once

// A mutex nobody sleeps on: lock tries until it gets it and gives up the
// processor between tries, instead of waiting in the kernel. The audio
// thread only tries the locks it shares with other threads; were another
// thread asleep on one, the audio thread's unlock would have to wake it,
// a system call on the audio thread. For locks held briefly: a swap, or
// the audio thread's one block.

#include <chrono>
#include <thread>

namespace velt::audio
{
template <typename Mutex> class YieldingMutex
{
public:
    // A short spin, then naps: a yield alone never lets the holder run when
    // this thread has the higher real-time priority on the holder's core.
    void lock()
    {
        for (int attempt = 0; !mutex.try_lock(); ++attempt)
            if (attempt < 64)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    bool try_lock() { return mutex.try_lock(); }
    void unlock() { mutex.unlock(); }

private:
    Mutex mutex;
};
} // namespace velt::audio
