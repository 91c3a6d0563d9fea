#include "NorvaneAudioProcessorEditor.h"

#include "NorvaneImages.h"
#include "editor/WebPages.h"
#include "themes/ReverbTheme.h"

const char* const NorvaneAudioProcessorEditor::norvane_svg = NorvaneImages::norvane_svg;
const int NorvaneAudioProcessorEditor::norvane_svgSize = NorvaneImages::norvane_svgSize;
const char* const NorvaneAudioProcessorEditor::knobLabels_svg = NorvaneImages::knobLabels_svg;
const int NorvaneAudioProcessorEditor::knobLabels_svgSize = NorvaneImages::knobLabels_svgSize;

namespace
{
constexpr int characterParameter = 0;
constexpr int mixParameter = 1;
// The engine parameter that the character parameter drives (the reverb time).
constexpr int reverbTimeEngineId = 2;
// Knob seconds ↔ normalised character, slider percent ↔ normalised mix.
constexpr double secondsPerCharacter = 8.0;
constexpr double percentPerMix = 100.0;
constexpr int timerIntervalMs = 100;
} // namespace

NorvaneAudioProcessorEditor::NorvaneAudioProcessorEditor(BasePlugInProcessor* processor_) : BasePluginEditor(processor_)
{
    header = std::make_unique<PlugInEditorHeader>();
    addAndMakeVisible(*header);

    reverbTimeSlider = std::make_unique<ParameterSlider>("reverbTimeSlider");
    addAndMakeVisible(*reverbTimeSlider);
    reverbTimeSlider->setTooltip(
        juce::translate("Adjust the reverb character from small and bright to large and dark."));
    reverbTimeSlider->setRange(0.5, 8.0, 0.01);
    reverbTimeSlider->setSliderStyle(juce::Slider::RotaryVerticalDrag);
    reverbTimeSlider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    reverbTimeSlider->addListener(this);
    reverbTimeSlider->setSkewFactor(0.5);

    reverbMixSlider = std::make_unique<juce::Slider>("reverbMixSlider");
    addAndMakeVisible(*reverbMixSlider);
    reverbMixSlider->setTooltip(juce::translate("Adjusts the reverb and dry levels from all dry to all wet."));
    reverbMixSlider->setRange(0.0, 100.0, 0.0);
    reverbMixSlider->setSliderStyle(juce::Slider::LinearHorizontal);
    reverbMixSlider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    reverbMixSlider->addListener(this);

    logoDrawable = juce::Drawable::createFromImageData(norvane_svg, static_cast<size_t>(norvane_svgSize));
    knobLabelsDrawable = juce::Drawable::createFromImageData(knobLabels_svg, static_cast<size_t>(knobLabels_svgSize));

    header->attach(this, processor);
    header->enablePresets(true, 0);
    header->enableThemes(false);
    header->setAdditionalCommand(upgradeMenuId, juce::translate("Upgrade to Velt Digital Quorvale..."), true, false);
    header->setAdditionalCommand(productsMenuId, juce::translate("Browse other Velt Digital products..."), true, false);
    header->addListener(this);
    header->enableHelp(false);

    setSize(640, 480);

    // Always the product look, whatever the stored look setting says.
    installTheme(std::make_unique<ReverbTheme>());
    juce::LookAndFeel::setDefaultLookAndFeel(theme.get());

    engine = processor->getBaseProcessor().get();

    // Listening before the first refresh: a change that comes while it runs
    // is shown by the next tick rather than missed.
    processor->addListener(this);
    updateParameterControls();
    startTimer(timerIntervalMs);
}

NorvaneAudioProcessorEditor::~NorvaneAudioProcessorEditor()
{
    // A window closed during a drag still ends the host's gesture.
    sliderDragEnded(reverbTimeSlider.get());
    sliderDragEnded(reverbMixSlider.get());
    processor->removeListener(this);
    header->removeListener(this);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    stopTimer();
    header.reset();
    reverbTimeSlider.reset();
    reverbMixSlider.reset();
    logoDrawable.reset();
    knobLabelsDrawable.reset();
}

