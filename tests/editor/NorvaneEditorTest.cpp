/*
 * Drives the full editor against a real processor, and in the last test against a TableProcessor
 * whose engine fails. The tests check that the window follows host changes and writes back only
 * what the user edits. They also check that each edit reaches the host as one gesture and becomes
 * one undo step, and that the layout is drawn as expected. Editors are opened through
 * createEditorIfNeeded and controls are found by component name. Mouse, wheel and key events go
 * straight to the sliders, and runMessageLoopUntil waits for anything that arrives through the
 * editor's timer or asynchronous notifications. HostSide records the listener calls a host would
 * hear, and KnobAutomation writes the other parameter from competing threads.
 */
#include "Artefacts.h"
#include "EditorTestSupport.h"
#include "HostSide.h"
#include "KnobAutomation.h"

#include "editor/NorvaneAudioProcessorEditor.h"
#include "editor/WebPages.h"
#include "tests/plugin/TableEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Engine-side ids, read and written through the base processor; engine ids 0 and 1 are used as
// plain numbers below.
constexpr int reverbTimeId = 2;
constexpr int highCutId = 21;

// Counts the processor's listener calls per parameter index.
struct CountingListener : BasePlugInProcessor::Listener
{
    // Stores the count for index i in slot i + 1, so index -1 lands in slot 0.
    void parameterChanged(int index) override { ++calls[index + 1]; }
    int calls[3] {};
};

struct ProductEditor : ::testing::Test
{
    // The cast assumes that the processor's editor is this class. The unique_ptr owns the window,
    // so reset() closes it.
    std::unique_ptr<NorvaneAudioProcessorEditor> open()
    {
        return std::unique_ptr<NorvaneAudioProcessorEditor>(
            static_cast<NorvaneAudioProcessorEditor*>(processor.createEditorIfNeeded()));
    }
    juce::Slider& knob(juce::Component& editor) { return *findChild<juce::Slider>(editor, "reverbTimeSlider"); }
    juce::Slider& mix(juce::Component& editor) { return *findChild<juce::Slider>(editor, "reverbMixSlider"); }
    // Reads the engine's own value by engine id, which bypasses the host-facing 0 to 1 parameter.
    float engineValue(int id) { return processor.getBaseProcessor()->getParameterValue(id); }

    // Sends a mouse event of the given kind straight to the component, as the
    // desktop would. Each event has a time of its own: JUCE takes a wheel
    // event with the time of the one before for a duplicate.
    juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = {})
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        // Event times count up by one millisecond from the wall-clock time when the fixture was
        // made.
        const juce::Time time(++eventTime);
        return juce::MouseEvent(source, position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, time,
                                c.getLocalBounds().getCentre().toFloat(), time, 1, false);
    }
    juce::int64 eventTime = juce::Time::currentTimeMillis();

    NorvaneAudioProcessor processor;
};

