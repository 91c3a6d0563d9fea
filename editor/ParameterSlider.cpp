#include "editor/ParameterSlider.h"

namespace
{
bool isStepModifierDown(const juce::ModifierKeys& mods)
{
    return mods.testFlags(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier |
                          juce::ModifierKeys::commandModifier);
}
} // namespace

ParameterSlider::ParameterSlider(const juce::String& name) : juce::Slider(name) {}

ParameterSlider::~ParameterSlider() = default;

double ParameterSlider::getCurrentTimeMs() const
{
    return juce::Time::getMillisecondCounterHiRes();
}

void ParameterSlider::mouseDown(const juce::MouseEvent& e)
{
    juce::Slider::mouseDown(e);
    lastMousePosition = e.getPosition();
    lastAdjustmentTime = getCurrentTimeMs();
}

void ParameterSlider::mouseDrag(const juce::MouseEvent& e)
{
    if (!isStepModifierDown(e.mods))
    {
        juce::Slider::mouseDrag(e);
        return;
    }
    if (!dragUnderWay)
        return;
    // Movements within the pacing interval are not lost: the next accepted
    // step measures from the last accepted position.
    if (!pacingAllowsStep())
        return;

    const auto position = e.getPosition();
    const int movement = (getSliderStyle() == RotaryHorizontalDrag || isHorizontal())
                             ? position.x - lastMousePosition.x
                             : lastMousePosition.y - position.y;
    // Told at once, inside the drag that the press began.
    setValue(getValue() + movement * modifierStep * 0.25, juce::sendNotificationSync);
    lastMousePosition = position;
    lastAdjustmentTime = getCurrentTimeMs();
}

void ParameterSlider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A notch framed as a drag of its own would end the drag under way.
    if (isStepModifierDown(e.mods) && !e.mods.isAnyMouseButtonDown())
    {
        modifierWheelActive = true;
        if (!pacingAllowsStep())
            return;
        if (!wheel.isInertial)
        {
            double step = modifierStep;
            if (wheel.deltaY < 0.0f)
                step = -step;
            if (wheel.isReversed)
                step = -step;
            // Framed as a drag with the change inside it, like JUCE's own
            // wheel steps. A notch against the range's end changes nothing
            // and is no drag.
            const double target = juce::jlimit(getMinimum(), getMaximum(), getValue() + step);
            if (target != getValue())
            {
                const ScopedDragNotification drag(*this);
                setValue(target, juce::sendNotificationSync);
            }
        }
        lastAdjustmentTime = getCurrentTimeMs();
        return;
    }

    // The momentum tail of a modifier gesture is swallowed.
    if (wheel.isInertial && modifierWheelActive)
        return;
    if (!wheel.isInertial)
        modifierWheelActive = false;
    juce::Slider::mouseWheelMove(e, wheel);
}
