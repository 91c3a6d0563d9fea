// Opens the plug-in's window through JUCE's hosting, as a DAW does, on a real
// (virtual) X display: the test runs under xvfb-run.

// gtest first: JUCE brings in Xlib here, whose macros (None) gtest's own
// headers would trip over.
#include <gtest/gtest.h>

#include "HostSide.h"
#include "HostSuite.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <map>
#include <utility>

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

    // Shows the plug-in's editor in a top-level window and runs the message
    // loop until the screen shows it painted (on a busy machine that can take
    // seconds); the screenshot is kept when an artefact name is given.
    static std::unique_ptr<juce::AudioProcessorEditor> show(juce::AudioPluginInstance& instance,
                                                            const juce::String& artefactName = {})
    {
        // Creating the host's side of an LV2 editor already asks the X server
        // about a window that may be gone: count that error too.
        XSetErrorHandler(countXError);
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance.createEditorIfNeeded());
        if (editor == nullptr)
            return editor;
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
        EXPECT_TRUE(image.isValid());
        if (artefactName.isNotEmpty() && image.isValid())
        {
            const auto folder = juce::File(NORVANE_TEST_ARTEFACTS);
            folder.createDirectory();
            auto file = folder.getChildFile(artefactName + ".png");
            file.deleteFile();
            juce::FileOutputStream stream(file);
            juce::PNGImageFormat().writeImageToStream(image, stream);
        }

        // The plug-in painted its window: the header bar and the white ground.
        EXPECT_EQ(image.getPixelAt(250, 5), headerBar) << artefactName;
        EXPECT_EQ(image.getPixelAt(20, 200), juce::Colours::white) << artefactName;
        return editor;
    }

    static void close(juce::AudioPluginInstance& instance, std::unique_ptr<juce::AudioProcessorEditor> editor)
    {
        editor->setVisible(false);
        editor->removeFromDesktop();
        instance.editorBeingDeleted(editor.get());
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        EXPECT_EQ(instance.getActiveEditor(), nullptr);
    }

    static void openShowAndClose(const juce::String& plugin, const juce::String& artefactName)
    {
        juce::String error;
        auto instance = loader->load(plugin, 48000.0, 512, error);
        ASSERT_NE(instance, nullptr) << error;
        ASSERT_TRUE(instance->hasEditor());
        auto editor = show(*instance, artefactName);
        ASSERT_NE(editor, nullptr);
        close(*instance, std::move(editor));
        instance.reset();
    }

    // The user's pointer and keys, through the X server's test extension.
    struct User
    {
        User() : display(XOpenDisplay(nullptr)) {}
        ~User()
        {
            if (display != nullptr)
                XCloseDisplay(display);
        }
        void moveTo(juce::Point<int> p)
        {
            at = p;
            send(XTestFakeMotionEvent(display, -1, p.x, p.y, CurrentTime));
        }
        // The plug-in's own X connection, like the host's, may have read its
        // events into Xlib's queue, where its loop does not see them: a
        // pointer movement of one pixel brings it new ones, as on a desktop.
        void nudge()
        {
            nudged = !nudged;
            send(XTestFakeMotionEvent(display, -1, at.x + (nudged ? 1 : 0), at.y, CurrentTime));
        }
        void button(unsigned int which, bool down) { send(XTestFakeButtonEvent(display, which, down, CurrentTime)); }
        void click(juce::Point<int> p)
        {
            moveTo(p);
            button(1, true);
            button(1, false);
        }
        // Up for negative pixels.
        void moveUpOrDown(int pixels) { moveTo(at + juce::Point<int>(0, pixels)); }
        void key(KeySym symbol, bool down)
        {
            send(XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down, CurrentTime));
        }
        void send(int) { XFlush(display); }
        Display* display;
        juce::Point<int> at;
        bool nudged = false;
    };

    // A VST3 instance prepared as a host does, its listener, and its window on the screen.
    struct Session
    {
        Session()
        {
            juce::String error;
            instance = loader->load(NORVANE_VST3_BUNDLE, 48000.0, 512, error);
            if (instance == nullptr)
                ADD_FAILURE() << error;
            else
            {
                instance->prepareToPlay(48000.0, 512);
                instance->addListener(&host);
            }
        }
        ~Session()
        {
            if (instance == nullptr)
                return;
            instance->removeListener(&host);
            if (editor != nullptr)
                close(*instance, std::move(editor));
            instance->releaseResources();
        }
        bool open()
        {
            editor = show(*instance);
            return editor != nullptr;
        }
        juce::Point<int> at(int x, int y) const { return editor->getScreenPosition() + juce::Point<int>(x, y); }
        // Runs the message loop, collecting what the host hears, until done holds.
        template <typename Predicate> void runUntil(Predicate&& done)
        {
            runMessageLoopUntil(
                *editor,
                [&]
                {
                    user.nudge();
                    heard.addArray(host.take());
                    return done();
                },
                juce::RelativeTime::seconds(30));
        }
        juce::String hostProgramName() { return instance->getProgramName(instance->getCurrentProgram()); }

        std::unique_ptr<juce::AudioPluginInstance> instance;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        HostSide host;
        User user;
        juce::StringArray heard;
    };

    // The preset the plug-in plays, as its state names it.
    static juce::String presetInState(juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state, chunk;
        instance.getStateInformation(state);
        if (auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize())))
            if (auto* component = xml->getChildByName("IComponent"))
                chunk.fromBase64Encoding(component->getAllSubText());
        const char marker[] = { 0x3E, 0x47, 0x43, 0x09, 0x4A, static_cast<char>(0xAF), 0x04, static_cast<char>(0x87) };
        const auto* bytes = static_cast<const char*>(chunk.getData());
        const auto* end = bytes + chunk.getSize();
        const auto* found = std::search(bytes, end, std::begin(marker), std::end(marker));
        if (found == end)
            return {};
        const auto* name = found + sizeof(marker);
        return juce::String::fromUTF8(name, static_cast<int>(std::find(name, end, '\0') - name));
    }

    struct Gesture
    {
        const char* what;
        int parameter;
        std::function<void(User&, juce::Point<int> knob, juce::Point<int> mix)> perform;
    };

    // The product window's gestures on the knob and on the mix slider. The
    // modifier wheel comes first: the knob takes a modifier step only 50 ms
    // after its last press.
    static std::vector<Gesture> windowGestures()
    {
        const auto wheel = [](User& user, juce::Point<int> at, unsigned int direction)
        {
            user.moveTo(at);
            user.button(direction, true);
            user.button(direction, false);
        };
        const auto drag = [](User& user, juce::Point<int> from, juce::Point<int> by)
        {
            user.moveTo(from);
            user.button(1, true);
            for (int step = 1; step <= 4; ++step)
                user.moveTo(from + by * step / 4);
            user.button(1, false);
        };
        return {
            { "ctrl wheel on the knob", 0,
              [=](User& user, auto knob, auto)
              {
                  user.key(XK_Control_L, true);
                  wheel(user, knob, 4);
                  user.key(XK_Control_L, false);
              } },
            { "wheel on the knob", 0, [=](User& user, auto knob, auto) { wheel(user, knob, 5); } },
            { "drag on the knob", 0, [=](User& user, auto knob, auto) { drag(user, knob, { 0, -40 }); } },
            { "wheel on the mix", 1, [=](User& user, auto, auto mix) { wheel(user, mix, 4); } },
            { "drag on the mix", 1, [=](User& user, auto, auto mix) { drag(user, mix, { -60, 0 }); } },
        };
    }

    // Performs each gesture of the window on the screen and has the host's
    // listener hear it. LV2 hosts hear values from the plug-in's blocks, so
    // blocks run meanwhile.
    static void gesturesReachTheHost(const juce::String& plugin, bool hearsGestures)
    {
        juce::String error;
        auto instance = loader->load(plugin, 48000.0, 512, error);
        ASSERT_NE(instance, nullptr) << error;
        instance->prepareToPlay(48000.0, 512);
        HostSide host;
        instance->addListener(&host);
        auto editor = show(*instance);
        ASSERT_NE(editor, nullptr);
        // The first block tells an LV2 host every value.
        juce::AudioBuffer<float> block(2, 512);
        juce::MidiBuffer midi;
        block.clear();
        instance->processBlock(block, midi);
        host.take();

        // The host's own numbering: an LV2 host lists ports of its own first.
        std::map<int, int> hostIndex;
        for (auto* parameter : instance->getParameters())
            for (const auto& [index, name] : { std::pair { 0, "ReverbCharacter" }, std::pair { 1, "ReverbMix" } })
                if (parameter->getName(100) == name)
                    hostIndex[index] = parameter->getParameterIndex();
        ASSERT_EQ(hostIndex.size(), 2u);
        const auto origin = editor->getScreenPosition();
        User user;
        ASSERT_NE(user.display, nullptr);
        for (const auto& gesture : windowGestures())
        {
            const int index = hostIndex[gesture.parameter];
            const auto& parameter = *instance->getParameters()[index];
            const float before = parameter.getValue();
            juce::MemoryBlock stateBefore, stateAfter;
            instance->getStateInformation(stateBefore);
            gesture.perform(user, origin + juce::Point<int>(320, 308), origin + juce::Point<int>(316, 461));
            const auto end = "end " + juce::String(index);
            juce::StringArray heard;
            runMessageLoopUntil(
                *editor,
                [&]
                {
                    user.nudge();
                    block.clear();
                    instance->processBlock(block, midi);
                    heard.addArray(host.take());
                    return hearsGestures ? heard.contains(end)
                                         : heard.size() > 0 && parameter.getValue() != before;
                },
                juce::RelativeTime::seconds(30));
            instance->getStateInformation(stateAfter);
            const auto label = juce::String(gesture.what) + ": " + heard.joinIntoString(", ")
                               + (stateAfter == stateBefore ? " (the plug-in's state unchanged)" : "");
            EXPECT_NE(parameter.getValue(), before) << label;
            EXPECT_EQ(host.lastValue[index], parameter.getValue()) << label;
            ASSERT_FALSE(heard.isEmpty()) << label;
            if (hearsGestures)
            {
                EXPECT_EQ(heard[0], "begin " + juce::String(index)) << label;
                EXPECT_EQ(heard.strings.getLast(), end) << label;
                EXPECT_GE(heard.size(), 3) << label;
            }
            for (const auto& word : heard)
                EXPECT_TRUE(word.endsWith(" " + juce::String(index))) << label;
        }
        instance->removeListener(&host);
        close(*instance, std::move(editor));
        instance->releaseResources();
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

TEST_F(HostedEditor, Vst3HostHearsEveryGestureOfTheWindow)
{
    gesturesReachTheHost(NORVANE_VST3_BUNDLE, true);
}

// LV2 carries parameter values from the plug-in's blocks; it has no message
// for a gesture on a parameter that is not a port.
TEST_F(HostedEditor, Lv2HostHearsTheValuesOfEveryGestureOfTheWindow)
{
    gesturesReachTheHost(NORVANE_LV2_URI, false);
}

// Ctrl and the wheel while the knob is dragged: JUCE's own wheel does nothing
// while a button is down, so the drag stays one gesture and one undo step,
// and it moves the knob as far as the same drag without the wheel.
TEST_F(HostedEditor, Vst3KnobDragStaysOneGestureWhateverTheWheelDoes)
{
    // Moves up (negative) or down in pixels, before and after the notch. With
    // ctrl held the knob takes steps of its own, a quarter second a pixel
    // measured from the press, then from the last step: small ones, so that
    // none meets the range's end and changes nothing.
    const struct
    {
        const char* what;
        bool wheel;
        bool ctrlHeldAfterNotch;
        std::vector<int> before, after;
    } drags[] = {
        { "plain drag", false, false, { -5, -5, -5, -5 }, { -10, -10, -10, -10 } },
        { "ctrl wheel notch during the drag", true, false, { -5, -5, -5, -5 }, { -10, -10, -10, -10 } },
        { "ctrl wheel notch, ctrl held for the rest of the drag", true, true, { -5 }, { -3, -3, -3, -3 } },
    };
    float plainDragValue = 0.0f;
    for (const auto& drag : drags)
    {
        // A fresh window each time: one that has just undone shows it only
        // at its next refresh, and a drag starts from the knob shown.
        Session session;
        ASSERT_NE(session.instance, nullptr);
        ASSERT_TRUE(session.open());
        ASSERT_NE(session.user.display, nullptr);
        auto& user = session.user;
        const auto& parameter = *session.instance->getParameters()[0];
        const float start = parameter.getValue();

        user.moveTo(session.at(320, 308));
        user.button(1, true);
        const auto pressed = juce::Time::getMillisecondCounterHiRes();
        for (const int pixels : drag.before)
            user.moveUpOrDown(pixels);
        if (drag.wheel)
        {
            // A hand turns the wheel more than 50 ms after it pressed: the
            // knob takes a modifier notch no sooner.
            session.runUntil([&] { return juce::Time::getMillisecondCounterHiRes() - pressed > 100.0; });
            user.key(XK_Control_L, true);
            user.button(4, true);
            user.button(4, false);
            if (!drag.ctrlHeldAfterNotch)
                user.key(XK_Control_L, false);
        }
        for (const int pixels : drag.after)
        {
            // A ctrl drag takes a step at most every 50 ms: each one is
            // awaited, so that every step counts.
            const int words = session.heard.size();
            user.moveUpOrDown(pixels);
            if (drag.ctrlHeldAfterNotch)
                session.runUntil([&] { return session.heard.size() > words; });
        }
        user.button(1, false);
        if (drag.ctrlHeldAfterNotch)
            user.key(XK_Control_L, false);
        session.runUntil([&] { return session.heard.contains("end 0"); });
        const auto label = juce::String(drag.what) + ": " + session.heard.joinIntoString(", ");
        EXPECT_EQ(session.heard[0], "begin 0") << label;
        EXPECT_EQ(session.heard.strings.getLast(), "end 0") << label;
        for (const auto* word : { "begin 0", "end 0" })
            EXPECT_EQ(std::count(session.heard.begin(), session.heard.end(), word), 1) << label;
        EXPECT_NE(parameter.getValue(), start) << label;
        if (!drag.wheel)
            plainDragValue = parameter.getValue();
        else if (!drag.ctrlHeldAfterNotch)
        {
            EXPECT_EQ(parameter.getValue(), plainDragValue) << label;
        }

        // One undo step takes the whole drag back.
        user.click(session.at(476, 20));
        session.runUntil([&] { return parameter.getValue() == start; });
        EXPECT_EQ(parameter.getValue(), start) << label;
    }
}

// The viewable windows at the top of the screen.
std::vector<Window> viewableWindows(Display* display)
{
    std::vector<Window> viewable;
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return viewable;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            viewable.push_back(children[i]);
    }
    XFree(children);
    return viewable;
}

