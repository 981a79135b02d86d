// Reports the pointer's cursor as the X server shows it, for the drag tests:
// a line "cursor <name>" each time the shown cursor changes (the name set
// with XFixesSetCursorName; "-" for an unnamed cursor), until the time given
// in seconds has passed.  With "image" the line goes on with the cursor's
// size, hot spot and count of pixels not wholly transparent:
// "cursor <name> WxH+X+Y N", so an unnamed image cursor can be told apart.
// Usage: cursor_name_probe SECONDS [image]
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const bool image = argc > 2 && std::string(argv[2]) == "image";
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 3;
    int event = 0, error = 0;
    if (!XFixesQueryExtension(d, &event, &error)) return 4;
    XFixesSelectCursorInput(d, DefaultRootWindow(d), XFixesDisplayCursorNotifyMask);
    std::printf("ready\n");
    std::fflush(stdout);
    std::string shown;
    const time_t start = std::time(nullptr);
    while (std::time(nullptr) - start < seconds) {
        if (XFixesCursorImage* c = XFixesGetCursorImage(d)) {
            std::string name = c->name && *c->name ? c->name : "-";
            if (image) {
                int opaque = 0;
                for (int i = 0; i < c->width * c->height; ++i) opaque += (c->pixels[i] >> 24) & 0xFF ? 1 : 0;
                name += " " + std::to_string(c->width) + "x" + std::to_string(c->height) + "+" +
                        std::to_string(c->xhot) + "+" + std::to_string(c->yhot) + " " + std::to_string(opaque);
            }
            XFree(c);
            if (name != shown) {
                shown = name;
                std::printf("cursor %s\n", name.c_str());
                std::fflush(stdout);
            }
        }
        // Woken by the next change of cursor, or after a while in any case.
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
        }
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 200);
    }
    return 0;
}
