// The knob-request machinery on its own, driven from several threads at once
// as hosts do: knob writes, whole changes and saves.

#include "plugin/SettingsRecord.h"
#include "TableEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Knob k drives engine ids 2k and 2k + 1, which always add up to 100 in a
// whole setting.
constexpr int numKnobs = 2;

void writeKnob(TableEngine& engine, int knob, float value)
{
    engine.setParameterValue(2 * knob, 100.0f * value, false);
    engine.setParameterValue(2 * knob + 1, 100.0f * (1.0f - value), false);
}

bool isWhole(const std::vector<std::pair<int, float>>& values)
{
    for (std::size_t i = 0; i + 1 < values.size(); i += 2)
        if (values[i].second + values[i + 1].second != 100.0f)
            return false;
    return true;
}

struct Exchange
{
    TableEngine engine { std::vector<TableEngine::Entry>(2 * numKnobs, { 0, 100, 50 }) };
    SettingsRecord record { { 0, 1, 2, 3 }, numKnobs, engine };
    RequestNumbers numbers;
    EngineHold::Word writers { 0 };
    std::mutex wholeChanges, reader;

    // A knob write as the shell makes it; the number it took.
    juce::uint64 write(int knob, float value)
    {
        const juce::uint64 number = numbers.newRequest();
        record.ask(knob, KnobRequest::pack(number, value));
        record.applyIfFree(writers, numbers, engine, [this](int k, float v) { writeKnob(engine, k, v); });
        return number;
    }
    // A whole change that sets every knob to value; the number it took.
    juce::uint64 change(float value)
    {
        const juce::uint64 number = numbers.newRequest();
        {
            const EngineHold hold(writers, true);
            const auto write = [this](int k, float v) { writeKnob(engine, k, v); };
            record.applyHolding(false, numbers, write);
            const std::lock_guard<std::mutex> lock(wholeChanges);
            EXPECT_TRUE(numbers.takeTurn(number));
            for (int k = 0; k < numKnobs; ++k)
                writeKnob(engine, k, value);
            record.applyHolding(true, numbers, write);
            record.publish(engine);
        }
        record.applyIfFree(writers, numbers, engine, [this](int k, float v) { writeKnob(engine, k, v); });
        return number;
    }
    std::vector<std::pair<int, float>> save()
    {
        const std::lock_guard<std::mutex> lock(reader);
        return record.read();
    }
};

TEST(SettingsRecord, RequestsKeepTheirNumberAndValue)
{
    RequestNumbers numbers;
    for (const float value : { 0.0f, 0.25f, 1.0f, -0.0f })
    {
        const juce::uint64 number = numbers.newRequest();
        const juce::uint64 packed = KnobRequest::pack(number, value);
        EXPECT_NE(packed, 0u) << "0 means no request";
        EXPECT_EQ(numbers.fromLowBits(KnobRequest::numberBits(packed)), number);
        EXPECT_EQ(KnobRequest::valueOf(packed), value);
    }
    const juce::uint64 turn = numbers.newRequest();
    EXPECT_TRUE(numbers.takeTurn(turn));
    EXPECT_FALSE(numbers.takeTurn(turn)) << "the same change goes in once";
    EXPECT_FALSE(numbers.takeTurn(turn - 1)) << "an earlier change is overtaken";
}

