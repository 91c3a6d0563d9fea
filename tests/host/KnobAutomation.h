#pragma once

// A host thread that automates one knob as fast as it can, from the moment
// this is made until it goes.

#include "plugin/BasePluginProcessor.h"

#include <atomic>
#include <thread>

class KnobAutomation
{
public:
    KnobAutomation(BasePlugInProcessor& processor, int index)
        : thread(
              [this, &processor, index]
              {
                  for (int i = 0; running; ++i)
                      processor.setParameter(index, static_cast<float>(i % 5) / 4.0f);
              })
    {
    }
    ~KnobAutomation()
    {
        running = false;
        thread.join();
    }

private:
    std::atomic<bool> running { true };
    std::thread thread;
};
