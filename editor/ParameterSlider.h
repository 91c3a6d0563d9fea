#pragma once

// A slider that moves in fixed steps while ctrl, alt or command is held: a
// drag step at most every 50 ms, one wheel notch per 50 ms. Each step is
// inside a drag, as JUCE's own drags and wheel steps are, so that listeners
// see it as part of one gesture. While a button is down the wheel does what
// JUCE's does then, whatever the modifiers: a drag stays one gesture.

#include <juce_gui_basics/juce_gui_basics.h>

class ParameterSlider : public juce::Slider
{
public:
    explicit ParameterSlider(const juce::String& name);
    ~ParameterSlider() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

protected:
    // Milliseconds of a monotonic clock; the pacing of modifier steps runs on it.
    virtual double getCurrentTimeMs() const;

    void startedDragging() override { dragUnderWay = true; }
    void stoppedDragging() override { dragUnderWay = false; }

private:
    bool pacingAllowsStep() const { return getCurrentTimeMs() - lastAdjustmentTime > 50.0; }

    float modifierStep = 1.0f;
    juce::Point<int> lastMousePosition;
    double lastAdjustmentTime = 0.0;
    bool modifierWheelActive = false;
    // Whether JUCE's drag of the current press is under way: modifier drag
    // steps go inside it, never in a press that started none.
    bool dragUnderWay = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterSlider)
};
