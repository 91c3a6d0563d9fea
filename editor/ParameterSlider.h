#pragma once

// A slider that can drive one engine parameter (and tell the host through
// the processor) and that moves in fixed steps while ctrl, alt or command is
// held: a drag step at most every 50 ms, one wheel notch per 50 ms.

#include <juce_gui_basics/juce_gui_basics.h>

class BasePlugInProcessor;

namespace velt::audio
{
class BaseAudioProcessor;
}

class ParameterSlider : public juce::Slider
{
public:
    explicit ParameterSlider(const juce::String& name);
    ~ParameterSlider() override;

    // Binds the slider to host parameter publicIndex of the processor and to
    // engine parameter internalId of its engine; neither is owned.
    void bindToParameter(BasePlugInProcessor& processor, int publicIndex, int internalId);

    // The host parameter this slider edits; -1 while unbound.
    int getPublicParameterIndex() const { return publicParameterIndex; }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void startedDragging() override;
    void stoppedDragging() override;
    void valueChanged() override;

protected:
    // Milliseconds of a monotonic clock; the pacing of modifier steps runs on it.
    virtual double getCurrentTimeMs() const;

private:
    bool isBound() const { return boundProcessor != nullptr && boundEngine != nullptr; }
    bool pacingAllowsStep() const { return getCurrentTimeMs() - lastAdjustmentTime > 50.0; }

    bool engineUpdatesEnabled = true;
    BasePlugInProcessor* boundProcessor = nullptr;
    velt::audio::BaseAudioProcessor* boundEngine = nullptr;
    int publicParameterIndex = -1;
    int internalParameterId = -1;
    bool effectuateChanges = true;
    float modifierStep = 1.0f;
    juce::Point<int> lastMousePosition;
    double lastAdjustmentTime = 0.0;
    bool modifierWheelActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterSlider)
};
