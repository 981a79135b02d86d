// The real window back end.  SDL2 owns the window, its events and cursors on
// the UI thread.  The render thread puts pixels on screen through a second,
// private X connection (XPutImage into SDL's X window): Xlib connections are
// independent, so the render thread never touches SDL's connection, which
// SDL does not allow from another thread.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <string>

#include "platform/window/ClickSequence.h"
#include "platform/window/EventTime.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/WindowSystemLoss.h"
#include "platform/clipboard/XdndDragSource.h"
#include "platform/clipboard/XdndDropTarget.h"
#include "platform/window/XftDpi.h"

double DisplayScaleFromDpi(double dpi)
{
    if (const char* env = std::getenv("BRISVANE_SCALE")) {
        const double s = std::atof(env);
        if (s >= 1.75) return 2.0;
        if (s >= 1.25) return 1.5;
        if (s > 0) return 1.0;
    }
    if (dpi >= 180) return 2.0;
    if (dpi >= 140) return 1.5;
    return 1.0;
}

double DisplayScaleForScreen(double dpi, int screenW, int screenH)
{
    double scale = DisplayScaleFromDpi(dpi);
    if (screenW <= 0 || screenH <= 0) return scale;
    while (scale > 1.0 && (screenW / scale < kMinWindowUnitsW || screenH / scale < kMinWindowUnitsH))
        scale = scale > 1.5 ? 1.5 : 1.0;
    return scale;
}

namespace {

// The frames go to the X server through a shared memory segment where the
// server is on this machine: a frame's pixels are copied once into memory
// the server reads itself, not written down the connection (a scrolled list
// is some 3 MB a frame, and writing it waited on the server reading it).
// Elsewhere, or when the server refuses the segment, XPutImage as before.
std::atomic<Display*> g_shmProbeDisplay{nullptr};
std::atomic<bool> g_shmRefused{false};
XErrorHandler g_shmPreviousHandler = nullptr;

int OnShmAttachError(Display* d, XErrorEvent* e)
{
    if (d == g_shmProbeDisplay.load()) {
        g_shmRefused = true;
        return 0;
    }
    return g_shmPreviousHandler ? g_shmPreviousHandler(d, e) : 0;
}

class SharedFrame {
public:
    ~SharedFrame() { Free(); }

    // A segment of at least width x height on `dpy`; false where none can
    // be had (the caller then writes the pixels down the connection).
    bool Fit(Display* dpy, Visual* visual, int depth, int width, int height)
    {
        if (refused_) return false;
        if (image_ && dpy_ == dpy && image_->width >= width && image_->height >= height) return true;
        Free();
        if (!XShmQueryExtension(dpy)) {
            refused_ = true;
            return false;
        }
        dpy_ = dpy;
        image_ = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info_,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!image_) return Refuse();
        const size_t bytes = static_cast<size_t>(image_->bytes_per_line) * static_cast<size_t>(image_->height);
        if (image_->bits_per_pixel != 32 || bytes == 0) return Refuse();
        info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (info_.shmid < 0) return Refuse();
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        if (info_.shmaddr == reinterpret_cast<char*>(-1)) {
            info_.shmaddr = image_->data = nullptr;
            return Refuse();
        }
        info_.readOnly = True;
        {
            static std::mutex handlerLock;
            std::lock_guard<std::mutex> h(handlerLock);
            g_shmRefused = false;
            g_shmProbeDisplay = dpy;
            const XErrorHandler previous = XSetErrorHandler(OnShmAttachError);
            if (previous != OnShmAttachError) g_shmPreviousHandler = previous;
            const bool sent = XShmAttach(dpy, &info_);
            XSync(dpy, False);
            // Put back whatever was there, unless another handler came since.
            const XErrorHandler now = XSetErrorHandler(g_shmPreviousHandler);
            if (now != OnShmAttachError) XSetErrorHandler(now);
            g_shmProbeDisplay = nullptr;
            attached_ = sent && !g_shmRefused;
        }
        // Marked for removal now: it goes with the last detach, even after a crash.
        shmctl(info_.shmid, IPC_RMID, nullptr);
        if (!attached_) return Refuse();
        return true;
    }

    // Before the pixels are written again: the server has read the last ones.
    void WaitRead()
    {
        if (pending_ && dpy_) XSync(dpy_, False);
        pending_ = false;
    }

    void Put(Window window, GC gc, const uint8_t* bgra, size_t stride, int x, int y, int width, int height)
    {
        const size_t row = static_cast<size_t>(width) * 4;
        for (int i = 0; i < height; ++i)
            std::memcpy(image_->data + static_cast<size_t>(y + i) * image_->bytes_per_line + static_cast<size_t>(x) * 4,
                        bgra + static_cast<size_t>(i) * stride, row);
        XShmPutImage(dpy_, window, gc, image_, x, y, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                     False);
        pending_ = true;
    }

