// Input of the render window driven headless through the fake back end:
// synthetic window messages, an injected clock, key states and cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/FakeWindowBackend.h"
#include "platform/window/VirtualKeys.h"
#include "ui/window/layers/CFrame.h"
#include "ui/dialogs/CDialogSprite.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteRegistry.h"

namespace inputroutingtest {

namespace {

// Logs what reaches it, then behaves like its base (routing to children).
template <class Base>
class Recorder : public Base {
public:
    Recorder()
    {
        if (!this->kind) this->kind = SPK_INPUT | 1;
    }
    int OnMouseMove(int x, int y, uint32_t f) override { return Note("move", x, y, f), Base::OnMouseMove(x, y, f); }
    int OnLButtonDown(int x, int y, uint32_t f) override { return Note("down", x, y, f), Base::OnLButtonDown(x, y, f); }
    int OnLButtonUp(int x, int y, uint32_t f) override { return Note("up", x, y, f), Base::OnLButtonUp(x, y, f); }
    int OnRButtonDown(int x, int y, uint32_t f) override { return Note("rdown", x, y, f), Base::OnRButtonDown(x, y, f); }
    int OnMouseWheel(int x, int y, int delta) override
    {
        Log("wheel " + Pt(x, y) + " " + std::to_string(delta));
        return Base::OnMouseWheel(x, y, delta);
    }
    int OnKeyDown(uint32_t key, int, uint32_t) override
    {
        Log("key " + std::to_string(key));
        if (onKey) onKey();
        return 1;
    }
    int OnKeyUp(uint32_t key, uint32_t) override
    {
        Log("keyup " + std::to_string(key));
        return 1;
    }
    int OnChar(uint32_t c, int, uint32_t) override
    {
        Log("char " + std::to_string(c));
        return 1;
    }
    int OnDropFiles(int x, int y, const std::vector<std::u16string>& files) override
    {
        if (!acceptsDrops) return Base::OnDropFiles(x, y, files);
        Log("drop " + Pt(x, y) + " " + std::to_string(files.size()));
        return 1;
    }
    int OnDragQuery(int x, int y) override { return acceptsDrops ? 1 : Base::OnDragQuery(x, y); }
    int CanFocus() override { return focusable; }
    void OnCaptureReleased() override { Log("released"); }
    int OnSetCursor(int x, int y) override
    {
        if (!hand) return Base::OnSetCursor(x, y);
        this->window->Cursor().Hand();
        return 1;
    }
    int OnSpriteMessage(const SpriteMessage& m) override
    {
        if (m.id == SPM_FOCUS && logFocus) Log(m.wParam ? "focus+" : "focus-");
        return Base::OnSpriteMessage(m);
    }

