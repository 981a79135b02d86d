#pragma once
// A headless window for modal dialogs.  A test gives a script of steps, then
// runs the dialog; the dialog's own message loop runs the steps one by one,
// each only when everything the previous step caused (sprite messages,
// nested dialogs) has been handled.  A dialog still open after the script
// ends is closed by a quit request, so a failing test ends too.  A script
// must run whole, but for waits (WaitFor) still to come when the dialog
// closed (the wait for the close after the key that closes it): a dialog
// that closes before its script's checks and keys ran fails the test, so
// checks written inside steps cannot pass by never running.  A test whose
// dialog is meant to close before the end of its script says so
// (ScriptMayEndEarly) and shows by its own checks that the dialog ran.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "support/FakeWindowBackend.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "platform/system/SystemInfo.h"
#include "support/Deadline.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/dialogs/CDialogSprite.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/dialogs/DialogTemplate.h"

// One control line of a template made in a test.
inline DialogTemplateItem Item(int32_t id, const char16_t* cls, const char16_t* text, int x, int y, int cx, int cy)
{
    DialogTemplateItem item;
    item.id = id;
    item.className = cls;
    item.text = text;
    item.x = static_cast<int16_t>(x);
    item.y = static_cast<int16_t>(y);
    item.cx = static_cast<int16_t>(cx);
    item.cy = static_cast<int16_t>(cy);
    return item;
}

class ProbeWindow : public CRenderWindow {
public:
    static constexpr uint32_t kProbe = WM_USER + 0x77;
    using CRenderWindow::CRenderWindow;
    int OnWindowMessage(const WindowMessage& m) override
    {
        if (m.message != kProbe || !onProbe) return 0;
        onProbe();
        return 1;
    }
    std::function<void()> onProbe;
};

struct DialogHarness {
    using Step = std::function<void()>;
    static constexpr int kIdleTicks = 50;
    // Taken before the constructor turns them off (declared first, so
    // initialised first).
    const int savedAnimations = g_animationOn;
    const uint32_t savedClosePause = g_dialogClosePauseMs;

    // dpi 192 gives a window of scale 2 (400 x 300 logical at the default
    // size, which is in device pixels).
    // Without `firstFrame` the window has drawn nothing yet (a question asked
    // early in start-up).
    explicit DialogHarness(int dpi = 96, int width = 800, int height = 600, bool firstFrame = true)
        : backend(width, height, dpi), window(&backend)
    {
        UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
        if (!UIResource().Painter().roundFrameImage.pixels || !UIResource().Table().Contains(u"dlgUpdateRange")) {
            EXPECT_EQ(UIResource().Initialize(), 1);
        }
        SetDialogTemplates({});  // the program's own templates
        EXPECT_EQ(window.OnCreate(), 1);
        EXPECT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        if (firstFrame) window.RenderFrame(tick);  // gives the window its logical size
        window.onProbe = [this] { Tick(); };
        g_animationOn = 0;
        g_dialogClosePauseMs = 0;
    }
    // Animations and the closing pause come back as they were, so the tests
    // that run after a dialog's in the same process see the program's own.
    ~DialogHarness()
    {
        ExpectScriptRan();
        window.OnDestroy();
        g_animationOn = savedAnimations;
        g_dialogClosePauseMs = savedClosePause;
    }

