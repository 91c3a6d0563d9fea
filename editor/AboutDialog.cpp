/*
 * Builds the About box's content: an OK button and four labels at fixed places in a 400 by 240
 * area, the wave drawing painted on white, and a look of its own that the component owns. One
 * helper makes each label and adds it as a visible child. The destructor takes the look off the
 * component before it releases the children and, last, the look. OK hides the enclosing window, or
 * the dialog itself when it has none.
 */
#include "editor/AboutDialog.h"

#include "plugin/NorvaneAudioProcessor.h"

#include <NorvaneImages.h>

const char* const AboutDialog::logoWaves_svg = NorvaneImages::logoWaves_svg;
const int AboutDialog::logoWaves_svgSize = NorvaneImages::logoWaves_svgSize;

namespace
{
// The maker's lettering face where the system has it, else the default sans face.
juce::Font makersFont(float height, int style)
{
    // The list of installed faces is read once, on the first call, and the answer is reused for
    // the rest of the process.
    static const bool segoeInstalled = juce::Font::findAllTypefaceNames().contains("Segoe UI");
    return { segoeInstalled ? juce::String("Segoe UI") : juce::Font::getDefaultSansSerifFontName(), height, style };
}

std::unique_ptr<juce::Label> makeLabel(juce::Component& parent, const juce::String& name, const juce::String& text,
                                       const juce::Font& font, juce::Justification justification)
{
    auto label = std::make_unique<juce::Label>(name, text);
    parent.addAndMakeVisible(*label);
    label->setEditable(false, false, false);
    label->setFont(font);
    label->setJustificationType(justification);
    return label;
}
} // namespace

AboutDialog::AboutDialog()
{
    okButton = std::make_unique<juce::TextButton>("okButton");
    addAndMakeVisible(*okButton);
    okButton->setButtonText(TRANS("OK"));
    okButton->addListener(this);
    okButton->setColour(juce::TextButton::buttonColourId, juce::Colour(0xFFFFDA73));
    okButton->setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xFFFFDA73));

    // The placeholder text is replaced at the end of the constructor with the translated word and
    // the processor's version constant.
    versionLabel = makeLabel(*this, "versionLabel", TRANS("#VERSION"), juce::Font(15.0f, juce::Font::plain),
                             juce::Justification::centredLeft);
    copyrightLabel = makeLabel(*this, "copyrightLabel",
                               juce::CharPointer_UTF8("Copyright \xc2\xa9 2024 Velt Digital\nAll rights reserved."),
                               juce::Font(14.0f, juce::Font::plain), juce::Justification::topLeft);
    veltLabel = makeLabel(*this, "veltLabel", TRANS("Velt Digital"), makersFont(26.0f, juce::Font::bold),
                          juce::Justification::bottomLeft);
    // No component name; setPlugInName replaces the text.
    plugInNameLabel =
        makeLabel(*this, {}, TRANS("#NAME"), makersFont(48.0f, juce::Font::plain), juce::Justification::centredLeft);

    // A size change calls resized, which sets bounds on every child, so all children must exist
    // before this line.
    setSize(400, 240);

    theme = std::make_unique<SteelTheme>();
    setLookAndFeel(theme.get());

    // Data that cannot be parsed gives a null drawing, which paint checks for.
    logoDrawable = juce::Drawable::createFromImageData(logoWaves_svg, static_cast<size_t>(logoWaves_svgSize));

    versionLabel->setText(TRANS("Version") + " " + NorvaneConstants::plugInVersion, juce::dontSendNotification);
}

AboutDialog::~AboutDialog()
{
    // The children go before the look they use.
    setLookAndFeel(nullptr);
    okButton.reset();
    versionLabel.reset();
    copyrightLabel.reset();
    veltLabel.reset();
    plugInNameLabel.reset();
    logoDrawable.reset();
    theme.reset();
}

void AboutDialog::setPlugInName(const juce::String& name)
{
    plugInNameLabel->setText(name, juce::dontSendNotification);
}

void AboutDialog::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::white);
    if (logoDrawable != nullptr)
        logoDrawable->drawWithin(g, { 48.0f, 20.0f, 352.0f, 100.0f }, juce::RectanglePlacement::stretchToFit, 1.0f);
}

void AboutDialog::resized()
{
    okButton->setBounds(288, 200, 94, 24);
    versionLabel->setBounds(16, 112, 368, 24);
    copyrightLabel->setBounds(16, 192, 256, 40);
    veltLabel->setBounds(16, 32, 368, 32);
    plugInNameLabel->setBounds(13, 64, 371, 48);
}

void AboutDialog::buttonClicked(juce::Button* button)
{
    // The dialog listens to the OK button only.
    if (button != okButton.get())
        return;
    // Shown without a window around it, the dialog is its own window.
    auto* window = getParentComponent();
    (window != nullptr ? window : this)->setVisible(false);
}