    std::vector<std::string> log;
    std::function<void()> onKey;
    int focusable = 0;
    int acceptsDrops = 0;
    bool hand = false;
    bool logFocus = false;

private:
    static std::string Pt(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    void Log(std::string s) { log.push_back(std::move(s)); }
    void Note(const char* what, int x, int y, uint32_t f)
    {
        Log(std::string(what) + " " + Pt(x, y) + ((f & kCapturedFlag) ? " cap" : ""));
    }
};
using Sprite = Recorder<CMessageSprite>;
using Dialog = Recorder<CDialogSprite>;
using Log = std::vector<std::string>;

struct Harness {
    explicit Harness(int w = 800, int h = 600, double dpi = 96) : backend(w, h, dpi), window(&backend)
    {
        EXPECT_EQ(window.OnCreate(), 1);
        EXPECT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        Frame();
    }
    void Frame()
    {
        window.RenderFrame(backend.NowMs());
        backend.Advance(50);
    }
    // Owned by the window (auto-deleted).
    template <class T = Sprite>
    T* Layer(Rect r, int z = 10)
    {
        auto* s = new T;
        s->autoDelete = 1;
        EXPECT_EQ(s->Create(nullptr, &window, 0, z, r), 1);
        window.AddLayer(s);
        return s;
    }
    template <class T = Sprite>
    T* Child(CSprite* parent, Rect r)
    {
        auto* s = new T;
        s->autoDelete = 1;
        EXPECT_EQ(s->Create(parent, nullptr, 0, 0, r), 1);
        parent->AddChild(s);
        return s;
    }
    void Post(uint32_t msg, intptr_t w, intptr_t l)
    {
        window.PostWindowMessage(msg, w, l);
        window.PumpMessages();
    }
    void Mouse(uint32_t msg, int x, int y, uint32_t flags = 0) { Post(msg, flags, MakePointParam(x, y)); }
    // A key press on the injected clock, far enough from the last one.
    void Key(uint32_t vk)
    {
        backend.Advance(200);
        Post(WM_KEYDOWN, vk, 1);
    }
    FakeWindowBackend backend;
    CRenderWindow window;
};

}  // namespace

TEST(InputRouting, ClicksOutsideAnOpenDialogReachTheDialogOnly)
{
    Harness h;
    auto* page = h.Layer(Rect(0, 0, 800, 600));
    auto* dialog = h.Layer<Dialog>(Rect(100, 100, 300, 250), 160);
    h.window.PushModal(dialog);
    h.Mouse(WM_LBUTTONDOWN, 20, 30);
    h.Mouse(WM_LBUTTONUP, 20, 30);
    EXPECT_EQ(dialog->log, (Log{"down -80,-70", "up -80,-70"}));
    EXPECT_TRUE(page->log.empty());
    // A disabled top popup lets clicks through to the layers under it.
    dialog->enabled = 0;
    dialog->log.clear();
    h.Mouse(WM_LBUTTONDOWN, 20, 30);
    EXPECT_TRUE(dialog->log.empty());
    EXPECT_EQ(page->log, Log{"down 20,30"});
}

TEST(InputRouting, PointsBecomeLogicalAndLocalAtScaleTwo)
{
    Harness h(800, 600, 192);
    ASSERT_EQ(h.window.Units().LogicalW(), 400);
    auto* target = h.Layer(Rect(150, 100, 300, 200));
    auto* inner = h.Child(target, Rect(40, 30, 80, 70));
    inner->acceptsDrops = 1;
    h.Mouse(WM_RBUTTONDOWN, 400, 300);
    h.Post(WM_MOUSEWHEEL, static_cast<intptr_t>(120) << 16, MakePointParam(400, 300));
    h.Post(WM_DROPFILES, MakePointParam(400, 300),
           reinterpret_cast<intptr_t>(new std::vector<std::u16string>{u"/tmp/a.jpg", u"/tmp/b.png"}));
    EXPECT_EQ(target->log, (Log{"rdown 50,50", "wheel 50,50 120"}));  // the drop goes straight to the child
    EXPECT_EQ(inner->log, (Log{"rdown 10,20", "wheel 10,20 120", "drop 10,20 2"}));
    EXPECT_EQ(h.window.QueryDropAt(400, 300), 1);
    EXPECT_EQ(h.window.QueryDropAt(320, 220), 0);  // over the layer, beside the child
    // A drag from another program asks the same question through the window
    // system, and the answer goes back with the question's serial.
    h.Post(WM_DROPQUERY, MakePointParam(400, 300), 7);
    h.Post(WM_DROPQUERY, MakePointParam(320, 220), 8);
    h.Post(WM_DROPQUERY, MakePointParam(1, 1), 9);  // the frame layer takes no files
    EXPECT_EQ(h.backend.DropAnswers(),
              (std::vector<std::pair<uint32_t, bool>>{{7u, true}, {8u, false}, {9u, false}}));
}

TEST(InputRouting, DropsOutsideEveryLayerAreRefusedAndTheListIsFreed)
{
    Harness h;
    auto* layer = h.Layer(Rect(0, 0, 100, 100));
    h.window.FrameLayer()->Show(false);  // nothing under the rest of the window
    EXPECT_EQ(h.window.DropFilesAt({u"x"}, 500, 500), 0);
    h.Post(WM_DROPFILES, MakePointParam(500, 500), reinterpret_cast<intptr_t>(new std::vector<std::u16string>{u"x"}));
    EXPECT_TRUE(layer->log.empty());
}

TEST(InputRouting, InactiveWindowIgnoresTheMouse)
{
    Harness h;
    auto* layer = h.Layer(Rect(0, 0, 800, 600));
    h.Post(WM_ACTIVATE, 0, 0);
    h.Mouse(WM_LBUTTONDOWN, 5, 5);
    h.Post(WM_MOUSEWHEEL, static_cast<intptr_t>(120) << 16, MakePointParam(5, 5));
    EXPECT_TRUE(layer->log.empty());
    h.Post(WM_ACTIVATE, 1, 0);
    h.Mouse(WM_LBUTTONDOWN, 5, 5);
    EXPECT_EQ(layer->log, Log{"down 5,5"});
}

TEST(InputRouting, TabWrapsInsideTheTopDialog)
{
    Harness h;
    auto* page = h.Layer(Rect(0, 0, 800, 600));
    page->focusable = 1;
    auto* dialog = h.Layer<Dialog>(Rect(100, 100, 400, 300), 160);
    Sprite* c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = h.Child(dialog, Rect(10, 10 + 40 * i, 100, 40 + 40 * i));
        c[i]->focusable = 1;
    }
    h.Child(dialog, Rect(200, 10, 280, 40));  // static text: not in the order
    h.window.PushModal(dialog);
    EXPECT_EQ(h.window.GetFocusSprite(), dialog);
    const std::vector<CMessageSprite*> forward{c[0], c[1], c[2], c[0]};
    for (CMessageSprite* want : forward) {
        h.Key(VK_TAB);
        EXPECT_EQ(h.window.GetFocusSprite(), want);
    }
    h.backend.SetKeyDown(VK_SHIFT, true);
    h.Key(VK_TAB);  // from the first back to the last
    EXPECT_EQ(h.window.GetFocusSprite(), c[2]);
    h.backend.SetKeyDown(VK_SHIFT, false);
    h.window.PopModal(dialog);
    EXPECT_EQ(h.window.GetFocusSprite(), nullptr);
}

TEST(InputRouting, TabWithNothingFocusableLeavesTheFocusAlone)
{
    Harness h;
    auto* dialog = h.Layer<Dialog>(Rect(100, 100, 400, 300), 160);
    h.Child(dialog, Rect(10, 10, 50, 50));  // cannot focus
    h.window.PushModal(dialog);
    h.Key(VK_TAB);
    EXPECT_EQ(h.window.GetFocusSprite(), dialog);
}

TEST(InputRouting, ClicksMoveTheFocusOnlyToSpritesThatTakeIt)
{
    Harness h;
    auto* dialog = h.Layer<Dialog>(Rect(100, 100, 400, 300), 160);
    dialog->focusable = 1;  // as every dialog of the program
    auto* edit = h.Child(dialog, Rect(10, 10, 100, 40));
    edit->focusable = 1;
    edit->logFocus = true;
    auto* label = h.Child(dialog, Rect(10, 60, 100, 90));
    h.window.PushModal(dialog);
    h.Mouse(WM_LBUTTONDOWN, 120, 120);
    EXPECT_EQ(h.window.GetFocusSprite(), edit);
    h.Mouse(WM_LBUTTONDOWN, 120, 170);
    EXPECT_EQ(label->log, Log{"down 10,10"});
    EXPECT_EQ(h.window.GetFocusSprite(), edit);
    // Neither a press on the dialog's own background nor one beside it takes
    // the focus from its edit: the keys typed after it still reach the edit.
    h.Mouse(WM_LBUTTONDOWN, 350, 250);
    EXPECT_EQ(h.window.GetFocusSprite(), edit);
    h.Mouse(WM_LBUTTONDOWN, 20, 20);
    EXPECT_EQ(h.window.GetFocusSprite(), edit);
    // The focus messages arrive through the queue.
    h.window.PumpMessages();
    EXPECT_EQ(edit->log, (Log{"down 10,10", "focus+"}));
    // The input method's window goes under the focused control (left, bottom).
    EXPECT_EQ(h.backend.TextInputRect()[0], 110);
    EXPECT_EQ(h.backend.TextInputRect()[1], 140);
}

TEST(InputRouting, HeldKeysRepeatAtMostEveryHundredMilliseconds)
{
    Harness h;
    auto* layer = h.Layer(Rect(0, 0, 100, 100));
    h.window.SetFocusSprite(layer, 0);
    struct Step { uint32_t advance, key; bool delivered; };
    const Step steps[] = {{200, 'A', true}, {50, 'A', false}, {49, 'A', false},
                          {1, 'A', true},   {1, 'B', true},  {1, 'A', true}};
    for (const Step& s : steps) {
        layer->log.clear();
        h.backend.Advance(s.advance);
        h.Post(WM_KEYDOWN, s.key, 1);
        EXPECT_EQ(layer->log.size(), s.delivered ? 1u : 0u) << s.advance << " " << char(s.key);
    }
}

// The bounce filter goes by when keys were pressed where their events carry
// the window system's time: two presses 300 ms apart that are handled late,
// within a moment of each other, stay two; two presses 50 ms apart stay one
// however far apart they are handled.  An event without a time (another
// program sent it) is judged by the window's clock, and times of the two
// clocks are never compared.
TEST(InputRouting, KeyBouncesAreJudgedByWhenTheKeysWerePressed)
{
    Harness h;
    auto* layer = h.Layer(Rect(0, 0, 100, 100));
    h.window.SetFocusSprite(layer, 0);
    struct Press {
        const char* name;
        uint32_t handledAfter;  // ms on the window's clock since the last press was handled
        uint32_t key;
        bool stamped;
        uint32_t pressedAt;  // the window system's time, when stamped
        bool delivered;
    };
    const Press presses[] = {
        {"a first press", 200, 'A', true, 5000, true},
        {"300 ms later, handled 10 ms later", 10, 'A', true, 5300, true},
        {"50 ms later, handled 200 ms later", 200, 'A', true, 5350, false},
        {"99 ms after the last taken", 0, 'A', true, 5399, false},
        {"100 ms after the last taken", 0, 'A', true, 5400, true},
        {"another key at once", 0, 'B', true, 5401, true},
        {"without a time, at once", 0, 'B', false, 0, true},
        {"without a time, 50 ms later", 50, 'B', false, 0, false},
        {"without a time, 100 ms after the last taken", 50, 'B', false, 0, true},
        {"stamped again, at once", 0, 'B', true, 5402, true},
        {"just before the clock wraps", 200, 'C', true, 0xFFFFFFF0u, true},
        {"32 ms later, past the wrap", 0, 'C', true, 0x10u, false},
        {"112 ms later, past the wrap", 0, 'C', true, 0x60u, true},
    };
    for (const Press& p : presses) {
        layer->log.clear();
        h.backend.Advance(p.handledAfter);
        WindowMessage m;
        m.message = WM_KEYDOWN;
        m.wParam = p.key;
        m.lParam = 1;
        m.timeMs = p.pressedAt;
        m.hasTime = p.stamped;
        h.window.queue.Post(m);
        h.window.PumpMessages();
        EXPECT_EQ(layer->log.size(), p.delivered ? 1u : 0u) << p.name;
    }
}

TEST(InputRouting, KeysAndCharactersReachOnlyAFocusInsideTheTopPopup)
{
    Harness h;
    auto* page = h.Layer(Rect(0, 0, 800, 600));
    h.window.SetFocusSprite(page, 0);
    h.Key('X');
    h.Post(WM_CHAR, 'x', 1);
    h.Post(WM_KEYUP, 'X', 1);
    EXPECT_EQ(page->log, (Log{"key 88", "char 120", "keyup 88"}));
    auto* dialog = h.Layer<Dialog>(Rect(100, 100, 400, 300), 160);
    h.window.PushModal(dialog);
    h.window.SetFocusSprite(page, 0);  // focus left outside the dialog
    page->log.clear();
    h.Key('Y');
    h.Post(WM_CHAR, 'y', 1);
    EXPECT_TRUE(page->log.empty());
}

TEST(InputRouting, HotKeysRunOnlyWhereTheyMayAndTakeTheKey)
{
    Harness h;
    auto* page = h.Layer(Rect(0, 0, 800, 600));
    page->focusable = 1;
    auto* edit = h.Child(page, Rect(10, 10, 100, 40));
    edit->focusable = 1;
    h.window.HotKeys().Add(page, 'C', 0, 1);
    h.window.HotKeys().Add(page, 'C', 0, 1);  // no duplicate
    h.window.SetFocusSprite(edit, 0);
    struct Case {
        bool ctrl, alt, hidden, dialog;
        const char* pageGets;
        const char* editGets;
    };
    const Case cases[] = {
        {true, false, false, false, "key 67", ""},
        {false, false, false, false, "", "key 67"},  // plain C is the edit's
        {true, true, false, false, "", "key 67"},    // Alt is never part of a hot key
        {true, false, true, false, "", ""},          // hidden page: nothing (the edit is hidden too)
        {true, false, false, true, "", ""},          // a dialog is open
    };
    Dialog* dialog = nullptr;
    for (const Case& c : cases) {
        page->log.clear();
        edit->log.clear();
        h.backend.SetKeyDown(VK_CONTROL, c.ctrl);
        h.backend.SetKeyDown(VK_MENU, c.alt);
        page->visible = c.hidden ? 0 : 1;
        if (c.dialog) {
            dialog = h.Layer<Dialog>(Rect(100, 100, 400, 300), 160);
            h.window.PushModal(dialog);
        }
        h.Key('C');
        EXPECT_EQ(page->log, c.pageGets[0] ? Log{c.pageGets} : Log{}) << c.ctrl << c.alt << c.hidden << c.dialog;
        EXPECT_EQ(edit->log, c.editGets[0] ? Log{c.editGets} : Log{}) << c.ctrl << c.alt << c.hidden << c.dialog;
    }
    // Inside the dialog the same hot key runs.
    auto* inDialog = h.Child(dialog, Rect(0, 0, 50, 50));
    inDialog->focusable = 1;
    h.window.HotKeys().Add(inDialog, 'C', 0, 1);
    h.Key('C');
    EXPECT_EQ(inDialog->log, Log{"key 67"});
    EXPECT_TRUE(page->log.empty());
}

TEST(InputRouting, AHotKeyHandlerMayDeleteSpritesWithHotKeys)
{
    Harness h;
    h.backend.SetKeyDown(VK_CONTROL, true);
    auto* page = h.Layer(Rect(0, 0, 800, 600));
    auto* closer = h.Child(page, Rect(0, 0, 10, 10));
    auto* doomed = h.Child(page, Rect(20, 0, 30, 10));
    auto* after = h.Child(page, Rect(40, 0, 50, 10));
    for (Sprite* s : {closer, doomed, after}) {
        s->focusable = 1;
        h.window.HotKeys().Add(s, 'W', 0, 1);
    }
    // Closing a page from a hot key: its controls die and take their hot
    // keys with them while the list is being walked.
    closer->onKey = [&] {
        page->RemoveChild(doomed);
        delete doomed;
        doomed = nullptr;
    };
    h.Key('W');
    EXPECT_EQ(closer->log, Log{"key 87"});
    EXPECT_EQ(after->log, Log{"key 87"});
    closer->log.clear();
    h.Key('W');
    EXPECT_EQ(closer->log, Log{"key 87"});
}

TEST(InputRouting, CapturedSpritesGetEveryMouseEventInTheirOwnCoordinates)
{
    Harness h;
    auto* page = h.Layer(Rect(0, 0, 800, 600));
    auto* thumb = h.Child(page, Rect(100, 100, 120, 140));
    auto* other = h.Layer(Rect(500, 0, 800, 600), 20);
    h.window.SetSpriteCapture(thumb);
    h.window.SetSpriteCapture(thumb);
    EXPECT_EQ(h.window.Captures().Size(), 1u);
    EXPECT_TRUE(h.backend.MouseCaptured());
    h.Mouse(WM_MOUSEMOVE, 600, 50, MK_LBUTTON);
    h.Mouse(WM_LBUTTONUP, 600, 50);
    EXPECT_EQ(thumb->log, (Log{"move 500,-50 cap", "up 500,-50 cap"}));
    EXPECT_TRUE(other->log.empty());
    EXPECT_TRUE(page->log.empty());
    h.window.Captures().Release(thumb);
    EXPECT_EQ(thumb->log.back(), "released");
    EXPECT_FALSE(h.backend.MouseCaptured());
    h.Mouse(WM_MOUSEMOVE, 600, 50);
    EXPECT_EQ(other->log, Log{"move 100,50"});
}

TEST(InputRouting, ASpriteOpeningOverAPressTakesTheMouseFromIt)
{
    // A double click on a list opens a sprite over it before the button
    // comes up: the list's press must not keep every later click.
    Harness h;
    auto* page = h.Layer(Rect(0, 0, 800, 600));
    auto* list = h.Child(page, Rect(0, 0, 400, 600));
    auto* preview = h.Layer(Rect(0, 0, 800, 600), 20);
    h.window.SetSpriteCapture(list);
    h.window.SetSpriteCapture(preview);
    h.window.Captures().ReleaseOthers(preview);
    EXPECT_FALSE(h.window.Captures().Has(list));
    EXPECT_TRUE(h.window.Captures().Has(preview));
    EXPECT_EQ(list->log.back(), "released");
    h.window.Captures().Release(preview);
    h.Mouse(WM_LBUTTONDOWN, 50, 50);
    EXPECT_EQ(preview->log.back(), "down 50,50");
    EXPECT_EQ(list->log.back(), "released") << "the list gets no more clicks";
    // Nothing held but the one kept: the back end lets the mouse go too.
    h.window.SetSpriteCapture(list);
    h.window.Captures().ReleaseOthers(nullptr);
    EXPECT_EQ(h.window.Captures().Size(), 0u);
    EXPECT_FALSE(h.backend.MouseCaptured());
}

TEST(InputRouting, TheTimerReleasesCapturesTheCursorHasLeft)
{
    struct Case {
        int cursorX;
        bool buttonHeld;
        bool kept;
    };
    // The sprite spans x 100..120; the neighbourhood reaches 68..151.
    for (const Case& c : {Case{151, false, true}, Case{152, false, false}, Case{68, false, true},
                          Case{67, false, false}, Case{400, true, true}}) {
        Harness h;
        auto* page = h.Layer(Rect(0, 0, 800, 600));
        auto* slider = h.Child(page, Rect(100, 100, 120, 140));
        h.window.SetSpriteCapture(slider);
        if (c.buttonHeld) h.Mouse(WM_LBUTTONDOWN, 110, 110);
        h.backend.SetCursorPosition(c.cursorX, 110);
        h.backend.Advance(1000);
        h.window.ProcessMessages(0);  // timer 99
        EXPECT_EQ(h.window.Captures().Has(slider), c.kept) << c.cursorX;
        EXPECT_EQ(!slider->log.empty() && slider->log.back() == "released", !c.kept) << c.cursorX;
    }
}

TEST(InputRouting, ThePointersTimerStopsOnceNothingMovesAndStartsWithTheNextMove)
{
    Harness h;
    auto* page = h.Layer(Rect(0, 0, 800, 600));
    auto* slider = h.Child(page, Rect(100, 100, 120, 140));
    // How long the loop's next wait for events may last (queued messages
    // are handled first: the loop waits only with an empty queue).
    auto nextWait = [&]() -> uint32_t {
        const size_t before = h.backend.EventWaits().size();
        for (int i = 0; i < 10 && h.backend.EventWaits().size() == before; ++i)
            h.window.ProcessMessages(kIdleLoopWaitMs);
        const std::vector<uint32_t> waits = h.backend.EventWaits();
        return waits.size() > before ? waits.back() : 0;
    };
    // Nothing held: the loop waits without a limit.
    EXPECT_EQ(nextWait(), kWaitWithoutLimit);
    // A capture starts the checks; the pointer rests inside.
    h.backend.SetCursorPosition(110, 110);
    h.window.SetSpriteCapture(slider);
    EXPECT_LE(nextWait(), 1000u);
    h.backend.Advance(1000);
    EXPECT_LE(nextWait(), 1000u);  // first check: the capture is kept, the timer runs on
    h.backend.Advance(1000);
    h.window.ProcessMessages(0);  // second check: the pointer has not moved
    EXPECT_TRUE(h.window.Captures().Has(slider));
    EXPECT_EQ(nextWait(), kWaitWithoutLimit);
    // The next mouse message starts them again.
    h.window.PostWindowMessage(WM_MOUSEMOVE, 0, MakePointParam(112, 112));
    h.window.ProcessMessages(0);
    EXPECT_LE(nextWait(), 1000u);
}

TEST(InputRouting, DeadOrHiddenCapturesAreDropped)
{
    Harness h;
    auto* page = h.Layer(Rect(0, 0, 800, 600));
    auto* gone = h.Child(page, Rect(0, 0, 10, 10));
    auto* hidden = h.Child(page, Rect(0, 0, 10, 10));
    h.window.SetSpriteCapture(gone);
    h.window.SetSpriteCapture(hidden);
    page->RemoveChild(gone);
    delete gone;
    h.Mouse(WM_MOUSEMOVE, 5, 5);  // the dead one is skipped
    EXPECT_EQ(hidden->log, Log{"move 5,5 cap"});
    hidden->Show(false);
    h.window.CheckHoverCapture();
    EXPECT_EQ(h.window.Captures().Size(), 0u);
    EXPECT_EQ(hidden->log.back(), "released");
    EXPECT_FALSE(h.backend.MouseCaptured());
}

TEST(InputRouting, PushingAndPoppingDropsCapturesSilently)
{
    Harness h;
    auto* page = h.Layer(Rect(0, 0, 800, 600));
    h.window.SetSpriteCapture(page);
    auto* menu = h.Layer<Dialog>(Rect(10, 10, 50, 50), 170);
    h.window.PushModal(menu);
    EXPECT_EQ(h.window.Captures().Size(), 0u);
    EXPECT_TRUE(page->log.empty());
}

TEST(InputRouting, APopupOpenedAgainBeforeAFrameIsModalAgain)
{
    Harness h;
    auto* page = h.Layer(Rect(0, 0, 800, 600));
    auto* menu = h.Layer<Dialog>(Rect(10, 10, 50, 50), 170);
    menu->autoDelete = 0;
    h.window.RemoveLayer(menu);
    h.Frame();
    h.window.PushModal(menu);
    h.window.PopModal(menu);
    EXPECT_EQ(h.window.Modals().Count(), 0u);
    h.window.PushModal(menu);  // still in the layer list, closed
    EXPECT_EQ(h.window.Modals().Count(), 1u);
    EXPECT_EQ(h.window.Modals().Top(), menu);
    h.Frame();  // not dropped: it is open again
    h.Mouse(WM_LBUTTONDOWN, 400, 400);
    EXPECT_EQ(menu->log, Log{"down 390,390"});
    EXPECT_TRUE(page->log.empty());
    h.window.PopModal(menu);
    h.Frame();
    EXPECT_EQ(std::count(h.window.layers.begin(), h.window.layers.end(), menu), 0);
    delete menu;
}

TEST(InputRouting, AMenuClickIsReplayedAsAWholeClick)
{
    struct Case {
        bool releaseFirst;  // the real release was already queued
    };
    for (const Case c : {Case{false}, Case{true}}) {
        Harness h;
        auto* page = h.Layer(Rect(0, 0, 800, 600));
        auto* menu = h.Layer<Dialog>(Rect(10, 10, 50, 50), 170);
        h.window.PushModal(menu);
        // The press outside closes the menu, which sends the click on.
        menu->log.clear();
        h.window.PostWindowMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(300, 200));
        h.window.PumpMessages();
        h.window.PopModal(menu);
        if (c.releaseFirst) h.window.PostWindowMessage(WM_LBUTTONUP, 0, MakePointParam(300, 200));
        h.window.ReplayClick(300, 200, false);
        h.window.PumpMessages();
        if (!c.releaseFirst) h.Mouse(WM_LBUTTONUP, 300, 200);  // the user lets go now
        EXPECT_EQ(page->log, (Log{"move 300,200", "down 300,200", "up 300,200"})) << c.releaseFirst;
        // The next real click is delivered whole.
        page->log.clear();
        h.Mouse(WM_LBUTTONDOWN, 5, 5);
        h.Mouse(WM_LBUTTONUP, 5, 5);
        EXPECT_EQ(page->log, (Log{"down 5,5", "up 5,5"}));
    }
}