TEST_F(ProductEditor, OpeningOrRefreshingTheWindowChangesNoSetting)
{
    // The knob shows 0.5 to 8 s in 0.01 s steps: each setting shows at the
    // nearest position and stays as it is, with every engine value it drove.
    const auto preset = juce::File::createTempFile(".xml");
    struct Case
    {
        float seconds, wetDecibels;
    };
    for (const auto& c : { Case { 2.371f, -3.0f }, Case { 0.4f, 6.0f }, Case { 10.0f, -60.0f } })
    {
        // Values no knob position gives, written around the shell, which then
        // hears of them.
        processor.getBaseProcessor()->setParameterValue(reverbTimeId, c.seconds, true);
        processor.getBaseProcessor()->setParameterValue(1, c.wetDecibels, true);
        processor.notifyInternalParameterChange(reverbTimeId);
        ASSERT_TRUE(processor.exportToPresetFile(preset));
        // Disturbs parameter 0 before the import, so the values compared afterwards must come from
        // the preset file.
        processor.setParameter(0, 0.5f);
        ASSERT_TRUE(processor.importFromPresetFile(preset));
        std::vector<float> before;
        for (const int id : { 0, 1, reverbTimeId, highCutId })
            before.push_back(engineValue(id));
        // Host-side values are captured before the editor exists.
        const float character = processor.getParameter(0), mixValue = processor.getParameter(1);

        auto editor = open();
        const double shown = juce::jlimit(0.5, 8.0, std::round(c.seconds * 100.0) / 100.0);
        EXPECT_DOUBLE_EQ(knob(*editor).getValue(), shown) << c.seconds;
        // A refresh after a change elsewhere, as the timer runs it.
        processor.setCurrentPresetName("Renamed");
        // Calls the editor's refresh directly. Waiting for the renamed preset button confirms that
        // the refresh has run through.
        editor->parameterChanged(-1);
        auto& presetButton = *findChild<juce::Button>(*editor, "currentPresetButton");
        ASSERT_TRUE(runMessageLoopUntil([&] { return presetButton.getButtonText() == "Renamed"; }));
        // The window is closed before comparing, so anything written while closing would also be
        // caught.
        editor.reset();

        EXPECT_EQ(processor.getParameter(0), character) << c.seconds;
        EXPECT_EQ(processor.getParameter(1), mixValue) << c.seconds;
        std::size_t k = 0;
        for (const int id : { 0, 1, reverbTimeId, highCutId })
            EXPECT_EQ(engineValue(id), before[k++]) << c.seconds << " s, engine id " << id;
    }
    preset.deleteFile();
}

TEST_F(ProductEditor, AChangeElsewhereMovesTheControlsAndIsKept)
{
    auto editor = open();
    // Normalised 0.05 x 8 s = 0.4 s. The knob stops at 0.5, but the processor must keep 0.05; mix
    // 0.37 shows as 37 on the 0 to 100 slider.
    processor.setParameter(0, 0.05f); // 0.4 s, below the knob
    processor.setParameter(1, 0.37f);
    ASSERT_TRUE(runMessageLoopUntil([&] { return knob(*editor).getValue() == 0.5 && mix(*editor).getValue() > 36.0; }))
        << knob(*editor).getValue();
    EXPECT_NEAR(mix(*editor).getValue(), 37.0, 1e-3);
    EXPECT_FLOAT_EQ(processor.getParameter(0), 0.05f);
    EXPECT_NEAR(processor.getParameter(1), 0.37f, 1e-6f);
}

TEST_F(ProductEditor, HostChangesOfTheMixReachTheSliderWithinAFewTicks)
{
    // The first change comes right after the editor's opening refresh: the
    // refresh writes nothing back that could undo it.
    auto editor = open();
    for (const float value : { 0.25f, 1.0f, 0.5f, 0.1f })
    {
        processor.setParameter(1, value);
        // The slider shows the mix as a percentage, so the normalised value times 100 is expected.
        ASSERT_TRUE(runMessageLoopUntil([&] { return std::abs(mix(*editor).getValue() - value * 100.0) < 1e-3; }))
            << value << ": the slider shows " << mix(*editor).getValue();
        EXPECT_NEAR(processor.getParameter(1), value, 1e-5f) << value;
    }
}

// The knob drives two engine values: 8 s gives a high cut of 500 / 1.05 and 2 s gives 500 / 0.3.
// The mix sets wet and dry gains in decibels. At 50 both are 20 log10(0.5) = -6.0206 dB. At 0 dry
// is 0 dB and wet is clamped to -48.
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
        // sendNotificationSync runs the slider's listeners before setValue returns, so the engine
        // value can be read straight away.
        findChild<juce::Slider>(*editor, c.control)->setValue(c.value, juce::sendNotificationSync);
        EXPECT_NEAR(engineValue(c.engineId), c.expected, 1e-3f) << c.control << " " << c.value << " id " << c.engineId;
    }
}

TEST_F(ProductEditor, EveryDragOrWheelStepIsOneUndoStepAndClearsRedo)
{
    auto editor = open();
    // addUndoState followed by undo leaves exactly one redo state. The gesture must then add one
    // undo state and clear redo.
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

// Every case opens a fresh editor with the knob at 2 s and the mix at 0.3. It expects the host to
// hear "begin", one or more "value" calls and "end" for the one parameter. The last value heard
// must equal what the processor then holds.
TEST_F(ProductEditor, EveryEditInTheWindowReachesTheHostAsOneGestureWithTheValuesThatPlay)
{
    const auto ctrl = juce::ModifierKeys::ctrlModifier, alt = juce::ModifierKeys::altModifier;
    const juce::MouseWheelDetails notch { 0.0f, 0.5f, false, false, false };
    struct Case
    {
        const char* what;
        const char* control;
        std::function<void(juce::Slider&, juce::Point<float>)> gesture;
    };
    const auto drag = [&](juce::ModifierKeys mods)
    {
        // The returned gesture captures this for mouseAt and copies the modifiers, so each case
        // keeps its own modifiers.
        return [this, mods](juce::Slider& slider, juce::Point<float> centre)
        {
            slider.mouseDown(mouseAt(slider, centre, mods));
            for (int step = 1; step <= 5; ++step)
                slider.mouseDrag(mouseAt(slider, centre + juce::Point<float>(7.0f * step, -7.0f * step), mods));
            slider.mouseUp(mouseAt(slider, centre + juce::Point<float>(35.0f, -35.0f), mods));
        };
    };
    const Case cases[] = {
        { "drag", "reverbTimeSlider", drag({}) },
        { "drag", "reverbMixSlider", drag({}) },
        { "wheel", "reverbTimeSlider", [&](auto& s, auto c) { s.mouseWheelMove(mouseAt(s, c), notch); } },
        { "wheel", "reverbMixSlider", [&](auto& s, auto c) { s.mouseWheelMove(mouseAt(s, c), notch); } },
        { "ctrl wheel", "reverbTimeSlider", [&](auto& s, auto c) { s.mouseWheelMove(mouseAt(s, c, ctrl), notch); } },
        { "alt drag", "reverbTimeSlider",
          [&](juce::Slider& s, juce::Point<float> c)
          {
              // The knob takes a modifier step 50 ms after the press at the
              // earliest: moved until it has taken one.
              const double start = s.getValue();
              s.mouseDown(mouseAt(s, c, alt));
              // The predicate is called again on every pass of the loop. Each call drags to the
              // same point until enough time has passed for the knob to take a step.
              EXPECT_TRUE(runMessageLoopUntil(
                  [&]
                  {
                      s.mouseDrag(mouseAt(s, c + juce::Point<float>(0.0f, -8.0f), alt));
                      return s.getValue() != start;
                  }));
              s.mouseUp(mouseAt(s, c + juce::Point<float>(0.0f, -8.0f), alt));
          } },
        { "arrow key", "reverbTimeSlider", [](auto& s, auto) { s.keyPressed(juce::KeyPress(juce::KeyPress::upKey)); } },
        { "arrow key", "reverbMixSlider", [](auto& s, auto) { s.keyPressed(juce::KeyPress(juce::KeyPress::downKey)); } },
    };
    for (const auto& c : cases)
    {
        processor.setParameter(0, 2.0f / 8.0f);
        processor.setParameter(1, 0.3f);
        auto editor = open();
        HostSide host;
        processor.addListener(&host);
        auto& slider = *findChild<juce::Slider>(*editor, c.control);
        // The knob is host parameter 0 and the mix is parameter 1.
        const int index = slider.getName() == "reverbTimeSlider" ? 0 : 1;
        const float before = processor.getParameter(index);
        c.gesture(slider, slider.getLocalBounds().getCentre().toFloat());
        processor.removeListener(&host);

        const auto label = juce::String(c.what) + " on " + c.control + ": " + host.heard.joinIntoString(", ");
        EXPECT_NE(processor.getParameter(index), before) << label;
        ASSERT_GE(host.heard.size(), 3) << label;
        EXPECT_EQ(host.heard[0], "begin " + juce::String(index)) << label;
        EXPECT_EQ(host.heard[host.heard.size() - 1], "end " + juce::String(index)) << label;
        for (int k = 1; k < host.heard.size() - 1; ++k)
            EXPECT_EQ(host.heard[k], "value " + juce::String(index)) << label;
        EXPECT_EQ(host.lastValue[index], processor.getParameter(index)) << label;
    }
}

// The host's last value of every gesture is the value that plays, also while
// the host automates the other control from two threads as fast as they can:
// the window's write then often finds the engine's settings held by one of
// them and is left to it.
TEST_F(ProductEditor, TheHostHearsTheValueThatPlaysWhileTheOtherControlIsAutomated)
{
    processor.prepareToPlay(48000.0, 512);
    auto editor = open();
    HostSide host;
    processor.addListener(&host);
    auto& slider = knob(*editor);
    // Alternates the up and down keys, so the knob flips between the two values recorded in plays.
    const auto step = [&slider](int i)
    { slider.keyPressed(juce::KeyPress(i % 2 == 0 ? juce::KeyPress::upKey : juce::KeyPress::downKey)); };
    float plays[2] {};
    for (int i = 0; i < 2; ++i)
    {
        step(i);
        plays[i] = processor.getParameter(0);
    }
    // The two values must differ, or a stale value heard by the host could not be told from a
    // fresh one.
    ASSERT_NE(plays[0], plays[1]);

    constexpr int gestures = 20000;
    int stale = 0;
    {
        // Two automation objects write parameter 1 while the keys step parameter 0. They are
        // scoped so that both stop before the listener is removed.
        const KnobAutomation automation(processor, 1), moreAutomation(processor, 1);
        for (int i = 0; i < gestures; ++i)
        {
            step(i);
            // The automation threads' listener calls also write host.heard, hence the lock.
            // Clearing it keeps memory bounded over 20000 gestures.
            const juce::ScopedLock lock(host.heardLock);
            stale += host.lastValue[0] == plays[i % 2] ? 0 : 1;
            host.heard.clear();
        }
    }
    processor.removeListener(&host);
    EXPECT_EQ(stale, 0) << "of " << gestures << " gestures";
}

// Closes the editor between mouseDown and mouseUp. The host must still hear a closing "end 0", and
// the partial drag stays as one undo step, which undo takes back to 2 s.
TEST_F(ProductEditor, AWindowClosedDuringADragEndsTheHostsGestureAndKeepsTheUndoStep)
{
    processor.setParameter(0, 2.0f / 8.0f);
    auto editor = open();
    HostSide host;
    processor.addListener(&host);
    auto& character = knob(*editor);
    const auto centre = character.getLocalBounds().getCentre().toFloat();
    const int undoSteps = processor.getNumUndoStates();
    character.mouseDown(mouseAt(character, centre));
    character.mouseDrag(mouseAt(character, centre + juce::Point<float>(0.0f, -30.0f)));
    editor.reset();
    processor.removeListener(&host);

    ASSERT_GE(host.heard.size(), 3) << host.heard.joinIntoString(", ");
    EXPECT_EQ(host.heard[0], "begin 0");
    EXPECT_EQ(host.heard[host.heard.size() - 1], "end 0");
    EXPECT_EQ(processor.getNumUndoStates(), undoSteps + 1);
    processor.undo();
    EXPECT_FLOAT_EQ(processor.getParameter(0), 2.0f / 8.0f);
}

// Each case first makes one wheel step and undoes it, leaving one redo state with the knob back at
// 2.39 s. The gesture under test ends where it began, so it must add no undo step and keep redo;
// redo then returns the stepped value.
TEST_F(ProductEditor, AGestureThatChangesNothingAddsNoUndoStepAndKeepsRedo)
{
    struct Case
    {
        const char* what;
        std::function<void(juce::Slider&, juce::Point<float>)> gesture;
    };
    // Builds one event with the left button held and the given click count. For 2 clicks,
    // mouseDoubleClick is called between press and release.
    const auto click = [this](juce::Slider& s, juce::Point<float> c, int clicks)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Time time(++eventTime);
        const juce::MouseEvent e(source, c, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &s,
                                 &s, time, c, time, clicks, false);
        s.mouseDown(e);
        if (clicks == 2)
            s.mouseDoubleClick(e);
        s.mouseUp(e);
    };
    const Case cases[] = {
        { "a click", [&](auto& s, auto c) { click(s, c, 1); } },
        { "a double-click", [&](auto& s, auto c) { click(s, c, 1); click(s, c, 2); } },
        { "a drag back to where it began",
          [&](juce::Slider& s, juce::Point<float> c)
          {
              s.mouseDown(mouseAt(s, c));
              s.mouseDrag(mouseAt(s, c + juce::Point<float>(0.0f, -40.0f)));
              s.mouseDrag(mouseAt(s, c));
              s.mouseUp(mouseAt(s, c));
          } },
    };
    const juce::MouseWheelDetails notch { 0.0f, 0.5f, false, false, false };
    for (const auto& c : cases)
    {
        processor.setParameter(0, 2.39f / 8.0f);
        auto editor = open();
        auto& character = knob(*editor);
        const auto centre = character.getLocalBounds().getCentre().toFloat();
        character.mouseWheelMove(mouseAt(character, centre), notch);
        const float stepped = processor.getParameter(0);
        ASSERT_GT(stepped, 2.39f / 8.0f);
        processor.undo();
        // The undo reaches the knob asynchronously, so the test waits until the knob shows 2.39
        // again.
        ASSERT_TRUE(runMessageLoopUntil([&] { return std::abs(character.getValue() - 2.39) < 1e-9; }));
        const int undoSteps = processor.getNumUndoStates();

        c.gesture(character, centre);
        EXPECT_FLOAT_EQ(processor.getParameter(0), 2.39f / 8.0f) << c.what;
        EXPECT_EQ(processor.getNumUndoStates(), undoSteps) << c.what;
        ASSERT_EQ(processor.getNumRedoStates(), 1) << c.what;
        processor.redo();
        EXPECT_EQ(processor.getParameter(0), stepped) << c.what;
    }
}

