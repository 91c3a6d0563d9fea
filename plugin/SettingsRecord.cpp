/*
 * Numbers each change of the settings, packs knob requests into one word, settles who may write
 * the engine's settings through one atomic word, and passes whole settings from the holder to one
 * reader through a three-slot buffer.
 */
#include "SettingsRecord.h"

#include "dsp/BackOff.h"

#include <cstring>

juce::uint64 RequestNumbers::newRequest()
{
    const juce::uint64 request = ++last;
    // When the counter lands on a multiple of 2^32, such as 0x100000000, it moves on to
    // 0x100000001, so a packed request never carries a zero number half.
    return static_cast<juce::uint32>(request) != 0 ? request : ++last;
}

juce::uint64 RequestNumbers::fromLowBits(juce::uint32 lowBits) const
{
    const juce::uint64 newest = last.load();
    // The distance back from the newest number is taken modulo 2^32. With newest 0x100000005 and
    // low bits 0xFFFFFFFE, 5 − 0xFFFFFFFE gives 7, so the result is 0xFFFFFFFE. It is right only
    // within 2^32 requests of the newest.
    return newest - static_cast<juce::uint32>(static_cast<juce::uint32>(newest) - lowBits);
}

bool RequestNumbers::takeTurn(juce::uint64 request)
{
    // The same change run by two threads (a deferred program that a save
    // also runs) goes in once.
    if (request <= latest)
        return false;
    latest = request;
    return true;
}

juce::uint64 KnobRequest::pack(juce::uint64 request, float value)
{
    juce::uint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return (static_cast<juce::uint64>(static_cast<juce::uint32>(request)) << 32) | bits;
}

float KnobRequest::valueOf(juce::uint64 packed)
{
    const auto bits = static_cast<juce::uint32>(packed);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

EngineHold::EngineHold(Word& writers_, bool wait) : writers(writers_)
{
    if (!wait)
    {
        juce::uint32 free = 0;
        // This succeeds only from 0, so either a holder or a waiting whole change makes the
        // attempt fail.
        held = writers.compare_exchange_strong(free, heldBit);
        return;
    }
    writers.fetch_add(waiting);
    // Knob writes no longer take the hold once a whole change waits: what
    // holds it is a knob write that began before (it takes no lock) or
    // another whole change.
    for (int attempt = 0;; ++attempt)
    {
        juce::uint32 current = writers.load();
        // One exchange drops this change's waiting count and sets the held bit, so the word never
        // reads as free in between.
        if ((current & heldBit) == 0 && writers.compare_exchange_weak(current, (current - waiting) | heldBit))
            break;
        velt::audio::backOff(attempt);
    }
    held = true;
}

EngineHold::~EngineHold()
{
    if (held)
        writers.fetch_and(~heldBit);
}

SettingsRecord::SettingsRecord(std::vector<int> ids_, int numKnobs, velt::audio::BaseAudioProcessor& engine)
    : ids(std::move(ids_)), requests(static_cast<std::size_t>(numKnobs)), applied(static_cast<std::size_t>(numKnobs))
{
    for (auto& slot : slots)
        for (int id : ids)
            slot.push_back(engine.getParameterValue(id));
}

void SettingsRecord::ask(int index, juce::uint64 packed)
{
    auto& latest = requests[static_cast<std::size_t>(index)];
    juce::uint64 current = latest.load();
    // The signed 32-bit difference orders numbers across wraparound. A failed exchange reloads
    // current, and the loop ends once an equal or newer request is there.
    while (static_cast<juce::int32>(KnobRequest::numberBits(packed) - KnobRequest::numberBits(current)) > 0 ||
           current == 0)
        if (latest.compare_exchange_weak(current, packed))
            return;
}

bool SettingsRecord::anyUnapplied() const
{
    for (std::size_t k = 0; k < requests.size(); ++k)
        if (requests[k].load() != applied[k].load())
            return true;
    return false;
}

void SettingsRecord::publish(velt::audio::BaseAudioProcessor& engine)
{
    auto& slot = slots[static_cast<std::size_t>(back)];
    for (std::size_t i = 0; i < ids.size(); ++i)
        slot[i] = engine.getParameterValue(ids[i]);
    // The filled slot goes to the middle, flagged fresh, and the old middle becomes the next slot
    // to fill. With front 0, middle 1 and back 2, publishing slot 2 leaves the middle as 2 flagged
    // and back as 1.
    back = middle.exchange(back | fresh, std::memory_order_acq_rel) & slotBits;
}

std::vector<std::pair<int, float>> SettingsRecord::read()
{
    if ((middle.load(std::memory_order_acquire) & fresh) != 0)
        front = middle.exchange(front, std::memory_order_acq_rel) & slotBits;
    const auto& slot = slots[static_cast<std::size_t>(front)];
    std::vector<std::pair<int, float>> values;
    for (std::size_t i = 0; i < ids.size(); ++i)
        values.emplace_back(ids[i], slot[i]);
    return values;
}
