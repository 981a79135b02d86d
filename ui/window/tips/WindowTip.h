#pragma once
// The render window's tip: a text or a picture at a window point, moved left
// or up to stay inside the window.  The tip layer is the window's; the
// window's lock is held while the tip moves, shows or empties (the render
// thread draws it under that lock).  UI thread only.
#include <string_view>

#include "core/pixels/PixelBuffer8.h"
#include "platform/system/Event.h"

class CSTip;

class WindowTip {
public:
    explicit WindowTip(CriticalSection& windowLock) : windowLock_(windowLock) {}

    void SetLayer(CSTip* layer) { layer_ = layer; }
    // The text's lines with their left edge at the point (the right edge
    // when toLeft), inside a window of the given size in units; "\n", "\r"
    // and "\\" are resolved unless `literal`.  Whether it is shown.
    bool ShowText(int x, int y, std::u16string_view text, bool toLeft, bool literal, int windowW, int windowH);
    // A copy of the picture, sized to it, placed the same way.
    bool ShowImage(int x, int y, const PixelBuffer8& image, int windowW, int windowH);
    void Hide();
    bool Shown() const;

private:
    bool Place(int x, int y, bool toLeft, int windowW, int windowH);

    CriticalSection& windowLock_;
    CSTip* layer_ = nullptr;
};
