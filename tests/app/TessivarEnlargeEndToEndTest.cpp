// Tessivar's enlargements in the real program under a virtual X server with
// a window manager, driven by real clicks and keys: a 200 x 120 photo is
// selected in the album by a click and opened with Develop; the image size
// dialog (main menu, Transform, "Image size...") doubles it with the
// method button's "ISX2", OK and Return for the doubling note, and the
// screen shows it 400 x 240; Ctrl+Z
// brings back 200 x 120.  Then "Advanced" with a typed width of 500 (keep
// proportion on) enlarges it to 500 x 300, undone again.
#include <gtest/gtest.h>

#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(TessivarEnlargeEndToEnd, DoublingAndAdvancedEnlargeThePhotoAndCtrlZBringsItBack)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "compare"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("home/Pictures")));
    ASSERT_EQ(RunCommand("convert -size 200x120 xc:'#FF0000' PNG24:" + ShellQuote(dir.File("home/Pictures/red.png"))),
              0);
    const Rect method = endtoend::PlaceOf(152, 1069).rect;
    const Rect ok = endtoend::PlaceOf(152, 1).rect;
    const std::string program = ShellQuote(endtoend::Built("app/tessivar"));
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n"
        "mkdir -p $dir/tmp $dir/shots\n"
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=$dir/home TMPDIR=$dir/tmp\n"
        + endtoend::EditorShellHelpers() +
        "openbox --sm-disable --startup \"touch $dir/wm-ready\" >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e $dir/wm-ready ]'\n"
        "bv_log=$dir/log; " + program + " 2>$dir/log & pid=$!\n"
        "await_window 'Varnock Tessivar'\n"
        "await 'the folder tree' 'grep -q \"Folder Init over\" $dir/log'\n"
        "await 'the Pictures folder' 'grep -q \"folder shown: .*/Pictures/\" $dir/log'\n"
        // The thumbnail: strongly red pixels (a little dimmed when not hovered).
        "thumb() { convert $dir/shots/s.png -alpha off -crop 1280x700+240+130 +repage "
        "PNG24:- | pixmask '(r>0.6)*(g<0.2)*(b<0.2)' | convert png:- -format '%@' info: 2>/dev/null; }\n"
        "await 'the thumbnail' 'shot; case $(thumb) in [1-9][0-9]*x[1-9]*) true;; *) false;; esac'\n"
        "t=$(thumb); tw=${t%%x*}; r=${t#*x}; th=${r%%+*}; r=${r#*+}; tx=$((${r%%+*} + 240)); ty=$((${r#*+} + 130))\n"
        "echo \"THUMB $t\"\n"
        // A click selects it, Develop (the album tool bar's edit item,
        // where the trace says the bar put it) opens it.
        "item() { grep 'toolbar items:' $dir/log | tail -1 | tr ' ' '\\n' | grep \"^$1=\" | cut -d= -f2; }\n"
        "await 'the toolbar laid out' '[ -n \"$(item 2)\" ]'\n"
        "e=$(item 2); ex=${e%,*}; ey=${e#*,}\n"
        "click $((tx + tw / 2)) $((ty + th / 2))\n"
        "await 'the photo in the editor' 'grep -q \"open in editor: .*/Pictures/red.png\" $dir/log'"
        " 'click $ex $ey' 3000\n"
        "await 'the photo' 'shot; case $(box 255,0,0) in 200x120+*) true;; *) false;; esac'\n"
        "echo \"PHOTO $(box 255,0,0)\"\n" +
        endtoend::EditorMenuScript() +
        // Tessivar's main menu has no wizard row: Transform is its fourth
        // row, below the separator (10 high).
        "imagesize() { n=$(placed); openmenu; opensub 81; geo $sm; click $((X + 40)) $((Y + 1 + 200 + 10)); "
        "await 'the image size dialog' '[ $(placed) -gt $n ]'; await 'the dialog to settle' still; "
        "pl=$(grep 'dialog placed:' $dir/log | tail -1); DX=${pl#*left=}; DX=${DX%% *}; DY=${pl#*top=}; DY=${DY%% *}; "
        "echo \"DIALOG $DX $DY\"; }\n"
        // method ROW: the method button's menu, its row ROW (from 0) clicked.
        "method() { mx=$((DX + " + std::to_string(method.right) + ")); my=$((DY + " + std::to_string(method.top) + "));"
        " click $((mx - 20)) $((my + 5));"
        " await 'the method menu' 'shot; geo $(menuat $((mx - 5)) $((my - 10)) $((my + 91))) 0x0+0+0; [ \"$W\" -gt 60 ]';"
        " await 'the method menu to settle' still; geo $(menuat $((mx - 5)) $((my - 10)) $((my + 91)));"
        " click $((X + 40)) $((Y + 1 + $1 * 20 + 10));"
        " await 'the method menu to close' 'shot; [ -z \"$(menuat $((mx - 5)) $((my - 10)) $((my + 91)))\" ]';"
        " await 'the dialog to settle' still; }\n"
        "okbutton() { click $((DX + " + std::to_string((ok.left + ok.right) / 2) + ")) $((DY + " +
        std::to_string((ok.top + ok.bottom) / 2) + ")); }\n"
        // Doubling: "ISX2", the fifth row.
        "imagesize\n"
        "method 4\n"
        "okbutton\n"
        // Tessivar's note before a doubling: Return closes it, the run goes on.
        "await 'the doubling note' 'grep -q \"message box: icon=0 buttons=4 \" $dir/log'\n"
        "await 'the note to settle' still\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the doubled photo' 'shot; case $(box 255,0,0) in 400x240+*) true;; *) false;; esac'\n"
        "echo \"DOUBLED $(box 255,0,0)\"\n"
        // Ctrl+Z once the editor is at rest; again should it be missed
        // (nothing lies before the enlargement to undo).
        "await 'the editor to settle' still\n"
        "await 'the undo' 'shot; case $(box 255,0,0) in 200x120+*) true;; *) false;; esac'"
        " 'timeout 5 xdotool key --window $wid ctrl+z' 4000\n"
        "echo \"UNDONE $(box 255,0,0)\"\n"
        "await 'the editor to settle' still\n"
        // Best quality: the width typed first (the field has the focus,
        // its text selected), then "Advanced", the fourth row, then OK.
        "imagesize\n"
        "typein 500\n"
        "method 3\n"
        "okbutton\n"
        "await 'the enlarged photo' 'shot; case $(box 255,0,0) in 500x300+*) true;; *) false;; esac'\n"
        "echo \"ENLARGED $(box 255,0,0)\"\n"
        "await 'the editor to settle' still\n"
        "await 'the second undo' 'shot; case $(box 255,0,0) in 200x120+*) true;; *) false;; esac'"
        " 'timeout 5 xdotool key --window $wid ctrl+z' 4000\n"
        "echo \"UNDONE-AGAIN $(box 255,0,0)\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("PHOTO 200x120+"), std::string::npos) << out;
    EXPECT_NE(out.find("DOUBLED 400x240+"), std::string::npos) << out;
    EXPECT_NE(out.find("UNDONE 200x120+"), std::string::npos) << out;
    EXPECT_NE(out.find("ENLARGED 500x300+"), std::string::npos) << out;
    EXPECT_NE(out.find("UNDONE-AGAIN 200x120+"), std::string::npos) << out;
}
