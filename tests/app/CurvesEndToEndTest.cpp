// The curves dialog in the real program, driven with real input: it opens
// from the adjust panel's Exposure menu, a click on the middle of the curve
// adds a point and a drag lifts it; OK brightens the midtones, Ctrl+Z
// brings the pixels back exactly, and Esc in the dialog opened again after
// the same drag leaves them as they are.  The hue curves open from the
// Colour menu and a lowered saturation point greys the orange band.  The
// channel menu's Red with a lifted curve turns the photo redder; the tool
// strip's eyedropper marks a picked colour, its automatic levels stretch
// the photo and its adaptive curve changes it, both undone exactly.
#include <gtest/gtest.h>

#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "dialogs/colour/CHSBCurveDlg.h"
#include "dialogs/exposure/CCurveDlg.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/dialogs/DialogControls.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// Shell code that waits until the photo shows with its orange band whole
// and the window is at rest, then sets P (the photo's part of the window)
// and saves it as "start", the picture every undo must bring back.  The
// program puts a frame on the screen in bands of 64 rows, so a shot taken
// while it sends one may show the band of the new frame over the rows of
// the old: the start is taken only from a picture that stays.
std::string PhotoAtRest()
{
    return "await 'the photo' 'shot; case $(box 150,110,70) in 240x40+*) true;; *) false;; esac'\n"
           "await 'the photo at rest' 'still && case $(box 150,110,70) in 240x40+*) true;; *) false;; esac'\n"
           "geo $(box 150,110,70); P=240x160+$X+$Y; photo start\n";
}

// lift: a click on the curve's middle adds a point (the program traces it);
// the pointer goes aside and back, and the point is dragged up with the
// button held.
constexpr const char* kLift =
    "lift() { bv_points=$(grep -c 'curve point added:' $dir/log); click $mx $my; "
    "await 'the new curve point' '[ $(grep -c \"curve point added:\" $dir/log) -gt $bv_points ]'; "
    "grab $mx $my $up; }\n";

// Shell code that clicks the middle of the diagonal of the dialog's curve
// box (the dialog at $DX, $DY) and drags the new point up by a quarter of
// the plot: the box's place from the same toolkit and fonts as the program's.
std::string LiftPoint(int templateId, int frameId, int value, const std::string& prefix, bool square = false)
{
    Rect r = endtoend::PlaceOf(templateId, frameId).rect;
    if (r.IsEmpty()) return "";
    // The curves dialog's box stands square on the frame's bottom edge.
    if (square) r.top = r.bottom - r.Width();
    // The plot lies 12 in from the left and 8 from the right, 7 below the
    // top and 13 above the bottom.
    const int pw = r.Width() - 20, ph = r.Height() - 20;
    const int x = r.left + 12 + pw * value / 65535, y = r.top + 7 + ph - ph * 32767 / 65535;
    return prefix + "x=$((DX + " + std::to_string(x) + ")); " + prefix + "y=$((DY + " + std::to_string(y) +
           ")); up=" + std::to_string(ph / 4) + "\n";
}

// The start of the curves dialog's own checks: the grey ramp under an
// orange band as the photo, the program and openbox started, the photo's
// part in $P (saved as "start"), the dialog's corner in DX, DY, and
// opencurves: the Exposure menu's curves row from real clicks, the dialog
// at rest.
std::string CurvesDialogStart(const testsupport::ScopedTempDir& dir, const std::string& photo)
{
    return endtoend::DialogCheckHelpers(dir.Path()) +
           "changed() { await 'the preview' 'shot; [ \"$(bv_ae $dir/shots/opened.png $dir/shots/s.png)\" -gt 1000 ]'; "
           "await 'the preview to settle' still; }\n"
           "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(dir.File("wm-ready"))) +
           " >/dev/null 2>&1 & wm=$!\n"
           "await 'the window manager' '[ -e " + ShellQuote(dir.File("wm-ready")) + " ]'\n"
           "bv_log=$dir/log; BRISVANE_TRACE=1 " + ShellQuote(endtoend::Built("app/brisvane")) + " " + ShellQuote(photo) +
           " 2>$dir/log & pid=$!\n"
           "await_window Brisvane\n" +
           PhotoAtRest() +
           "WH=$(identify -format '%h' $dir/shots/s.png)\n"
           "await 'the menu button' 'shot; case $(box 138,138,138 30 60 140 60) in 125x40+*) true;; *) false;; esac'\n"
           "geo $(box 138,138,138 30 60 140 60); bx=$X; by=$Y\n"
           "DX=3; DY=40\n"
           // The dialog is there once the program traces its placing.
           "opencurves() { shot; n=$(grep -c 'dialog placed:' $dir/log); "
           "await 'the menu' 'shot; geo $(box $menu_grey $((bx + 124)) $((by + 100)) 400 400); "
           "[ \"${H:-0}\" -gt 150 ]' \"click $((bx + 62)) $((by + 190))\" 3000; "
           "await 'the menu to settle' still; geo $(box $menu_grey $((bx + 124)) $((by + 100)) 400 400); "
           "click $((X + 40)) $((Y + 1 + 230 + 10)); "
           "await 'the dialog' '[ $(grep -c \"dialog placed:\" $dir/log) -gt $n ]'; "
           "await 'the dialog to settle' still; grep 'dialog placed:' $dir/log | tail -1; }\n"
           "ok() { bv_closed_before=$(closed); click $((DX + 35)) $((DY + WH - 45 - 28)); "
           "await 'the dialog to close' '[ $(closed) -gt $bv_closed_before ]'; await 'the dialog off the screen' "
           "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n"
           // The dialog's step is the only one: a repeated Ctrl+Z (when the
           // first came too early to be taken) cannot go past the photo.
           "undo() { await 'the undo' 'shot; photo now; same now start' "
           "'timeout 5 xdotool key --window $wid ctrl+z' 3000; }\n";
}

