// Opens the plug-in's window through JUCE's hosting, as a DAW does, on a real
// (virtual) X display: the test runs under xvfb-run.

// gtest first: JUCE brings in Xlib here, whose macros (None) gtest's own
// headers would trip over.
#include <gtest/gtest.h>

#include "HostSuite.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// What the X server shows in the rectangle, read back from the root window.
juce::Image screenshot(juce::Rectangle<int> area)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    juce::Image image;
    if (XImage* shot = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                                 static_cast<unsigned>(area.getWidth()), static_cast<unsigned>(area.getHeight()),
                                 AllPlanes, ZPixmap))
    {
        image = juce::Image(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint32>(XGetPixel(shot, x, y)) | 0xFF000000u));
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return image;
}

// A bare virtual display has no window manager, so the atoms that one would
// create do not exist yet; JUCE reads window properties named by them.
void createWindowManagerAtoms()
{
    if (Display* display = XOpenDisplay(nullptr))
    {
        for (const char* name : { "KWM_WIN_DECORATION",
                                  "WM_CHANGE_STATE",
                                  "WM_DELETE_WINDOW",
                                  "WM_PROTOCOLS",
                                  "WM_STATE",
                                  "WM_TAKE_FOCUS",
                                  "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
                                  "_MOTIF_WM_HINTS",
                                  "_NET_FRAME_EXTENTS",
                                  "_NET_WM_ALLOWED_ACTIONS",
                                  "_NET_WM_PING",
                                  "_NET_WM_STATE",
                                  "_NET_WM_STATE_FULLSCREEN",
                                  "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_WINDOW_TYPE_COMBO",
                                  "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WORKAREA",
                                  "_WIN_HINTS",
                                  "_NET_WM_ACTION_CLOSE",
                                  "_NET_WM_ACTION_FULLSCREEN",
                                  "_NET_WM_ACTION_MINIMIZE",
                                  "_NET_WM_ACTION_RESIZE",
                                  "_NET_WM_STATE_ABOVE",
                                  "_NET_WM_STATE_SKIP_TASKBAR" })
            XInternAtom(display, name, False);
        XCloseDisplay(display);
    }
}

// JUCE's message loop hears of X events by polling the display's socket, but
// Xlib reads whatever has arrived into its own queue whenever it waits for a
// reply or flushes requests, and those events leave nothing on the socket. On
// a virtual display without a window manager or input nothing else arrives,
// so they can wait for ever: the LV2 host then never handles the CreateNotify
// of the plug-in's window, never embeds it, and its 1x1 socket window clips
// the painted plug-in window to black. So whenever events wait in the host's
// queue, the test sends the host a message of no meaning, which wakes its
// loop to handle them all, as a pointer movement would on a desktop.
void wakeHostForQueuedEvents(juce::Component& hostWindow)
{
    Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr || XEventsQueued(display, QueuedAlready) == 0)
        return;
    XEvent wake{};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = reinterpret_cast<Window>(hostWindow.getWindowHandle());
    wake.xclient.message_type = XInternAtom(display, "NORVANE_TEST_WAKE", False);
    wake.xclient.format = 32;
    // No event mask: the server sends it to the window's creator, the host.
    XSendEvent(display, wake.xclient.window, False, NoEventMask, &wake);
    XFlush(display);
}

// Runs the host's message loop until the predicate holds; the limit only
// ends a run whose window never shows, so that the failure is reported.
template <typename Predicate>
void runMessageLoopUntil(juce::Component& hostWindow, Predicate&& done, juce::RelativeTime limit)
{
    const auto deadline = juce::Time::getCurrentTime() + limit;
    while (!done() && juce::Time::getCurrentTime() < deadline)
    {
        wakeHostForQueuedEvents(hostWindow);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    }
}

// Xlib's error handler is one per process, and two JUCE copies (this host's
// and the plug-in's) install and restore theirs in turn; without a window
// manager some requests fail harmlessly. Errors are counted, not fatal.
int xErrors = 0;
int countXError(Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

struct HostedEditor : HostSuite
{
    static void SetUpTestSuite()
    {
        createWindowManagerAtoms();
        HostSuite::SetUpTestSuite();
    }

    // Shows the plug-in's editor in a top-level window, runs the message loop
    // until the screen shows it painted (on a busy machine that can take
    // seconds), keeps the screenshot, and closes the window again.
    static void openShowAndClose(const juce::String& plugin, const juce::String& artefactName)
    {
        juce::String error;
        auto instance = loader->load(plugin, 48000.0, 512, error);
        ASSERT_NE(instance, nullptr) << error;
        ASSERT_TRUE(instance->hasEditor());

        // Creating the host's side of an LV2 editor already asks the X server
        // about a window that may be gone: count that error too.
        XSetErrorHandler(countXError);
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getWidth(), 640);
        EXPECT_EQ(editor->getHeight(), 480);
        XSetErrorHandler(countXError);
        editor->setTopLeftPosition(20, 20);
        editor->addToDesktop(0);
        editor->setVisible(true);
        const juce::Colour headerBar(0xFFDFE1DB);
        juce::Image image;
        runMessageLoopUntil(
            *editor,
            [&]
            {
                image = screenshot(editor->getScreenBounds());
                return image.isValid() && image.getPixelAt(250, 5) == headerBar
                       && image.getPixelAt(20, 200) == juce::Colours::white;
            },
            juce::RelativeTime::seconds(30));
        ASSERT_TRUE(image.isValid());
        const auto folder = juce::File(NORVANE_TEST_ARTEFACTS);
        folder.createDirectory();
        auto file = folder.getChildFile(artefactName + ".png");
        file.deleteFile();
        juce::FileOutputStream stream(file);
        juce::PNGImageFormat().writeImageToStream(image, stream);

        // The plug-in painted its window: the header bar and the white ground.
        EXPECT_EQ(image.getPixelAt(250, 5), headerBar) << artefactName;
        EXPECT_EQ(image.getPixelAt(20, 200), juce::Colours::white) << artefactName;

        editor->setVisible(false);
        editor->removeFromDesktop();
        instance->editorBeingDeleted(editor.get());
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        EXPECT_EQ(instance->getActiveEditor(), nullptr);
        instance.reset();
    }
};

TEST_F(HostedEditor, Vst3OpensPaintsAndClosesItsWindow)
{
    openShowAndClose(NORVANE_VST3_BUNDLE, "hosted-vst3-editor");
}

TEST_F(HostedEditor, Lv2OpensPaintsAndClosesItsWindow)
{
    openShowAndClose(NORVANE_LV2_URI, "hosted-lv2-editor");
}
} // namespace
