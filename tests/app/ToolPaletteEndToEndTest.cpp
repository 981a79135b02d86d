// The editing tools in the real program: the wheel zooms about the pointer, a
// real click on a palette button selects its tool (the button shows checked
// and a plain drag on the photo no longer pans, the tool has it), Space and a
// drag pan all the same, and Esc drops the tool again.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(ToolPaletteEndToEnd, PaletteClickSelectsAToolAndSpaceDragPans)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // A large photo (it pans once zoomed in) with a white square in its
    // middle, in a folder of its own: the screenshots stay out of the
    // folder the program watches.
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(dir.File("photos"))), 0);
    const std::string photo = dir.File("photos/photo.png");
    ASSERT_EQ(RunCommand("convert -size 3000x2000 gradient:'rgb(200,60,30)'-'rgb(40,90,210)' -fill white "
                         "-draw 'rectangle 1400,900 1599,1099' PNG32:" +
                         ShellQuote(photo)),
              0);
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    const std::string ready = dir.File("wm-ready");
    const std::string script =
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n" + "dir=" +
        ShellQuote(dir.Path()) + "\nbv_log=$dir/log\n"
        // shot: a screenshot; bar: the view's tool bar ("W+X"); sq: the white
        // square on the canvas ("WxH+X+Y", the view's tool bar and the right
        // column blacked out); look X Y: the mean of a palette button's 30 x 30.
        "shot() { bv_shot $dir/s.png; }\n"
        "bar() { convert $dir/s.png -alpha off -crop 1280x4+0+80 +repage -fill red -opaque 'srgb(0,0,0)' "
        "-fill black +opaque red -fill white -opaque red -format '%w+%X' -trim info: 2>/dev/null | "
        "sed 's/+$//'; }\n"
        "sq() { convert $dir/s.png -alpha off -fuzz 2% -fill black +opaque white -fill black "
        "-draw 'rectangle 0,0 1279,113' -draw \"rectangle $right,0 1279,799\" -format '%@' info: 2>/dev/null; }\n"
        "look() { convert $dir/s.png -crop 30x30+$1+$2 +repage -format '%[fx:int(100*mean)]' info: 2>/dev/null; }\n"
        // steady WHAT: waits until two screenshots in a row give the same
        // square, so that a frame still being painted (a zoom or a pan
        // drawn in parts) is never read, and parses it.
        "steady() { await \"$1\" 'p=$b; b=$(shot; sq); [ \"$b\" = \"$p\" ]' && parse $b; }\n"
        "parse() { w=${1%%x*}; r=${1#*+}; x=${r%%+*}; y=${r#*+}; cx=$((x + w / 2)); cy=$((y + w / 2)); }\n"
        "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        + program + " " + ShellQuote(photo) + " 2>$dir/log & pid=$!\n"
        "await_window Brisvane\n"
        "right=1060\n"
        // The photo fitted into the view: the square and the view's tool bar
        // both shown, the same in two screenshots in a row.
        "fitted() { b=$(shot; sq); t=$(bar); case $b in [2-9][0-9]x*) ;; *) return 1;; esac; "
        "[ ${t%%+*} -gt 500 ] 2>/dev/null && [ \"$b $t\" = \"$last\" ]; r=$?; last=\"$b $t\"; return $r; }\n"
        "await 'the photo' fitted\n"
        "tw=${t%%+*}; tx=${t#*+}; right=$((tx + tw - 8))\n"
        // The palette sits in the right column, below the "Tools" header.
        "pl=$((tx + tw + 8)); pt=102; echo \"BAR $t PALETTE $pl,$pt\"\n"
        "parse $b; w0=$w; cx0=$cx; cy0=$cy; echo \"FITTED $b\"\n"
        // The wheel 100 px right of the square: that point comes to the middle.
        "mv $((cx0 + 100)) $cy0\n"
        // A wheel step is sent again only once the program has taken the
        // one before (await's ping); the view traces what it made of each.
        "await 'a wheel zoom' 'b=$(shot; sq); parse $b; [ $w -gt $w0 ]' "
        "'timeout 5 xdotool click --window $wid 4' 20000\n"
        "steady 'the wheel zoom to settle'\n"
        "echo \"WHEEL $b\"; [ $cx -lt $((cx0 - 60)) ] && [ $((cy - cy0)) -le 3 ] && [ $((cy0 - cy)) -le 3 ] "
        "&& echo ABOUT-POINTER\n"
        // Once more over the square, so that the photo pans both ways.
        "w1=$w; mv $cx $cy\n"
        "await 'a second wheel zoom' 'b=$(shot; sq); parse $b; [ $w -gt $w1 ]' "
        "'timeout 5 xdotool click --window $wid 4' 20000\n"
        "grep 'edit view: wheel' $dir/log\n"
        "steady 'the second zoom to settle'\n"
        "echo \"ZOOMED $b\"\n"
        // The rectangle selection: column 2 of the first row.
        "before=$(look $((pl + 60)) $pt)\n"
        "mv $((pl + 75)) $((pt + 15)); timeout 5 xdotool click --window $wid 1; mv $cx $cy\n"
        "await 'the checked button' 'shot; [ $(look $((pl + 60)) $pt) -gt $((before + 20)) ]'\n"
        "echo \"CHECKED $before $(look $((pl + 60)) $pt)\"\n"
        "cp $dir/s.png $dir/checked.png\n"
        // A plain drag goes to the tool, then Space and a drag pan.
        "steady 'the photo to rest'; b0=$b; sx=$x; sy=$y; sw=$w\n"
        "timeout 5 xdotool mousedown 1; mv $((cx - 130)) $((cy - 100)); "
        "timeout 5 xdotool mouseup 1\n"
        // The rectangle tool's drag left a selection: Ctrl+D drops it, so
        // its ants leave the white square alone.
        "await 'the selection dropped' 'shot; [ \"$(sq)\" = \"$b0\" ]' "
        "'timeout 5 xdotool key --window $wid ctrl+d' 1000\n"
        "pan() { mv $cx $cy; timeout 5 xdotool keydown space; timeout 5 xdotool mousedown 1; "
        "mv $((cx - 130)) $((cy - 100)); timeout 5 xdotool mouseup 1; timeout 5 xdotool keyup space; }\n"
        // The Space press comes where the tool's drag started and well
        // within the double-click time: a drag is no click, so it is a press
        // of its own that starts the pan.  One pan, never tried again: the
        // view traces the pan it starts and ends, and a pan the view did not
        // take (the drag went to the tool) is a fault, not a retry.  The
        // square is read once the pan has ended and the photo shows it
        // moved; two screenshots in a row must agree, so that a frame
        // painted in parts is never read.
        "await 'no selection' 'b=$(shot; sq); parse $b; [ $w -eq $sw ]' "
        "'timeout 5 xdotool key --window $wid ctrl+d' 1000\n"
        "steady 'the photo to rest before the pan'\n"
        "sx=$x; sy=$y; echo \"PAN FROM $x,$y\"; np=$(grep -c 'edit view: pan ended' $dir/log); pan\n"
        "await 'the pan' '[ $(grep -c \"edit view: pan ended\" $dir/log) -gt $np ]'\n"
        "await 'the panned photo' 'b=$(shot; sq); parse $b; [ $x -ne $sx ] && [ $w -eq $sw ]'\n"
        "steady 'the pan to settle'\n"
        "echo \"PANNED $sx,$sy -> $x,$y\"; [ $((sx - x)) -eq 130 ] && [ $((sy - y)) -eq 100 ] && echo SPACE-PANS\n"
        "echo \"PANS $(grep -c 'edit view: pan from' $dir/log)\"\n"
        // Esc drops the tool: the button is plain again.
        "timeout 5 xdotool key Escape\n"
        "await 'the plain button' 'shot; [ $(look $((pl + 60)) $pt) -le $((before + 5)) ]' "
        "'timeout 5 xdotool key Escape' 3000\n"
        "echo DROPPED\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"ABOUT-POINTER", "CHECKED", "SPACE-PANS", "DROPPED"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    // One pan tried, one pan taken by the view.
    size_t tries = 0;
    for (size_t at = out.find("PAN FROM "); at != std::string::npos; at = out.find("PAN FROM ", at + 1)) ++tries;
    EXPECT_EQ(tries, 1u) << out;
    EXPECT_NE(out.find("PANS 1\n"), std::string::npos) << out;
}
