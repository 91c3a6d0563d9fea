// The product beside host automation on its audio thread: what the audio
// thread's own calls may never do.

#include "ProductFixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <thread>

namespace
{
// Times the calling thread gave up the processor (to sleep on a lock, for
// instance) since it started.
long voluntarySwitches()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// The host automates the character before every block while another thread
// restores states and the message thread saves, undoes and switches A/B, with
// a listener registered as the editor's is: the audio thread never sleeps.
TEST_F(Product, AutomationNeverMakesTheAudioThreadSleepWhileStatesAreRestored)
{
    auto processor = make();
    processor->prepareToPlay(48000.0, 64);
    struct Flag : BasePlugInProcessor::Listener
    {
        void parameterChanged(int) override { changed = true; }
        std::atomic<bool> changed { false };
    } editorLike;
    processor->addListener(&editorLike);
    juce::MemoryBlock states[2];
    for (int k = 0; k < 2; ++k)
    {
        processor->setParameter(1, k == 0 ? 0.2f : 0.6f);
        states[k] = stateOf(*processor);
    }

    std::atomic<bool> done { false };
    std::thread restorer(
        [&]
        {
            for (int k = 0; !done; k = 1 - k)
                processor->setStateInformation(states[k].getData(), static_cast<int>(states[k].getSize()));
        });
    long switches = -1;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 64);
            juce::MidiBuffer midi;
            const auto block = [&](int k)
            {
                processor->setParameter(0, k % 2 == 0 ? 0.2f : 0.7f);
                buffer.clear();
                processor->processBlock(buffer, midi);
            };
            // The first blocks touch the memory the engine made for them.
            for (int k = 0; k < 100; ++k)
                block(k);
            const long before = voluntarySwitches();
            for (int k = 0; k < 20000; ++k)
                block(k);
            switches = voluntarySwitches() - before;
            done = true;
        });
    while (!done)
    {
        stateOf(*processor);
        processor->addUndoState();
        processor->undo();
        processor->switchToAlternateSettings();
        processor->runDeferredWork();
    }
    audio.join();
    restorer.join();
    EXPECT_EQ(switches, 0);
    // The message thread's own changes above reached the listener directly;
    // a write on a thread that runs blocks reaches it through the message
    // thread.
    processor->runDeferredWork();
    editorLike.changed = false;
    std::thread([&] { processor->setParameter(0, 0.4f); }).join();
    EXPECT_FALSE(editorLike.changed) << "no listener call on the block's thread";
    processor->runDeferredWork();
    EXPECT_TRUE(editorLike.changed) << "the listener still hears of the changes";
    processor->removeListener(&editorLike);
}
} // namespace