    // Writes every page of the segment once (its pixels do not matter yet),
    // so that a frame's copy meets no fresh pages.
    void Touch()
    {
        if (!image_ || !image_->data) return;
        const size_t bytes = static_cast<size_t>(image_->bytes_per_line) * static_cast<size_t>(image_->height);
        std::memset(image_->data, 0, bytes);
    }

    // Before its connection closes.
    void Free()
    {
        if (image_ && dpy_) {
            if (attached_) {
                XShmDetach(dpy_, &info_);
                XSync(dpy_, False);
            }
        }
        if (info_.shmaddr) shmdt(info_.shmaddr);
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
        image_ = nullptr;
        info_ = {};
        attached_ = pending_ = false;
        dpy_ = nullptr;
    }

private:
    bool Refuse()
    {
        Free();
        refused_ = true;
        return false;
    }

    Display* dpy_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo info_{};
    bool attached_ = false, pending_ = false, refused_ = false;
};

uint32_t TranslateKey(SDL_Keycode k)
{
    if (k >= SDLK_a && k <= SDLK_z) return 'A' + static_cast<uint32_t>(k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9) return '0' + static_cast<uint32_t>(k - SDLK_0);
    if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + static_cast<uint32_t>(k - SDLK_F1);
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return VK_NUMPAD0 + 1 + static_cast<uint32_t>(k - SDLK_KP_1);
    switch (k) {
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: case SDLK_PLUS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: return 0;
    }
}

// The modifier bits of a WindowMessage from SDL's.
int32_t ModifierBits(uint16_t m)
{
    return ((m & KMOD_SHIFT) ? kModifierShift : 0) | ((m & KMOD_CTRL) ? kModifierCtrl : 0) |
           ((m & KMOD_ALT) ? kModifierAlt : 0);
}

// A mouse message's flags: the buttons held now, and the modifier keys
// `modifiers` (those of the event).
uint32_t MouseFlags(int32_t modifiers)
{
    uint32_t f = 0;
    const uint32_t b = SDL_GetMouseState(nullptr, nullptr);
    if (b & SDL_BUTTON(SDL_BUTTON_LEFT)) f |= MK_LBUTTON;
    if (b & SDL_BUTTON(SDL_BUTTON_RIGHT)) f |= MK_RBUTTON;
    if (modifiers & kModifierShift) f |= MK_SHIFT;
    if (modifiers & kModifierCtrl) f |= MK_CONTROL;
    return f;
}

class SdlWindowBackend : public WindowBackend {
public:
    ~SdlWindowBackend() override
    {
        DestroyMainWindow();
        for (SDL_Cursor* c : cursors_)
            if (c) SDL_FreeCursor(c);
        if (imageCursor_) SDL_FreeCursor(imageCursor_);
        SDL_Quit();
    }

    bool Init()
    {
        XInitThreads();
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");  // presenting goes through X
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // Termination signals are the program's own (platform/system/TerminationSignal).
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // A press is a click even when it comes with the window's focus.
        // Otherwise SDL drops a press read within 10 ms of reading a focus
        // change (and its release with it): it measures when it reads the
        // events, not when they happened, so on a busy UI thread that is
        // any click that arrives together with the focus.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
        // After SDL's own set-up, which installs a handler of its own.
        EndOnWindowSystemLoss();
        wakeEvent_ = SDL_RegisterEvents(2);
        dropEvent_ = wakeEvent_ + 1;
        return wakeEvent_ != static_cast<uint32_t>(-1);
    }

    bool CreateMainWindow(const std::u16string& title) override
    {
        SDL_Rect usable{0, 0, 1280, 800};
        SDL_GetDisplayUsableBounds(0, &usable);
        // Shown maximised; restoring gives a centred window of four fifths
        // of the work area (never below the smallest size).
        const int w = std::min(usable.w, std::max(kMinWidth, usable.w * 4 / 5));
        const int h = std::min(usable.h, std::max(kMinHeight, usable.h * 4 / 5));
        window_ = SDL_CreateWindow(ToUtf8(title).c_str(), usable.x + (usable.w - w) / 2,
                                   usable.y + (usable.h - h) / 2, w, h,
                                   SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN |
                                       SDL_WINDOW_MAXIMIZED);
        if (!window_) return false;
        {
            std::lock_guard<std::mutex> g(presentLock_);
            plannedW_ = std::max(usable.w, w);
            plannedH_ = std::max(usable.h, h);
        }
        SDL_SetWindowMinimumSize(window_, kMinWidth, kMinHeight);
        InstallHitTest();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return false;
        xwindow_ = info.info.x11.window;
        xdisplay_ = info.info.x11.display;
        // SDL takes the drops of sources that ignore our proxy (it accepts
        // files anywhere); ours answer for each sprite.
        SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
        // The X events themselves, for the server's time of each press.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        // The hit test runs while SDL reads the press, before the press
        // reaches the queue: the watch hands it the press's time.
        if (!watchingPresses_) {
            SDL_AddEventWatch(&SdlWindowBackend::WatchPress, this);
            watchingPresses_ = true;
        }
        AnswerScriptPings();
        StartDropTarget();
        SDL_StartTextInput();
        return true;
    }

