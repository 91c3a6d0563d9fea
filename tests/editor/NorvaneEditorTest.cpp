#include "Artefacts.h"
#include "EditorTestSupport.h"

#include "editor/NorvaneAudioProcessorEditor.h"
#include "editor/WebPages.h"
#include "tests/plugin/TableEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int reverbTimeId = 2;
constexpr int highCutId = 21;

// Counts the processor's listener calls per parameter index.
struct CountingListener : BasePlugInProcessor::Listener
{
    void parameterChanged(int index) override { ++calls[index + 1]; }
    int calls[3] {};
};

struct ProductEditor : ::testing::Test
{
    std::unique_ptr<NorvaneAudioProcessorEditor> open()
    {
        return std::unique_ptr<NorvaneAudioProcessorEditor>(
            static_cast<NorvaneAudioProcessorEditor*>(processor.createEditorIfNeeded()));
    }
    juce::Slider& knob(juce::Component& editor) { return *findChild<juce::Slider>(editor, "reverbTimeSlider"); }
    juce::Slider& mix(juce::Component& editor) { return *findChild<juce::Slider>(editor, "reverbMixSlider"); }
    float engineValue(int id) { return processor.getBaseProcessor()->getParameterValue(id); }

    // Sends a mouse event of the given kind straight to the component, as the
    // desktop would. Each event has a time of its own: JUCE takes a wheel
    // event with the time of the one before for a duplicate.
    juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = {})
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Time time(++eventTime);
        return juce::MouseEvent(source, position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, time,
                                c.getLocalBounds().getCentre().toFloat(), time, 1, false);
    }
    juce::int64 eventTime = juce::Time::currentTimeMillis();

    NorvaneAudioProcessor processor;
};

TEST_F(ProductEditor, OpeningSnapsTheCharacterToTheKnobsStepOnce)
{
    processor.getBaseProcessor()->setParameterValue(reverbTimeId, 2.371f, true);
    CountingListener counter;
    processor.addListener(&counter);
    auto editor = open();
    EXPECT_DOUBLE_EQ(knob(*editor).getValue(), 2.37);

    ASSERT_TRUE(runMessageLoopUntil([&] { return processor.getParameter(0) == 0.29625f; }))
        << "never written back: " << processor.getParameter(0);
    EXPECT_FLOAT_EQ(engineValue(reverbTimeId), 2.37f);
    EXPECT_NEAR(engineValue(highCutId), 500.0f / (0.29625f + 0.05f), 0.01f);
    editor->updateParameterControls(); // what the next tick runs after a change
    EXPECT_EQ(counter.calls[1], 1) << "written back once, and the next refresh changes nothing";
    processor.removeListener(&counter);
}

TEST_F(ProductEditor, ACharacterOutsideTheKnobsRangeComesBackLimitedToIt)
{
    auto editor = open();
    knob(*editor).setValue(3.0, juce::sendNotificationSync);

    const auto preset = juce::File::createTempFile(".xml");
    processor.getBaseProcessor()->setParameterValue(reverbTimeId, 10.0f, true);
    ASSERT_TRUE(processor.exportToPresetFile(preset));
    processor.getBaseProcessor()->setParameterValue(reverbTimeId, 3.0f, true);
    ASSERT_TRUE(processor.importFromPresetFile(preset));
    preset.deleteFile();
    ASSERT_TRUE(runMessageLoopUntil([&] { return knob(*editor).getValue() == 8.0; })) << knob(*editor).getValue();
    EXPECT_FLOAT_EQ(processor.getParameter(0), 1.0f);
    EXPECT_FLOAT_EQ(engineValue(reverbTimeId), 8.0f);

    processor.setParameter(0, 0.05f); // 0.4 s, below the knob
    ASSERT_TRUE(runMessageLoopUntil([&] { return knob(*editor).getValue() == 0.5; })) << knob(*editor).getValue();
    EXPECT_FLOAT_EQ(processor.getParameter(0), 0.0625f);
}

