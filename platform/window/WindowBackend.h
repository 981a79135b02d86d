#pragma once
// The window system seen from the toolkit: one top-level window, events
// turned into window messages, a clock, and a way to put pixels on screen
// from the render thread.  SdlWindowBackend is the real one; the tests use
// FakeWindowBackend (tests/support/), which draws into memory and takes
// synthetic input.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard/FileDragEffect.h"
#include "platform/window/MessageQueue.h"

// A wait for events that only an event ends.
constexpr uint32_t kWaitWithoutLimit = UINT32_MAX;

// Window messages (the values of the toolkit's message table).
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
// The session or a termination signal ends the program: no questions.
constexpr uint32_t WM_ENDSESSION = 0x0016;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_MOUSELEAVE = 0x02A3;
constexpr uint32_t WM_DROPFILES = 0x0233;
// Files dragged from another program are over the physical client point in
// wParam: may they drop there?  lParam is the serial that the answer
// (WindowBackend::AnswerDropQuery) names.
constexpr uint32_t WM_DROPQUERY = 0x0234;
// With the trace on: a test script's ping (wParam its number) came after
// every input the script sent before it; once the window has dispatched
// everything queued ahead of it, it answers (AnswerScriptPing) and traces
// "input taken: ping=N".
constexpr uint32_t WM_TRACEPING = 0x0235;
constexpr uint32_t WM_USER = 0x0400;

// Mouse-key flags of mouse messages.
constexpr uint32_t MK_LBUTTON = 0x0001;
constexpr uint32_t MK_RBUTTON = 0x0002;
constexpr uint32_t MK_SHIFT = 0x0004;
constexpr uint32_t MK_CONTROL = 0x0008;

// Point packing of mouse messages: x in the low 16 bits, y in the high,
// both signed.
inline intptr_t MakePointParam(int x, int y)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(x))) |
                                 (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}
inline int PointParamX(intptr_t p) { return static_cast<int16_t>(p & 0xFFFF); }
inline int PointParamY(intptr_t p) { return static_cast<int16_t>((p >> 16) & 0xFFFF); }

enum class CursorKind { Arrow, Wait, Hand, IBeam, SizeAll, SizeWE, SizeNS, SizeNWSE, SizeNESW, Cross, No };

// What lies under a point of the borderless window, for the window system:
// an ordinary client point, the title (dragging moves the window) or a
// sizing border.
enum class WindowHit {
    Client,
    Caption,
    SizeTopLeft,
    SizeTop,
    SizeTopRight,
    SizeRight,
    SizeBottomRight,
    SizeBottom,
    SizeBottomLeft,
    SizeLeft,
};
// Asked with a physical client point; `press` is set when the left button
// goes down there (else the pointer only moves), and `pressTime` then holds
// the time the window system stamped on the press (ms, wrapping) where it
// has one.  It may run on the window system's event thread: it must not take
// sprite or window locks.
using WindowHitTest = std::function<WindowHit(int x, int y, bool press, std::optional<uint32_t> pressTime)>;