TEST(InputRouting, MenusOpenWhereThereIsRoom)
{
    Harness h;  // 800 x 600 logical
    struct Case {
        bool down, right;
        int x, y;
        int wantX;
        bool wantDown, wantRight;
    };
    const Case cases[] = {
        {true, true, 790, 100, 590, true, false},  // 10 px from the right edge: leftward, ending at x
        {true, false, 50, 100, 50, true, true},    // no room on the left
        {true, false, 500, 100, 300, true, false},
        {true, true, 100, 500, 100, false, true},  // no room below
        {false, true, 100, 50, 100, true, true},   // no room above
    };
    for (const Case& c : cases) {
        const auto p = h.window.PlaceMenu(200, 150, c.down, c.right, c.x, c.y);
        EXPECT_EQ(p.x, c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(p.downward, c.wantDown) << c.x << "," << c.y;
        EXPECT_EQ(p.rightward, c.wantRight) << c.x << "," << c.y;
    }
}

TEST(InputRouting, CursorFollowsTheSpriteUnderThePointer)
{
    Harness h;
    auto* link = h.Layer(Rect(0, 0, 100, 100));
    link->hand = true;
    h.Mouse(WM_MOUSEMOVE, 50, 50);
    EXPECT_TRUE(h.backend.Cursor() == CursorKind::Hand || h.backend.ImageCursorShown());
    h.Mouse(WM_MOUSEMOVE, 300, 300);  // over the frame layer
    EXPECT_EQ(h.backend.Cursor(), CursorKind::Arrow);
    EXPECT_FALSE(h.backend.ImageCursorShown());
}

TEST(InputRouting, ClickableThingsShowTheSystemHandAndPanningKeepsTheOpenHand)
{
    if (!UIResource().Cursor()) { ASSERT_EQ(UIResource().CreateAppCursor(), 1); }  // the program's open hand
    Harness h;
    // The frame's caption buttons (close, maximise, minimise) are clickable.
    for (int x : {781, 759, 737}) {
        h.Mouse(WM_MOUSEMOVE, 300, 300);
        h.Mouse(WM_MOUSEMOVE, x, 15);
        EXPECT_EQ(h.backend.Cursor(), CursorKind::Hand) << x;
        EXPECT_FALSE(h.backend.ImageCursorShown()) << x;
    }
    // Panning asks for the program's own open hand.
    h.window.Cursor().Hand();
    EXPECT_TRUE(h.backend.ImageCursorShown());
}

TEST(InputRouting, AFocusThatDiedGetsNothing)
{
    Harness h;
    auto* page = h.Layer(Rect(0, 0, 800, 600));
    auto* edit = h.Child(page, Rect(0, 0, 10, 10));
    h.window.SetFocusSprite(edit, 0);
    page->RemoveChild(edit);
    delete edit;
    EXPECT_EQ(h.window.GetFocusSprite(), nullptr);
    h.Key('A');
    h.Post(WM_CHAR, 'a', 1);
    h.Key(VK_TAB);
    EXPECT_TRUE(page->log.empty());
}

TEST(InputRouting, TheFocusFrameFollowsTheFocusAndHowItCame)
{
    Harness h;
    CSprite* frame = h.Layer(Rect(0, 0, 1, 1), 150);
    h.window.SetFocusFrameLayer(frame);
    auto* page = h.Layer(Rect(0, 0, 800, 600));
    auto* button = h.Child(page, Rect(50, 60, 150, 90));
    button->focusable = 1;
    auto* dialog = h.Layer<Dialog>(Rect(100, 100, 300, 250), 160);
    dialog->focusable = 1;
    struct Case {
        CMessageSprite* focus;
        int fromKeyboard;
        bool shown;
        int opacity;
        Rect at;
    };
    const Case cases[] = {
        {button, 1, true, 255, Rect(50, 60, 150, 90)},
        {nullptr, 0, false, -1, Rect()},
        {button, 0, true, 32, Rect(50, 60, 150, 90)},
        {dialog, 0, true, 0, Rect(100, 100, 300, 250)},  // a popup's frame is invisible
        {page, 1, false, -1, Rect()},                     // cannot focus: no frame wanted
    };
    for (const Case& c : cases) {
        h.window.SetFocusSprite(c.focus, c.fromKeyboard);
        EXPECT_EQ(frame->visible != 0, c.shown);
        EXPECT_EQ(h.window.FocusFrameTarget(), c.focus);
        if (!c.shown) continue;
        EXPECT_EQ(frame->opacity, c.opacity);
        EXPECT_EQ(frame->GetRect(), c.at);
    }
}

TEST(InputRouting, TheBackdropLiesUnderModalDialogsThatAskForIt)
{
    struct Window : CRenderWindow {
        using CRenderWindow::CRenderWindow;
        void FillBackdrop(CSprite*) override { ++fills; }
        int fills = 0;
    };
    FakeWindowBackend backend;
    Window w(&backend);
    ASSERT_EQ(w.OnCreate(), 1);
    ASSERT_EQ(w.OnInitDialog(false), 1);
    auto make = [&](int z) {
        auto* d = new Dialog;
        d->autoDelete = 1;
        EXPECT_EQ(d->Create(nullptr, &w, 0, z, Rect(10, 10, 50, 50)), 1);
        return d;
    };
    Dialog* backdrop = make(159);
    backdrop->Show(false);
    w.AddLayer(backdrop);
    w.SetBackdropLayer(backdrop);
    Dialog* plain = make(160);
    plain->backdrop = 0;
    w.PushModal(plain);
    EXPECT_FALSE(backdrop->visible);
    Dialog* dimmed = make(161);
    dimmed->backdrop = 1;
    w.PushModal(dimmed);
    EXPECT_TRUE(backdrop->visible);
    EXPECT_EQ(w.fills, 1);
    w.PopModal(dimmed);
    EXPECT_TRUE(backdrop->visible);  // a dialog is still open
    EXPECT_EQ(w.GetFocusSprite(), plain);
    w.PopModal(plain);
    EXPECT_FALSE(backdrop->visible);
}

}  // namespace inputroutingtest