TEST_F(ProductEditor, HostChangesOfTheMixReachTheSliderWithinAFewTicks)
{
    // The first change comes before the editor's opening refresh has been
    // written back: that write-back must not undo it.
    auto editor = open();
    for (const float value : { 0.25f, 1.0f, 0.5f, 0.1f })
    {
        processor.setParameter(1, value);
        ASSERT_TRUE(runMessageLoopUntil([&] { return std::abs(mix(*editor).getValue() - value * 100.0) < 1e-3; }))
            << value << ": the slider shows " << mix(*editor).getValue();
        EXPECT_NEAR(processor.getParameter(1), value, 1e-5f) << value;
    }
}

TEST_F(ProductEditor, ControlsSetBothEngineValuesOfTheirParameter)
{
    auto editor = open();
    struct Case
    {
        const char* control;
        double value;
        int engineId;
        float expected;
    };
    const Case cases[] = {
        { "reverbTimeSlider", 8.0, reverbTimeId, 8.0f },
        { "reverbTimeSlider", 8.0, highCutId, 500.0f / 1.05f },
        { "reverbTimeSlider", 2.0, reverbTimeId, 2.0f },
        { "reverbTimeSlider", 2.0, highCutId, 500.0f / 0.3f },
        { "reverbMixSlider", 0.0, 1, -48.0f }, // wet: minus infinity, clamped
        { "reverbMixSlider", 0.0, 0, 0.0f },   // dry
        { "reverbMixSlider", 50.0, 1, -6.0206f },
        { "reverbMixSlider", 50.0, 0, -6.0206f },
    };
    for (const auto& c : cases)
    {
        findChild<juce::Slider>(*editor, c.control)->setValue(c.value, juce::sendNotificationSync);
        EXPECT_NEAR(engineValue(c.engineId), c.expected, 1e-3f) << c.control << " " << c.value << " id " << c.engineId;
    }
}

TEST_F(ProductEditor, EveryDragOrWheelStepIsOneUndoStepAndClearsRedo)
{
    auto editor = open();
    const auto undoable = [&](juce::Slider& slider, auto&& gesture)
    {
        processor.addUndoState();
        processor.undo(); // leaves one redo state
        const int before = processor.getNumUndoStates();
        gesture();
        EXPECT_EQ(processor.getNumUndoStates(), before + 1) << slider.getName();
        EXPECT_EQ(processor.getNumRedoStates(), 0) << slider.getName();
    };
    const juce::MouseWheelDetails notch { 0.0f, 0.5f, false, false, false };
    for (auto* slider : { &knob(*editor), &mix(*editor) })
    {
        const auto centre = slider->getLocalBounds().getCentre().toFloat();
        // With a modifier the knob moves in fixed steps; taken first, as the
        // knob paces such steps from its last adjustment and a press is one.
        const auto ctrl = juce::ModifierKeys::ctrlModifier;
        undoable(*slider, [&] { slider->mouseWheelMove(mouseAt(*slider, centre, ctrl), notch); });
        undoable(*slider,
                 [&]
                 {
                     slider->mouseDown(mouseAt(*slider, centre));
                     for (int step = 1; step <= 5; ++step)
                         slider->mouseDrag(mouseAt(*slider, centre + juce::Point<float>(7.0f * step, -7.0f * step)));
                     slider->mouseUp(mouseAt(*slider, centre + juce::Point<float>(35.0f, -35.0f)));
                 });
        undoable(*slider, [&] { slider->mouseWheelMove(mouseAt(*slider, centre), notch); });
    }
}

