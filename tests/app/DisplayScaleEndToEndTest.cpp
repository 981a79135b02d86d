// The real program takes its display scale from the desktop: a desktop that
// announces Xft.dpi 192 (as desktops scaled to 200 % do) gets a window drawn
// at scale 2, and BRISVANE_SCALE still overrides it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "EndToEndSupport.h"
#include "platform/FileSystem.h"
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

// The same screen with a photo open in the editor: at the lower scale the
// adjust panel, the view and the column of panes sit side by side and the
// panes one below the other (the places the page traces, in units), and the
// screenshot is kept as /tmp/i66-scale-editor.png for a look.
TEST(DisplayScaleEndToEnd, TheEditorsPanelsDoNotOverlapOnASmallScreenAtTwiceTheDpi)
{
    for (const char* tool : {"xvfb-run", "xprop", "openbox", "convert", "import", "compare"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(testsupport::RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' " + ShellQuote(photo)), 0);
    const std::string settings = "[Editor]\nAutoWizard=0\n";
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("home/.config/Brisvane")));
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("home/.config/Brisvane/registry.ini"), settings.data(), settings.size()));
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("tmp")));
    const std::string log = ShellQuote(dir.File("log"));
    const std::string ready = dir.File("wm-ready");
    const std::string shot = ShellQuote(dir.File("s.png")), before = ShellQuote(dir.File("a.png"));
    const std::string script =
        "unset BRISVANE_SCALE XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.File("home")) + " TMPDIR=" + ShellQuote(dir.File("tmp")) + "\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER \"$(printf 'Xft.antialias:\\t1\\nXft.dpi:\\t192\\n')\"\n"
        "bv_log=" + log + "\n" + ShellQuote(endtoend::Built("app/brisvane")) + " " + ShellQuote(photo) + " 2>" + log +
        " & pid=$!\n"
        "await_window Brisvane\n"
        "await 'the editor laid out' \"grep -q 'editor layout: ' " + log + "\"\n"
        "shot() { import -window $wid " + shot + " 2>/dev/null; }\n"
        "still() { cp " + shot + " " + before + " 2>/dev/null; shot; "
        "[ \"$(compare -metric AE " + before + " " + shot + " null: 2>&1)\" = 0 ]; }\n"
        "await 'the window to settle' still\n"
        "grep -a 'Display scale' " + log + "\n"
        "echo \"WINDOW $(xdotool getwindowgeometry $wid | tr '\\n' ' ')\"\n"
        "echo \"LAST $(grep -a 'editor layout: ' " + log + " | tail -1)\"\n"
        "cp " + shot + " /tmp/i66-scale-editor.png\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out, "1600x1000x24");
    EXPECT_NE(out.find("Display scale 1.5\n"), std::string::npos) << out;
    const size_t last = out.find("LAST editor layout: ");
    ASSERT_NE(last, std::string::npos) << out;
    const std::string layout = out.substr(last, out.find('\n', last) - last);
    struct Box {
        int x = 0, y = 0, w = 0, h = 0;
    };
    const auto box = [&layout](const std::string& name, size_t from = 0) {
        Box b;
        const size_t at = layout.find(name + "=", from);
        if (at != std::string::npos)
            std::sscanf(layout.c_str() + at + name.size() + 1, "%d,%d,%d,%d", &b.x, &b.y, &b.w, &b.h);
        return b;
    };
    const Box adjust = box("adjust"), view = box("view"), column = box("column");
    EXPECT_GT(view.w, 200) << layout;
    EXPECT_LE(adjust.x + adjust.w, view.x) << layout;
    EXPECT_LE(view.x + view.w, column.x) << layout;
    // The window is at least the smallest window in units: 1066 x 666 at 1.5.
    EXPECT_GE(column.x + column.w, 980) << layout;
    // The panes: inside the column, each below the one before.
    int bottom = column.y, panes = 0;
    for (size_t at = layout.find("panes=") + 6; at < layout.size();) {
        Box p;
        if (std::sscanf(layout.c_str() + at, "%d,%d,%d,%d", &p.x, &p.y, &p.w, &p.h) != 4) break;
        ++panes;
        EXPECT_GE(p.y, bottom) << layout;
        EXPECT_GE(p.x, column.x) << layout;
        EXPECT_LE(p.x + p.w, column.x + column.w) << layout;
        EXPECT_LE(p.y + p.h, column.y + column.h) << layout;
        bottom = p.y + p.h;
        const size_t next = layout.find(';', at);
        if (next == std::string::npos) break;
        at = next + 1;
    }
    EXPECT_GT(panes, 0) << layout;
}
