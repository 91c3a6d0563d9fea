/*
 * Checks the shell's saved-state chunk against a fake engine: the exact bytes it writes, how it
 * reads chunks from this and earlier versions, which broken chunks it refuses without touching
 * anything, the optional preset-name trailer, and how restores interact with linked descriptions,
 * undo, redo, the alternate settings and the audio thread. The fixture's processor describes
 * engine id 2 first and then a wet rule on id 1, so parameter index 0 is id 2 and index 1 is id 1.
 * Tests edit saved chunks in place with put at fixed offsets and feed them back through
 * setParameterSettings or setStateInformation.
 */
#include "TableEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
using Bytes = std::vector<juce::uint8>;

// Copies the block's bytes so that chunks can be compared with EXPECT_EQ and edited by offset.
Bytes bytesOf(const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const juce::uint8*>(block.getData());
    return Bytes(data, data + block.getSize());
}

// Overwrites sizeof(T) bytes at offset in the machine's own byte order; offset + sizeof(T) must
// lie within bytes, since nothing here checks it.
template <typename T> void put(Bytes& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// A processor like the product: the reverberation time (id 2) and the wet
// level (id 1), the latter through a rule that also sets id 5.
struct State : ::testing::Test
{
    // The order of describe calls fixes the parameter indexes: id 2 becomes index 0 and the wet
    // rule becomes index 1.
    State()
    {
        processor.describe(2, "%");
        processor.describe(new WetDescription(engine));
        processor.setCurrentPresetName("Default hall");
        processor.addListener(&listener);
    }
    // The listener is removed in the destructor body, while the processor member still exists.
    ~State() override { processor.removeListener(&listener); }

    struct WetDescription : ParameterDescription
    {
        explicit WetDescription(std::shared_ptr<velt::audio::BaseAudioProcessor> engine)
            : ParameterDescription(std::move(engine), 1, "Wet", "%", 0.1f, linear)
        {
        }
        // Sets id 5 before the base class sets id 1, so every path through the description moves
        // the companion, restores included: normalised 1 gives 18 - 66 = -48, and 0 gives 18.
        void setNormalizedParameterValue(float value, bool effectuate) override
        {
            processor->setParameterValue(5, 18.0f - 66.0f * value, false); // the "dry" companion
            ParameterDescription::setNormalizedParameterValue(value, effectuate);
        }
    };

    // Serialises the current state the way a host save does.
    Bytes state()
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        return bytesOf(block);
    }
    // The stream wraps the vector without copying, so bytes must outlive it; the result reports
    // whether the chunk was accepted.
    bool load(const Bytes& bytes)
    {
        juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
        return processor.setParameterSettings(stream);
    }

    std::shared_ptr<TableEngine> engine = std::make_shared<TableEngine>();
    TableProcessor processor { engine };
    RecordingListener listener;
};

TEST_F(State, ChunkBytesAreLaidOutForHostsAndEarlierVersions)
{
    // Only whole-chunk equality is checked here; the offsets edited below are the version code at
    // 8, the first pair's value at 20, the second pair's value at 28 and the name's first byte at
    // 40.
    const Bytes expected = { 0x54, 0x4C, 0x45, 0x56, 0x41, 0x42, 0x4D, 0x5A, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00,
                             0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x70, 0xC1, 0x3E, 0x47, 0x43, 0x09, 0x4A, 0xAF, 0x04, 0x87, 'D',  'e',
                             'f',  'a',  'u',  'l',  't',  ' ',  'h',  'a',  'l',  'l',  0x00 };
    EXPECT_EQ(state(), expected);
    EXPECT_EQ(expected.size(), 41u + 12u);

    // Written by 1.0.2 of the same plug-in, with other values and name.
    Bytes older = expected;
    // Codes pack one byte per version part, so 1.0.2 is 0x10002; a chunk with a lower code than
    // this processor's 0x10003 must still load.
    put<juce::int32>(older, 8, 0x10002);
    put<float>(older, 20, 5.0f);
    put<float>(older, 28, -6.0f);
    older[40] = 'M';
    // Both values are inside their ranges, so they read back unchanged, and the name comes from
    // the trailer.
    EXPECT_TRUE(load(older));
    EXPECT_EQ(engine->values[2], 5.0f);
    EXPECT_EQ(engine->values[1], -6.0f);
    EXPECT_EQ(processor.getCurrentPresetName(), "Mefault hall");
    // A restore notifies listeners once, with index -1, rather than once per parameter.
    EXPECT_EQ(listener.indexes, std::vector<int> { -1 });

    struct Version
    {
        const char* text;
        int code;
    };
    // Worked codes: major << 16 | minor << 8 | patch, so 2.10.1 gives 0x20A01; missing parts count
    // as 0, and text that is not numeric gives 0.
    for (const auto& v : { Version { "1.0.3", 0x10003 }, Version { "2.10.1", 0x20A01 }, Version { "1", 0x10000 },
                           Version { "x.y", 0 } })
        EXPECT_EQ(TableProcessor(engine, 1, v.text).getVersionCode(), v.code) << v.text;
}

