#include "GuardedChannels.h"
#include "ProductFixture.h"
#include "dsp/MathEx.h"
#include "plugin/StateChunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <vector>

namespace
{
TEST_F(Product, TwoParametersWithTheirNamesDefaultsAndTexts)
{
    auto processor = make();
    EXPECT_EQ(processor->getName(), "Velt Digital Norvane");
    ASSERT_EQ(processor->getNumParameters(), 2);
    EXPECT_EQ(processor->getParameterName(0), "ReverbCharacter");
    EXPECT_EQ(processor->getParameterName(1), "ReverbMix");
    EXPECT_FLOAT_EQ(processor->getParameterDefaultValue(0), 0.25f);
    EXPECT_NEAR(processor->getParameterDefaultValue(1), 0.1778f, 1e-4f);

    // "Default hall" from the bundle's presets is in force after construction.
    EXPECT_EQ(processor->getCurrentPresetName(), "Default hall");
    EXPECT_EQ(processor->getProgramName(processor->getCurrentProgram()), "Default hall");
    EXPECT_EQ(processor->getNumUndoStates(), 1);
    EXPECT_FLOAT_EQ(value(*processor, Parameter::reverbTime), 2.4f);
    EXPECT_FLOAT_EQ(value(*processor, Parameter::wetLevel), -12.0f);
    EXPECT_EQ(processor->getParameterText(0), "2.40 %");
    EXPECT_EQ(processor->getParameterText(1), "-12.00 %");
    EXPECT_NEAR(value(*processor, Parameter::highCutFrequency), 500.0f / (0.3f + 0.05f), 0.01f)
        << "values the preset does not name follow its character and mix";
    EXPECT_NEAR(value(*processor, Parameter::dryLevel),
                velt::MathEx::toDecibel(1.0f - velt::MathEx::fromDecibel(-12.0f)), 1e-4f);

    // A reset writes the engine's own construction values, not 25 s.
    processor->resetParameter(0, false);
    processor->resetParameter(1, false);
    EXPECT_EQ(value(*processor, Parameter::reverbTime), 2.0f);
    EXPECT_EQ(value(*processor, Parameter::wetLevel), -15.0f);
    EXPECT_FLOAT_EQ(processor->getParameter(0), 0.25f);

    // The English file is loaded and maps the texts to themselves.
    ASSERT_NE(juce::LocalisedStrings::getCurrentMappings(), nullptr);
    EXPECT_EQ(juce::translate("Factory presets"), "Factory presets");
}

TEST_F(Product, CharacterAndMixEachDriveTwoEngineValues)
{
    auto processor = make();
    struct Case
    {
        int index;
        float normalized;
        int id;
        float engineValue;
    };
    const Case cases[] = {
        { 0, 0.5f, Parameter::reverbTime, 4.0f },
        { 0, 0.5f, Parameter::highCutFrequency, 909.09f },
        { 0, 0.25f, Parameter::highCutFrequency, 1666.67f },
        { 0, 0.0f, Parameter::reverbTime, 0.1f },
        { 0, 0.0f, Parameter::highCutFrequency, 10000.0f },
        { 0, 1.0f, Parameter::highCutFrequency, 476.19f },
        { 1, 1.0f, Parameter::wetLevel, 0.0f },
        { 1, 1.0f, Parameter::dryLevel, -48.0f },
        { 1, 0.5f, Parameter::wetLevel, -6.02f },
        { 1, 0.5f, Parameter::dryLevel, -6.02f },
        { 1, 0.1f, Parameter::dryLevel, -0.92f },
        { 1, 0.0f, Parameter::wetLevel, -48.0f },
    };
    for (const auto& c : cases)
    {
        processor->setParameter(c.index, c.normalized);
        EXPECT_NEAR(value(*processor, c.id), c.engineValue, 0.01f) << c.index << " at " << c.normalized;
    }
    processor->setParameter(0, 0.5f);
    EXPECT_FLOAT_EQ(processor->getParameter(0), 0.5f);
    processor->setParameter(1, 1.0f);
    EXPECT_FLOAT_EQ(processor->getParameter(1), 1.0f);
}

TEST_F(Product, EveryDefaultHallPresetIsAppliedInProgramOrder)
{
    const auto user = config / "Velt Digital/Norvane/Presets";
    user.createDirectory();
    ASSERT_TRUE(user.getChildFile("DEFAULT HALL.xml")
                    .replaceWithText("<Preset><ParameterSettings><Parameter id=\"2\" value=\"5\"/>"
                                     "<Parameter id=\"1\" value=\"-9\"/></ParameterSettings></Preset>"));
    auto processor = make();
    EXPECT_EQ(processor->getNumUndoStates(), 2);
    EXPECT_EQ(value(*processor, Parameter::reverbTime), 5.0f) << "the user's copy comes last";
    EXPECT_EQ(processor->getProgramName(processor->getCurrentProgram()), "DEFAULT HALL");
}

TEST_F(Product, FactoryPresetsRangeFromASmallBrightRoomToALargeDarkHall)
{
    auto processor = make();
    const int programs = processor->getNumPrograms();
    for (int i = 0; i < programs; ++i)
    {
        processor->setCurrentProgram(i);
        EXPECT_EQ(processor->getCurrentPresetName(), processor->getProgramName(i));
        // Names go into the LV2 manifest as they are.
        EXPECT_FALSE(processor->getProgramName(i).containsAnyOf("\"\\\n\r\t<>")) << processor->getProgramName(i);
    }
    EXPECT_GE(programs, 4);
    EXPECT_EQ(processor->getProgramName(processor->getDefaultProgram()), "Reset");

    const auto timeOf = [&](const juce::String& name)
    {
        for (int i = 0; i < processor->getNumPrograms(); ++i)
            if (processor->getProgramName(i) == name)
            {
                processor->setCurrentProgram(i);
                return value(*processor, Parameter::reverbTime);
            }
        ADD_FAILURE() << name;
        return 0.0f;
    };
    const float small = timeOf("Small bright room");
    const float brightCut = value(*processor, Parameter::highCutFrequency);
    const float hall = timeOf("Default hall");
    const float large = timeOf("Large dark hall");
    EXPECT_LT(small, hall);
    EXPECT_LT(hall, large);
    EXPECT_GT(brightCut, 4000.0f) << "bright";
    EXPECT_LT(value(*processor, Parameter::highCutFrequency), 1000.0f) << "dark";
}

// Below 0.0125 the character's reverberation time stays at 0.1 s while its
// high cut goes on rising to 10 kHz, and below 0.004 the mix's wet level
// stays at -48 dB while its dry level goes on: a saved state gives back both.
TEST_F(Product, EveryKnobPositionComesBackFromASavedState)
{
    auto saved = make();
    auto restored = make();
    const int ids[] = { Parameter::reverbTime, Parameter::highCutFrequency, Parameter::dryLevel, Parameter::wetLevel };
    for (const float character : { 0.0f, 0.005f, 0.0124f, 0.0125f, 0.3f, 1.0f })
        for (const float mix : { 0.0f, 0.002f, 0.1f, 1.0f })
        {
            saved->setParameter(0, character);
            saved->setParameter(1, mix);
            const auto state = stateOf(*saved);
            restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            for (const int id : ids)
                EXPECT_EQ(value(*restored, id), value(*saved, id)) << "character " << character << ", mix " << mix
                                                                    << ", engine id " << id;
        }

    // Undo and A/B keep their states the same way.
    saved->setParameter(0, 0.0f);
    saved->copyToAlternate();
    saved->setParameter(0, 0.5f);
    saved->switchToAlternateSettings();
    EXPECT_EQ(value(*saved, Parameter::highCutFrequency), 10000.0f);

    // A state saved by an earlier version names only the two descriptions'
    // values, and loads as it always did.
    StateChunk older;
    older.plugInCode = 0x5A4D4241;
    older.versionCode = 0x10003;
    older.values = { { Parameter::reverbTime, 0.1f }, { Parameter::wetLevel, -12.0f } };
    older.presetName = "Older";
    const auto bytes = older.toBytes();
    restored->setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_NEAR(value(*restored, Parameter::highCutFrequency), 8000.0f, 0.01f);
    EXPECT_EQ(restored->getCurrentPresetName(), "Older");
}

// A host may save its project, and the editor take undo and A/B snapshots,
// while the knobs are automated off the message thread: every state holds each
// knob's engine values of one position, never the reverberation time of one
// with the high cut of another.
TEST_F(Product, StatesTakenWhileTheKnobsMoveHoldEachKnobAtOnePosition)
{
    auto processor = make();
    processor->prepareToPlay(48000.0, 64);
    // Each knob's own engine value and the one it sets alongside, at the two
    // ends of its range.
    struct Knob
    {
        int index, own, companion;
        float ends[2];
        std::pair<float, float> values[2];
    };
    Knob knobs[] = { { 0, Parameter::reverbTime, Parameter::highCutFrequency, { 0.0625f, 1.0f }, {} },
                     { 1, Parameter::wetLevel, Parameter::dryLevel, { 0.0f, 1.0f }, {} } };
    for (auto& knob : knobs)
        for (int end : { 1, 0 })
        {
            processor->setParameter(knob.index, knob.ends[end]);
            knob.values[end] = { value(*processor, knob.own), value(*processor, knob.companion) };
        }

    // Saved values whose pair of some knob matches neither end.
    const auto tornValues = [&](const std::vector<std::pair<int, float>>& values)
    {
        const auto valueOf = [&](int id)
        {
            for (const auto& [savedId, savedValue] : values)
                if (savedId == id)
                    return savedValue;
            return std::numeric_limits<float>::quiet_NaN();
        };
        for (const auto& knob : knobs)
        {
            const std::pair<float, float> saved { valueOf(knob.own), valueOf(knob.companion) };
            if (saved != knob.values[0] && saved != knob.values[1])
                return true;
        }
        return false;
    };
    const auto torn = [&](const juce::MemoryBlock& state)
    {
        const auto chunk = StateChunk::read(state.getData(), state.getSize(), 0x5A4D4241, [](int) { return true; });
        return !chunk || tornValues(chunk->values);
    };
    const auto exportedPreset = config / "Automated.xml";
    const auto tornExport = [&]
    {
        if (!processor->exportToPresetFile(exportedPreset))
            return true;
        const auto document = juce::parseXML(exportedPreset);
        const auto* settings = document != nullptr ? document->getChildByName("ParameterSettings") : nullptr;
        if (settings == nullptr)
            return true;
        std::vector<std::pair<int, float>> values;
        for (const auto* entry : settings->getChildIterator())
            values.emplace_back(entry->getIntAttribute("id"), static_cast<float>(entry->getDoubleAttribute("value")));
        return tornValues(values);
    };

    std::atomic<bool> stop { false };
    // The host's automation, as fast as it comes, each knob from a thread of
    // its own (the audio thread and a host thread, say), so that writes
    // overlap: the knobs swing between their ends.
    std::promise<void> moving[2];
    std::vector<std::thread> automation;
    for (const auto& knob : knobs)
        automation.emplace_back(
            [&]
            {
                for (int round = 0; !stop; ++round)
                {
                    processor->setParameter(knob.index, knob.ends[round % 2]);
                    if (round == 0)
                        moving[knob.index].set_value();
                }
            });
    for (auto& started : moving)
        started.get_future().wait();
    constexpr int saves = 500;
    int tornStates = 0, tornExports = 0;
    for (int save = 0; save < saves; ++save)
    {
        tornStates += torn(stateOf(*processor)) ? 1 : 0;
        processor->addUndoState();
        if (save == saves / 2)
            processor->copyToAlternate();
        if (save % 10 == 0)
            tornExports += tornExport() ? 1 : 0;
    }
    stop = true;
    for (auto& thread : automation)
        thread.join();
    EXPECT_EQ(tornStates, 0) << "of " << saves << " states";
    EXPECT_EQ(tornExports, 0) << "of " << saves / 10 << " exported presets";

    // Each snapshot applied gives back exactly the values it holds. Off the
    // message thread the rebuilds wait for the timer instead of running for
    // every undo.
    int tornSnapshots = 0;
    std::thread editorSide(
        [&]
        {
            processor->switchToAlternateSettings();
            tornSnapshots += torn(stateOf(*processor)) ? 1 : 0;
            for (int entry = 0; entry < saves; ++entry)
            {
                processor->undo();
                tornSnapshots += torn(stateOf(*processor)) ? 1 : 0;
            }
        });
    editorSide.join();
    EXPECT_EQ(tornSnapshots, 0) << "of " << saves << " undo entries and an A/B copy";
}

TEST_F(Product, EveryKnobPositionComesBackFromAnExportedPreset)
{
    auto saved = make();
    auto restored = make();
    const auto file = config / "Exported.xml";
    const int ids[] = { Parameter::reverbTime, Parameter::highCutFrequency, Parameter::dryLevel, Parameter::wetLevel };
    for (const float character : { 0.0f, 0.005f, 0.0124f, 0.0125f, 0.01f, 0.3f, 0.51f, 1.0f })
        for (const float mix : { 0.0f, 0.002f, 0.004f, 0.1f, 0.5f, 1.0f })
        {
            saved->setParameter(0, character);
            saved->setParameter(1, mix);
            ASSERT_TRUE(saved->exportToPresetFile(file));
            ASSERT_TRUE(restored->importFromPresetFile(file));
            for (const int id : ids)
                EXPECT_EQ(value(*restored, id), value(*saved, id))
                    << "character " << character << ", mix " << mix << ", engine id " << id;
        }

    // The knobs' own values come first, as earlier versions wrote them.
    const auto document = juce::parseXML(file);
    ASSERT_NE(document, nullptr);
    const auto* settings = document->getChildByName("ParameterSettings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->getChildElement(0)->getIntAttribute("id"), Parameter::reverbTime);
    EXPECT_EQ(settings->getChildElement(0)->getStringAttribute("name"), "ReverbCharacter");
    EXPECT_EQ(settings->getChildElement(1)->getIntAttribute("id"), Parameter::wetLevel);

    // A preset written by an earlier version names only the knobs' own values
    // and loads as it always did.
    const auto older = config / "Older.xml";
    ASSERT_TRUE(
        older.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset><ParameterSettings>"
                              "<Parameter id=\"2\" unit=\"%\" value=\"0.1000000014901161\" name=\"ReverbCharacter\"/>"
                              "<Parameter id=\"1\" unit=\"%\" value=\"-12\" name=\"ReverbMix\"/>"
                              "</ParameterSettings></Preset>"));
    ASSERT_TRUE(restored->importFromPresetFile(older));
    EXPECT_NEAR(value(*restored, Parameter::highCutFrequency), 8000.0f, 0.01f);
    EXPECT_NEAR(value(*restored, Parameter::dryLevel),
                velt::MathEx::toDecibel(1.0f - velt::MathEx::fromDecibel(-12.0f)), 1e-4f);
}

// Wet levels above 0 dB (the engine goes up to +18 dB) can come from presets
// and states: the host is told the mix knob's end, and the engine keeps them.
TEST_F(Product, TheHostIsToldMixValuesWithinTheKnobsRangeWhateverTheWetLevel)
{
    struct HostSide : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
        {
            if (index == 1)
                mixValues.push_back(value);
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<float> mixValues;
    };
    auto processor = make();
    HostSide host;
    processor->addListener(&host);
    for (const float wet : { -48.0f, -15.0f, 0.0f, 0.5f, 6.0f, 18.0f })
    {
        const float expected = std::min(velt::MathEx::fromDecibel(wet), 1.0f);
        StateChunk chunk;
        chunk.plugInCode = 0x5A4D4241;
        chunk.versionCode = 0x10003;
        chunk.values = { { Parameter::reverbTime, 2.0f }, { Parameter::wetLevel, wet } };
        const auto bytes = chunk.toBytes();
        host.mixValues.clear();
        processor->setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(value(*processor, Parameter::wetLevel), wet) << "what plays stays";
        EXPECT_FLOAT_EQ(processor->getParameter(1), expected) << "wet " << wet;
        ASSERT_FALSE(host.mixValues.empty());
        for (const float sent : host.mixValues)
            EXPECT_FLOAT_EQ(sent, expected) << "wet " << wet;

        const auto preset = config / "Loud.xml";
        ASSERT_TRUE(preset.replaceWithText("<Preset><ParameterSettings><Parameter id=\"1\" value=\"" +
                                           juce::String(wet) + "\"/></ParameterSettings></Preset>"));
        host.mixValues.clear();
        ASSERT_TRUE(processor->importFromPresetFile(preset));
        EXPECT_EQ(value(*processor, Parameter::wetLevel), wet);
        EXPECT_FLOAT_EQ(processor->getParameter(1), expected) << "wet " << wet;
        for (const float sent : host.mixValues)
            EXPECT_FLOAT_EQ(sent, expected) << "wet " << wet;
    }
    processor->removeListener(&host);
}

// A host may save its project while programs change: every state it takes
// holds one whole preset, and the engine never meanwhile plays the values of
// a reset (those of the "Reset" preset, 2 s and -15 dB).
TEST_F(Product, StatesTakenDuringProgramChangesHoldOneWholePreset)
{
    auto processor = make();
    const int small = programNamed(*processor, "Small bright room");
    const int large = programNamed(*processor, "Large dark hall");
    processor->setCurrentProgram(small);
    const auto smallState = stateOf(*processor);
    processor->setCurrentProgram(large);
    const auto largeState = stateOf(*processor);
    ASSERT_NE(smallState, largeState);

    std::atomic<bool> done { false };
    std::thread changer(
        [&]
        {
            for (int round = 0; round < 100; ++round)
                processor->setCurrentProgram(round % 2 == 0 ? small : large);
            done = true;
        });
    // What the audio thread reads: one of the two presets' values (up to the
    // rounding of a dB round trip), never another.
    std::atomic<int> otherValues { 0 };
    std::thread engineSide(
        [&]
        {
            const auto near = [](float value, float a, float b)
            { return std::abs(value - a) < 1e-3f || std::abs(value - b) < 1e-3f; };
            while (!done)
                if (!near(value(*processor, Parameter::reverbTime), 0.4f, 7.0f) ||
                    !near(value(*processor, Parameter::wetLevel), -14.0f, -8.0f))
                    ++otherValues;
        });
    int taken = 0, mixed = 0;
    while (!done)
    {
        const auto state = stateOf(*processor);
        ++taken;
        if (state != smallState && state != largeState)
            ++mixed;
    }
    changer.join();
    engineSide.join();
    EXPECT_EQ(mixed, 0) << "of " << taken << " states";
    EXPECT_EQ(otherValues.load(), 0);
}

// Two threads changing programs at once: whichever comes last, the current
// program, the preset name and the engine's values agree afterwards.
TEST_F(Product, ProgramChangesFromTwoThreadsAtOnceLeaveProgramNameAndValuesAgreeing)
{
    auto processor = make();
    const int programs[] = { programNamed(*processor, "Small bright room"), programNamed(*processor, "Large dark hall") };
    juce::MemoryBlock states[2];
    for (int k = 0; k < 2; ++k)
    {
        processor->setCurrentProgram(programs[k]);
        states[k] = stateOf(*processor);
    }

    int disagreeing = 0;
    for (int round = 0; round < 150; ++round)
    {
        std::atomic<int> ready { 0 };
        const auto change = [&](int program)
        {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            processor->setCurrentProgram(program);
        };
        std::thread first(change, programs[0]), second(change, programs[1]);
        first.join();
        second.join();
        const int current = processor->getCurrentProgram();
        if (current != programs[0] && current != programs[1])
            ++disagreeing;
        else if (stateOf(*processor) != states[current == programs[0] ? 0 : 1])
            ++disagreeing;
    }
    EXPECT_EQ(disagreeing, 0) << "of 150 rounds";
}
// The editor on the message thread and host automation on another thread may
// set the character at the same moment: once both writes of a round have
// ended, the engine holds the reverberation time and the high cut of one
// position, and so does a state saved then.
TEST_F(Product, TwoThreadsSettingTheCharacterAtOnceLeaveItAtOnePosition)
{
    auto processor = make();
    processor->prepareToPlay(48000.0, 64);
    const float ends[2] = { 0.2f, 0.7f };
    std::pair<float, float> positions[2];
    for (int k = 0; k < 2; ++k)
    {
        processor->setParameter(0, ends[k]);
        positions[k] = { value(*processor, Parameter::reverbTime), value(*processor, Parameter::highCutFrequency) };
    }

    constexpr int rounds = 1000;
    std::atomic<int> round { -1 }, finished { 0 };
    const auto writer = [&](float end)
    {
        for (int r = 0; r < rounds; ++r)
        {
            while (round.load() < r)
                std::this_thread::yield();
            processor->setParameter(0, end);
            ++finished;
        }
    };
    std::thread first(writer, ends[0]), second(writer, ends[1]);
    int torn = 0, tornStates = 0;
    for (int r = 0; r < rounds; ++r)
    {
        round = r;
        while (finished.load() < 2 * (r + 1))
            std::this_thread::yield();
        const std::pair<float, float> held { value(*processor, Parameter::reverbTime),
                                             value(*processor, Parameter::highCutFrequency) };
        torn += held != positions[0] && held != positions[1] ? 1 : 0;
        if (r % 100 == 0)
        {
            const auto state = stateOf(*processor);
            const auto chunk =
                StateChunk::read(state.getData(), state.getSize(), 0x5A4D4241, [](int) { return true; });
            const std::pair<float, float> saved { chunk->values[0].second, chunk->values[2].second };
            tornStates += saved != positions[0] && saved != positions[1] ? 1 : 0;
        }
    }
    first.join();
    second.join();
    EXPECT_EQ(torn, 0) << "of " << rounds << " rounds";
    EXPECT_EQ(tornStates, 0) << "of " << rounds / 100 << " states";
}

// An export taken while another thread restores two states in turn holds
// one of them whole, as a saved state does.
TEST_F(Product, ExportsTakenWhileStatesAreRestoredHoldOneWholeSetting)
{
    auto processor = make();
    processor->prepareToPlay(48000.0, 64);
    const int ids[] = { Parameter::reverbTime, Parameter::wetLevel, Parameter::highCutFrequency, Parameter::dryLevel };
    juce::MemoryBlock states[2];
    std::vector<float> settings[2];
    const float positions[2][2] = { { 0.1f, 0.2f }, { 0.9f, 0.8f } };
    for (int k = 0; k < 2; ++k)
    {
        processor->setParameter(0, positions[k][0]);
        processor->setParameter(1, positions[k][1]);
        states[k] = stateOf(*processor);
        for (const int id : ids)
            settings[k].push_back(value(*processor, id));
    }

    std::atomic<bool> stop { false };
    std::promise<void> restoring;
    std::thread host(
        [&]
        {
            bool started = false;
            for (int k = 0; !stop; k = 1 - k)
            {
                processor->setStateInformation(states[k].getData(), static_cast<int>(states[k].getSize()));
                if (k == 1 && !started)
                {
                    started = true;
                    restoring.set_value();
                }
            }
        });
    restoring.get_future().wait();
    const auto file = config / "WhileRestoring.xml";
    constexpr int exports = 400;
    int mixed = 0;
    for (int e = 0; e < exports; ++e)
    {
        ASSERT_TRUE(processor->exportToPresetFile(file));
        const auto document = juce::parseXML(file);
        ASSERT_NE(document, nullptr);
        std::vector<float> exported(std::size(ids), std::numeric_limits<float>::quiet_NaN());
        for (const auto* entry : document->getChildByName("ParameterSettings")->getChildIterator())
            for (std::size_t i = 0; i < std::size(ids); ++i)
                if (entry->getIntAttribute("id") == ids[i])
                    exported[i] = static_cast<float>(entry->getDoubleAttribute("value"));
        mixed += exported != settings[0] && exported != settings[1] ? 1 : 0;
    }
    stop = true;
    host.join();
    EXPECT_EQ(mixed, 0) << "of " << exports << " exported presets";
}
} // namespace