// The header's arrows and its preset menu change the program; the host's
// current program names the preset that plays after each.
TEST_F(HostedEditor, Vst3HostFollowsEveryProgramTheWindowPicks)
{
    Session session;
    ASSERT_NE(session.instance, nullptr);
    ASSERT_TRUE(session.open());
    ASSERT_NE(session.user.display, nullptr);
    auto& instance = *session.instance;
    auto& user = session.user;
    const auto nextArrow = [&] { user.click(session.at(436, 20)); };
    // The menu opens below the preset's name; over its first line, a section
    // header, the pointer selects nothing, and the down key then selects the
    // first preset.
    const auto firstPresetOfTheMenu = [&]
    {
        const auto before = viewableWindows(user.display);
        user.click(session.at(415, 20));
        Window menu = 0;
        session.runUntil(
            [&]
            {
                for (const auto window : viewableWindows(user.display))
                    if (std::find(before.begin(), before.end(), window) == before.end())
                        menu = window;
                return menu != 0;
            });
        ASSERT_NE(menu, 0u);
        XWindowAttributes attributes;
        ASSERT_NE(XGetWindowAttributes(user.display, menu, &attributes), 0);
        user.moveTo({ attributes.x + attributes.width / 2, attributes.y + 6 });
        for (const KeySym key : { XK_Down, XK_Return })
        {
            user.key(key, true);
            user.key(key, false);
        }
    };
    const std::pair<const char*, std::function<void()>> picks[] = {
        { "next arrow", nextArrow },
        { "next arrow again", nextArrow },
        { "first preset of the menu", firstPresetOfTheMenu },
    };
    for (const auto& [what, pick] : picks)
    {
        const auto before = presetInState(instance);
        pick();
        session.runUntil(
            [&] { return presetInState(instance) != before && session.hostProgramName() == presetInState(instance); });
        EXPECT_NE(presetInState(instance), before) << what;
        EXPECT_EQ(session.hostProgramName(), presetInState(instance)) << what;
    }
}

