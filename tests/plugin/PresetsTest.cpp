#include "TableEngine.h"
#include "plugin/StateChunk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace
{
juce::File writeFile(const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE(file.replaceWithText(text));
    return file;
}

juce::String presetText(float time, float wet, const juce::String& extra = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset><ParameterSettings>"
           "<Parameter id=\"2\" unit=\"%\" value=\"" +
           juce::String(time) + "\" name=\"T\"/><Parameter id=\"1\" unit=\"%\" value=\"" + juce::String(wet) +
           "\" name=\"W\"/>" + extra + "</ParameterSettings></Preset>";
}

struct Presets : ::testing::Test
{
    Presets()
    {
        processor.describe(2);
        processor.describe(new LinkedDescription(engine, 1, "Wet")); // id 5 alongside
        processor.addListener(&listener);
        processor.addListener(&host);
    }
    ~Presets() override
    {
        processor.removeListener(&listener);
        processor.removeListener(&host);
    }

    struct HostSide : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        int changes = 0;
    };

    std::vector<juce::String> programNames()
    {
        std::vector<juce::String> names;
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            names.push_back(processor.getProgramName(i));
        return names;
    }

    TemporaryFolder temp;
    juce::File factory = temp / "factory", user = temp / "user";
    std::shared_ptr<TableEngine> engine = std::make_shared<TableEngine>();
    TableProcessor processor { engine };
    RecordingListener listener;
    HostSide host;
};

TEST_F(Presets, TreeAndProgramsListFactoryThenUserSortedByName)
{
    writeFile(factory.getChildFile("Small room.xml"), presetText(1, -10));
    writeFile(factory.getChildFile("default hall.xml"), presetText(2, -10));
    writeFile(factory.getChildFile("Plates/Bright.xml"), presetText(3, -10));
    writeFile(factory.getChildFile("Plates/Deeper/Lost.xml"), presetText(3, -10));
    writeFile(factory.getChildFile(".hidden.xml"), presetText(3, -10));
    writeFile(factory.getChildFile("notes.txt"), "not a preset");
    (factory.getChildFile("Folder.xml")).createDirectory();
    ASSERT_EQ(::mkfifo((factory.getChildFile("Pipe.xml")).getFullPathName().toRawUTF8(), 0600), 0);
    writeFile(user.getChildFile("Mine.xml"), presetText(4, -10));
    processor.setPresetFolders(factory, user);

    EXPECT_EQ(programNames(), (std::vector<juce::String> { "default hall", "Small room", "Bright", "Mine" }));
    const auto tree = processor.getPresetTree();
    ASSERT_EQ(tree.getNumChildren(), 2);
    const auto factoryNode = tree.getChild(0);
    EXPECT_EQ(factoryNode["Name"].toString(), "Factory presets");
    EXPECT_EQ(tree.getChild(1)["Name"].toString(), "User presets");
    ASSERT_EQ(factoryNode.getNumChildren(), 4) << "Plates, Folder.xml (a folder), then two presets";
    EXPECT_EQ(factoryNode.getChild(0)["Name"].toString(), "Folder");
    const auto plates = factoryNode.getChild(1);
    EXPECT_EQ(plates["Name"].toString(), "Plates");
    ASSERT_EQ(plates.getNumChildren(), 1) << "one level of sub-folders";
    EXPECT_EQ(plates.getChild(0)["Index"].toString(), "2");
    EXPECT_EQ(factoryNode.getChild(2)["Name"].toString(), "default hall");
    EXPECT_EQ(static_cast<int>(factoryNode.getChild(3)["Index"]), 1);
    EXPECT_EQ(static_cast<int>(tree.getChild(1).getChild(0)["Index"]), 3);

    // The last preset named "Reset" (any case) becomes the default program.
    writeFile(factory.getChildFile("RESET.xml"), presetText(2, -15));
    writeFile(user.getChildFile("reset.xml"), presetText(2, -15));
    processor.setPresetFolders(factory, user);
    EXPECT_EQ(programNames().back(), "reset");
    EXPECT_EQ(processor.getDefaultProgram(), processor.getNumPrograms() - 1);

    processor.changeProgramName(0, "X");
    EXPECT_EQ(processor.getProgramName(0), "X");
    processor.updatePresetTree();
    EXPECT_EQ(processor.getProgramName(0), "default hall");
}