std::string RampPhoto(const testsupport::ScopedTempDir& dir)
{
    const std::string photo = dir.File("photo.png");
    EXPECT_EQ(RunCommand("convert -size 160x240 gradient:'rgb(20,20,20)-rgb(230,230,230)' -rotate 90 "
                         "-fill 'rgb(150,110,70)' -draw 'rectangle 0,0 239,39' PNG24:" + ShellQuote(photo)),
              0);
    return photo;
}

}  // namespace

TEST(CurvesEndToEnd, LiftedAndLoweredCurvesChangeThePhotoAndUndoExactly)
{
    if (!testsupport::HaveTool("xvfb-run") || !testsupport::HaveTool("xdotool") ||
        !testsupport::HaveTool("openbox") || !testsupport::HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // A grey ramp with a mid-grey band.
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 160x240 gradient:'rgb(20,20,20)-rgb(230,230,230)' -rotate 90 "
                         "-fill 'rgb(150,110,70)' -draw 'rectangle 0,0 239,39' PNG24:" + ShellQuote(photo)),
              0);
    const std::string lift = LiftPoint(CCurveDlg::kTemplateId, CCurveDlg::kBoxFrame, 32767, "m", true) +
                             LiftPoint(CHSBCurveDlg::kTemplateId, CHSBCurveDlg::kBoxFrame, 5461, "h");
    const std::string script =
        endtoend::DialogCheckHelpers(dir.Path()) +
        kLift +
        // grab X Y BY: the point at X, Y dragged BY pixels upward (downward
        // when negative) with the button held.
        "grab() { timeout 5 xdotool mousemove --window $wid --sync $(($1 + 2)) $(($2 + 2)); "
        "timeout 5 xdotool mousemove --window $wid --sync $1 $2 mousedown 1; "
        "for s in 1 2 3 4 5 6; do timeout 5 xdotool mousemove --window $wid --sync $1 $(($2 - $3 * s / 6)); "
        "sleep 0.05; done; timeout 5 xdotool mouseup 1; }\n"
        "changed() { await 'the preview' 'shot; [ \"$(bv_ae $dir/shots/opened.png $dir/shots/s.png)\" -gt 1000 ]'; "
        "await 'the preview to settle' still; }\n"
        "mean() { convert $dir/shots/$1.png -crop 240x110+0+45 +repage -colorspace gray -format '%[fx:int(mean*1000)]' info:; }\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(dir.File("wm-ready"))) +
        " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(dir.File("wm-ready")) + " ]'\n"
        "BRISVANE_TRACE=1 " + ShellQuote(endtoend::Built("app/brisvane")) + " " + ShellQuote(photo) +
        " 2>$dir/log & pid=$!\n"
        "await_window Brisvane\n" +
        PhotoAtRest() +
        "WH=$(identify -format '%h' $dir/shots/s.png)\n"
        "await 'the menu button' 'shot; case $(box 138,138,138 30 60 140 60) in 125x40+*) true;; *) false;; esac'\n"
        "geo $(box 138,138,138 30 60 140 60); bx=$X; by=$Y\n"
        "DX=3; DY=40\n" + lift +
        // opendialog BUTTON ROW, as the colour dialogs' test does it.
        "opendialog() { mb=$1; mr=$2; shot; cp $dir/shots/s.png $dir/shots/closed.png; n=$(dialogs_placed); "
        "await 'the menu' 'shot; geo $(box $menu_grey $((bx + 124)) $((by + mb)) 400 400); "
        "[ \"${H:-0}\" -gt 150 ]' \"click $((bx + 62)) $((by + mb + 90))\" 3000; "
        "await 'the menu to settle' still; geo $(box $menu_grey $((bx + 124)) $((by + mb)) 400 400); "
        "echo \"MENU $W x $H at $X $Y\"; click $((X + 40)) $((Y + 1 + mr + 10)); "
        "await_dialog $n; cp $dir/shots/s.png $dir/shots/opened.png; }\n"
        "ok() { click $((DX + 35)) $((DY + WH - 45 - 28)); await 'the dialog to close' "
        "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n"
        "esc() { timeout 5 xdotool key --window $wid Escape; await 'the dialog to close' "
        "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n"
        "undo() { timeout 5 xdotool key --window $wid ctrl+z; await 'the undo' 'shot; photo now; same now start'; }\n"
        // The Exposure menu's last row: four rows, a separator, two rows, a
        // separator, three rows, a separator, the film look, then curves.
        "opendialog 100 230\n"
        "grep 'dialog placed:' $dir/log | tail -1\n"
        "lift; changed\n"
        "ok; photo curve\n"
        "echo \"CURVE $(mean start) -> $(mean curve)\"\n"
        "[ $(mean curve) -gt $(( $(mean start) + 30 )) ] && echo CURVE-BRIGHTER\n"
        "undo && echo CURVE-UNDONE\n"
        "opendialog 100 230\n"
        "lift; changed\n"
        "esc; photo escaped; same escaped start && echo CURVE-ESC-SAME\n"
        // Hue curves: the Colour menu's row after the film look; the
        // saturation point of orange pulled down greys the orange band.
        "opendialog 200 160\n"
        "grab $hx $hy $((-up)); changed\n"
        "ok; photo hue\n"
        "! same hue start && echo HUE-CHANGED\n"
        "undo && echo HUE-UNDONE\n"
        "opendialog 200 160\n"
        "grab $hx $hy $((-up)); changed\n"
        "esc; photo escaped; same escaped start && echo HUE-ESC-SAME\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"CURVE-BRIGHTER", "CURVE-UNDONE", "CURVE-ESC-SAME", "HUE-CHANGED", "HUE-UNDONE",
                             "HUE-ESC-SAME"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}