TEST_F(ProductEditor, AModifierWheelStepOnTheKnobCanBeUndoneAndRedone)
{
    // A fresh editor for each case: the knob paces modifier steps from its
    // last adjustment, and a new knob has made none.
    const juce::MouseWheelDetails up { 0.0f, 0.5f, false, false, false };
    for (const auto modifier :
         { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier, juce::ModifierKeys::commandModifier })
    {
        processor.setParameter(0, 1.61f / 8.0f);
        auto editor = open();
        auto& character = knob(*editor);
        const auto centre = character.getLocalBounds().getCentre().toFloat();
        const auto seconds = [&] { return processor.getParameter(0) * 8.0; };
        // Each edit reaches the processor, and each undo or redo the knob,
        // before the next gesture starts from them.
        const auto settle = [&]
        {
            ASSERT_TRUE(runMessageLoopUntil([&] { return std::abs(character.getValue() - seconds()) < 1e-4; }))
                << character.getValue() << " " << seconds();
        };
        const auto wheel = [&](juce::ModifierKeys mods)
        {
            character.mouseWheelMove(mouseAt(character, centre, mods), up);
            settle();
        };
        const double start = seconds();
        wheel({});
        const double plain = seconds();
        wheel(modifier);
        ASSERT_NEAR(seconds(), plain + 1.0, 1e-4);
        processor.undo();
        EXPECT_NEAR(seconds(), plain, 1e-4) << "the plain step is kept, modifier " << modifier;
        processor.undo();
        EXPECT_NEAR(seconds(), start, 1e-4) << "modifier " << modifier;
        settle();

        // Undone to the start, with the plain step to redo: an edit with the
        // modifier replaces what could be redone.
        editor.reset();
        editor = open();
        auto& fresh = knob(*editor);
        fresh.mouseWheelMove(mouseAt(fresh, centre, modifier), up);
        ASSERT_TRUE(runMessageLoopUntil([&] { return std::abs(fresh.getValue() - seconds()) < 1e-4; }));
        EXPECT_EQ(processor.getNumRedoStates(), 0) << "modifier " << modifier;
        processor.redo();
        EXPECT_NEAR(seconds(), start + 1.0, 1e-4) << "modifier " << modifier;
    }
}

TEST_F(ProductEditor, HighlightingParameterZeroColoursTheKnobOnly)
{
    auto editor = open();
    auto& character = knob(*editor);
    const auto lookColour = character.findColour(juce::Slider::rotarySliderFillColourId);

    editor->setControlHighlight({ 0, true, juce::Colours::red });
    EXPECT_EQ(character.findColour(juce::Slider::rotarySliderFillColourId), juce::Colours::red);
    editor->setControlHighlight({ 0, false, juce::Colours::red });
    EXPECT_EQ(character.findColour(juce::Slider::rotarySliderFillColourId), lookColour);

    for (const int index : { 1, 2, -1 })
    {
        editor->setControlHighlight({ index, true, juce::Colours::blue });
        EXPECT_EQ(character.findColour(juce::Slider::rotarySliderFillColourId), lookColour) << index;
    }
}

TEST_F(ProductEditor, ProductMenuEntriesOpenTheirPagesAndChangeNoParameter)
{
    auto editor = open();
    auto* header = findChildOfType<PlugInEditorHeader>(*editor);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(describeMenu(header->getPlugInMenu()), "Upgrade to Velt Digital Quorvale...=16384\n"
                                                     "Browse other Velt Digital products...=16385\n"
                                                     "---\n"
                                                     "About Velt Digital Norvane...=8193");
    juce::StringArray opened;
    WebPages::ScopedOpener opener([&](const juce::String& address) { opened.add(address); });
    const float character = processor.getParameter(0), mixValue = processor.getParameter(1);
    PlugInEditorHeader::plugInMenuCallback(16384, header);
    PlugInEditorHeader::plugInMenuCallback(16385, header);
    PlugInEditorHeader::plugInMenuCallback(0, header);
    EXPECT_EQ(opened, juce::StringArray(WebPages::reverbUpgrade, WebPages::productOverview));
    EXPECT_EQ(processor.getParameter(0), character);
    EXPECT_EQ(processor.getParameter(1), mixValue);
}

