// The dpi a desktop announces through the X resource Xft.dpi.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/window/WindowBackend.h"
#include "platform/window/XftDpi.h"

TEST(XftDpi, ReadsTheDesktopsDpiFromTheResourceString)
{
    struct Case {
        const char* resources;
        double dpi;
    };
    const Case cases[] = {
        {"Xft.dpi:\t192\n", 192},
        {"Xcursor.size: 48\nXft.antialias: 1\nXft.dpi: 144\nXft.hinting: 1\n", 144},
        {"Xft.dpi: 96", 96},
        {"*dpi: 120\n", 120},  // a looser binding holds for Xft too
        {"Xft.dpi: 192.5\n", 192.5},
        {"Xft.antialias: 1\n", 0},
        {"Xft.dpi: lots\n", 0},
        {"Xft.dpi: 0\n", 0},
        {"Xft.dpi: 100000\n", 0},  // no sane screen: ignored rather than a window of one pixel
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(XftDpiFromResources(c.resources), c.dpi) << (c.resources ? c.resources : "null");
}

TEST(XftDpi, A192DpiDesktopGivesScaleTwoAndA144DpiOneAndAHalf)
{
    // The override for displays without a usable dpi is not set here.
    const char* set = std::getenv("BRISVANE_SCALE");
    const std::string saved = set ? set : "";
    unsetenv("BRISVANE_SCALE");
    EXPECT_EQ(DisplayScaleFromDpi(XftDpiFromResources("Xft.dpi: 192\n")), 2.0);
    EXPECT_EQ(DisplayScaleFromDpi(XftDpiFromResources("Xft.dpi: 144\n")), 1.5);
    if (set) setenv("BRISVANE_SCALE", saved.c_str(), 1);
}
