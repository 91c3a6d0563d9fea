#pragma once

// The processing threads of a host with a thread pool: each block goes to
// the next worker in turn, so one processor's blocks, and the automation a
// format wrapper delivers on the block's thread just before it, run on
// alternating threads.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class HostWorkers
{
public:
    explicit HostWorkers(int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this, i] { serve(i); });
    }

    ~HostWorkers()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        for (auto& thread : threads)
            thread.join();
    }

    HostWorkers(const HostWorkers&) = delete;
    HostWorkers& operator=(const HostWorkers&) = delete;

    // Runs job on the next worker and returns once it has finished.
    void runNext(const std::function<void()>& job)
    {
        std::unique_lock<std::mutex> lock(mutex);
        pending = &job;
        worker = next;
        next = (next + 1) % static_cast<int>(threads.size());
        changed.notify_all();
        changed.wait(lock, [this] { return pending == nullptr; });
    }

private:
    void serve(int index)
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            changed.wait(lock, [&] { return stopping || (pending != nullptr && worker == index); });
            if (stopping)
                return;
            (*pending)();
            pending = nullptr;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    const std::function<void()>* pending = nullptr;
    int worker = 0;
    int next = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
};
