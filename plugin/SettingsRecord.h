#pragma once

// The machinery behind knob writes from any thread and the whole setting that
// saves read. A knob write asks (SettingsRecord::ask) and applies what was
// asked only when it gets the engine's settings without waiting (EngineHold);
// otherwise the holder applies it for it. Whole changes (a restore, a
// program, an undo) wait for the engine's settings, and go in in the order
// they were asked for (RequestNumbers); the values that knob writes left
// waiting go in before them. Whoever holds the engine's settings publishes
// them whole. A save waits for them like a whole change, so that it holds
// every value its own thread asked for before it.

#include "dsp/BaseAudioProcessor.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <utility>
#include <vector>

// Numbers every change of the settings when it is asked for, so that changes
// go in in the order they were asked for, not in the order their files were
// read.
class RequestNumbers
{
public:
    // Never 0 in the low 32 bits, which knob requests and deferred programs keep.
    juce::uint64 newRequest();
    // The whole number of a request from its low 32 bits, taken not long ago.
    juce::uint64 fromLowBits(juce::uint32 lowBits) const;
    // Whether a whole change numbered request may go in (no whole change asked
    // for later went in first), and if so counts it as the latest. Call
    // holding the engine's settings and the lock of whole changes.
    bool takeTurn(juce::uint64 request);
    // Read holding either.
    juce::uint64 latestChange() const { return latest; }

private:
    std::atomic<juce::uint64> last { 0 };
    juce::uint64 latest = 0;
};

// A knob write request: the low 32 bits of its number above the normalised
// value's bits. 0 is no request: no number ends in 32 zero bits.
struct KnobRequest
{
    static juce::uint64 pack(juce::uint64 request, float value);
    static juce::uint32 numberBits(juce::uint64 packed) { return static_cast<juce::uint32>(packed >> 32); }
    static float valueOf(juce::uint64 packed);
};

// The right to put settings into the engine and publish them. A knob write
// takes it only when nobody holds it or waits for it, and otherwise leaves
// its request to the holder; a whole change waits for it, and knob writes
// that come meanwhile leave their requests to it.
class EngineHold
{
public:
    // Who holds it: bit 0 is set while one thread does; the rest counts the
    // whole changes waiting for their turn.
    using Word = std::atomic<juce::uint32>;

    // wait: a whole change; else a knob write's attempt (see holds()).
    EngineHold(Word& writers, bool wait);
    ~EngineHold();
    bool holds() const { return held; }

    EngineHold(const EngineHold&) = delete;
    EngineHold& operator=(const EngineHold&) = delete;

private:
    static constexpr juce::uint32 heldBit = 1, waiting = 2;
    Word& writers;
    bool held = false;
};

// The knob writes asked for, and what the state chunk carries as last put
// into the engine whole. The thread that holds the engine's settings
// (EngineHold) publishes; the reader, one at a time, reads the latest
// publication; neither ever waits for the other. A triple buffer: the
// publisher fills its own slot and swaps it into the middle, the reader swaps
// the middle into its own slot when it is newer.
class SettingsRecord
{
public:
    // ids: the engine ids a whole setting holds; numKnobs: public parameters.
    SettingsRecord(std::vector<int> ids, int numKnobs, velt::audio::BaseAudioProcessor& engine);

    const std::vector<int> ids;
    // The latest request of each knob (KnobRequest), by number; 0: none yet.
    std::vector<std::atomic<juce::uint64>> requests;
    // The request last applied or skipped; written holding the engine's settings.
    std::vector<std::atomic<juce::uint64>> applied;

    // Keeps the request unless a later one of the knob is there.
    void ask(int index, juce::uint64 packed);
    bool anyUnapplied() const;

    // Holding the engine's settings: the requests not yet applied, or after a
    // whole change every one asked for after it, go in through apply(index,
    // value), which only writes values. Whether anything went in; the caller
    // publishes.
    template <typename Apply> bool applyHolding(bool afterWholeChange, const RequestNumbers& numbers, Apply&& apply);
    // The requests not yet applied go in, unless another thread holds the
    // engine's settings: that one applies them before it lets go. Never
    // waits, and looks maxLooks times at most, whatever other threads write
    // meanwhile; each look only writes values: the rebuild they need is the
    // caller's, once. Whether anything went in.
    static constexpr int maxLooks = 4;
    template <typename Apply>
    bool applyIfFree(EngineHold::Word& writers, const RequestNumbers& numbers, velt::audio::BaseAudioProcessor& engine,
                     Apply&& apply);

    // Holding the engine's settings.
    void publish(velt::audio::BaseAudioProcessor& engine);
    // One reader at a time.
    std::vector<std::pair<int, float>> read();

private:
    static constexpr int slotBits = 3, fresh = 4;
    std::vector<float> slots[3];
    std::atomic<int> middle { 1 };
    int back = 2;  // the publisher's
    int front = 0; // the reader's
    static_assert(std::atomic<int>::is_always_lock_free, "swapped on the audio thread");
};

template <typename Apply>
bool SettingsRecord::applyHolding(bool afterWholeChange, const RequestNumbers& numbers, Apply&& apply)
{
    bool changed = false;
    for (std::size_t k = 0; k < requests.size(); ++k)
    {
        const juce::uint64 packed = requests[k].load();
        if (packed == 0 || (!afterWholeChange && packed == applied[k].load()))
            continue;
        applied[k] = packed;
        // One asked for before the latest whole change went in is overtaken.
        // A whole change applies the requests waiting when it takes the
        // settings: this one reached the record only while it went in.
        if (numbers.fromLowBits(KnobRequest::numberBits(packed)) > numbers.latestChange())
        {
            apply(static_cast<int>(k), KnobRequest::valueOf(packed));
            changed = true;
        }
    }
    return changed;
}

template <typename Apply>
bool SettingsRecord::applyIfFree(EngineHold::Word& writers, const RequestNumbers& numbers,
                                 velt::audio::BaseAudioProcessor& engine, Apply&& apply)
{
    bool changed = false;
    // Whoever lets go of the engine's settings looks again: a request left
    // while it held them is applied by it, or by whoever takes them next.
    // A few looks at most: requests that keep coming faster than a look wait
    // for the next write or for the message thread (runDeferredWork).
    for (int look = 0; look < maxLooks && anyUnapplied(); ++look)
    {
        const EngineHold hold(writers, false);
        if (!hold.holds())
            break;
        if (applyHolding(false, numbers, apply))
        {
            publish(engine);
            changed = true;
        }
    }
    return changed;
}
