#pragma once

// Norvane's window: the header strip, the product logo, the reverb-character
// knob and the mix slider, always in the product look. A 100 ms timer runs the
// engine's pending rebuilds and refreshes the controls after changes made
// elsewhere (host, programs, undo, A/B); a refresh never writes a setting.

#include "editor/BasePluginEditor.h"
#include "editor/ParameterSlider.h"
#include "editor/PlugInEditorHeader.h"

#include <atomic>
#include <memory>

class NorvaneAudioProcessorEditor : public BasePluginEditor,
                                    private juce::Timer,
                                    public BasePlugInProcessor::Listener,
                                    public PlugInEditorHeader::Listener,
                                    public juce::Slider::Listener
{
public:
    // The product's own plug-in menu entries.
    enum MenuIds
    {
        upgradeMenuId = 16384,
        productsMenuId = 16385
    };

    static const char* const norvane_svg;
    static const int norvane_svgSize;
    static const char* const knobLabels_svg;
    static const int knobLabels_svgSize;

    explicit NorvaneAudioProcessorEditor(BasePlugInProcessor* processor);
    ~NorvaneAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    void setControlHighlight(ParameterControlHighlightInfo info) override;

    void updateParameterControls() override;
    // Any thread: only flags the change for the timer.
    void parameterChanged(int index) override;

    // Every edit reaches the processor and the host: gesture begin, the
    // values that play, gesture end.
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;

    void menuCommand(int id) override;

private:
    void timerCallback() override;
    // The public parameter a control edits; -1 for any other slider.
    int parameterOf(const juce::Slider* slider) const;

    std::atomic<bool> parameterChangePending { false };
    velt::audio::BaseAudioProcessor* engine = nullptr;
    std::unique_ptr<PlugInEditorHeader> header;
    std::unique_ptr<ParameterSlider> reverbTimeSlider;
    std::unique_ptr<juce::Slider> reverbMixSlider;
    std::unique_ptr<juce::Drawable> logoDrawable;
    std::unique_ptr<juce::Drawable> knobLabelsDrawable;
    // The host's gesture open on each parameter, and how many are open.
    bool gestureUnderWay[2] {};
    int gesturesUnderWay = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NorvaneAudioProcessorEditor)
};
