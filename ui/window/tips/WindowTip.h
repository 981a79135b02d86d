#pragma once
// The render window's tip: a text or a picture at a window point, moved left
// or up to stay inside the window.  The tip layer is the window's; the
// window's lock is held while the tip moves, shows or empties (the render
// thread draws it under that lock).  UI thread only.
#include <functional>
#include <string_view>

#include "core/pixels/PixelBuffer8.h"
#include "platform/system/Event.h"
#include "ui/window/render/WindowScale.h"

class CSTip;

class WindowTip {
public:
    // The window's size in units is read from `units` at each showing.
    WindowTip(CriticalSection& windowLock, const WindowScale& units) : windowLock_(windowLock), units_(units) {}

    void SetLayer(CSTip* layer) { layer_ = layer; }
    // Called each time a tip shows (the window then watches the pointer, to
    // hide the tip once it has gone far).
    void SetShownHook(std::function<void()> shown) { shown_ = std::move(shown); }
    // The text's lines at a logical window point, with their left edge there
    // (the right edge when toLeft), moved left or up to stay inside the
    // window; "\n", "\r" and "\\" are resolved unless `literal`.  Whether
    // it is shown.
    bool ShowText(int x, int y, std::u16string_view text, bool toLeft = false, bool literal = false);
    // A copy of the picture, sized to it, placed the same way.
    bool ShowImage(int x, int y, const PixelBuffer8& image);
    void Hide();
    bool Shown() const;

private:
    bool Place(int x, int y, bool toLeft);

    CriticalSection& windowLock_;
    const WindowScale& units_;
    std::function<void()> shown_;
    CSTip* layer_ = nullptr;
};
