/*
 * Loads an X resource string into a temporary resource database, takes one value out as text and
 * parses it as a number; a failure on the way gives 0.
 */
#include "platform/window/XftDpi.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>
#include <mutex>
#include <string>

double XftDpiFromResources(const char* resources)
{
    if (!resources || !*resources) return 0;
    static std::once_flag initialised;
    std::call_once(initialised, [] { XrmInitialize(); });
    XrmDatabase db = XrmGetStringDatabase(resources);
    if (!db) return 0;
    char* type = nullptr;
    XrmValue value{};
    double dpi = 0;
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr && value.size > 0) {
        // The size may or may not count a closing zero: "96" with size 3 or size 2 gives the text
        // 96 either way.
        const std::string text(value.addr, value.size - (value.addr[value.size - 1] == '\0' ? 1 : 0));
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // A sane dpi only: a typo must not make the window tiny or huge.
        if (end != text.c_str() && v >= 48 && v <= 480) dpi = v;
    }
    XrmDestroyDatabase(db);
    return dpi;
}