// A user preset deleted behind the plug-in's back: the window's rescan
// renumbers the list, the host reads it again, and its pick by the new
// numbers plays the preset it shows there.
TEST_F(HostedEditor, Vst3HostReadsTheProgramListAgainWhenTheWindowRenumbersIt)
{
    const auto userFolder = juce::File(juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {}))
                                .getChildFile("Velt Digital/Norvane/Presets");
    ASSERT_TRUE(userFolder.createDirectory());
    const auto factoryPreset = juce::File(NORVANE_VST3_BUNDLE).getChildFile("Contents/Resources/Presets/Chamber.xml");
    for (const auto* name : { "Mine 1", "Mine 2", "Mine 3" })
        ASSERT_TRUE(factoryPreset.copyFileTo(userFolder.getChildFile(juce::String(name) + ".xml")));
    {
        Session session;
        ASSERT_NE(session.instance, nullptr);
        auto& instance = *session.instance;
        const auto hostNames = [&]
        {
            juce::StringArray names;
            for (int program = 0; program < instance.getNumPrograms(); ++program)
                names.add(instance.getProgramName(program));
            return names;
        };
        const auto listed = hostNames();
        ASSERT_TRUE(listed.contains("Mine 1") && listed.contains("Mine 3")) << listed.joinIntoString(", ");
        ASSERT_TRUE(userFolder.getChildFile("Mine 1.xml").deleteFile());

        // A pick of the deleted one, before anything rescanned, is refused.
        const auto playing = presetInState(instance);
        instance.setCurrentProgram(listed.indexOf("Mine 1"));
        ASSERT_TRUE(session.open());
        session.runUntil([&] { return session.hostProgramName() == playing; });
        EXPECT_EQ(presetInState(instance), playing);
        EXPECT_EQ(session.hostProgramName(), playing);

        // Opening the window rescanned the folders.
        session.runUntil([&] { return instance.getNumPrograms() == listed.size() - 1; });
        auto expected = listed;
        expected.removeString("Mine 1");
        EXPECT_EQ(hostNames().joinIntoString(", "), expected.joinIntoString(", "));
        instance.setCurrentProgram(hostNames().indexOf("Mine 3"));
        session.runUntil([&] { return presetInState(instance) == "Mine 3"; });
        EXPECT_EQ(presetInState(instance), "Mine 3");
        EXPECT_EQ(session.hostProgramName(), "Mine 3");

        // A pick numbered from the old list, from a host that has not read
        // it again, falls between the new list's steps: refused.
        juce::AudioProcessorParameter* programParameter = nullptr;
        for (auto* parameter : instance.getParameters())
            if (parameter->getName(100) == "Program")
                programParameter = parameter;
        ASSERT_NE(programParameter, nullptr);
        programParameter->setValueNotifyingHost(static_cast<float>(listed.indexOf("Mine 2")) / (listed.size() - 1));
        session.runUntil([&] { return session.hostProgramName() == "Mine 3"; });
        EXPECT_EQ(presetInState(instance), "Mine 3");
        EXPECT_EQ(session.hostProgramName(), "Mine 3");
    }
    userFolder.deleteRecursively();
}
} // namespace