namespace
{
// A host's deactivate and activate leave the instance as a new one: the same
// blocks then give the same output, to the bit, whatever it played before.
TEST_F(Product, ReactivatedInstanceRendersAsANewOne)
{
    constexpr int blockSize = 512, channels = 2;
    juce::Random random(17);
    std::vector<juce::AudioBuffer<float>> history, input;
    for (int b = 0; b < 80; ++b)
    {
        juce::AudioBuffer<float> block(channels, blockSize);
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < blockSize; ++k)
                block.setSample(c, k, b < 40 ? random.nextFloat() - 0.5f : 0.0f);
        (b % 2 == 0 ? history : input).push_back(block);
    }
    const auto play = [](NorvaneAudioProcessor& processor, std::vector<juce::AudioBuffer<float>> blocks)
    {
        juce::MidiBuffer midi;
        for (juce::AudioBuffer<float>& block : blocks)
            processor.processBlock(block, midi);
        return blocks;
    };

    auto used = make();
    used->prepareToPlay(48000.0, blockSize);
    play(*used, history);
    used->releaseResources();
    used->prepareToPlay(48000.0, blockSize);
    const auto again = play(*used, input);

    auto fresh = make();
    fresh->prepareToPlay(48000.0, blockSize);
    const auto first = play(*fresh, input);
    for (std::size_t b = 0; b < input.size(); ++b)
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < blockSize; ++k)
                ASSERT_EQ(again[b].getSample(c, k), first[b].getSample(c, k)) << b << " " << c << " " << k;
}
// A host's channels lie wherever its heap put them, and the wrappers hand
// them on or copy them into buffers of their own: a block writes inside the
// channels it is given and nowhere else, at every placement on a 64-byte
// line, for every layout, and for blocks shorter and longer than prepared.
TEST_F(Product, BlocksWriteOnlyInsideTheChannelsTheyAreGiven)
{
    using Set = juce::AudioChannelSet;
    for (const auto& layout : { Set::mono(), Set::stereo(), Set::create5point1(), Set::create7point1() })
    {
        auto processor = make();
        ASSERT_TRUE(processor->setBusesLayout({ { layout }, { layout } })) << layout.getDescription();
        processor->prepareToPlay(48000.0, 256);
        const int channels = layout.size();
        juce::MidiBuffer midi;
        std::uint32_t seed = 1;
        for (int placement = 0; placement < 16; ++placement)
            for (const int length : { 1, 3, 13, 64, 255, 256, 257, 1000 })
            {
                std::vector<int> offsets;
                for (int c = 0; c < channels; ++c)
                    offsets.push_back((placement + 5 * c) % 16);
                GuardedChannels guarded(offsets, length);
                guarded.fill(++seed);
                juce::AudioBuffer<float> block(guarded.channels(), channels, length);
                processor->processBlock(block, midi);
                ASSERT_EQ(guarded.damagedGuards(), 0) << layout.getDescription() << ", " << placement
                                                      << " samples past a line, " << length << " samples";
            }
    }
}
} // namespace
