// Tessivar's editor in the real program under a virtual X server with a
// window manager, driven by real clicks and keys: a 400 x 300 photo opened
// from the album with Develop.  The "transform" button's menu greys the
// full program's tools (the trace lists its rows, the screenshot shows the
// greyed rows paler); a click on the greyed "Free crop" leaves the menu
// open and runs nothing; "T" chooses the crop tool, a frame drawn and its
// corner dragged with real drags and a double click inside it crop the
// photo, which then shows at the frame's size.  A palette click asks "bvneed" and No leaves
// everything as it was; the masking button below "enhancement" opens its
// menu with both rows greyed; in the exposure menu the greyed "M" opens
// nothing while "F" opens the film dialog.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

namespace tessivareditorendtoendtest {

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// The text after a tag on its line of the output.
std::string LineOf(const std::string& out, const std::string& tag)
{
    const size_t at = out.find(tag);
    return at == std::string::npos ? std::string() : out.substr(at + tag.size(), out.find('\n', at) - at - tag.size());
}

}  // namespace

TEST(TessivarEditorEndToEnd, MenusGreyTheFullProgramsToolsAndTheCropToolCropsByADraggedCorner)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "compare", "tesseract"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("home/Pictures")));
    ASSERT_EQ(RunCommand("convert -size 400x300 xc:'#FF0000' PNG24:" + ShellQuote(dir.File("home/Pictures/red.png"))),
              0);
    const std::string program = ShellQuote(endtoend::Built("app/tessivar"));
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n"
        "mkdir -p $dir/tmp $dir/shots\n"
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=$dir/home TMPDIR=$dir/tmp\n"
        // One thread: the OCR's worker threads crawl on a busy machine.
        "export OMP_THREAD_LIMIT=1\n"
        + endtoend::EditorShellHelpers() +
        "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
        "key() { timeout 5 xdotool key --window $wid $1; }\n"
        "count() { grep -c \"$1\" $dir/log; }\n"
        "openbox --sm-disable --startup \"touch $dir/wm-ready\" >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e $dir/wm-ready ]'\n"
        "bv_log=$dir/log; " + program + " 2>$dir/log & pid=$!\n"
        "await_window 'Varnock Tessivar'\n"
        "await 'the folder tree' 'grep -q \"Folder Init over\" $dir/log'\n"
        "await 'the Pictures folder' 'grep -q \"folder shown: .*/Pictures/\" $dir/log'\n"
        "thumb() { convert $dir/shots/s.png -alpha off -crop 1280x700+240+130 +repage "
        "PNG24:- | pixmask '(r>0.6)*(g<0.2)*(b<0.2)' | convert png:- -format '%@' info: 2>/dev/null; }\n"
        "await 'the thumbnail' 'shot; case $(thumb) in [1-9][0-9]*x[1-9]*) true;; *) false;; esac'\n"
        "t=$(thumb); tw=${t%%x*}; r=${t#*x}; th=${r%%+*}; r=${r#*+}; tx=$((${r%%+*} + 240)); ty=$((${r#*+} + 130))\n"
        "item() { grep 'toolbar items:' $dir/log | tail -1 | tr ' ' '\\n' | grep \"^$1=\" | cut -d= -f2; }\n"
        "await 'the toolbar laid out' '[ -n \"$(item 2)\" ]'\n"
        "e=$(item 2); ex=${e%,*}; ey=${e#*,}\n"
        "click $((tx + tw / 2)) $((ty + th / 2))\n"
        "await 'the photo in the editor' 'grep -q \"open in editor: .*/Pictures/red.png\" $dir/log'"
        " 'click $ex $ey' 3000\n"
        "await 'the photo' 'shot; case $(box 255,0,0) in 400x300+*) true;; *) false;; esac'\n"
        "b=$(box 255,0,0); rest=${b#*+}; x=${rest%%+*}; y=${rest#*+}\n"
        "echo \"PHOTO $b\"\n" +
        endtoend::EditorMenuScript() +
        // category N Y: a real click on the category button whose middle
        // lies Y below the menu button's top, until the trace lists its menu.
        "category() { n=$(count \"category menu $1:\"); "
        "await \"the menu of category $1\" \"[ \\$(count 'category menu $1:') -gt $n ]\" "
        "\"click $((bx + 62)) $((by + $2))\" 3000; "
        "ct=$((by + $2 - 52)); cr=$((by + $2 - 40)); "
        "await 'the category menu' 'shot; geo $(menuat $((bx + 126)) $ct $cr) 0x0+0+0; "
        "[ \"$W\" -gt 60 ]'; await 'the category menu to settle' still; "
        "cm=$(menuat $((bx + 126)) $ct $cr); "
        "echo \"ROWS $(grep \"category menu $1:\" $dir/log | tail -1)\"; }\n"
        // ink ROWTOP: the darkest grey of a menu row's text (0 black).
        "ink() { geo $cm; convert $dir/shots/s.png -alpha off -crop $((W - 60))x14+$((X + 30))+$((Y + 1 + $1 + 3)) "
        "+repage -colorspace gray -format '%[fx:int(255*minima)]' info: 2>/dev/null; }\n"
        // Transform: rows of 20, separators of 10, a border of 1.
        "category 1 90\n"
        "echo \"TRANSFORM-TEXT $(menutext $cm transform)\"\n"
        "echo \"INK crop=$(ink 130) freecrop=$(ink 150) barrel=$(ink 110) imagesize=$(ink 200)\"\n"
        // The greyed "Free crop" clicked: nothing runs, the menu stays.
        "geo $cm; click $((X + 40)) $((Y + 1 + 150 + 10))\n"
        // "T" then chooses the crop tool; had the click run anything, its
        // command would come first in the trace.
        "await 'the crop tool' 'grep -q \"crop tool: active\" $dir/log' 'key t' 2000\n"
        "grep 'editor command: ' $dir/log | sed 's/^/TRACE /'\n"
        // A frame drawn from (50, 40) to (300, 220), then its bottom-right
        // corner dragged to (330, 250).
        "await 'the editor to settle' still\n"
        "b=$(box 255,0,0); rest=${b#*+}; x=${rest%%+*}; y=${rest#*+}\n"
        "echo \"CROP-TOOL-ON $b\"\n"
        "mv $((x + 50)) $((y + 40)); timeout 5 xdotool mousedown 1\n"
        "mv $((x + 150)) $((y + 120)); mv $((x + 300)) $((y + 220)); timeout 5 xdotool mouseup 1\n"
        "await 'the drawn frame' '[ $(count \"crop tool: frame\") -ge 1 ]'\n"
        "echo \"DRAWN $(grep 'crop tool: frame' $dir/log | tail -1)\"\n"
        "mv $((x + 301)) $((y + 221)); mv $((x + 300)) $((y + 220)); timeout 5 xdotool mousedown 1\n"
        "mv $((x + 315)) $((y + 235)); mv $((x + 330)) $((y + 250)); timeout 5 xdotool mouseup 1\n"
        "await 'the dragged frame' '[ $(count \"crop tool: frame\") -ge 2 ]'\n"
        "echo \"DRAGGED $(grep 'crop tool: frame' $dir/log | tail -1)\"\n"
        "mv $((x + 150)) $((y + 110)); timeout 5 xdotool click --repeat 2 --delay 80 1\n"
        "await 'the crop' 'grep -q \"crop tool: cropped to\" $dir/log' "
        "'timeout 5 xdotool click --repeat 2 --delay 80 1' 3000\n"
        "c=$(grep 'crop tool: cropped to' $dir/log | tail -1 | sed 's/.*cropped to //')\n"
        "echo \"CROPPED-TO $c\"\n"
        "await 'the cropped photo' 'shot; case $(box 255,0,0) in $c+*) true;; *) false;; esac'\n"
        "echo \"SHOWN $(box 255,0,0)\"\n"
        // A palette click (the rectangle selection) asks "bvneed"; No.
        "await 'the editor to settle' still\n"
        "t=$(bar); tw=${t%%+*}; tx=${t#*+}; pl=$((tx + tw + 8)); pt=102\n"
        "n0=$(count 'crop tool: active'); d0=$(count 'dialog placed:')\n"
        "await 'the palette question' 'grep -q \"question: bvneed\" $dir/log' 'click $((pl + 75)) $((pt + 15))' 3000\n"
        "await 'the question box' '[ $(count \"dialog placed:\") -gt $d0 ]'\n"
        "pl=$(grep 'dialog placed:' $dir/log | tail -1); DX=${pl#*left=}; DX=${DX%% *}; DY=${pl#*top=}; DY=${DY%% *}; "
        "DW=${pl#*width=}; DW=${DW%% *}; DH=${pl#*height=}; DH=${DH%% *}\n"
        "await 'the question box to settle' 'shot; still'\n"
        "echo \"BOX-TEXT $(ocr ${DW}x${DH}+${DX}+${DY} bvneed)\"\n"
        "nclosed=$(closed); await 'the answer' 'grep -q \"answer: no\" $dir/log' 'key n' 2000\n"
        "echo \"ANSWERED $(grep -c 'answer: ' $dir/log)\"; [ $(count 'crop tool: active') = $n0 ] && echo TOOL-SAME\n"
        "await 'the box to close' '[ $(closed) -gt $nclosed ]' && await 'the box to go' 'shot; still'\n"
        "echo \"AFTER-NO $(box 255,0,0)\"\n"
        // The masking button below "enhancement": both rows greyed.
        "category 26 490\n"
        "echo \"MASK-INK $(ink 0) $(ink 20)\"\n"
        "key Escape\n"
        "await 'the masking menu to close' 'shot; [ -z \"$(menuat $((bx + 126)) $((by + 438)) $((by + 450)))\" ]'\n"
        // Exposure: the greyed "M" opens nothing, "F" the film dialog.
        "category 2 190\n"
        "key m; key f\n"
        "await 'the film command' 'grep -q \"editor command: 11007\" $dir/log'\n"
        "grep 'editor command: ' $dir/log | sed 's/^/TRACE2 /'\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("PHOTO 400x300+"), std::string::npos) << out;
    EXPECT_EQ(LineOf(out, "ROWS category menu 1:"),
              " 10002 10003 10005 10006 10004 - 10007x 10001 10008x 10012x - 10009 10010 10011x")
        << out;
    const std::string transform = LineOf(out, "TRANSFORM-TEXT");
    for (const char* item : {"Crop", "Image size", "Canvas size"})
        EXPECT_NE(transform.find(item), std::string::npos) << item << "\n" << out;
    // The greyed rows' text is paler than the live rows'.
    const std::string ink = LineOf(out, "INK ");
    int crop = -1, freeCrop = -1, barrel = -1, imageSize = -1;
    ASSERT_EQ(std::sscanf(ink.c_str(), "crop=%d freecrop=%d barrel=%d imagesize=%d", &crop, &freeCrop, &barrel,
                          &imageSize),
              4)
        << out;
    EXPECT_GT(freeCrop, crop + 40) << out;
    EXPECT_GT(barrel, imageSize + 40) << out;
    // Only the crop tool's command ran: the greyed click ran nothing.
    EXPECT_NE(out.find("TRACE editor command: 10001"), std::string::npos) << out;
    EXPECT_EQ(out.find("TRACE editor command: 10008"), std::string::npos) << out;
    EXPECT_NE(out.find("DRAWN crop tool: frame 50,40 "), std::string::npos) << out;
    // The dragged corner set the frame; the photo shows at its cropped size.
    const std::string cropped = LineOf(out, "CROPPED-TO ");
    int cw = 0, ch = 0;
    ASSERT_EQ(std::sscanf(cropped.c_str(), "%dx%d", &cw, &ch), 2) << out;
    EXPECT_NEAR(cw, 280, 2) << out;
    EXPECT_NEAR(ch, 210, 2) << out;
    EXPECT_NE(out.find("SHOWN " + cropped + "+"), std::string::npos) << out;
    // No leaves the tool and the photo as they were.
    EXPECT_NE(LineOf(out, "BOX-TEXT").find("full program"), std::string::npos) << out;
    EXPECT_NE(out.find("ANSWERED 1"), std::string::npos) << out;
    EXPECT_NE(out.find("TOOL-SAME"), std::string::npos) << out;
    EXPECT_NE(out.find("AFTER-NO " + cropped + "+"), std::string::npos) << out;
    EXPECT_EQ(LineOf(out, "ROWS category menu 26:"), " 23001x 23002x") << out;
    int blue = -1, inout = -1;
    ASSERT_EQ(std::sscanf(LineOf(out, "MASK-INK ").c_str(), "%d %d", &blue, &inout), 2) << out;
    EXPECT_GT(blue, crop + 40) << "greyed\n" << out;
    EXPECT_GT(inout, crop + 40) << "greyed\n" << out;
    EXPECT_EQ(LineOf(out, "ROWS category menu 2:"),
              " 11001 11002 11011 11012 - 11003x 11000x - 11004 11006x 11008x - 11007 11005x")
        << out;
    EXPECT_NE(out.find("TRACE2 editor command: 11007"), std::string::npos) << out;
    EXPECT_EQ(out.find("TRACE2 editor command: 11003"), std::string::npos) << out;
}

}  // namespace tessivareditorendtoendtest