TEST_F(ProductEditor, DrawsTheWholeWindowInTheProductLook)
{
    auto editor = open();
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 640, 480));
    EXPECT_FALSE(editor->isResizable());
    EXPECT_EQ(mix(*editor).getBounds(), juce::Rectangle<int>(64, 445, 504, 32));

    const auto image = editor->createComponentSnapshot(editor->getLocalBounds());
    testing_artefacts::save(image, "norvane-editor");

    const juce::Colour orange(0xFFD27900), white(0xFFFFFFFF);
    auto near = [](juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
               std::abs(a.getBlue() - b.getBlue()) <= tolerance;
    };
    // The header bar, clear of buttons and title.
    EXPECT_EQ(image.getPixelAt(250, 5), juce::Colour(0xFFDFE1DB));
    // Background between the logo and the knob.
    EXPECT_EQ(image.getPixelAt(20, 200), white);

    // The knob: centre (320, 308), radius 138, a ring 13.8 pixels thick whose
    // value part (alpha 0.7 over white) runs clockwise from the lower left.
    auto& character = knob(*editor);
    const auto rotary = character.getRotaryParameters();
    const double proportion = character.valueToProportionOfLength(character.getValue());
    const double angle = rotary.startAngleRadians + proportion * (rotary.endAngleRadians - rotary.startAngleRadians);
    auto onRing = [](double a, double distance)
    {
        return juce::Point<int>(juce::roundToInt(320 + std::sin(a) * distance),
                                juce::roundToInt(308 - std::cos(a) * distance));
    };
    const auto arcColour = white.overlaidWith(orange.withAlpha(0.7f));
    const auto arc = onRing(rotary.startAngleRadians + 0.1, 131.0);
    EXPECT_TRUE(near(image.getPixelAt(arc.x, arc.y), arcColour, 6))
        << image.getPixelAt(arc.x, arc.y).toDisplayString(true);
    const auto rest = onRing(rotary.endAngleRadians - 0.1, 131.0);
    EXPECT_TRUE(near(image.getPixelAt(rest.x, rest.y), white.overlaidWith(juce::Colours::black.withAlpha(0.1f)), 6))
        << image.getPixelAt(rest.x, rest.y).toDisplayString(true);
    // The pointer dot, 20 pixels across, 82.8 pixels out along the value angle.
    const auto dot = onRing(angle, 82.8);
    const auto dotColour = image.getPixelAt(dot.x, dot.y);
    EXPECT_GT(dotColour.getRed(), dotColour.getBlue() + 100) << dotColour.toDisplayString(true);

    // The mix slider's thumb, at the slider's position of the mix value.
    const int thumbX = 64 + juce::roundToInt(mix(*editor).getPositionOfValue(mix(*editor).getValue()));
    const auto thumb = image.getPixelAt(thumbX, 461);
    EXPECT_TRUE(near(thumb, orange, 40)) << thumb.toDisplayString(true);
}

// An engine whose rebuilds fail (out of memory, say) while failing is set.
struct FailingEngine : TableEngine
{
    void effectuateParameterChanges() override
    {
        ++attempts;
        if (failing)
            throw std::bad_alloc();
    }
    std::atomic<bool> failing { true };
    std::atomic<int> attempts { 0 };
};

TEST(ProductEditorTimer, AFailedRebuildStaysInsideTheEditorAndTheNextTicksCarryOn)
{
    auto engine = std::make_shared<FailingEngine>();
    TableProcessor processor(engine);
    processor.describe(2, "s");
    processor.describe(0);
    NorvaneAudioProcessorEditor editor(&processor);

    EXPECT_TRUE(runMessageLoopUntil([&] { return engine->attempts >= 2; })) << "every tick tries the rebuild again";
    processor.setParameter(1, 0.25f);
    auto* mix = findChild<juce::Slider>(editor, "reverbMixSlider");
    ASSERT_NE(mix, nullptr);
    EXPECT_TRUE(runMessageLoopUntil([&] { return mix->getValue() == 25.0; }))
        << "the controls still follow the host: " << mix->getValue();

    engine->failing = false;
    const int before = engine->attempts.load();
    EXPECT_TRUE(runMessageLoopUntil([&] { return engine->attempts > before; }));
}
} // namespace