    // The steps the next dialog run performs, every one of them: a test
    // whose checks sit inside steps fails when the dialog closes before they
    // ran.  Only waits (WaitFor) may be left, those after the key or click
    // that closed it.  Checked when the next script is given and when the
    // harness ends.
    void Script(std::vector<Step> steps) { Start(std::move(steps), true); }
    // Steps of which the last may be left unrun: the dialog closes on an
    // earlier one (a script shared by runs that end at different steps, a
    // dialog that may close itself).  The test shows by its own checks that
    // the dialog ran.
    void ScriptMayEndEarly(std::vector<Step> steps) { Start(std::move(steps), false); }
    // The steps of the current script that have not run, waits left out.
    size_t StepsLeft() const;
    // For a Script script: every step ran, but for waits (WaitFor) left
    // behind when the dialog closed.
    void ExpectScriptRan() const;
    void Start(std::vector<Step> steps, bool mustRunWhole)
    {
        ExpectScriptRan();
        everyStep = mustRunWhole;
        script = std::move(steps);
        next = 0;
        idle = 0;
        if (!ticking) PostTick();  // a tick left from an earlier script runs this one
    }
    void PostTick()
    {
        ticking = true;
        window.queue.Post(ProbeWindow::kProbe, 0, 0);
    }
    void Tick()
    {
        ticking = false;
        if (window.queue.Size() > 0) {  // the last step is still being handled
            PostTick();
            return;
        }
        if (next < script.size()) {
            backend.Advance(500);  // a repeated key is not taken for auto-repeat
            const Step step = script[next++];
            PostTick();  // before the step: it may run a nested dialog
            step();
            return;
        }
        if (++idle < kIdleTicks) PostTick();
        else window.PostQuit();
    }

    Step Key(uint32_t vk)
    {
        return [this, vk] { window.queue.Post(WM_KEYDOWN, vk, 1); };
    }
    // A left click at a logical window point (scale 1).
    void Click(int x, int y)
    {
        window.queue.Post(WM_MOUSEMOVE, 0, MakePointParam(x, y));
        window.queue.Post(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(x, y));
        window.queue.Post(WM_LBUTTONUP, 0, MakePointParam(x, y));
    }
    // A click in the middle of a dialog's control, where it stands when the
    // step runs.
    Step ClickControl(const CSprite& dialog, const CSprite& control)
    {
        return [this, &dialog, &control] {
            const Rect d = dialog.GetRect(), c = control.GetRect();
            Click(d.left + (c.left + c.right) / 2, d.top + (c.top + c.bottom) / 2);
        };
    }
    // One frame of a sprite, as the render thread draws it.
    void Frame(CSprite& s)
    {
        tick += 50;
        s.Render(tick);
    }

    FakeWindowBackend backend;
    ProbeWindow window;
    std::vector<Step> script;
    size_t next = 0;
    bool everyStep = false;  // the script must run whole (Script)
    int idle = 0;
    bool ticking = false;
    uint32_t tick = 1000;
};

// A step that runs again (the loop keeps going meanwhile) until pred holds;
// at the tests' common deadline it fails the test and goes on.  A dialog that
// closes ends its run with such steps still to come (the wait for the close
// after the key that closes it); those are the only steps a run may leave.
struct WaitFor {
    WaitFor(DialogHarness& harness, std::function<bool()> condition) : h(&harness), pred(std::move(condition)) {}
    void operator()() const
    {
        const auto now = std::chrono::steady_clock::now();
        if (*deadline == std::chrono::steady_clock::time_point{}) *deadline = now + testsupport::kWaitLimit;
        if (pred()) return;
        if (now > *deadline) {
            ADD_FAILURE() << "waited " << testsupport::kWaitLimit.count() << " s for the dialog's condition";
            return;
        }
        SleepMs(1);
        h->script.insert(h->script.begin() + static_cast<long>(h->next), *this);
    }
    DialogHarness* h;
    std::function<bool()> pred;
    std::shared_ptr<std::chrono::steady_clock::time_point> deadline =
        std::make_shared<std::chrono::steady_clock::time_point>();
};

inline size_t DialogHarness::StepsLeft() const
{
    size_t left = 0;
    for (size_t i = next; i < script.size(); ++i)
        if (!script[i].target<WaitFor>()) ++left;
    return left;
}

inline void DialogHarness::ExpectScriptRan() const
{
    if (!everyStep) return;
    EXPECT_EQ(StepsLeft(), 0u) << "the dialog's run ended after " << next << " of " << script.size()
                               << " scripted steps, with steps other than waits still to run";
}