TEST_F(Presets, ProgramChangesImportAndWaitAfterAStateLoad)
{
    writeFile(factory.getChildFile("A.xml"), presetText(4, -6));
    writeFile(factory.getChildFile("B.xml"), presetText(8, -3));
    processor.setPresetFolders(factory, user);

    processor.setCurrentProgram(1);
    EXPECT_EQ(processor.getCurrentProgram(), 1);
    EXPECT_EQ(engine->values[2], 8.0f);
    EXPECT_EQ(engine->values[1], -3.0f);
    EXPECT_FLOAT_EQ(engine->values[5], -48.0f + 60.0f * (-3.0f + 48.0f) / 66.0f) << "derived alongside";
    EXPECT_EQ(processor.getCurrentPresetName(), "B");
    EXPECT_EQ(processor.getNumUndoStates(), 1);
    EXPECT_EQ(listener.indexes, (std::vector<int> { -1, -1 }));

    listener.indexes.clear();
    processor.setCurrentProgram(99);
    EXPECT_EQ(processor.getCurrentProgram(), 99);
    EXPECT_EQ(processor.getNumUndoStates(), 2);
    EXPECT_EQ(listener.indexes, std::vector<int> { -1 });
    EXPECT_EQ(processor.getProgramName(99), "");

    juce::MemoryBlock state;
    processor.getStateInformation(state);
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    processor.setCurrentProgram(0);
    EXPECT_EQ(engine->values[2], 8.0f) << "a program change right after a state load is ignored";
    EXPECT_EQ(processor.getNumUndoStates(), 2);
    juce::Thread::sleep(250);
    processor.setCurrentProgram(0);
    EXPECT_EQ(engine->values[2], 4.0f);
}

TEST_F(Presets, ExportThenImportRestoresValuesExactly)
{
    engine->values[2] = 3.14159274f;
    engine->values[1] = -7.77f;
    const auto file = temp / "Exported.xml";
    ASSERT_TRUE(processor.exportToPresetFile(file));
    EXPECT_EQ(processor.getCurrentPresetName(), "Exported");
    const auto document = juce::parseXML(file);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->getTagName(), "Preset");
    const auto* first = document->getChildByName("ParameterSettings")->getChildElement(0);
    EXPECT_EQ(first->getStringAttribute("id"), "2");
    EXPECT_EQ(first->getStringAttribute("name"), "P2");
    EXPECT_EQ(first->getStringAttribute("unit"), "%");
    EXPECT_EQ(document->getChildByName("CustomData"), nullptr);

    engine->values[2] = 1.0f;
    engine->values[1] = 0.0f;
    processor.setCurrentPresetName("Other");
    ASSERT_TRUE(processor.importFromPresetFile(file));
    EXPECT_EQ(engine->values[2], 3.14159274f);
    EXPECT_EQ(engine->values[1], -7.77f);
    EXPECT_EQ(processor.getCurrentPresetName(), "Exported");
    EXPECT_EQ(host.changes, 2) << "the host follows each imported value";

    // Another root name is fine; entries without id are skipped, without value read as 0.
    writeFile(temp / "Loose.xml",
              "<Other><ParameterSettings><Parameter value=\"9\"/><Parameter id=\"1\"/>"
              "<Parameter id=\"2\" value=\" 5.5 \" name=\"A &amp; B &#233;\"/></ParameterSettings></Other>");
    ASSERT_TRUE(processor.importFromPresetFile(temp / "Loose.xml"));
    EXPECT_EQ(engine->values[1], 0.0f);
    EXPECT_EQ(engine->values[2], 5.5f);
    EXPECT_EQ(engine->values[0], 25.0f) << "untouched by the loose file";

    EXPECT_FALSE(processor.exportToPresetFile(temp / "missing-folder/x/y.xml.d/"));
}

