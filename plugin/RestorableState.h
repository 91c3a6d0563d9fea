#pragma once

// A processor whose restore of a host state says whether it took it. The
// format wrappers' own entry returns nothing, so a host would believe a
// refused state restored; the LV2 wrapper (juce-patches) asks through this
// and reports a refusal to the host.
class RestorableState
{
public:
    virtual ~RestorableState() = default;

    // False when the state was refused and nothing changed.
    virtual bool restoreState(const void* data, int sizeInBytes) = 0;
};
