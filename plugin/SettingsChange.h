#pragma once

// The one way whole changes of the settings go in; shared by the processor's
// parts (parameters, state and undo, presets and programs).

#include "BasePluginProcessor.h"
#include "SettingsRecord.h"

template <typename Change> bool BasePlugInProcessor::changeSettings(Change&& change)
{
    bool changed = false, waitingWentIn = false;
    {
        const EngineHold hold(engineWriters, true);
        waitingWentIn = applyWaitingValuesHolding();
        const juce::ScopedLock lock(settingsLock);
        changed = change();
        if (changed)
        {
            getRecord().applyHolding(true, numbers, [this](int index, float value) { writeKnobValues(index, value); });
            getRecord().publish(*baseProcessor);
        }
    }
    // A change that went in rebuilds when it finishes (finishSettingsChange).
    if (waitingWentIn && !changed)
        rebuildPending = true;
    applyRequestedValues();
    return changed;
}

template <typename Read> void BasePlugInProcessor::readSettled(Read&& read)
{
    const EngineHold hold(engineWriters, true);
    // The rebuild is left to whoever runs the pending one: a save takes no
    // longer for the values it applied.
    if (applyWaitingValuesHolding())
        rebuildPending = true;
    const juce::ScopedLock lock(settingsLock);
    read();
}