TEST_F(State, RefusedChunksChangeNothing)
{
    // The saved chunk holds -20 for id 1; the engine then moves to -15 and id 5 to 3. A refused
    // chunk that applied anything, even through the wet rule's companion, would therefore show in
    // the snapshot.
    engine->values[1] = -20.0f;
    const Bytes good = state();
    engine->values[1] = -15.0f;
    engine->values[5] = 3.0f;
    processor.setCurrentPresetName("Before");
    const auto valuesBefore = engine->snapshot();
    const auto rebuildsBefore = engine->rebuilds();

    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // Each case cuts the good chunk or overwrites it where the pair count (12), the ids (16, 24)
    // or the values (20, 28) sit.
    cases.push_back({ "15 bytes", Bytes(good.begin(), good.begin() + 15) });
    cases.push_back({ "empty", {} });
    cases.push_back({ "magic in the wrong byte order", good });
    put<juce::uint32>(cases.back().bytes, 0, 0x544C4556);
    cases.push_back({ "another plug-in", good });
    put<juce::uint32>(cases.back().bytes, 4, 0x41424344);
    cases.push_back({ "pair count 0x7FFFFFFF", good });
    put<juce::int32>(cases.back().bytes, 12, 0x7FFFFFFF);
    // Only the first pair remains in 24 bytes, while the count still says 2.
    cases.push_back({ "pair count one past the table", Bytes(good.begin(), good.begin() + 24) });
    put<juce::int32>(cases.back().bytes, 12, 2);
    cases.push_back({ "NaN value", good });
    put<float>(cases.back().bytes, 28, std::numeric_limits<float>::quiet_NaN());
    cases.push_back({ "infinite value", good });
    put<float>(cases.back().bytes, 20, std::numeric_limits<float>::infinity());
    // The first pair is valid, so refusing this chunk shows that nothing is applied until every
    // pair has been checked.
    cases.push_back({ "id 99 after a good pair", good });
    put<juce::int32>(cases.back().bytes, 24, 99);
    cases.push_back({ "negative id", good });
    put<juce::int32>(cases.back().bytes, 16, -1);
    cases.push_back({ "name that is not UTF-8", good });
    cases.back().bytes[41] = 0xFF;
    cases.push_back({ "name with an overlong form", good });
    cases.back().bytes[41] = 0xC1;
    cases.back().bytes[42] = 0x87;

    // Each case goes in twice. setParameterSettings must return false, and setStateInformation,
    // which reports nothing, must leave values, rebuilds, listeners and name as they were.
    for (const auto& c : cases)
    {
        EXPECT_FALSE(load(c.bytes)) << c.what;
        processor.setStateInformation(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(engine->snapshot(), valuesBefore) << c.what;
        EXPECT_EQ(engine->rebuilds(), rebuildsBefore) << c.what;
        EXPECT_TRUE(listener.indexes.empty()) << c.what;
        EXPECT_EQ(processor.getCurrentPresetName(), "Before") << c.what;
    }
}

TEST_F(State, TrailerIsOptionalAndAForeignOneIsLeftInTheStream)
{
    // Cut at 32 bytes, the chunk keeps its pairs but loses the trailer, so the name set just
    // before must survive the load.
    Bytes bare = state();
    bare.resize(32);
    put<float>(bare, 20, 7.0f);
    processor.setCurrentPresetName("Mine");
    EXPECT_TRUE(load(bare));
    EXPECT_EQ(engine->values[2], 7.0f);
    EXPECT_EQ(processor.getCurrentPresetName(), "Mine");

    Bytes foreign = bare;
    // Eight bytes that are no trailer this processor knows: the load still succeeds and stops
    // reading at 32, leaving them for whoever reads the stream next.
    for (int i = 0; i < 8; ++i)
        foreign.push_back(static_cast<juce::uint8>(0xA0 + i));
    juce::MemoryInputStream stream(foreign.data(), foreign.size(), false);
    EXPECT_TRUE(processor.setParameterSettings(stream));
    EXPECT_EQ(stream.getPosition(), 32);
    EXPECT_EQ(processor.getCurrentPresetName(), "Mine");

    Bytes none = bare; // no pairs: nothing applied, but a valid chunk
    // A zero pair count is still accepted and still notifies once with -1.
    put<juce::int32>(none, 12, 0);
    listener.indexes.clear();
    EXPECT_TRUE(load(none));
    EXPECT_EQ(listener.indexes, std::vector<int> { -1 });
}

TEST_F(State, RestoreDerivesTheValuesThatADescriptionSetsAlongside)
{
    processor.setParameter(1, 1.0f); // wet 18 dB, companion -48
    const Bytes fullWet = state();
    // Moving wet to 0 sets the companion to 18, so the restore below has to bring it back to -48
    // on its own.
    processor.setParameter(1, 0.0f);
    ASSERT_EQ(engine->values[5], 18.0f);

    // A fresh processor with its own engine and the same two descriptions in the same order, so
    // the saved indexes and ids line up.
    TableProcessor fresh(std::make_shared<TableEngine>());
    auto& freshEngine = static_cast<TableEngine&>(*fresh.getBaseProcessor());
    fresh.describe(2);
    fresh.describe(new WetDescription(fresh.getBaseProcessor()));
    fresh.setStateInformation(fullWet.data(), static_cast<int>(fullWet.size()));
    EXPECT_EQ(freshEngine.values[1], 18.0f);
    EXPECT_EQ(freshEngine.values[5], -48.0f) << "the companion follows the restored value";
    EXPECT_EQ(freshEngine.values[2], 2.0f) << "restored values keep their exact bits";
    // The fixture's clock stands at 1000000 ms, so any recorded load time is nonzero.
    EXPECT_NE(fresh.getLastStateLoadTime(), 0u);

    juce::MemoryBlock again;
    fresh.getStateInformation(again);
    // Saving the restored state gives byte-identical output, name included.
    EXPECT_EQ(bytesOf(again), fullWet);
}

TEST_F(State, UndoRedoAndAlternate)
{
    // Undo and redo on empty stacks must neither throw nor change anything.
    processor.undo();
    processor.redo();
    EXPECT_EQ(engine->values[2], 2.0f) << "empty stacks do nothing";

    // Records the current 2 s before the change, so the undo below returns to it.
    processor.addUndoState();
    processor.setParameter(0, 0.5f); // 16.05 s
    const float changed = engine->values[2];
    processor.undo();
    EXPECT_EQ(engine->values[2], 2.0f);
    processor.redo();
    EXPECT_EQ(engine->values[2], changed);
    processor.undo();
    // Undo followed by addUndoState drops the pending redo to 16.05 s.
    processor.addUndoState();
    processor.redo();
    EXPECT_EQ(engine->values[2], 2.0f) << "a new undo state empties the redo stack";

    processor.switchToAlternateSettings(); // empty alternate: current becomes B
    EXPECT_EQ(engine->values[2], 2.0f);
    // Index 0 at 1 is the top of id 2's range, 32 s.
    processor.setParameter(0, 1.0f);
    processor.setCurrentPresetName("B");
    processor.switchToAlternateSettings();
    EXPECT_EQ(engine->values[2], 2.0f);
    EXPECT_EQ(processor.getCurrentPresetName(), "Default hall");
    processor.switchToAlternateSettings();
    EXPECT_EQ(engine->values[2], 32.0f);
    EXPECT_EQ(processor.getCurrentPresetName(), "B");

    // The alternate now holds 32 s and current goes to 0.1. The first switch brings back 32, and
    // the second brings back 0.1.
    processor.copyToAlternate();
    processor.setParameter(0, 0.0f);
    processor.switchToAlternateSettings();
    processor.switchToAlternateSettings();
    EXPECT_FLOAT_EQ(engine->values[2], 0.1f) << "two switches return to the start";
}

TEST_F(State, ARestoreOnTheAudioThreadDefersItsRebuild)
{
    const Bytes saved = state();
    // Prepares first so that the block below runs, which makes the spawned thread the audio
    // thread.
    processor.prepareToPlay(48000.0, 32);
    const auto before = engine->rebuilds();
    // The restore runs on the audio thread, so its rebuild is held back instead of running there.
    callOnAudioThread(processor, [&] { processor.setStateInformation(saved.data(), static_cast<int>(saved.size())); });
    EXPECT_EQ(engine->rebuilds(), before);
    EXPECT_TRUE(processor.isRebuildPending());
    // runDeferredWork performs the held-back rebuild exactly once.
    processor.runDeferredWork();
    EXPECT_EQ(engine->rebuilds(), before + 1);
}
} // namespace
