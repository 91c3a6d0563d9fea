// How long a host's state save takes while other threads write the knobs as
// fast as they can: the longest of many saves, against the same saves with
// no writer. A save waits for the engine's settings as a whole change does:
// for one look of the writer that holds them, since writers stop taking them
// once it waits. And how long the message thread's knob writes and whole
// changes take while the host automates the character on its audio thread:
// none waits for the automation or rebuilds again for its values.

#include "plugin/NorvaneAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace
{
// The calling thread, and every thread it makes from here on, runs on the
// first core.
void keepOnOneCore()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(0u, &cores);
    pthread_setaffinity_np(pthread_self(), sizeof cores, &cores);
}

// The calling thread at real-time priority (SCHED_FIFO) or back to normal;
// false where the system refuses it.
bool setRealTime(bool on)
{
    sched_param priority {};
    priority.sched_priority = on ? sched_get_priority_min(SCHED_FIFO) + 10 : 0;
    return pthread_setschedparam(pthread_self(), on ? SCHED_FIFO : SCHED_OTHER, &priority) == 0;
}

void reportTimes(benchmark::State& state, std::vector<double>& micros)
{
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["longest_us"] = micros.back();
}

// The product as a host makes it, with the user's folders in a temporary
// place, for one benchmark.
class TemporaryProduct
{
public:
    TemporaryProduct()
    {
        config.createDirectory();
        ::setenv("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
        processor.reset(dynamic_cast<NorvaneAudioProcessor*>(createPluginFilter()));
    }
    ~TemporaryProduct()
    {
        processor.reset();
        config.deleteRecursively();
    }
    NorvaneAudioProcessor* operator->() const { return processor.get(); }
    NorvaneAudioProcessor& operator*() const { return *processor; }

private:
    const juce::File config = juce::File::createTempFile("norvane-bench");
    const juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<NorvaneAudioProcessor> processor;
};

// Arguments: writer threads; whether the processor was prepared (then the
// writers leave rebuilds to the message thread, else they run them); whether
// the saver runs at real-time priority on the writers' one core, where a
// saver that spun while it waits for a writer would wait for good.
void longestSave(benchmark::State& state)
{
    const bool realTimeSaver = state.range(2) != 0;
    if (realTimeSaver)
        keepOnOneCore();
    const TemporaryProduct processor;
    if (state.range(1) != 0)
        processor->prepareToPlay(48000.0, 64);

    std::atomic<bool> stop { false };
    std::atomic<int> started { 0 };
    std::vector<std::thread> writers;
    for (int w = 0; w < state.range(0); ++w)
        writers.emplace_back(
            [&, w]
            {
                ++started;
                for (int round = 0; !stop; ++round)
                    processor->setParameter(w % 2, (round % 2 == 0) ? 0.1f : 0.9f);
            });
    while (started.load() < state.range(0))
        std::this_thread::yield();

    constexpr int saves = 2000;
    std::vector<double> micros;
    if (realTimeSaver && !setRealTime(true))
        state.SkipWithError("real-time priority refused");
    for (auto _ : state)
    {
        micros.clear();
        for (int save = 0; save < saves; ++save)
        {
            juce::MemoryBlock block;
            const auto start = std::chrono::steady_clock::now();
            processor->getStateInformation(block);
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            benchmark::DoNotOptimize(block);
        }
    }
    if (realTimeSaver)
        setRealTime(false);
    stop = true;
    for (auto& writer : writers)
        writer.join();

    reportTimes(state, micros);
}
BENCHMARK(longestSave)
    ->ArgNames({ "writers", "prepared", "realtime" })
    ->ArgsProduct({ { 0, 1, 4 }, { 0, 1 }, { 0 } })
    ->Args({ 1, 1, 1 })
    ->Args({ 4, 0, 1 })
    ->Args({ 4, 1, 1 })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The host's audio thread: the character set before every block, then the
// block, then a pause, until stopped.
class Automation
{
public:
    Automation(NorvaneAudioProcessor& processor, int blockSize, std::chrono::microseconds pause, bool realTime)
        : thread(
              [&processor, blockSize, pause, realTime, this]
              {
                  if (realTime)
                      setRealTime(true);
                  juce::AudioBuffer<float> buffer(2, blockSize);
                  juce::MidiBuffer midi;
                  for (int block = 0; !stop; ++block)
                  {
                      processor.setParameter(0, block % 2 == 0 ? 0.2f : 0.7f);
                      buffer.clear();
                      processor.processBlock(buffer, midi);
                      ++blocks;
                      std::this_thread::sleep_for(pause);
                  }
              })
    {
        while (blocks.load() == 0)
            std::this_thread::yield();
    }
    ~Automation()
    {
        stop = true;
        thread.join();
    }

private:
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

// Arguments: the block length, played in real time; whether the audio thread
// runs at real-time priority on the message thread's core. The message
// thread's call: 0 sets the mix, 1 undoes and redoes, 2 switches A/B.
void callBesideAutomation(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    const bool oneCore = state.range(1) != 0;
    if (oneCore)
        keepOnOneCore();
    const TemporaryProduct processor;
    processor->prepareToPlay(48000.0, blockSize);
    processor->addUndoState();
    processor->copyToAlternate();
    const std::function<void(int)> calls[] = {
        [&](int k) { processor->setParameter(1, k % 2 == 0 ? 0.3f : 0.5f); },
        [&](int k) { k % 2 == 0 ? processor->undo() : processor->redo(); },
        [&](int) { processor->switchToAlternateSettings(); },
    };
    const auto& call = calls[state.range(2)];
    const Automation automation(*processor, blockSize, std::chrono::microseconds(blockSize * 1000000 / 48000), oneCore);
    std::vector<double> micros;
    for (auto _ : state)
        for (int k = 0; k < 200; ++k)
        {
            const auto start = std::chrono::steady_clock::now();
            call(k);
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    reportTimes(state, micros);
}
BENCHMARK(callBesideAutomation)
    ->ArgNames({ "block", "onecore", "call" })
    ->ArgsProduct({ { 64, 128 }, { 0, 1 }, { 0, 1, 2 } })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace
