#include "editor/ParameterSlider.h"

#include <gtest/gtest.h>

namespace
{
using Mods = juce::ModifierKeys;

// A slider on a clock that the test moves.
struct ClockedSlider : ParameterSlider
{
    ClockedSlider() : ParameterSlider("slider") {}
    double getCurrentTimeMs() const override { return now; }
    double now = 1000.0;
};

enum class Kind
{
    down,
    drag,
    wheel
};

struct Event
{
    Kind kind;
    double advanceMs;
    int x, y;
    int mods;
    float deltaY = 0.0f;
    bool reversed = false;
    bool inertial = false;
};

struct SliderEvents : ::testing::Test
{
    SliderEvents()
    {
        slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange(0.5, 8.0, 0.01);
        slider.setSkewFactor(0.5);
        slider.setBounds(0, 0, 200, 200);
        slider.setValue(3.0, juce::dontSendNotification);
    }

    // Sends the event to the slider; each event has its own time, as JUCE
    // drops wheel events whose time equals the previous one's.
    void send(const Event& event)
    {
        slider.now += event.advanceMs;
        eventTime += 1000;
        const juce::Point<float> position(static_cast<float>(event.x), static_cast<float>(event.y));
        const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), position, Mods(event.mods),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider,
                                 juce::Time(eventTime), downPosition, juce::Time(eventTime), 1,
                                 event.kind == Kind::drag);
        switch (event.kind)
        {
        case Kind::down:
            downPosition = position;
            slider.mouseDown(e);
            break;
        case Kind::drag:
            slider.mouseDrag(e);
            break;
        case Kind::wheel:
            juce::MouseWheelDetails wheel {};
            wheel.deltaY = event.deltaY;
            wheel.isReversed = event.reversed;
            wheel.isInertial = event.inertial;
            slider.mouseWheelMove(e, wheel);
            break;
        }
    }

    ClockedSlider slider;
    juce::int64 eventTime = 1'000'000;
    juce::Point<float> downPosition;
};

// Counts the drags the slider's listeners see, and the value each starts from.
struct Drags : juce::Slider::Listener
{
    void sliderValueChanged(juce::Slider*) override {}
    void sliderDragStarted(juce::Slider* s) override { startedAt.push_back(s->getValue()); }
    void sliderDragEnded(juce::Slider*) override { ++ended; }
    std::vector<double> startedAt;
    std::size_t ended = 0;
};

constexpr int command = Mods::commandModifier;
constexpr int ctrl = Mods::ctrlModifier;
constexpr int alt = Mods::altModifier;
constexpr int button = Mods::leftButtonModifier;
} // namespace

TEST_F(SliderEvents, ModifierDragMovesInQuarterStepsAtMostEvery50Ms)
{
    const struct
    {
        Event event;
        double value;
    } steps[] = {
        { { Kind::down, 0, 100, 100, button | command }, 3.0 },
        { { Kind::drag, 30, 100, 96, button | command }, 3.0 }, // within 50 ms of the press
        { { Kind::drag, 30, 100, 96, button | command }, 4.0 }, // 4 pixels up: + 4 x 0.25
        { { Kind::drag, 10, 100, 94, button | command }, 4.0 }, // too soon: collected
        { { Kind::drag, 45, 100, 92, button | command }, 5.0 }, // measured from the last step
        { { Kind::drag, 60, 100, 100, button | alt }, 3.0 },    // 8 down: - 2
        { { Kind::drag, 60, 100, 88, button | ctrl }, 6.0 },
        { { Kind::drag, 60, 100, 50, button | command }, 8.0 }, // limited to the range
    };
    for (const auto& step : steps)
    {
        send(step.event);
        EXPECT_DOUBLE_EQ(slider.getValue(), step.value) << "after the event at y " << step.event.y;
    }
}

TEST_F(SliderEvents, HorizontalModifierDragFollowsX)
{
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    send({ Kind::down, 0, 100, 100, button | command });
    send({ Kind::drag, 60, 108, 50, button | command });
    EXPECT_DOUBLE_EQ(slider.getValue(), 5.0);

    slider.setSliderStyle(juce::Slider::RotaryHorizontalDrag);
    send({ Kind::drag, 60, 104, 0, button | command });
    EXPECT_DOUBLE_EQ(slider.getValue(), 4.0);
}