    void SetMinimumSize(int width, int height) override
    {
        if (window_ && width > 0 && height > 0) SDL_SetWindowMinimumSize(window_, width, height);
    }

    void ShowMainWindow(bool drawsAtOnce) override
    {
        if (!window_) return;
        // Without a background the server leaves the screen as it was until
        // the first frame arrives, instead of filling the window with black.
        if (drawsAtOnce && xdisplay_) XSetWindowBackgroundPixmap(xdisplay_, xwindow_, None);
        SDL_ShowWindow(window_);
    }

    void BeginShowingMainWindow() override
    {
        if (!window_ || !xdisplay_) return;
        XSetWindowBackgroundPixmap(xdisplay_, xwindow_, None);
        // SDL_ShowWindow later finds the window mapped, or the map's
        // notice already in the queue, and waits for nothing else.
        XMapRaised(xdisplay_, xwindow_);
        XFlush(xdisplay_);
    }

    void DestroyMainWindow() override
    {
        dropTarget_.Stop();
        DiscardDropEvents();
        {
            std::lock_guard<std::mutex> g(presentLock_);
            if (presentDisplay_) {
                sharedFrame_.Free();
                if (gc_) XFreeGC(presentDisplay_, gc_);
                XCloseDisplay(presentDisplay_);
                presentDisplay_ = nullptr;
                gc_ = nullptr;
            }
            xwindow_ = 0;
        }
        xdisplay_ = nullptr;
        if (watchingPresses_) SDL_DelEventWatch(&SdlWindowBackend::WatchPress, this);
        watchingPresses_ = false;
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
    }

    bool IsWindowAlive() const override { return window_ != nullptr; }

    void SetTitle(const std::u16string& title) override
    {
        if (window_) SDL_SetWindowTitle(window_, ToUtf8(title).c_str());
    }

    void GetClientSize(int* width, int* height) const override
    {
        std::lock_guard<std::mutex> g(sizeLock_);
        *width = clientW_;
        *height = clientH_;
    }