// The curves dialog's channel menu in the real program: the channel button
// opens it, a click chooses Red, and the middle of the red curve lifted
// with a real drag turns the grey ramp redder (green stays); Ctrl+Z brings
// the pixels back exactly.
TEST(CurvesEndToEnd, ALiftedRedCurveTurnsThePhotoRedderAndUndoesExactly)
{
    if (!testsupport::HaveTool("xvfb-run") || !testsupport::HaveTool("xdotool") ||
        !testsupport::HaveTool("openbox") || !testsupport::HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = RampPhoto(dir);
    const Rect channel = endtoend::PlaceOf(CCurveDlg::kTemplateId, CCurveDlg::kChannelButton).rect;
    ASSERT_FALSE(channel.IsEmpty());
    const std::string script =
        CurvesDialogStart(dir, photo) +
        "grab() { timeout 5 xdotool mousemove --window $wid --sync $(($1 + 2)) $(($2 + 2)); "
        "timeout 5 xdotool mousemove --window $wid --sync $1 $2 mousedown 1; "
        "for s in 1 2 3 4 5 6; do timeout 5 xdotool mousemove --window $wid --sync $1 $(($2 - $3 * s / 6)); "
        "sleep 0.05; done; timeout 5 xdotool mouseup 1; }\n" +
        kLift +
        // red NAME: how much redder than green the grey part is, per mille.
        "red() { convert $dir/shots/$1.png -crop 240x110+0+45 +repage -format '%[fx:int(1000*(mean.r-mean.g))]' info:; }\n" +
        LiftPoint(CCurveDlg::kTemplateId, CCurveDlg::kBoxFrame, 32767, "m", true) +
        "cx=$((DX + " + std::to_string(channel.left + channel.Width() / 2) + ")); cy=$((DY + " +
        std::to_string(channel.top + channel.Height() / 2) + ")); cr=$((DX + " + std::to_string(channel.right) +
        ")); ct=$((DY + " + std::to_string(channel.top) + "))\n"
        "opencurves\n"
        // The channel menu opens at the button's top right, its rows 20 px
        // high: open when a patch inside its rows, over the dark curve box
        // otherwise, turns light; Red is its second row.
        "lit() { convert $dir/shots/s.png -crop 40x40+$((cr + 4))+$((ct + 30)) +repage -colorspace gray "
        "-format '%[fx:int(mean*100)]' info:; }\n"
        "await 'the channel menu' 'shot; [ $(lit) -gt 60 ]' \"click $cx $cy\" 3000\n"
        "await 'the channel menu to settle' still\n"
        "click $((cr + 40)) $((ct + 1 + 20 + 10))\n"
        "await 'the channel menu to close' 'shot; [ $(lit) -lt 30 ]'\n"
        "await 'the dialog to settle' still; cp $dir/shots/s.png $dir/shots/opened.png\n"
        "lift; changed\n"
        "ok; photo reddened\n"
        "echo \"RED $(red start) -> $(red reddened)\"\n"
        "[ $(red reddened) -gt $(( $(red start) + 30 )) ] && echo RED-REDDER\n"
        "undo && echo RED-UNDONE\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"RED-REDDER", "RED-UNDONE"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}

// The tool strip in the real program: the 16-bit view after its question,
// answered Yes with Return; the eyedropper picks the orange band
// in the before view (the marker's connector appears between the curve box
// and the strip), and automatic levels stretch the ramp; OK changes the
// photo and Ctrl+Z brings the pixels back exactly.
TEST(CurvesEndToEnd, TheEyedropperMarksAPickAndAutomaticLevelsStretchThePhoto)
{
    if (!testsupport::HaveTool("xvfb-run") || !testsupport::HaveTool("xdotool") ||
        !testsupport::HaveTool("openbox") || !testsupport::HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = RampPhoto(dir);
    const Rect strip = endtoend::PlaceOf(CCurveDlg::kTemplateId, CCurveDlg::kToolFrame).rect;
    const Rect frame = endtoend::PlaceOf(CCurveDlg::kTemplateId, CCurveDlg::kBoxFrame).rect;
    ASSERT_FALSE(strip.IsEmpty());
    ASSERT_FALSE(frame.IsEmpty());
    const std::string script =
        CurvesDialogStart(dir, photo) +
        "tx=$((DX + " + std::to_string(strip.left) + ")); ty=$((DY + " + std::to_string(strip.top) + ")); "
        "bb=$((DY + " + std::to_string(frame.bottom) + "))\n"
        // connector: where the connector's light grey lies between the box
        // and the strip.
        "connector() { box 230,230,230 $tx $((bb + 14)) 240 $((ty - bb - 14)); }\n"
        // spread NAME: the photo's contrast.
        "spread() { convert $dir/shots/$1.png -colorspace gray -format '%[fx:int(1000*standard_deviation)]' info:; }\n"
        // boxshot NAME: the curve box, which stands square on the frame's bottom.
        "boxshot() { convert $dir/shots/s.png -crop " + std::to_string(frame.Width()) + "x" +
        std::to_string(frame.Width()) + "+$((DX + " + std::to_string(frame.left) + "))+$((bb - " +
        std::to_string(frame.Width()) + ")) +repage $dir/shots/$1.png; }\n"
        "opencurves\n"
        // The 16-bit view (the strip's second cell) asks first; Return says
        // Yes, and the box shows the histogram over linear values.
        "shot; boxshot box8; n=$(grep -c 'dialog placed:' $dir/log)\n"
        "click $((tx + 45)) $((ty + 15))\n"
        "await 'the question' '[ $(grep -c \"dialog placed:\" $dir/log) -gt $n ]'\n"
        "await 'the question to settle' still\n"
        "nclosed=$(closed); timeout 5 xdotool key --window $wid Return\n"
        "await 'the 16-bit view' 'shot; boxshot box16; ! same box16 box8'\n"
        // The question has closed (its trace line), and its place is drawn
        // again before the picture is read.
        "await 'the question to close' '[ $(closed) -gt $nclosed ]' && await 'the question to go' still && "
        "echo VIEW-SWITCHED\n"
        "[ -z \"$(connector)\" ] && echo NO-MARKER-AT-FIRST\n"
        // The eyedropper (the strip's last cell), then clicks on the orange
        // band until one lands in pick mode and the marker shows.
        "ne=$(grep -c 'curves: eyedropper on' $dir/log)\n"
        "click $((tx + 225)) $((ty + 15))\n"
        "await 'pick mode' '[ $(grep -c \"curves: eyedropper on\" $dir/log) -gt $ne ]'\n"
        "await 'the orange band' 'shot; geo $(box 150,110,70); [ \"$W\" -gt 0 ]'\n"
        "ox=$((X + W / 2)); oy=$((Y + H / 2)); echo \"BAND $W x $H at $X $Y\"\n"
        "await 'the marker' 'shot; [ -n \"$(connector)\" ]' \"click $ox $oy\" 1500\n"
        "echo \"CONNECTOR $(connector)\"; [ -n \"$(connector)\" ] && echo MARKER-SHOWN\n"
        "await 'the dialog to settle' still; cp $dir/shots/s.png $dir/shots/opened.png\n"
        // Automatic levels (the sixth cell).
        "click $((tx + 155)) $((ty + 15)); changed\n"
        "ok; photo levels\n"
        "echo \"LEVELS $(spread start) -> $(spread levels)\"\n"
        "[ $(spread levels) -gt $(( $(spread start) + 10 )) ] && echo LEVELS-STRETCHED\n"
        "undo && echo LEVELS-UNDONE\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"VIEW-SWITCHED", "NO-MARKER-AT-FIRST", "MARKER-SHOWN", "LEVELS-STRETCHED", "LEVELS-UNDONE"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}

// The tool strip's adaptive curve in the real program: in the 8-bit view
// the item changes the preview; OK changes the photo and Ctrl+Z brings the
// pixels back exactly.  The adaptive curve is worked out from the photo
// alone, so a click repeated (when the first was not taken) gives the same.
// Then, in the same run, the curve once more, and a Ctrl+Z whose key events
// all reach the program at once (typed while it was stopped, as a busy
// machine may hold it) still undoes: each key counts with the modifiers of
// its own event, not with those held once the whole burst has been read.
// That key is given once.
TEST(CurvesEndToEnd, TheAdaptiveCurveChangesThePhotoAndUndoesExactlyAlsoByACtrlZReadInOneBurst)
{
    if (!testsupport::HaveTool("xvfb-run") || !testsupport::HaveTool("xdotool") ||
        !testsupport::HaveTool("openbox") || !testsupport::HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = RampPhoto(dir);
    const Rect strip = endtoend::PlaceOf(CCurveDlg::kTemplateId, CCurveDlg::kToolFrame).rect;
    ASSERT_FALSE(strip.IsEmpty());
    const std::string script =
        CurvesDialogStart(dir, photo) +
        "tx=$((DX + " + std::to_string(strip.left) + ")); ty=$((DY + " + std::to_string(strip.top) + "))\n"
        // adaptive: the dialog, its adaptive curve (the strip's cell at
        // 170..200), OK; the photo then in $dir/shots/adaptive.png.
        "adaptive() { opencurves; await 'the dialog to settle' still; cp $dir/shots/s.png $dir/shots/opened.png; "
        "await 'the adaptive curve' 'shot; [ \"$(bv_ae $dir/shots/opened.png $dir/shots/s.png)\" -gt 1000 ]' "
        "\"click $((tx + 185)) $((ty + 15))\" 3000; "
        "await 'the preview to settle' still; ok; photo adaptive; }\n"
        "adaptive\n"
        "diff=$(bv_ae $dir/shots/start.png $dir/shots/adaptive.png); echo \"ADAPTIVE $diff\"\n"
        "[ \"$diff\" -gt 1000 ] && echo ADAPTIVE-CHANGED\n"
        "undo && echo ADAPTIVE-UNDONE\n"
        // The burst: the curve again, then the four key events wait in the
        // program's connection until it goes on, and are read together.
        "adaptive\n"
        "! same adaptive start && echo CURVE-APPLIED\n"
        "kill -STOP $pid\n"
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "kill -CONT $pid\n"
        "await 'the undo' 'shot; photo now; same now start' && echo BURST-UNDONE\n"
        "grep 'undo key:' $dir/log | sed 's/^/TRACE /'\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"ADAPTIVE-CHANGED", "ADAPTIVE-UNDONE"})
        EXPECT_NE(out.find(step), std::string::npos) << "the adaptive curve: " << step << "\n" << out;
    for (const char* step : {"CURVE-APPLIED", "BURST-UNDONE"})
        EXPECT_NE(out.find(step), std::string::npos) << "a Ctrl+Z read in one burst: " << step << "\n" << out;
}