TEST_F(SliderEvents, ModifierWheelStepsOneNotchPer50MsEachFramedAsADrag)
{
    Drags drags;
    slider.addListener(&drags);

    const struct
    {
        Event event;
        double value;
        std::size_t drags;
    } steps[] = {
        { { Kind::wheel, 100, 0, 0, command, 0.1f }, 4.0, 1 },
        { { Kind::wheel, 20, 0, 0, command, -0.1f }, 4.0, 1 }, // dropped: within 50 ms
        { { Kind::wheel, 40, 0, 0, command, -0.1f }, 3.0, 2 },
        { { Kind::wheel, 60, 0, 0, alt, 0.1f, true }, 2.0, 3 },            // a reversed wheel swaps directions
        { { Kind::wheel, 60, 0, 0, ctrl, 0.0f }, 3.0, 4 },                 // no vertical movement counts as up
        { { Kind::wheel, 60, 0, 0, command, 0.1f, false, true }, 3.0, 4 }, // inertial: no step, but paced
        { { Kind::wheel, 30, 0, 0, command, 0.1f }, 3.0, 4 },
        { { Kind::wheel, 60, 0, 0, 0, 0.1f, false, true }, 3.0, 4 }, // momentum of the modifier gesture: swallowed
    };
    for (const auto& step : steps)
    {
        send(step.event);
        EXPECT_DOUBLE_EQ(slider.getValue(), step.value);
        EXPECT_EQ(drags.startedAt.size(), step.drags) << "after the step to " << step.value;
        EXPECT_EQ(drags.ended, drags.startedAt.size()) << "after the step to " << step.value;
    }
    // Each drag started before its step changed the value.
    EXPECT_EQ(drags.startedAt, (std::vector<double> { 3.0, 4.0, 3.0, 2.0 }));

    // A notch against the range's end changes nothing and is no drag.
    slider.setValue(8.0, juce::dontSendNotification);
    send({ Kind::wheel, 60, 0, 0, command, 0.1f });
    EXPECT_DOUBLE_EQ(slider.getValue(), 8.0);
    EXPECT_EQ(drags.startedAt.size(), 4u);
    slider.setValue(3.0, juce::dontSendNotification);

    // An ordinary notch ends the modifier gesture and goes to JUCE, and so do
    // the inertial events after it.
    send({ Kind::wheel, 60, 0, 0, 0, 0.1f });
    const double afterOrdinary = slider.getValue();
    EXPECT_GT(afterOrdinary, 3.0);
    send({ Kind::wheel, 60, 0, 0, 0, 0.1f, false, true });
    EXPECT_GT(slider.getValue(), afterOrdinary);
    slider.removeListener(&drags);
}

TEST_F(SliderEvents, APressStaysOneDragWhateverTheWheelAndModifiersDo)
{
    Drags drags;
    slider.addListener(&drags);
    send({ Kind::down, 0, 100, 100, button });
    send({ Kind::drag, 60, 100, 90, button });
    const double dragged = slider.getValue();
    EXPECT_GT(dragged, 3.0);
    // JUCE's own wheel leaves the value alone while a button is down.
    for (const int mods : { ctrl, alt, command, 0 })
    {
        send({ Kind::wheel, 60, 100, 90, button | mods, 0.1f });
        EXPECT_DOUBLE_EQ(slider.getValue(), dragged) << "modifiers " << mods;
    }
    send({ Kind::drag, 60, 100, 86, button | ctrl });
    EXPECT_GT(slider.getValue(), dragged);
    EXPECT_EQ(drags.startedAt.size(), 1u);
    EXPECT_EQ(drags.ended, 0u);
    slider.removeListener(&drags);
}

TEST_F(SliderEvents, ModifierDragMovesNothingInAPressThatStartedNoDrag)
{
    // JUCE starts no drag on a press of a disabled slider.
    slider.setEnabled(false);
    send({ Kind::down, 0, 100, 100, button | ctrl });
    send({ Kind::drag, 60, 100, 80, button | ctrl });
    EXPECT_DOUBLE_EQ(slider.getValue(), 3.0);
}
