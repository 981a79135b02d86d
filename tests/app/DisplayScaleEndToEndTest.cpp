// The real program takes its display scale from the desktop: a desktop that
// announces Xft.dpi 192 (as desktops scaled to 200 % do) gets a window drawn
// at scale 2, and BRISVANE_SCALE still overrides it.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::ShellQuote;

TEST(DisplayScaleEndToEnd, TheDesktopsXftDpiChoosesTheScaleAndTheOverrideHolds)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xprop") || !HaveTool("openbox")) GTEST_SKIP() << "no Xvfb, xprop or openbox";
    testsupport::ScopedTempDir dir;
    const std::string log = ShellQuote(dir.File("log"));
    const std::string ready = dir.File("wm-ready");
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    const std::string script =
        "unset BRISVANE_SCALE XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n"
        // A desktop (its window manager keeps the server from resetting, which
        // would drop the resource) scaled to 200 %: what it announces to its
        // clients.
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER \"$(printf 'Xft.antialias:\\t1\\nXft.dpi:\\t192\\n')\"\n"
        "xprop -root RESOURCE_MANAGER\n"
        "run() { : > " + log + "; env \"$@\" " + program + " 2>" + log + " & pid=$!;"
        " await 'the window' \"grep -q 'Display scale' " + log + "\"; grep -a 'Display scale' " + log + ";"
        " kill $pid; wait $pid 2>/dev/null; }\n"
        "echo FIRST; run\n"
        "echo SECOND; run BRISVANE_SCALE=1\n"
        "kill $wm\n";
    std::string out;
    // A screen with room for the smallest window at scale 2.
    InXvfb(script, &out, "2560x1600x24");
    const size_t first = out.find("FIRST"), second = out.find("SECOND");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.find("Xft.dpi:\\t192"), std::string::npos) << "the resource was set\n" << out;
    EXPECT_NE(out.substr(first, second - first).find("Display scale 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Display scale 1\n", second), std::string::npos) << out;
}

// The same desktop on a 1600 x 1000 screen: at scale 2 the window would be
// 800 x 500 units, below the smallest window, so the program takes 1.5.
TEST(DisplayScaleEndToEnd, ASmallScreenAtTwiceTheDpiGetsALowerScale)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xprop") || !HaveTool("openbox")) GTEST_SKIP() << "no Xvfb, xprop or openbox";
    testsupport::ScopedTempDir dir;
    const std::string log = ShellQuote(dir.File("log"));
    const std::string ready = dir.File("wm-ready");
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    const std::string script =
        "unset BRISVANE_SCALE XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER \"$(printf 'Xft.antialias:\\t1\\nXft.dpi:\\t192\\n')\"\n"
        "env BRISVANE_SCALE=2 " + program + " 2>" + log + " & pid=$!\n"
        "await 'the window' \"grep -q 'Display scale' " + log + "\"; grep -a 'Display scale' " + log + "\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out, "1600x1000x24");
    EXPECT_NE(out.find("Display scale 1.5\n"), std::string::npos) << out;
}