TEST_F(Presets, RefusedFilesChangeNothing)
{
    juce::String huge = presetText(9, -1);
    huge = huge.replace("<Preset>", "<Preset><!--" + juce::String::repeatedString("x", 1 << 20) + "-->");
    const auto secret = writeFile(temp / "secret.txt", "hidden");
    ASSERT_EQ(::mkfifo((temp / "fifo.xml").getFullPathName().toRawUTF8(), 0600), 0);
    (temp / "folder.xml").createDirectory();
    const auto preset = presetText(9, -1);
    juce::MemoryBlock cut(preset.toRawUTF8(), preset.getNumBytesAsUTF8());
    cut.append("\xF0", 1);
    (temp / "cut.xml").replaceWithData(cut.getData(), cut.getSize());
    juce::MemoryBlock zero(preset.toRawUTF8(), preset.getNumBytesAsUTF8());
    zero[20] = 0;
    (temp / "zero.xml").replaceWithData(zero.getData(), zero.getSize());
    auto overlong = preset.toStdString();
    overlong.replace(overlong.find("name=\"T\""), 8, "name=\"\xC1\x87\"");
    (temp / "overlong.xml").replaceWithData(overlong.data(), overlong.size());

    struct Case
    {
        const char* what;
        juce::String text; // empty: the file is made beforehand
        const char* name;
    };
    const Case cases[] = {
        { "not XML", "this is { not xml", "a.xml" },
        { "no ParameterSettings", "<Preset><Other/></Preset>", "b.xml" },
        { "DOCTYPE with an external entity",
          "<!DOCTYPE Preset [<!ENTITY x SYSTEM \"" + secret.getFullPathName() +
              "\">]><Preset><ParameterSettings><Parameter id=\"2\" value=\"9\"/></ParameterSettings></Preset>",
          "c.xml" },
        { "larger than 1 MiB", huge, "d.xml" },
        { "NaN value", presetText(9, -1).replace("value=\"-1\"", "value=\"nan\""), "e.xml" },
        { "value beyond float", presetText(9, -1).replace("value=\"-1\"", "value=\"1e99\""), "f.xml" },
        { "value that is no number", presetText(9, -1).replace("value=\"-1\"", "value=\"12dB\""), "g.xml" },
        { "id outside the table", presetText(9, -1, "<Parameter id=\"99\" value=\"1\"/>"), "h.xml" },
        { "id that is no integer", presetText(9, -1, "<Parameter id=\"2.5\" value=\"1\"/>"), "i.xml" },
        { "processing instruction inside", presetText(9, -1, "<?x ?>"), "j.xml" },
        { "cut-off character reference", presetText(9, -1, "&#1<a/>"), "k.xml" },
        { "FIFO named .xml", {}, "fifo.xml" },
        { "UTF-8 sequence cut off at the end", {}, "cut.xml" },
        { "0 byte inside", {}, "zero.xml" },
        { "overlong UTF-8 form", {}, "overlong.xml" },
        { "folder named .xml", {}, "folder.xml" },
        { "missing file", {}, "none.xml" },
    };
    processor.setCurrentPresetName("Before");
    const auto before = engine->values;
    for (const auto& c : cases)
    {
        const auto file = temp / c.name;
        if (c.text.isNotEmpty())
            writeFile(file, c.text);
        EXPECT_FALSE(processor.importFromPresetFile(file)) << c.what;
        EXPECT_EQ(engine->values, before) << c.what;
        EXPECT_TRUE(listener.indexes.empty()) << c.what;
        EXPECT_EQ(host.changes, 0) << c.what;
        EXPECT_EQ(processor.getCurrentPresetName(), "Before") << c.what;
    }
}

TEST_F(Presets, AProgramChangeOnTheAudioThreadRunsOnTheMessageThread)
{
    writeFile(factory.getChildFile("A.xml"), presetText(4, -6));
    processor.setPresetFolders(factory, user);
    processor.prepareToPlay(48000.0, 32);
    callOnAudioThread(processor, [&] { processor.setCurrentProgram(0); });
    EXPECT_EQ(engine->values[2], 2.0f);
    EXPECT_EQ(processor.getNumUndoStates(), 0);
    processor.runDeferredWork();
    EXPECT_EQ(engine->values[2], 4.0f);
    EXPECT_EQ(processor.getNumUndoStates(), 1);
}

// A program change deferred from the audio thread gives way to a state
// restore or a program change that comes before it runs.
TEST_F(Presets, ADeferredProgramChangeGivesWayToALaterRestoreOrProgramChange)
{
    writeFile(factory.getChildFile("A.xml"), presetText(4, -6));
    writeFile(factory.getChildFile("B.xml"), presetText(8, -3));
    processor.setPresetFolders(factory, user);
    processor.prepareToPlay(48000.0, 32);

    callOnAudioThread(processor, [&] { processor.setCurrentProgram(0); });
    processor.setCurrentProgram(1);
    processor.runDeferredWork();
    EXPECT_EQ(processor.getCurrentProgram(), 1);
    EXPECT_EQ(engine->values[2], 8.0f);

    StateChunk saved;
    saved.plugInCode = 0x5A4D4241;
    saved.values = { { 2, 16.0f }, { 1, -1.0f } };
    saved.presetName = "Saved";
    const auto bytes = saved.toBytes();
    const int undoStates = processor.getNumUndoStates();
    callOnAudioThread(processor, [&] { processor.setCurrentProgram(0); });
    processor.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
    processor.runDeferredWork();
    EXPECT_EQ(engine->values[2], 16.0f);
    EXPECT_EQ(processor.getCurrentPresetName(), "Saved");
    EXPECT_EQ(processor.getNumUndoStates(), undoStates);

    // The message thread's timer and the host's restore at the same time:
    // whichever runs first, the restored state is what stays.
    for (int round = 0; round < 30; ++round)
    {
        auto roundEngine = std::make_shared<TableEngine>();
        TableProcessor racing(roundEngine);
        racing.describe(2);
        racing.describe(new LinkedDescription(roundEngine, 1, "Wet"));
        racing.setPresetFolders(factory, user);
        racing.prepareToPlay(48000.0, 32);
        callOnAudioThread(racing, [&] { racing.setCurrentProgram(0); });

        std::atomic<int> ready { 0 };
        const auto startTogether = [&]
        {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
        };
        std::thread messageThread(
            [&]
            {
                startTogether();
                racing.runDeferredWork();
            });
        startTogether();
        racing.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
        messageThread.join();
        EXPECT_EQ(roundEngine->values[2], 16.0f) << "round " << round;
        EXPECT_EQ(racing.getCurrentPresetName(), "Saved") << "round " << round;
    }
}
} // namespace
