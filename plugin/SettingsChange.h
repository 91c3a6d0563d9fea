#pragma once

// The one way whole changes of the settings go in; shared by the processor's
// parts (parameters, state and undo, presets and programs).

#include "BasePluginProcessor.h"
#include "SettingsRecord.h"

template <typename Change> bool BasePlugInProcessor::changeSettings(Change&& change)
{
    bool changed = false;
    {
        const EngineHold hold(engineWriters, true);
        // What change reads (an undo entry) holds values written around the shell.
        getRecord().publish(*baseProcessor);
        const juce::ScopedLock lock(settingsLock);
        changed = change();
        if (changed)
            getRecord().applyHolding(true, numbers, *baseProcessor,
                                     [this](int index, float value) { writeKnobValues(index, value); });
    }
    applyRequestedValues();
    return changed;
}
