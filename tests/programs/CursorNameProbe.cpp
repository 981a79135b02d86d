// Reports the pointer's cursor as the X server shows it, for the drag tests:
// a line "cursor <name>" each time the shown cursor changes (the name set
// with XFixesSetCursorName; "-" for an unnamed cursor), until the time given
// in seconds has passed.
// Usage: cursor_name_probe SECONDS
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
            const std::string name = c->name && *c->name ? c->name : "-";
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
