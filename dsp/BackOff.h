#pragma once

// One step of waiting for something another thread holds briefly: a short
// spin of yields, then naps. A yield alone never lets the holder run when
// the waiter has the higher real-time priority on the holder's core; a nap
// does, and it waits on no lock the holder would have to wake it from.

#include <chrono>
#include <thread>

namespace velt::audio
{
inline void backOff(int attempt)
{
    if (attempt < 64)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}
} // namespace velt::audio