// Four threads write the two knobs, one makes whole changes and one saves, all
// at once: every save holds one whole setting, and once all have ended the
// engine holds, for each knob, the last value asked for, or the last whole
// change's when that was asked for later.
TEST(SettingsRecord, SavesAreWholeAndTheLastRequestWinsAcrossThreads)
{
    Exchange exchange;
    constexpr int writesPerThread = 20000;
    struct Last
    {
        juce::uint64 number = 0;
        float value = 0.0f;
    };
    std::vector<Last> lastWrites(4);
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back(
            [&, w]
            {
                for (int i = 0; i < writesPerThread; ++i)
                {
                    const float value = static_cast<float>((i * 7 + w) % 5) / 4.0f; // exact in float
                    lastWrites[static_cast<std::size_t>(w)] = { exchange.write(w % numKnobs, value), value };
                }
            });
    Last lastChange;
    threads.emplace_back(
        [&]
        {
            for (int i = 0; i < 500; ++i)
                lastChange = { exchange.change(i % 2 == 0 ? 0.125f : 0.875f), i % 2 == 0 ? 0.125f : 0.875f };
        });
    std::atomic<bool> writing { true };
    int saves = 0, torn = 0;
    std::thread saver(
        [&]
        {
            while (writing)
            {
                torn += isWhole(exchange.save()) ? 0 : 1;
                ++saves;
            }
        });
    for (auto& thread : threads)
        thread.join();
    writing = false;
    saver.join();
    EXPECT_EQ(torn, 0) << "of " << saves << " saves";

    // What came faster than its writers looked for it, as the message thread
    // applies it afterwards.
    exchange.record.applyIfFree(exchange.writers, exchange.numbers, exchange.engine,
                                [&](int k, float v) { writeKnob(exchange.engine, k, v); });
    for (int knob = 0; knob < numKnobs; ++knob)
    {
        Last expected = lastChange;
        for (int w = knob; w < 4; w += numKnobs)
            if (lastWrites[static_cast<std::size_t>(w)].number > expected.number)
                expected = lastWrites[static_cast<std::size_t>(w)];
        EXPECT_FLOAT_EQ(exchange.engine.values[static_cast<std::size_t>(2 * knob)], 100.0f * expected.value) << knob;
    }
    EXPECT_FALSE(exchange.record.anyUnapplied());
    EXPECT_TRUE(isWhole(exchange.save()));
}

// Another thread's value lands during every look of a knob write: the write
// still ends after a few looks, and the next one applies what was left.
TEST(SettingsRecord, AKnobWriteLooksAFewTimesWhateverOtherThreadsWrite)
{
    Exchange exchange;
    int looks = 0;
    const auto landing = [&](int knob, float value)
    {
        ++looks;
        writeKnob(exchange.engine, knob, value);
        // Bounded, so that a write that looks for as long as values come ends.
        if (looks < 100)
            exchange.record.ask(
                1, KnobRequest::pack(exchange.numbers.newRequest(), 0.25f * static_cast<float>(looks % 4)));
    };
    exchange.record.ask(0, KnobRequest::pack(exchange.numbers.newRequest(), 0.5f));
    exchange.record.applyIfFree(exchange.writers, exchange.numbers, exchange.engine, landing);
    EXPECT_LE(looks, 2 * SettingsRecord::maxLooks) << "values applied";
    EXPECT_TRUE(exchange.record.anyUnapplied());

    exchange.record.applyIfFree(exchange.writers, exchange.numbers, exchange.engine,
                                [&](int k, float v) { writeKnob(exchange.engine, k, v); });
    EXPECT_FALSE(exchange.record.anyUnapplied());
    EXPECT_EQ(exchange.engine.values[0], 50.0f);
    EXPECT_EQ(exchange.engine.values[2], 25.0f * static_cast<float>(looks % 4));
}

// A whole change waiting for the engine's settings keeps knob writes from
// taking them: they leave their requests to it, and it applies them.
TEST(SettingsRecord, KnobWritesLeaveTheirRequestsToAWholeChangeThatHoldsTheSettings)
{
    Exchange exchange;
    std::atomic<bool> holding { false }, written { false };
    std::thread whole(
        [&]
        {
            const juce::uint64 number = exchange.numbers.newRequest();
            {
                const EngineHold hold(exchange.writers, true);
                holding = true;
                while (!written)
                    std::this_thread::yield();
                EXPECT_TRUE(exchange.numbers.takeTurn(number));
                writeKnob(exchange.engine, 0, 0.3f);
                exchange.record.applyHolding(true, exchange.numbers,
                                             [&](int k, float v) { writeKnob(exchange.engine, k, v); });
                exchange.record.publish(exchange.engine);
            }
        });
    while (!holding)
        std::this_thread::yield();
    exchange.write(0, 0.8f);
    EXPECT_EQ(exchange.engine.values[0], 50.0f) << "left to the holder";
    written = true;
    whole.join();
    EXPECT_EQ(exchange.engine.values[0], 80.0f) << "asked for after the whole change, so over it";
    EXPECT_FALSE(exchange.record.anyUnapplied());
}
} // namespace
