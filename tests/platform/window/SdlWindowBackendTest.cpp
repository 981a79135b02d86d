// The real window back end on an X server of the test's own, driven with
// real pointer and key input (the X test extension, as xdotool sends it).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/window/WindowBackend.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/ThreadWait.h"
#include "support/XvfbDisplay.h"

namespace {

// The X test extension's input calls, from the library xdotool uses (its
// headers are not needed for these three).
struct XTestInput {
    using Motion = int (*)(Display*, int, int, int, unsigned long);
    using Button = int (*)(Display*, unsigned, int, unsigned long);
    using Key = int (*)(Display*, unsigned, int, unsigned long);

    XTestInput() : library(dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL))
    {
        if (!library) return;
        motion = reinterpret_cast<Motion>(dlsym(library, "XTestFakeMotionEvent"));
        button = reinterpret_cast<Button>(dlsym(library, "XTestFakeButtonEvent"));
        key = reinterpret_cast<Key>(dlsym(library, "XTestFakeKeyEvent"));
    }
    ~XTestInput()
    {
        if (library) dlclose(library);
    }
    bool Ok() const { return motion && button && key; }

    void* library;
    Motion motion = nullptr;
    Button button = nullptr;
    Key key = nullptr;
};

// The largest viewable top-level window: the back end's main window.
Window MainWindowOf(Display* d, XWindowAttributes* where)
{
    Window root = 0, parent = 0, best = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
    long bestArea = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
            long(a.width) * a.height > bestArea) {
            bestArea = long(a.width) * a.height;
            best = children[i];
            *where = a;
        }
    }
    if (children) XFree(children);
    return best;
}

