// The content-aware resize dialog in the real program, driven with real
// input: the editor's main menu, its Transform sub-menu and the
// "Content-aware resize..." row are clicked; the preview's corner handle is
// dragged halfway left and Enter puts the narrower picture in place, which
// the screen then shows at 120 x 160; Ctrl+Z brings back 240 x 160.  Opened
// again, a drag and Esc leave the photo as it is.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::ShellQuote;

namespace {

// After the shared editor start: the same menu helpers as the image size
// test (main menu, Transform sub-menu), and the handle's place from the
// trace.
std::string MenuScript()
{
    return "geo() { g=$1; W=${g%%x*}; r=${g#*x}; H=${r%%+*}; r=${r#*+}; X=${r%%+*}; Y=${r#*+}; }\n"
           "light() { convert $dir/shots/s.png -alpha off -crop $1 +repage -fuzz 2% -fill 'srgb(255,0,255)' "
           "-opaque 'srgb(223,223,224)' -fuzz 0 -fill black +opaque 'srgb(255,0,255)' -fill white "
           "-opaque 'srgb(255,0,255)' -format '%@' info: 2>/dev/null; }\n"
           "menuat() { local r x w; r=$(light 330x1+$1+$3); case $r in 0x0*|'') echo; return;; esac; geo $r; "
           "x=$(($1 + X)); w=$W; geo $(light 1x600+$((x + w / 2))+$2); echo ${w}x$H+$x+$(($2 + Y)); }\n"
           "still() { cp $dir/shots/s.png $dir/shots/a.png; shot; "
           "[ \"$(compare -metric AE $dir/shots/a.png $dir/shots/s.png null: 2>&1)\" = 0 ]; }\n"
           "button() { convert $dir/shots/s.png -alpha off -crop 170x700+0+66 +repage -fill 'srgb(255,0,255)' "
           "-opaque 'srgb(138,138,138)' -fill black +opaque 'srgb(255,0,255)' -fill white -opaque 'srgb(255,0,255)' "
           "-format '%@' info: 2>/dev/null; }\n"
           "await 'the menu button' 'shot; case $(button) in 125x40+*) true;; *) false;; esac'\n"
           "geo $(button); bx=$X; by=$((Y + 66))\n"
           "openmenu() { click $((bx + 62)) $((by + 20)); "
           "await 'the main menu' 'shot; geo $(menuat $((bx + 125)) $((by - 2)) $((by + 150))) 0x0+0+0; "
           "[ \"$W\" -gt 100 ]'; "
           "await 'the main menu to settle' still; mm=$(menuat $((bx + 125)) $((by - 2)) $((by + 150))); }\n"
           "opensub() { geo $mm; mx=$X; my=$Y; mr=$((X + W)); sy=$((my + $1)); "
           "timeout 5 xdotool mousemove --window $wid --sync $((mx + 40)) $sy; "
           "await 'the sub-menu' 'shot; geo $(menuat $((mr + 1)) $((sy - 12)) $sy) 0x0+0+0; [ \"$W\" -gt 60 ]'; "
           "await 'the sub-menu to settle' still; sm=$(menuat $((mr + 1)) $((sy - 12)) $sy); }\n"
           "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
           "handles() { grep -c 'content resize handle:' $dir/log; }\n"
           // contentresize: main menu, Transform, then a real click on the
           // "Content-aware resize..." row (image size at 200 px, canvas
           // size, then this one at 240 px), and the first preview shown.
           "contentresize() { n=$(handles); openmenu; opensub 101; geo $sm; click $((X + 40)) $((Y + 1 + 240 + 10)); "
           "await 'the first preview' '[ $(handles) -gt $n ]'; await 'the dialog to settle' still; "
           "hl=$(grep 'content resize handle:' $dir/log | tail -1); echo \"OPENED $hl\"; "
           "hx=${hl#*x=}; hx=${hx%% *}; hy=${hl#* y=}; hy=${hy%% *}; fl=${hl#*left=}; fl=${fl%% *}; }\n"
           // drag: from inside the handle's square to halfway along the
           // frame's bottom edge, with real button presses.
           "drag() { n=$(grep -c 'content resize preview:' $dir/log); mv $((hx - 8)) $((hy - 8)); "
           "timeout 5 xdotool mousedown 1; mv $((hx - 30)) $((hy - 1)); mv $((fl + (hx - fl) / 2)) $((hy - 1)); "
           "timeout 5 xdotool mouseup 1; "
           "await 'the narrower preview' '[ $(grep -c \"content resize preview:\" $dir/log) -gt $n ]'; "
           "grep 'content resize handle:' $dir/log | tail -1; grep 'content resize preview:' $dir/log | tail -1; }\n";
}

bool HaveTools()
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import"})
        if (!testsupport::HaveTool(tool)) return false;
    return true;
}

}  // namespace

TEST(ContentResizeEndToEnd, DraggedHandleNarrowsThePhotoAndCtrlZBringsItBack)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.photo.empty());
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(files.photo, files.kPhotoColour, files.kPhotoSize) + MenuScript() +
        "contentresize\n"
        "drag\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the narrower photo' 'shot; case $(box 200,60,30) in 120x160+*) true;; *) false;; esac'\n"
        "echo \"RESIZED $(box 200,60,30)\"\n"
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "await 'the undo' 'shot; case $(box 200,60,30) in 240x160+*) true;; *) false;; esac'\n"
        "echo \"UNDONE $(box 200,60,30)\"\n"
        // Opened again, a drag and Esc: nothing changes.
        "contentresize\n"
        "drag\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        "await 'the dialog to close' 'shot; case $(box 200,60,30) in 240x160+*) true;; *) false;; esac'\n"
        "await 'the editor to settle' still\n"
        "echo \"ESCAPED $(box 200,60,30)\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("target=120x160"), std::string::npos) << out;
    EXPECT_NE(out.find("content resize preview: 120x160"), std::string::npos) << out;
    EXPECT_NE(out.find("RESIZED 120x160+"), std::string::npos) << out;
    EXPECT_NE(out.find("UNDONE 240x160+"), std::string::npos) << out;
    EXPECT_NE(out.find("ESCAPED 240x160+"), std::string::npos) << out;
}