void NorvaneAudioProcessorEditor::paint(juce::Graphics& g)
{
    theme->paintBackground(g, getWidth(), getHeight());
    if (logoDrawable != nullptr)
        logoDrawable->drawWithin(g, juce::Rectangle<float>(0.0f, 52.0f, static_cast<float>(getWidth()), 124.0f),
                                 juce::RectanglePlacement::onlyReduceInSize | juce::RectanglePlacement::centred, 1.0f);
    if (knobLabelsDrawable != nullptr)
        knobLabelsDrawable->drawWithin(g, juce::Rectangle<float>(0.0f, 380.0f, static_cast<float>(getWidth()), 100.0f),
                                       juce::RectanglePlacement::centred, 1.0f);
}

void NorvaneAudioProcessorEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    header->setBounds(0, 0, w, 56);
    reverbTimeSlider->setBounds(0, h - 312, w, 280);
    reverbMixSlider->setBounds(64, 445, 504, 32);
}

void NorvaneAudioProcessorEditor::timerCallback()
{
    if (engine != nullptr)
    {
        // A rebuild that fails (out of memory) stays pending in the engine and
        // is tried again on the next tick; nothing it throws may reach the
        // host's message loop.
        try
        {
            engine->effectuateParameterChanges();
        }
        catch (...)
        {
        }
    }
    if (parameterChangePending)
        updateParameterControls();
}

void NorvaneAudioProcessorEditor::updateParameterControls()
{
    // Cleared before the values are read, so a change that arrives while
    // they are read is picked up by the next tick.
    parameterChangePending = false;
    // The controls show the nearest position they can (snapped to their step,
    // limited to their range) and write nothing back: only the user's own
    // gestures change a setting.
    reverbTimeSlider->setValue(processor->getParameter(characterParameter) * secondsPerCharacter,
                               juce::dontSendNotification);
    reverbMixSlider->setValue(processor->getParameter(mixParameter) * percentPerMix, juce::dontSendNotification);
    header->updatePresetName();
}

void NorvaneAudioProcessorEditor::parameterChanged(int)
{
    parameterChangePending = true;
}

int NorvaneAudioProcessorEditor::parameterOf(const juce::Slider* slider) const
{
    if (slider == reverbTimeSlider.get())
        return characterParameter;
    if (slider == reverbMixSlider.get())
        return mixParameter;
    return -1;
}

void NorvaneAudioProcessorEditor::sliderValueChanged(juce::Slider* slider)
{
    const int index = parameterOf(slider);
    if (index < 0)
        return;
    // A change outside a drag (keys, an accessibility client) is a gesture of its own.
    const bool ownGesture = !gestureUnderWay[index];
    if (ownGesture)
        sliderDragStarted(slider);
    const double scale = index == characterParameter ? secondsPerCharacter : percentPerMix;
    processor->setParameterAndTellHost(index, static_cast<float>(slider->getValue() / scale));
    if (ownGesture)
        sliderDragEnded(slider);
}

// The shell's parameters are index-based, so the host hears of gestures
// through JUCE's index-based calls, which drive every format's wrapper.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
void NorvaneAudioProcessorEditor::sliderDragStarted(juce::Slider* slider)
{
    const int index = parameterOf(slider);
    if (index < 0 || gestureUnderWay[index])
        return;
    gestureUnderWay[index] = true;
    // One drag (or one wheel step) is one undo step, if it changes anything.
    if (gesturesUnderWay++ == 0)
        processor->beginUndoableEdit();
    processor->beginParameterChangeGesture(index);
}

void NorvaneAudioProcessorEditor::sliderDragEnded(juce::Slider* slider)
{
    const int index = parameterOf(slider);
    if (index < 0 || !gestureUnderWay[index])
        return;
    gestureUnderWay[index] = false;
    processor->endParameterChangeGesture(index);
    if (--gesturesUnderWay == 0)
        processor->endUndoableEdit();
}
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

void NorvaneAudioProcessorEditor::menuCommand(int id)
{
    if (id == upgradeMenuId)
        WebPages::open(WebPages::reverbUpgrade);
    else if (id == productsMenuId)
        WebPages::open(WebPages::productOverview);
}

void NorvaneAudioProcessorEditor::setControlHighlight(ParameterControlHighlightInfo info)
{
    if (info.parameterIndex < 0 || info.parameterIndex >= processor->getNumParameters())
        return;
    if (processor->getInternalParameterId(info.parameterIndex) != reverbTimeEngineId)
        return;
    reverbTimeSlider->setColour(juce::Slider::rotarySliderFillColourId,
                                info.isHighlighted ? info.suggestedColour
                                                   : theme->findColour(juce::Slider::rotarySliderFillColourId));
}
