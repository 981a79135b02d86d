// The real program takes its display scale from the desktop: a desktop that
// announces Xft.dpi 192 (as desktops scaled to 200 % do) gets a window drawn
// at scale 2, and BRISVANE_SCALE still overrides it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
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
// panes one below the other (the places the page traces, in units); on the
// screenshot the zoom label and every pane's caption can be read, each in
// its own place.  The screenshot is kept as /tmp/i66-scale-editor.png.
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
    const std::string shot = ShellQuote(dir.File("s.png"));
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
        "shot() { bv_shot " + shot + " 2>/dev/null; }\n"
        "still() { bv_still " + shot + "; }\n"
        // The photo (240 x 160 at 100 %: about 360 x 240 pixels at 1.5) marks
        // the page as drawn; then two screenshots alike.
        "box() { convert " + shot + " -alpha off -fuzz 1% -fill 'srgb(255,0,255)' -opaque 'srgb(200,60,30)' "
        "-fuzz 0 -fill black +opaque 'srgb(255,0,255)' -fill white -opaque 'srgb(255,0,255)' "
        "-format '%@' info: 2>/dev/null; }\n"
        "await 'the photo' 'shot; case $(box) in 3[56]?x2[34]?+*) true;; *) false;; esac'\n"
        "await 'the window to settle' still\n"
        "echo \"PHOTO $(box)\"\n"
        // The words on screen with their boxes (light text on dark: read
        // negated and enlarged twice), as "WORD left top width height".
        "if command -v tesseract >/dev/null; then convert " + shot + " -colorspace gray -negate -resize 200% " +
        ShellQuote(dir.File("ocr.png")) + "; OMP_THREAD_LIMIT=1 tesseract " + ShellQuote(dir.File("ocr.png")) +
        " - tsv 2>/dev/null | awk -F'\\t' '$12 != \"\" && $11 > 50 { print \"WORD\", $12, $7 / 2, $8 / 2, $9 / 2, $10 / 2 }';"
        " fi\n"
        "grep -a 'Display scale' " + log + "\n"
        "echo \"WINDOW $(xdotool getwindowgeometry $wid | tr '\\n' ' ')\"\n"
        "grep -a 'editor layout: ' " + log + "\n"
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

    // On the screen: the photo whole in the view, the zoom label left of
    // the column, and the captions of the column's panes each read once,
    // one below the other; a panel over another hides a caption or the label.
    int photoW = 0, photoH = 0;
    const size_t photoAt = out.find("PHOTO ");
    ASSERT_NE(photoAt, std::string::npos) << out;
    std::sscanf(out.c_str() + photoAt, "PHOTO %dx%d", &photoW, &photoH);
    EXPECT_NEAR(photoW, 360, 2) << out;
    EXPECT_NEAR(photoH, 240, 2) << out;
    if (!HaveTool("tesseract")) return;
    struct Word {
        double x = -1, y = -1, w = 0, h = 0;
        int count = 0;
    };
    const auto word = [&out](const std::string& text) {
        Word found;
        for (size_t at = out.find("WORD " + text + " "); at != std::string::npos;
             at = out.find("WORD " + text + " ", at + 1)) {
            if (found.count++ == 0)
                std::sscanf(out.c_str() + at + 6 + text.size(), "%lf %lf %lf %lf", &found.x, &found.y, &found.w,
                            &found.h);
        }
        return found;
    };
    const Word zoom = word("100%"), tools = word("Tools"), layers = word("Layers"), masks = word("Masks"),
               history = word("History");
    for (const auto& [name, w] : {std::pair{"100%", zoom}, std::pair{"Tools", tools}, std::pair{"Layers", layers},
                                  std::pair{"Masks", masks}, std::pair{"History", history}})
        EXPECT_EQ(w.count, 1) << name << "\n" << out;
    EXPECT_LT(zoom.x + zoom.w, tools.x) << out;
    EXPECT_LT(zoom.y + zoom.h, layers.y) << out;
    EXPECT_LT(tools.y + tools.h, layers.y) << out;
    EXPECT_LT(layers.y + layers.h, masks.y) << out;
    EXPECT_LT(masks.y + masks.h, history.y) << out;
    // The captions stand in one column, inside the 1600-pixel window.
    for (const Word& w : {layers, masks, history}) {
        EXPECT_LT(std::abs(w.x - tools.x), 20) << out;
        EXPECT_LE(w.x + w.w, 1600) << out;
    }
}
