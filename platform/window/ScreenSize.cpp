#include "platform/window/ScreenSize.h"

#include <X11/Xlib.h>

bool ScreenSizeBeforeWindow(int* width, int* height)
{
    int w = 0, h = 0;
    // The window system is used from several threads later on: that must be
    // said before the first connection.
    XInitThreads();
    if (Display* display = XOpenDisplay(nullptr)) {
        const int screen = DefaultScreen(display);
        w = DisplayWidth(display, screen);
        h = DisplayHeight(display, screen);
        XCloseDisplay(display);
    }
    if (width) *width = w > 0 && h > 0 ? w : 0;
    if (height) *height = w > 0 && h > 0 ? h : 0;
    return w > 0 && h > 0;
}