    bool UsableScreenSize(int* width, int* height) const override
    {
        SDL_Rect usable{0, 0, 0, 0};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
            *width = *height = 0;
            return false;
        }
        *width = usable.w;
        *height = usable.h;
        return true;
    }

    double DisplayDpi() const override
    {
        // The desktop's own scaling first (it sets Xft.dpi); the screen's
        // measured size is often not reported truthfully.
        if (xdisplay_)
            if (const double xft = XftDpiFromResources(XResourceManagerString(xdisplay_)); xft > 0) return xft;
        float ddpi = 0, hdpi = 0, vdpi = 0;
        if (SDL_GetDisplayDPI(0, &ddpi, &hdpi, &vdpi) != 0 || hdpi <= 0) return 96;
        return hdpi;
    }

    // The render thread's own connection, its window's visual and a GC;
    // with presentLock_ held.  False where frames cannot go this way.
    bool OpenPresentDisplay()
    {
        if (presentDisplay_) return true;
        presentDisplay_ = XOpenDisplay(nullptr);
        if (!presentDisplay_) return false;
        XWindowAttributes wa;
        if (!XGetWindowAttributes(presentDisplay_, xwindow_, &wa) || wa.depth < 24 || wa.visual->red_mask != 0xFF0000 ||
            wa.visual->blue_mask != 0xFF) {
            XCloseDisplay(presentDisplay_);
            presentDisplay_ = nullptr;
            return false;
        }
        visual_ = wa.visual;
        depth_ = wa.depth;
        gc_ = XCreateGC(presentDisplay_, xwindow_, 0, nullptr);
        return true;
    }

    bool BeginPresent() override
    {
        presentLock_.lock();
        if (!xwindow_) {
            presentLock_.unlock();
            return false;
        }
        if (!OpenPresentDisplay()) {
            presentLock_.unlock();
            return false;
        }
        sharedFrame_.WaitRead();
        return true;
    }

    void PreparePresent() override
    {
        std::lock_guard<std::mutex> g(presentLock_);
        if (!xwindow_ || plannedW_ <= 0 || plannedH_ <= 0 || !OpenPresentDisplay()) return;
        // The segment covers the whole work area the window was made for,
        // maximised or not; its pages are touched here, not by the first
        // frame's copy.
        if (sharedFrame_.Fit(presentDisplay_, visual_, depth_, plannedW_, plannedH_)) sharedFrame_.Touch();
    }

    bool PlannedClientSize(int* width, int* height) const override
    {
        std::lock_guard<std::mutex> g(presentLock_);
        *width = plannedW_;
        *height = plannedH_;
        return plannedW_ > 0 && plannedH_ > 0;
    }

    void PresentRect(const uint8_t* bgra, size_t stride, int x, int y, int width, int height) override
    {
        if (!presentDisplay_ || width <= 0 || height <= 0) return;
        int clientW, clientH;
        {
            std::lock_guard<std::mutex> g(sizeLock_);
            clientW = std::max(x + width, clientW_);
            clientH = std::max(y + height, clientH_);
        }
        if (sharedFrame_.Fit(presentDisplay_, visual_, depth_, clientW, clientH)) {
            sharedFrame_.Put(xwindow_, gc_, bgra, stride, x, y, width, height);
            return;
        }
        XImage* img = XCreateImage(presentDisplay_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                                   const_cast<char*>(reinterpret_cast<const char*>(bgra)),
                                   static_cast<unsigned>(width), static_cast<unsigned>(height), 32,
                                   static_cast<int>(stride));
        if (!img) return;
        XPutImage(presentDisplay_, xwindow_, gc_, img, 0, 0, x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
        img->data = nullptr;  // ours, not Xlib's
        XDestroyImage(img);
    }

    void EndPresent() override
    {
        if (presentDisplay_) XFlush(presentDisplay_);
        presentLock_.unlock();
    }

    void WaitEvents(MessageQueue& queue, uint32_t timeoutMs) override
    {
        SDL_Event e;
        const int limit = timeoutMs == kWaitWithoutLimit ? -1 : static_cast<int>(std::min<uint32_t>(timeoutMs, 0x7FFFFFFF));
        int got = SDL_WaitEventTimeout(&e, limit);
        while (got) {
            Translate(e, queue);
            got = SDL_PollEvent(&e);
        }
    }

    void Wake() override
    {
        SDL_Event e{};
        e.type = wakeEvent_;
        SDL_PushEvent(&e);
    }

    void SetCursor(CursorKind shape) override
    {
        const int i = static_cast<int>(shape);
        if (!cursors_[i]) {
            static const SDL_SystemCursor map[] = {
                SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_WAIT,     SDL_SYSTEM_CURSOR_HAND,
                SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZEALL,  SDL_SYSTEM_CURSOR_SIZEWE,
                SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENESW,
                SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_NO};
            cursors_[i] = SDL_CreateSystemCursor(map[i]);
        }
        if (cursors_[i]) SDL_SetCursor(cursors_[i]);
    }

    void GetCursorPos(int* x, int* y) const override { SDL_GetMouseState(x, y); }

    uint32_t NowMs() const override { return GetTickCountMs(); }

    bool IsKeyDownNow(uint32_t vk) const override
    {
        const SDL_Keymod m = SDL_GetModState();
        switch (vk) {
        case VK_SHIFT: return (m & KMOD_SHIFT) != 0;
        case VK_CONTROL: return (m & KMOD_CTRL) != 0;
        case VK_MENU: return (m & KMOD_ALT) != 0;
        case VK_SPACE: {
            // The edit view pans while Space is held.
            int count = 0;
            const Uint8* keys = SDL_GetKeyboardState(&count);
            return keys && SDL_SCANCODE_SPACE < count && keys[SDL_SCANCODE_SPACE] != 0;
        }
        default: return false;
        }
    }

    void SetMouseCapture(bool on) override { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

    void SetTextInputRect(int x, int y, int width, int height) override
    {
        SDL_Rect r{x, y, width, height};
        SDL_SetTextInputRect(&r);
    }

    bool SetImageCursor(const uint8_t* bgra, size_t stride, int width, int height, int hotX, int hotY) override
    {
        if (!bgra || width <= 0 || height <= 0) return false;
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bgra), width, height, 32,
                                                            static_cast<int>(stride), SDL_PIXELFORMAT_BGRA32);
        if (!s) return false;
        SDL_Cursor* c = SDL_CreateColorCursor(s, hotX, hotY);  // copies the pixels
        SDL_FreeSurface(s);
        if (!c) return false;
        SDL_SetCursor(c);
        if (imageCursor_) SDL_FreeCursor(imageCursor_);
        imageCursor_ = c;
        return true;
    }

    bool SetHitTest(WindowHitTest test) override
    {
        {
            std::lock_guard<std::mutex> g(hitLock_);
            hitTest_ = std::move(test);
        }
        return InstallHitTest();
    }

    void ShowSystemMessage(const std::u16string& title, const std::u16string& text) override
    {
        WindowBackend::ShowSystemMessage(title, text);  // also on standard error
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, ToUtf8(title).c_str(), ToUtf8(text).c_str(), window_);
    }

    void Minimize() override
    {
        if (window_) SDL_MinimizeWindow(window_);
    }

    // SDL's own maximised flag goes stale after a minimise and restore (the
    // restore clears it while the window manager keeps the window
    // maximised), and SDL then ignores a restore it thinks is needless.  So
    // the window manager's state is read and changed directly.
    void Maximize() override
    {
        if (window_ && !SetNetWmMaximized(true)) SDL_MaximizeWindow(window_);
    }

    void Restore() override
    {
        if (window_ && !SetNetWmMaximized(false)) SDL_RestoreWindow(window_);
    }

    bool IsMaximized() const override
    {
        if (!window_) return false;
        int state = NetWmMaximized();
        if (state >= 0) return state == 1;
        return SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED;
    }

    // 1 when the window manager has the window maximised both ways, 0 when
    // not, -1 when that cannot be read (no X11 or no such property).
    int NetWmMaximized() const
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
        Display* d = info.info.x11.display;
        const Atom stateAtom = XInternAtom(d, "_NET_WM_STATE", False);
        const Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        const Atom horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, info.info.x11.window, stateAtom, 0, 64, False, XA_ATOM, &type, &format, &count,
                               &after, &data) != Success)
            return -1;
        if (type != XA_ATOM || format != 32 || !data) {
            if (data) XFree(data);
            return type == None ? 0 : -1;  // no property: nothing is set
        }
        bool v = false, h = false;
        const auto* atoms = reinterpret_cast<const Atom*>(data);  // format 32 items are longs
        for (unsigned long i = 0; i < count; ++i) {
            v |= atoms[i] == vert;
            h |= atoms[i] == horz;
        }
        XFree(data);
        return v && h ? 1 : 0;
    }

    // Asks the window manager to add or remove both maximised states; false
    // when that is not possible here (no X11).
    bool SetNetWmMaximized(bool on)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return false;
        Display* d = info.info.x11.display;
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = info.info.x11.window;
        ev.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
        ev.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        ev.xclient.data.l[2] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        ev.xclient.data.l[3] = 1;  // a normal application
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XFlush(d);
        return true;
    }

    bool GetWindowFrame(int* x, int* y, int* width, int* height) const override
    {
        *x = *y = *width = *height = 0;
        if (!window_) return false;
        SDL_GetWindowPosition(window_, x, y);
        SDL_GetWindowSize(window_, width, height);
        return true;
    }

    void MoveWindow(int x, int y, int width, int height) override
    {
        if (!window_) return;
        SDL_SetWindowPosition(window_, x, y);
        SDL_SetWindowSize(window_, width, height);
    }

    void GetScreenCursorPos(int* x, int* y) const override { SDL_GetGlobalMouseState(x, y); }

    void AnswerDropQuery(uint32_t serial, int action) override { dropTarget_.Answer(serial, action); }
    std::vector<std::string> DraggedFiles() override { return dropTarget_.DraggedPaths(); }
    int DropAction() override { return lastDropAction_; }

    int DragFiles(const std::vector<std::string>& paths, int effects) override
    {
        if (!window_) return kFileDragUnsupported;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return kFileDragUnsupported;
        return xdnd::RunDrag(info.info.x11.display, info.info.x11.window, paths, effects);
    }

