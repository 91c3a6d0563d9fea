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

    updateParameterControls();
    processor->addListener(this);
    parameterChangePending = false;
    startTimer(timerIntervalMs);
}

NorvaneAudioProcessorEditor::~NorvaneAudioProcessorEditor()
{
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
    // A control whose shown value changes (snapped to its step, limited to its
    // range) writes it back at once; written back later from the message
    // queue, it would overwrite a host change that came in meanwhile.
    reverbTimeSlider->setValue(processor->getParameter(characterParameter) * secondsPerCharacter,
                               juce::sendNotificationSync);
    reverbMixSlider->setValue(processor->getParameter(mixParameter) * percentPerMix, juce::sendNotificationSync);
    header->updatePresetName();
}

void NorvaneAudioProcessorEditor::parameterChanged(int)
{
    parameterChangePending = true;
}

void NorvaneAudioProcessorEditor::sliderValueChanged(juce::Slider* slider)
{
    if (slider == reverbTimeSlider.get())
        processor->setParameter(characterParameter, static_cast<float>(slider->getValue() / secondsPerCharacter));
    else if (slider == reverbMixSlider.get())
        processor->setParameter(mixParameter, static_cast<float>(slider->getValue() / percentPerMix));
}

void NorvaneAudioProcessorEditor::sliderDragStarted(juce::Slider*)
{
    // One drag (or one wheel step) is one undo step.
    processor->addUndoState();
}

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
