// The canvas size dialog in the real program, driven with real input: the
// editor's main menu, its Transform sub-menu and the "Canvas size..." row
// are clicked; 300 is typed into the width, the left anchor cell clicked,
// the fill swatch clicked and the picker's red swatch chosen; Enter grows
// the canvas, which the screen then shows as a red band 60 px wide right of
// the 240 x 160 photo; Ctrl+Z takes the band away again.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

namespace canvassizeendtoendtest {

using endtoend::InXvfb;
using testsupport::ShellQuote;

namespace {

// After the shared editor start: the editor's menu helpers, and this
// dialog's own.
std::string MenuScript()
{
    return endtoend::EditorMenuScript() +
           // placed: how many dialogs the trace has placed so far.
           // canvassize: main menu, Transform, then a real click on the
           // "Canvas size..." row (the one under "Image size...": 220 px
           // down), and the dialog at rest; cx, cy its corner.
           "canvassize() { n=$(placed); openmenu; opensub 101; geo $sm; click $((X + 40)) $((Y + 1 + 220 + 10)); "
           "await 'the canvas size dialog' '[ $(placed) -gt $n ]'; await 'the dialog to settle' still; corner; "
           "cx=$dx; cy=$dy; }\n"
           "corner() { set -- $(grep 'dialog placed:' $dir/log | tail -1 | "
           "sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\).*/\\1 \\2/'); dx=$1; dy=$2; }\n"
           "rgb() { convert $dir/shots/s.png -format \"%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] "
           "%[fx:int(255*p{$1,$2}.b)]\" info: 2>/dev/null; }\n"
           "is() { set -- $(rgb $1 $2) $3 $4 $5; [ -n \"$3\" ] && [ $(( ($1-$4)*($1-$4) < 1600 && ($2-$5)*($2-$5) < 1600 "
           "&& ($3-$6)*($3-$6) < 1600 )) = 1 ]; }\n";
}

}  // namespace

TEST(CanvasSizeEndToEnd, WiderCanvasShowsTheFillRightOfThePhotoAndCtrlZTakesItAway)
{
    if (!endtoend::HaveScreenTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.photo.empty());
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(files.photo, files.kPhotoColour, files.kPhotoSize) + MenuScript() +
        "echo \"BEFORE $(box 200,60,30) RED $(box 255,0,0)\"\n"
        "canvassize\n"
        // The width field has the focus with its text selected.
        "typein 300\n"
        "set -- $(at 'canvas size: anchor 4 at'); click $((cx + $1)) $((cy + $2))\n"
        "await 'the anchor to settle' still\n"
        "set -- $(at 'canvas size: swatch at'); sx=$((cx + $1)); sy=$((cy + $2)); n=$(placed)\n"
        "await 'the colour picker' '[ $(placed) -gt $n ]' 'click $sx $sy' 3000\n"
        "await 'the picker to settle' still; corner\n"
        "set -- $(at 'colour picker: swatch 2 at'); click $((dx + $1)) $((dy + $2))\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the red fill swatch' 'shot; is $sx $sy 255 0 0'\n"
        "echo RED-SWATCH\n"
        "await 'the dialog to settle' still\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the red band' 'shot; case $(box 255,0,0) in 60x160+*) true;; *) false;; esac'\n"
        "await 'the editor to settle' still\n"
        "geo $(box 200,60,30); px=$X; py=$Y; pw=$W\n"
        "geo $(box 255,0,0); echo \"GROWN photo ${pw} at $px,$py red ${W}x$H at $X,$Y gap $((X - px - pw))\"\n"
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "await 'the undo' 'shot; case $(box 255,0,0) in 60x160+*) false;; *) true;; esac'\n"
        "await 'the editor to settle' still\n"
        "echo \"UNDONE $(box 200,60,30) RED $(box 255,0,0)\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("RED-SWATCH"), std::string::npos) << out;
    EXPECT_NE(out.find("GROWN photo 240 at"), std::string::npos) << out;
    EXPECT_NE(out.find("red 60x160 at"), std::string::npos) << out;
    EXPECT_NE(out.find(" gap 0\n"), std::string::npos) << "the band touches the photo's right edge\n" << out;
    EXPECT_NE(out.find("UNDONE 240x160+"), std::string::npos) << out;
    const size_t undone = out.find("UNDONE");
    const std::string undoneLine = undone == std::string::npos ? "" : out.substr(undone, out.find('\n', undone) - undone);
    EXPECT_EQ(undoneLine.find("RED 60x160"), std::string::npos) << "the band is gone\n" << out;
}

}  // namespace canvassizeendtoendtest