private:
    static constexpr int kMinWidth = kMinWindowUnitsW;  // at scale 1; see SetMinimumSize
    static constexpr int kMinHeight = kMinWindowUnitsH;

    // What the drop target's thread hands to the UI thread (SDL's queue
    // takes events from any thread).
    struct DropEventData {
        int x = 0, y = 0;
        uint32_t serial = 0;             // a question
        std::vector<std::string> paths;  // a drop when not empty
    };

    void PushDropEvent(DropEventData* data)
    {
        SDL_Event e{};
        e.type = dropEvent_;
        e.user.data1 = data;
        if (SDL_PushEvent(&e) != 1) delete data;
    }

    void StartDropTarget()
    {
        XdndDropTarget::Events events;
        events.query = [this](int x, int y, uint32_t serial) { PushDropEvent(new DropEventData{x, y, serial, {}}); };
        events.drop = [this](int x, int y, std::vector<std::string> paths) {
            PushDropEvent(new DropEventData{x, y, 0, std::move(paths)});
        };
        dropTarget_.Start(xwindow_, std::move(events));
    }

    void DiscardDropEvents()
    {
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, dropEvent_, dropEvent_) == 1)
            delete static_cast<DropEventData*>(e.user.data1);
    }

    void TranslateDropEvent(const SDL_Event& e, MessageQueue& q)
    {
        std::unique_ptr<DropEventData> data(static_cast<DropEventData*>(e.user.data1));
        if (!data) return;
        if (data->paths.empty()) {
            if (!q.Post(WM_DROPQUERY, MakePointParam(data->x, data->y), static_cast<intptr_t>(data->serial)))
                dropTarget_.Answer(data->serial, 0);
            return;
        }
        auto* list = new std::vector<std::u16string>;
        for (const std::string& p : data->paths) list->push_back(FromUtf8(p));
        lastDropAction_ = dropTarget_.LastDropAction();
        // The handler takes ownership of the list.
        if (!q.Post(WM_DROPFILES, MakePointParam(data->x, data->y), reinterpret_cast<intptr_t>(list))) delete list;
    }

    bool InstallHitTest()
    {
        if (!window_) return false;
        bool have;
        {
            std::lock_guard<std::mutex> g(hitLock_);
            have = static_cast<bool>(hitTest_);
        }
        return SDL_SetWindowHitTest(window_, have ? &SdlWindowBackend::HitTestCallback : nullptr, this) == 0 &&
               have;
    }

    // Runs as SDL reads each X event, before it asks the hit test about a
    // press: keeps the server's time of a left press for the hit test.
    static int WatchPress(void* data, SDL_Event* e)
    {
        if (e->type != SDL_SYSWMEVENT || !e->syswm.msg || e->syswm.msg->subsystem != SDL_SYSWM_X11) return 1;
        const XEvent& xe = e->syswm.msg->msg.x11.event;
        if (xe.type != ButtonPress || xe.xbutton.button != Button1) return 1;
        auto* self = static_cast<SdlWindowBackend*>(data);
        std::lock_guard<std::mutex> g(self->hitLock_);
        self->hitPressRead_ = true;
        self->hitPressTime_ = TimeOfServerEvent(xe.xbutton.time, xe.xbutton.send_event != 0);
        return 1;
    }

    // Runs where SDL reads the window system's events.
    static SDL_HitTestResult HitTestCallback(SDL_Window*, const SDL_Point* p, void* data)
    {
        auto* self = static_cast<SdlWindowBackend*>(data);
        std::lock_guard<std::mutex> g(self->hitLock_);
        // SDL asks about the left press it has just read; the button may be
        // up again by then on a busy machine, but it was a press.
        const bool pressRead = std::exchange(self->hitPressRead_, false);
        const std::optional<uint32_t> pressTime = std::exchange(self->hitPressTime_, std::nullopt);
        if (!self->hitTest_ || !p) return SDL_HITTEST_NORMAL;
        const bool press = pressRead || (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
        switch (self->hitTest_(p->x, p->y, press, pressTime)) {
        case WindowHit::Caption: return SDL_HITTEST_DRAGGABLE;
        case WindowHit::SizeTopLeft: return SDL_HITTEST_RESIZE_TOPLEFT;
        case WindowHit::SizeTop: return SDL_HITTEST_RESIZE_TOP;
        case WindowHit::SizeTopRight: return SDL_HITTEST_RESIZE_TOPRIGHT;
        case WindowHit::SizeRight: return SDL_HITTEST_RESIZE_RIGHT;
        case WindowHit::SizeBottomRight: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
        case WindowHit::SizeBottom: return SDL_HITTEST_RESIZE_BOTTOM;
        case WindowHit::SizeBottomLeft: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
        case WindowHit::SizeLeft: return SDL_HITTEST_RESIZE_LEFT;
        case WindowHit::Client: break;
        }
        return SDL_HITTEST_NORMAL;
    }

    void UpdateSize()
    {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        std::lock_guard<std::mutex> g(sizeLock_);
        clientW_ = w;
        clientH_ = h;
    }

    // The modifier keys as the events translated so far left them, in the
    // events' order (SDL_GetModState is as the last event taken left them).
    int32_t eventModifiers_ = 0;

    void Translate(const SDL_Event& e, MessageQueue& q)
    {
        if (e.type == wakeEvent_) return;
        if (e.type == dropEvent_) {
            TranslateDropEvent(e, q);
            return;
        }
        switch (e.type) {
        case SDL_SYSWMEVENT:
            // Comes just before the button event SDL makes of it.
            if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11) {
                const XEvent& xe = e.syswm.msg->msg.x11.event;
                // A press another program sent (send_event) carries no
                // time of its own (0); SDL's count stands for it.
                if (xe.type == ButtonPress && xe.xbutton.button == Button1) {
                    const std::optional<uint32_t> t = TimeOfServerEvent(xe.xbutton.time, xe.xbutton.send_event != 0);
                    leftPressTime_ = t.value_or(0);
                    haveLeftPressTime_ = t.has_value();
                }
                // The same for a key press and the key event SDL makes of
                // it; any other event in between drops it (SDL makes key
                // events of its own when the focus comes back).
                keyPressTime_ = xe.type == KeyPress ? TimeOfServerEvent(xe.xkey.time, xe.xkey.send_event != 0)
                                                    : std::nullopt;
                // A script's ping queues behind the input translated so far.
                if (xe.type == ClientMessage && pingAtom_ != None && xe.xclient.message_type == pingAtom_ &&
                    xe.xclient.format == 32)
                    q.Post(WM_TRACEPING, static_cast<intptr_t>(xe.xclient.data.l[0]), 0);
            }
            break;
        case SDL_QUIT:
            q.Post(WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_RESTORED:
                UpdateSize();
                q.Post(WM_SIZE, 0, MakePointParam(clientW_, clientH_));
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                q.Post(WM_SIZE, 1, 0);
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                q.Post(WM_ERASEBKGND, 0, 0);
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                // Keys went elsewhere meanwhile: the modifiers as they are.
                eventModifiers_ = ModifierBits(SDL_GetModState());
                q.Post(WM_ACTIVATE, 1, 0);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                eventModifiers_ = 0;
                q.Post(WM_ACTIVATE, 0, 0);
                break;
            case SDL_WINDOWEVENT_LEAVE:
                q.Post(WM_MOUSELEAVE, 0, 0);
                break;
            case SDL_WINDOWEVENT_CLOSE:
                q.Post(WM_CLOSE, 0, 0);
                break;
            default:
                break;
            }
            break;
        case SDL_MOUSEMOTION:
            q.Post(WM_MOUSEMOVE, MouseFlags(eventModifiers_), MakePointParam(e.motion.x, e.motion.y),
                   eventModifiers_);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            uint32_t msg = 0;
            if (e.button.button == SDL_BUTTON_LEFT) {
                if (!down) {
                    leftClicks_.Release(e.button.x, e.button.y);
                    msg = WM_LBUTTONUP;
                } else {
                    // SDL counts quick presses by when they were read.
                    const std::optional<uint32_t> stamped =
                        haveLeftPressTime_ ? std::optional<uint32_t>(leftPressTime_) : std::nullopt;
                    const int count = stamped ? leftClicks_.CountAt(*stamped, e.button.x, e.button.y) : e.button.clicks;
                    haveLeftPressTime_ = false;
                    const bool second = leftClicks_.Press(count, e.button.x, e.button.y);
                    msg = second ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
                    // With the server's times a script can tell two slow
                    // presses from a lost one.
                    if (trace::On()) trace::Write(traceline::LeftPress(stamped, count, second));
                }
            } else if (e.button.button == SDL_BUTTON_RIGHT) {
                msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            }
            if (msg) q.Post(msg, MouseFlags(eventModifiers_), MakePointParam(e.button.x, e.button.y), eventModifiers_);
            break;
        }
        case SDL_MOUSEWHEEL: {
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            const int delta = e.wheel.y * 120 * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
            q.Post(WM_MOUSEWHEEL, (static_cast<intptr_t>(static_cast<int16_t>(delta)) << 16) | MouseFlags(eventModifiers_),
                   MakePointParam(x, y), eventModifiers_);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // The modifiers as this event left them (a modifier's own press
            // counts), not as the last event taken from the window system
            // left them.
            eventModifiers_ = ModifierBits(e.key.keysym.mod);
            const uint32_t vk = TranslateKey(e.key.keysym.sym);
            if (!vk) break;
            // Alt+F4 closes the window, as on every desktop.
            if (e.type == SDL_KEYDOWN && vk == VK_F1 + 3 && (eventModifiers_ & kModifierAlt)) {
                q.Post(WM_CLOSE, 0, 0);
                break;
            }
            WindowMessage key;
            key.message = e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP;
            key.wParam = vk;
            key.lParam = e.key.repeat ? (1 << 30) | 1 : 1;
            key.modifiers = eventModifiers_;
            if (e.type == SDL_KEYDOWN && keyPressTime_) {
                key.timeMs = *keyPressTime_;
                key.hasTime = true;
            }
            keyPressTime_.reset();
            q.Post(key);
            // Control letters are characters of their own (Ctrl+A = 1).
            if (e.type == SDL_KEYDOWN && (eventModifiers_ & kModifierCtrl) && vk >= 'A' && vk <= 'Z')
                q.Post(WM_CHAR, vk - 'A' + 1, 1, eventModifiers_);
            break;
        }
        case SDL_TEXTINPUT: {
            for (char16_t c : FromUtf8(e.text.text)) q.Post(WM_CHAR, c, 1, eventModifiers_);
            break;
        }
        case SDL_DROPFILE:
            if (e.drop.file) {
                dropped_.push_back(FromUtf8(e.drop.file));
                SDL_free(e.drop.file);
            }
            break;
        case SDL_DROPCOMPLETE:
            if (!dropped_.empty()) {
                auto* list = new std::vector<std::u16string>(std::move(dropped_));
                dropped_.clear();
                // SDL took this drop (its source ignored our proxy) and
                // answered copy: a copy is what is done.
                lastDropAction_ = kFileDragCopy;
                // Where the pointer is now: the source held the pointer
                // during the drag, so the window saw none of its moves.
                int x = 0, y = 0, wx = 0, wy = 0;
                SDL_GetGlobalMouseState(&x, &y);
                SDL_GetWindowPosition(window_, &wx, &wy);
                x -= wx;
                y -= wy;
                // The handler takes ownership of the list.
                if (!q.Post(WM_DROPFILES, MakePointParam(x, y), reinterpret_cast<intptr_t>(list))) delete list;
            }
            break;
        default:
            break;
        }
    }

    // With the trace on, the window carries the property _BRISVANE_TRACE_PING:
    // the end-to-end scripts' screen probe then sends client messages of that
    // type after their input, and the window answers each, once it has
    // dispatched everything queued ahead of it, in the property
    // _BRISVANE_TRACE_TAKEN (a script repeats input only once the program
    // has taken the input it sent, however long a busy machine takes).
    void AnswerScriptPings()
    {
        if (!trace::On() || !xdisplay_ || !xwindow_) return;
        pingAtom_ = XInternAtom(xdisplay_, "_BRISVANE_TRACE_PING", False);
        takenAtom_ = XInternAtom(xdisplay_, "_BRISVANE_TRACE_TAKEN", False);
        AnswerScriptPing(0);
        const long one = 1;
        XChangeProperty(xdisplay_, xwindow_, pingAtom_, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&one), 1);
    }

    void AnswerScriptPing(long n) override
    {
        if (takenAtom_ == None || !xdisplay_ || !xwindow_) return;
        XChangeProperty(xdisplay_, xwindow_, takenAtom_, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&n), 1);
        XFlush(xdisplay_);
    }

    SDL_Window* window_ = nullptr;
    Window xwindow_ = 0;
    Atom pingAtom_ = None, takenAtom_ = None;
    std::mutex hitLock_;  // leaf lock of hitTest_ and the press kept for it
    WindowHitTest hitTest_;
    bool hitPressRead_ = false;               // a left press read, not yet asked about
    std::optional<uint32_t> hitPressTime_;    // its server time, where it has one
    bool watchingPresses_ = false;
    uint32_t wakeEvent_ = 0;
    uint32_t dropEvent_ = 0;
    XdndDropTarget dropTarget_;
    int lastDropAction_ = kFileDragNone;  // of the drop handed on last (UI thread)
    mutable std::mutex sizeLock_;
    int clientW_ = 0, clientH_ = 0;
    int plannedW_ = 0, plannedH_ = 0;  // the work area the window was made for (render thread reads)
    Display* xdisplay_ = nullptr;  // SDL's own connection (UI thread)
    mutable std::mutex presentLock_;
    Display* presentDisplay_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 24;
    GC gc_ = nullptr;
    SharedFrame sharedFrame_;  // under presentLock_
    SDL_Cursor* cursors_[11] = {};
    SDL_Cursor* imageCursor_ = nullptr;  // the last picture cursor
    std::vector<std::u16string> dropped_;
    ClickSequence leftClicks_;  // which left presses complete a double click
    // The X server's time of the left press whose button event comes next.
    uint32_t leftPressTime_ = 0;
    bool haveLeftPressTime_ = false;
    // The X server's time of the key press whose key event comes next.
    std::optional<uint32_t> keyPressTime_;
};

}  // namespace

std::unique_ptr<WindowBackend> CreateSdlWindowBackend()
{
    auto b = std::make_unique<SdlWindowBackend>();
    if (!b->Init()) return nullptr;
    return b;
}