// Takes the back end's events into `seen` until one satisfies `done`.
::testing::AssertionResult PumpUntil(WindowBackend& backend, std::vector<WindowMessage>& seen, const char* what,
                                     bool (*done)(const WindowMessage&))
{
    MessageQueue queue;
    const testsupport::Deadline deadline;
    while (!deadline.Passed()) {
        backend.WaitEvents(queue, 50);
        for (WindowMessage m; queue.Peek(&m);) {
            seen.push_back(m);
            if (done(m)) return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "waited " << deadline.Limit() << " for " << what;
}

// The real back end's window, shown and holding the focus (without a
// window manager the shown window takes it itself); its events so far in `seen`.
::testing::AssertionResult ShowFocusedWindow(const char16_t* title, std::unique_ptr<WindowBackend>& backend,
                                             std::vector<WindowMessage>& seen)
{
    backend = CreateSdlWindowBackend();
    if (!backend) return ::testing::AssertionFailure() << "no back end";
    if (!backend->CreateMainWindow(title)) return ::testing::AssertionFailure() << "no window";
    backend->ShowMainWindow(false);
    return PumpUntil(*backend, seen, "the focus",
                     [](const WindowMessage& m) { return m.message == WM_ACTIVATE && m.wParam == 1; });
}

// Real input into the real back end's window: the X test extension, an X
// server of the test's own, the window shown and focused (its messages so
// far in `seen`), and a connection of the test's own that sees the window.
struct RealInput {
    ~RealInput() { Disconnect(); }
    ::testing::AssertionResult Start(const char16_t* title)
    {
        if (!input.Ok()) return ::testing::AssertionFailure() << "libXtst.so.6 (the X test extension's library) is missing";
        if (!server.Ok()) return ::testing::AssertionFailure() << "no X server";
        if (auto shown = ShowFocusedWindow(title, backend, seen); !shown) return shown;
        d = XOpenDisplay(nullptr);
        if (!d) return ::testing::AssertionFailure() << "no connection of the test's own";
        window = MainWindowOf(d, &at);
        if (!window) return ::testing::AssertionFailure() << "the window is not to be seen";
        return ::testing::AssertionSuccess();
    }
    void Disconnect()
    {
        if (d) XCloseDisplay(d);
        d = nullptr;
    }
    XTestInput input;
    XvfbDisplay server;
    std::unique_ptr<WindowBackend> backend;
    std::vector<WindowMessage> seen;
    Display* d = nullptr;
    Window window = 0;
    XWindowAttributes at{};
};

}  // namespace

// A click that arrives together with the window's focus is a click.  On a
// busy machine the UI thread reads the focus change and the press that
// followed it in one go; the press was dropped as "the click that focused
// the window", and its release with it, so the click was lost.
TEST(SdlWindowBackend, AClickReadTogetherWithTheFocusReachesTheWindow)
{
    BV_REQUIRE_TOOLS("Xvfb");
    RealInput x;
    ASSERT_TRUE(x.Start(u"click check"));
    auto& input = x.input;
    auto& seen = x.seen;
    Display* d = x.d;
    const Window window = x.window;
    const XWindowAttributes at = x.at;
    const int px = 30, py = 20;  // a point of the window
    input.motion(d, DefaultScreen(d), at.x + px, at.y + py, 0);
    XSetInputFocus(d, DefaultRootWindow(d), RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    ASSERT_TRUE(PumpUntil(*x.backend, seen, "the focus to leave", [](const WindowMessage& m) {
        return m.message == WM_ACTIVATE && m.wParam == 0;
    }));

    // The focus comes back, then a click and a key; all of it waits in the
    // program's queue before the back end reads any of it.
    XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
    input.button(d, 1, True, 0);
    input.button(d, 1, False, 0);
    const unsigned keycode = XKeysymToKeycode(d, XK_x);
    input.key(d, keycode, True, 0);
    input.key(d, keycode, False, 0);
    XSync(d, False);
    x.Disconnect();
    seen.clear();
    ASSERT_TRUE(PumpUntil(*x.backend, seen, "the key after the click",
                          [](const WindowMessage& m) { return m.message == WM_KEYDOWN; }));

    bool down = false, up = false;
    for (const WindowMessage& m : seen) {
        if (m.message == WM_LBUTTONDOWN) {
            EXPECT_FALSE(up) << "the release came first";
            EXPECT_EQ(PointParamX(m.lParam), px);
            EXPECT_EQ(PointParamY(m.lParam), py);
            down = true;
        }
        if (m.message == WM_LBUTTONUP) up = true;
    }
    EXPECT_TRUE(down) << "the press was lost";
    EXPECT_TRUE(up) << "the release was lost";
    EXPECT_EQ(seen.back().wParam, 'X');
}

// Key presses carry the X server's time of the press, also when the program
// reads them long after: the key bounce filter goes by it.  Two presses of
// one key made 300 ms apart and read together keep their times; a press
// another program sent (it has no time of its own) carries none.
TEST(SdlWindowBackend, KeyPressesCarryTheServersTimeOfThePress)
{
    BV_REQUIRE_TOOLS("Xvfb");
    RealInput x;
    ASSERT_TRUE(x.Start(u"key time check"));
    auto& input = x.input;
    auto& seen = x.seen;
    Display* d = x.d;
    const Window window = x.window;
    const unsigned keycode = XKeysymToKeycode(d, XK_x);
    input.key(d, keycode, True, 0);
    input.key(d, keycode, False, 0);
    input.key(d, keycode, True, 300);  // the server makes it 300 ms later
    input.key(d, keycode, False, 0);
    XSync(d, False);
    for (int type : {KeyPress, KeyRelease}) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = d;
        e.xkey.window = window;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.keycode = keycode;
        e.xkey.same_screen = True;
        e.xkey.time = CurrentTime;
        XSendEvent(d, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    XSync(d, False);
    x.Disconnect();
    seen.clear();
    std::vector<WindowMessage> presses;
    static int pressesSeen;
    pressesSeen = 0;
    ASSERT_TRUE(PumpUntil(*x.backend, seen, "three presses",
                          [](const WindowMessage& m) { return m.message == WM_KEYDOWN && ++pressesSeen == 3; }));
    for (const WindowMessage& m : seen)
        if (m.message == WM_KEYDOWN) presses.push_back(m);
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_TRUE(presses[0].hasTime);
    EXPECT_TRUE(presses[1].hasTime);
    EXPECT_GE(presses[1].timeMs - presses[0].timeMs, 300u);
    EXPECT_LT(presses[1].timeMs - presses[0].timeMs, 60000u);
    EXPECT_FALSE(presses[2].hasTime) << "a sent press has no time of its own";
    for (const WindowMessage& m : seen) {
        if (m.message == WM_KEYUP) {
            EXPECT_FALSE(m.hasTime) << "only presses are judged by their time";
        }
    }
}

// The message loop's wait when no timer is due: the UI thread sleeps in the
// kernel without a time limit (the idle program wakes for nothing), and a
// message posted from another thread still ends the wait at once.
TEST(SdlWindowBackend, AWaitWithoutLimitSleepsUntilAPostFromAnotherThread)
{
    BV_REQUIRE_TOOLS("Xvfb");
    XvfbDisplay server;
    ASSERT_TRUE(server.Ok());
    std::unique_ptr<WindowBackend> backend;
    std::vector<WindowMessage> seen;
    ASSERT_TRUE(ShowFocusedWindow(u"wait check", backend, seen));

    MessageQueue queue;
    queue.SetWakeHook([&backend] { backend->Wake(); });
    const pid_t ui = ThreadWait::Self();
    ThreadWait sleep;
    bool slept = false;
    // The other thread waits until the UI thread sleeps in its wait, notes
    // how it sleeps and posts (it posts even when that never happens, so the
    // test ends).
    std::thread poster([&] {
        slept = testsupport::WaitUntil("the UI thread to sleep in its wait", [&] {
            sleep = ThreadWait::Read(ui);
            return sleep.Asleep();
        });
        queue.Post(WM_USER + 7, 1, 2);
    });
    bool posted = false;
    while (!posted) {
        backend->WaitEvents(queue, kWaitWithoutLimit);
        for (WindowMessage m; queue.Peek(&m);) posted = posted || (m.message == WM_USER + 7 && m.lParam == 2);
    }
    poster.join();
    EXPECT_TRUE(slept);
    EXPECT_EQ(sleep.kind, ThreadWait::Kind::WithoutLimit) << sleep.syscall;
    queue.SetWakeHook({});
}
