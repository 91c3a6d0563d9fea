// The About box's content: its texts, layout and look, what OK does with
// and without a window around it, and a snapshot with pixel probes.

#include "editor/AboutDialog.h"
#include "EditorTestSupport.h"
#include "Snapshots.h"

#include <gtest/gtest.h>

namespace
{
template <typename Type> Type* child(juce::Component& parent, const juce::String& name)
{
    for (auto* c : parent.getChildren())
        if (c->getName() == name)
            return dynamic_cast<Type*>(c);
    return nullptr;
}

// The product's name is the one label without a component name.
juce::Label* nameLabel(juce::Component& dialog)
{
    return child<juce::Label>(dialog, {});
}


TEST(AboutDialog, showsTheMakerTheVersionAndAPlaceholderName)
{
    AboutDialog dialog;
    EXPECT_EQ(dialog.getWidth(), 400);
    EXPECT_EQ(dialog.getHeight(), 240);

    const std::tuple<const char*, const char*, juce::Rectangle<int>> labels[] = {
        { "versionLabel", "Version 1.0.3", { 16, 112, 368, 24 } },
        { "veltLabel", "Velt Digital", { 16, 32, 368, 32 } },
        { "", "#NAME", { 13, 64, 371, 48 } },
    };
    for (const auto& [name, text, bounds] : labels)
    {
        auto* label = child<juce::Label>(dialog, name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->getText(), text);
        EXPECT_EQ(label->getBounds(), bounds) << name;
        EXPECT_FALSE(label->isEditable());
    }

    auto* copyright = child<juce::Label>(dialog, "copyrightLabel");
    ASSERT_NE(copyright, nullptr);
    EXPECT_EQ(juce::StringArray::fromLines(copyright->getText()).size(), 2);
    EXPECT_TRUE(copyright->getText().contains("Velt Digital"));
    EXPECT_EQ(copyright->getBounds(), juce::Rectangle<int>(16, 192, 256, 40));

    auto* ok = child<juce::TextButton>(dialog, "okButton");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->getButtonText(), "OK");
    EXPECT_EQ(ok->getBounds(), juce::Rectangle<int>(288, 200, 94, 24));

    dialog.setPlugInName("Norvane");
    EXPECT_EQ(nameLabel(dialog)->getText(), "Norvane");
}

// The dialog wears its own steel look, whatever look the editor shows, and
// gives it up only after every child that used it is gone.
TEST(AboutDialog, wearsItsOwnSteelLookAndDeletesItLast)
{
    juce::LookAndFeel_V4 editorLook;
    juce::Component editor;
    editor.setLookAndFeel(&editorLook);

    auto dialog = std::make_unique<AboutDialog>();
    editor.addAndMakeVisible(*dialog);
    auto* steel = dynamic_cast<SteelTheme*>(&dialog->getLookAndFeel());
    ASSERT_NE(steel, nullptr);
    auto* ok = child<juce::TextButton>(*dialog, "okButton");
    EXPECT_EQ(&ok->getLookAndFeel(), steel);
    EXPECT_EQ(ok->findColour(juce::TextButton::buttonColourId), juce::Colour(0xFFFFDA73));
    EXPECT_EQ(ok->findColour(juce::TextButton::buttonOnColourId), juce::Colour(0xFFFFDA73));

    const juce::WeakReference<juce::LookAndFeel> look(steel);
    const juce::Component::SafePointer<juce::Component> button(ok);
    dialog.reset();
    EXPECT_EQ(button.getComponent(), nullptr);
    EXPECT_EQ(look.get(), nullptr);
    editor.setLookAndFeel(nullptr);
}

// OK hides the window around the dialog, which ends the window's modal
// state; the window owns the dialog and deletes it with itself.
TEST(AboutDialog, okHidesTheWindowAroundIt)
{
    auto window = std::make_unique<juce::DialogWindow>("About Norvane", juce::Colours::white, true, false);
    auto* dialog = new AboutDialog();
    window->setContentOwned(dialog, true);
    window->setVisible(true);
    const juce::Component::SafePointer<juce::Component> content(dialog);

    child<juce::Button>(*dialog, "okButton")->triggerClick(); // delivered through the message loop
    EXPECT_TRUE(runMessageLoopUntil([&] { return !window->isVisible(); }));

    window.reset();
    EXPECT_EQ(content.getComponent(), nullptr);
}

// Shown on its own, with no window around it, OK must not crash: the dialog
// is then its own window and hides itself.
TEST(AboutDialog, okWithoutAParentWindowHidesTheDialogItself)
{
    AboutDialog dialog;
    dialog.setVisible(true);
    child<juce::Button>(dialog, "okButton")->triggerClick();
    EXPECT_TRUE(runMessageLoopUntil([&] { return !dialog.isVisible(); }));
}

TEST(AboutDialog, snapshot)
{
    AboutDialog dialog;
    dialog.setPlugInName("Norvane");
    const auto image = snapshots::take(dialog, "about-dialog");

    EXPECT_TRUE(snapshots::pixelIs(image, 5, 5, juce::Colours::white)) << "white ground left of the waves";
    EXPECT_TRUE(snapshots::pixelIs(image, 5, 230, juce::Colours::white));
    EXPECT_TRUE(snapshots::pixelIs(image, 398, 30, juce::Colour(0xFFCDE7C8))) << "the rear wave at the right edge";
    EXPECT_TRUE(snapshots::pixelIs(image, 370, 218, juce::Colour(0xFFFFDA73).withMultipliedSaturation(0.9f), 8))
        << "OK, raised";

    // Black lettering in the product name's and the version's places.
    const auto darkPixels = [&image](juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt(x, y).getBrightness() < 0.25f ? 1 : 0;
        return n;
    };
    EXPECT_GT(darkPixels({ 13, 64, 200, 48 }), 300) << "product name";
    EXPECT_GT(darkPixels({ 16, 32, 200, 32 }), 150) << "maker";
    EXPECT_GT(darkPixels({ 16, 112, 120, 24 }), 40) << "version";
    EXPECT_EQ(darkPixels({ 250, 64, 130, 48 }), 0) << "nothing right of the name";
}
} // namespace
