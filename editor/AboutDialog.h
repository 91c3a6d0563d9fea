#pragma once

// The content of the About box: the maker's waves and name, the product's
// name and version, the copyright notice and an OK button, always in its own
// brushed-steel look. The header shows it in a dialog window that owns it.

#include "themes/SteelTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AboutDialog : public juce::Component, public juce::Button::Listener
{
public:
    // The wave drawing behind the lettering.
    static const char* const logoWaves_svg;
    static const int logoWaves_svgSize;

    AboutDialog();
    ~AboutDialog() override;

    void setPlugInName(const juce::String& name);

    void paint(juce::Graphics& g) override;
    void resized() override;
    // OK hides the window the dialog sits in, which ends its modal state.
    void buttonClicked(juce::Button* button) override;

private:
    std::unique_ptr<juce::Drawable> logoDrawable;
    std::unique_ptr<SteelTheme> theme;
    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<juce::Label> copyrightLabel;
    std::unique_ptr<juce::Label> veltLabel;
    std::unique_ptr<juce::Label> plugInNameLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutDialog)
};