// Each of ctrl, alt and command must move the knob by exactly 1 s, as one undo step separate from
// the plain wheel step before it.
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
        // Converts the normalised parameter to seconds on the knob's 0 to 8 scale.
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
        // The modifier edit cleared the plain step that could have been redone. Redo then has
        // nothing to do and leaves the value at start + 1 s.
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

    // Highlighting index 0 with the flag set recolours the knob's fill. Clearing the flag restores
    // the look's colour, and any other index leaves the fill alone.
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
    // The opener receives each address that would otherwise be opened, for as long as it is in
    // scope.
    WebPages::ScopedOpener opener([&](const juce::String& address) { opened.add(address); });
    const float character = processor.getParameter(0), mixValue = processor.getParameter(1);
    PlugInEditorHeader::plugInMenuCallback(16384, header);
    PlugInEditorHeader::plugInMenuCallback(16385, header);
    // A callback result of 0 opens no page.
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
    // Compares RGB within a tolerance and ignores alpha.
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
    // Angles are measured clockwise from straight up, as JUCE's rotary angles are, so x adds sin
    // and y subtracts cos from the centre (320, 308).
    auto onRing = [](double a, double distance)
    {
        return juce::Point<int>(juce::roundToInt(320 + std::sin(a) * distance),
                                juce::roundToInt(308 - std::cos(a) * distance));
    };
    const auto arcColour = white.overlaidWith(orange.withAlpha(0.7f));
    // A radius of 131 lies inside the ring, which runs from 138 - 13.8 = 124.2 to 138. Each sample
    // sits 0.1 rad inside one end of the arc.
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
    // While failing is set, each rebuild throws bad_alloc after being counted.
    void effectuateParameterChanges() override
    {
        ++attempts;
        if (failing)
            throw std::bad_alloc();
    }
    std::atomic<bool> failing { true };
    std::atomic<int> attempts { 0 };
};

// The editor is built directly on a TableProcessor whose engine fails. Two or more attempts show
// that the timer keeps running after a throw. The mix slider must still follow the host, and
// attempts must keep climbing after failing is cleared.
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
    // attempts is read once, because it keeps climbing while the loop waits.
    const int before = engine->attempts.load();
    EXPECT_TRUE(runMessageLoopUntil([&] { return engine->attempts > before; }));
}
} // namespace