class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    // Creates the borderless top-level window, maximised but not yet shown,
    // so that everything the window system must know before it maps the
    // window (the smallest size, the hit test) costs no round trip.
    // false on failure.
    virtual bool CreateMainWindow(const std::u16string& title) = 0;
    // Maps the window.  `drawsAtOnce`: the first frame follows at once, so
    // the window system paints no background of its own meanwhile (no black
    // window before it); otherwise it shows the plain background until the
    // program draws.  UI thread.
    virtual void ShowMainWindow(bool drawsAtOnce) { (void)drawsAtOnce; }
    // Asks the window system to map the window, without a background of its
    // own (as ShowMainWindow(true)), and returns without waiting for it: the
    // window manager's handshake then runs while the program makes the
    // window's children, and ShowMainWindow waits only for what is left of
    // it.  Only for a window whose first frame follows ShowMainWindow at
    // once.  UI thread.
    virtual void BeginShowingMainWindow() {}
    virtual void DestroyMainWindow() = 0;
    virtual bool IsWindowAlive() const = 0;
    virtual void SetTitle(const std::u16string& title) = 0;

    // Physical client size.
    virtual void GetClientSize(int* width, int* height) const = 0;
    // Dots per inch of the display (96 when unknown).
    virtual double DisplayDpi() const = 0;
    // The display's usable area (without panels) in physical pixels; false
    // when unknown.
    virtual bool UsableScreenSize(int* width, int* height) const
    {
        *width = *height = 0;
        return false;
    }

    // The smallest size the user may give the window, in physical pixels
    // (the smallest window in units times the display scale).
    virtual void SetMinimumSize(int width, int height) { (void)width; (void)height; }

    // Render thread, before the first frame while the window is being made:
    // opens what presenting needs (its connection, the shared memory the
    // frames go through, with its pages touched), so that the first frame
    // only copies its pixels.  Nothing where there is nothing to open.
    virtual void PreparePresent() {}
    // The client size, in physical pixels, the window is made for and is
    // expected to have at its first frame; false where that is not known.
    virtual bool PlannedClientSize(int* width, int* height) const
    {
        (void)width;
        (void)height;
        return false;
    }
    // Render thread: put a BGRA block (rows top first, `stride` bytes apart)
    // at physical (x, y).  Between BeginPresent and EndPresent.
    virtual bool BeginPresent() = 0;
    virtual void PresentRect(const uint8_t* bgra, size_t stride, int x, int y, int width, int height) = 0;
    virtual void EndPresent() = 0;

    // UI thread: waits up to timeoutMs (kWaitWithoutLimit: until something
    // comes) for window-system events, turning them into messages posted to
    // `queue`.  Returns early when a message is posted (the queue's wake
    // hook).
    virtual void WaitEvents(MessageQueue& queue, uint32_t timeoutMs) = 0;
    // Wakes a WaitEvents in progress (any thread).
    virtual void Wake() = 0;

    virtual void SetCursor(CursorKind shape) = 0;
    virtual void GetCursorPos(int* x, int* y) const = 0;  // physical, client coordinates

    // Milliseconds, wrapping like a tick count.
    virtual uint32_t NowMs() const = 0;

    // Input services (UI thread).  The defaults suit a back end without them.
    // Whether a key (VK_SHIFT, VK_CONTROL, VK_MENU, ...) is held down.  While
    // an input message is handled, Shift, Ctrl and Alt are answered as they
    // were when its event happened: the events of a quick Ctrl+Z (Ctrl down,
    // Z down, Z up, Ctrl up) often arrive together while the UI thread is
    // busy, and by the time Z is handled Ctrl is up again.  Other keys, and
    // the modifiers outside input messages, are answered as they are now.
    bool IsKeyDown(uint32_t vk) const;
    // Whether a key is held down now.
    virtual bool IsKeyDownNow(uint32_t vk) const { (void)vk; return false; }
    // The UI thread hands over the modifiers of the message it handles
    // (WindowMessage::modifiers) before it handles it; returns the ones
    // before, to be handed back once it is handled (a handler may run a
    // nested message loop).
    int32_t SetHandledModifiers(int32_t modifiers) { return handledModifiers_.exchange(modifiers); }
    // Keeps mouse events coming to the window while a button is dragged
    // outside it.
    virtual void SetMouseCapture(bool on) { (void)on; }
    // Where the input method shows its candidates: a physical client rect.
    virtual void SetTextInputRect(int x, int y, int width, int height) { (void)x; (void)y; (void)width; (void)height; }
    // A cursor from a BGRA picture (straight alpha, rows top first, `stride`
    // bytes apart) with its hot spot; false when the window system refuses it.
    virtual bool SetImageCursor(const uint8_t* bgra, size_t stride, int width, int height, int hotX, int hotY)
    {
        (void)bgra; (void)stride; (void)width; (void)height; (void)hotX; (void)hotY;
        return false;
    }

    // The drawn frame (UI thread unless said otherwise).  Installs the test
    // that lets the window system move and size the window by its drawn
    // title and borders; an empty function removes it.  false when the
    // window system cannot do that (the frame then drags by itself).
    virtual bool SetHitTest(WindowHitTest test) { (void)test; return false; }
    // The window system's own message box for a failure the program cannot
    // show itself (start-up, before its window and texts exist); it returns
    // when the user closed it.  The default writes the text to standard error.
    virtual void ShowSystemMessage(const std::u16string& title, const std::u16string& text);
    // The answer to a test script's ping (WM_TRACEPING): everything queued
    // ahead of ping `n` is dispatched.  The X back end keeps it as a property
    // of the window that the script's screen probe reads.
    virtual void AnswerScriptPing(long n) { (void)n; }
    virtual void Minimize() {}
    virtual void Maximize() {}
    virtual void Restore() {}
    virtual bool IsMaximized() const { return false; }
    // The window's outer rectangle and the pointer, in screen coordinates.
    virtual bool GetWindowFrame(int* x, int* y, int* width, int* height) const
    {
        *x = *y = *width = *height = 0;
        return false;
    }
    virtual void MoveWindow(int x, int y, int width, int height) { (void)x; (void)y; (void)width; (void)height; }
    virtual void GetScreenCursorPos(int* x, int* y) const { *x = *y = 0; }

    // Offers files (absolute paths, UTF-8) to other programs by a drag that
    // starts at the pointer and lasts until the button is released; the
    // call returns then.  `effects` holds the allowed kFileDrag* bits.  The
    // effect the target took (kFileDragNone when the drop was refused or
    // cancelled), or kFileDragUnsupported when the window system offers no
    // drag from this window.  A move means the target has moved the files:
    // the caller only refreshes its view and never deletes the sources.
    virtual int DragFiles(const std::vector<std::string>& paths, int effects)
    {
        (void)paths;
        (void)effects;
        return kFileDragUnsupported;
    }
    // The answer to a WM_DROPQUERY, a kFileDrag* action (none, copy or
    // move): the drag's source shows it (no-drop, copy or move cursor) and a
    // drop follows only where files were accepted.
    virtual void AnswerDropQuery(uint32_t serial, int action)
    {
        (void)serial;
        (void)action;
    }
    // The files of the drag over the window (empty when they are not known
    // yet), so that an answer can depend on them.
    virtual std::vector<std::string> DraggedFiles() { return {}; }
    // The action the last drop was answered with (kFileDragCopy or
    // kFileDragMove; kFileDragNone when unknown): the one the user saw.
    virtual int DropAction() { return kFileDragNone; }
    static constexpr int kFileDragUnsupported = FileDragEffect::kUnsupported;
    static constexpr int kFileDragNone = FileDragEffect::kNone;
    static constexpr int kFileDragCopy = FileDragEffect::kCopy;
    static constexpr int kFileDragMove = FileDragEffect::kMove;

private:
    std::atomic<int32_t> handledModifiers_{kModifiersUnknown};
};

// The SDL2 back end; null when SDL cannot start a video driver.
std::unique_ptr<WindowBackend> CreateSdlWindowBackend();
// Display scale from dots per inch: 2.0 from 180, 1.5 from 140, else 1.0.
// $BRISVANE_SCALE (1, 1.5 or 2) overrides it for displays that report no
// useful value.
double DisplayScaleFromDpi(double dpi);
// The smallest window, in logical units.
constexpr int kMinWindowUnitsW = 980;
constexpr int kMinWindowUnitsH = 610;
// The scale for a display of `dpi` whose usable area is `screenW` x
// `screenH` physical pixels (0: unknown): DisplayScaleFromDpi, lowered (2 to
// 1.5 to 1) while the smallest window in units would not fit the screen.
double DisplayScaleForScreen(double dpi, int screenW, int screenH);
