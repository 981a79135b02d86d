#pragma once
// The dialog checks' view of a dialog template: where a control lies and
// where a slider's knob stands, measured with the program's own toolkit;
// the helpers every dialog check starts with, and the start the tone
// dialogs' checks share.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/DialogControls.h"

namespace endtoend {

// Where a control of a dialog template lies in the dialog, and a slider's
// knob at a value: the same toolkit and fonts as the program's.
struct ControlPlace {
    Rect rect;
    int knobX = 0;  // in the control
};
inline ControlPlace PlaceOf(int templateId, int controlId, int min = 0, int max = 100, int value = 0, int divisor = 1)
{
    DialogHarness h;
    RegisterToolkitDialogControls();
    CDialogSprite d;
    ControlPlace place;
    EXPECT_EQ(d.Create(templateId), 1);
    CDialogControl* c = d.GetDlgItem(controlId);
    EXPECT_NE(c, nullptr) << controlId;
    if (!c) return place;
    place.rect = c->GetRect();
    if (auto* slider = dynamic_cast<CSSlider*>(c)) {
        slider->SetRange(min, max, value, divisor, nullptr);
        place.knobX = slider->ValueToX(value);
    }
    d.Release(1);
    return place;
}

// Shell code that drags the knob of a slider of the dialog (at $DX, $DY) by
// `by` pixels with the button held, in small real moves.
inline std::string Drag(const ControlPlace& p, int by)
{
    const int x = p.rect.left + p.knobX, y = p.rect.top + p.rect.Height() / 2;
    return "drag $((DX + " + std::to_string(x) + ")) $((DY + " + std::to_string(y) + ")) " + std::to_string(by) + "\n";
}

// Shell code that drags the knob of a slider of dialog template
// `templateId` (the dialog at $DX, $DY) by `by` pixels with the button held:
// the knob's place from the same toolkit and fonts as the program's.
inline std::string DragSlider(int templateId, int controlId, int min, int max, int value, int by)
{
    return Drag(PlaceOf(templateId, controlId, min, max, value), by);
}

// The start every dialog check shares: the test's folders and the helpers
// shot, box COLOUR [X Y W H] (where that colour lies within a part of the
// window), geo, still, click, drag X Y BY, photo NAME (the photo's part of
// the window, $P, saved), same A B and mean NAME; dialogs_placed (how
// many dialogs the program has placed so far) and await_dialog N.
//
// await_dialog N, after a click that opens a dialog: waits until the
// program has placed more than N dialogs, then for the screen to rest, and
// checks that it differs from $dir/shots/closed.png (the window before the
// menu opened) by more than 100000 pixels.  The dialog's own trace line
// says it is there: the menu's colour is no sign, since the dialogs show
// that grey themselves (the curves dialog's tool icons are 223,223,223).
inline std::string DialogCheckHelpers(const std::string& dirPath)
{
    using testsupport::ShellQuote;
    return "dir=" + ShellQuote(dirPath) + "\n"
    "mkdir -p $dir/home $dir/tmp $dir/shots\n"
    "export BRISVANE_SCALE=1 HOME=$dir/home TMPDIR=$dir/tmp\n"
    "shot() { bv_shot $dir/shots/s.png; }\n"
    // box COLOUR [X Y W H]: where that colour lies within a part of the
    // window ("WxH+X+Y", window coordinates; nothing where it does not).
    "box() { local a; a=$(bv_box \"$1\" 1 $dir/shots/s.png ${2:-0} ${3:-0} ${4:-1280} ${5:-800}); "
    "case $a in 0x0*) ;; *) echo \"$a\";; esac; }\n"
    "still() { bv_still $dir/shots/s.png; }\n"
    "drag() { timeout 5 xdotool mousemove --window $wid --sync $1 $2 mousedown 1; "
    "for s in 1 2 3 4 5 6; do timeout 5 xdotool mousemove --window $wid --sync $(($1 + $3 * s / 6)) $2; "
    "sleep 0.05; done; timeout 5 xdotool mouseup 1; }\n"
    // photo: the photo's part of the window, as it was at the start.
    "photo() { bv_crop $dir/shots/s.png $P $dir/shots/$1.png; }\n"
    "same() { [ \"$(bv_ae $dir/shots/$1.png $dir/shots/$2.png)\" = 0 ]; }\n"
    "mean() { bv_mean $dir/shots/$1.png; }\n"
    "dialogs_placed() { grep -c 'dialog placed:' $dir/log 2>/dev/null; }\n"
    // The count goes through a variable: the conditions are evaluated
    // inside await, whose own arguments $1... are.
    "await_dialog() { bv_placed_before=$1; "
    "await 'the dialog' '[ \"$(dialogs_placed)\" -gt \"$bv_placed_before\" ]'; "
    "await 'the dialog to settle' still; "
    "await 'the dialog on the screen' 'shot; "
    "[ \"$(bv_ae $dir/shots/closed.png $dir/shots/s.png)\" -gt 100000 ]'; }\n";
}

// After DialogCheckHelpers: the program on `photo` (240 x 160, its right
// half 150,110,70) under openbox, its trace in $dir/log; `afterWindow` runs
// once its window shows (a probe, say).  Waits until the right half shows
// with the size `findPhoto` (a case pattern of its box); sets P (the photo's
// part of the window, saved as "start"), its corner PX, PY, the window's
// height WH, the adjust panel's menu button at (bx, by) and the page area's
// corner DX, DY, where the dialogs open; helpers ok (the dialog's OK button,
// then the editor at rest) and undo (Ctrl+Z back to the start).
inline std::string TwoHalvesPhotoScript(const std::string& dirPath, const std::string& photo,
                                        const std::string& findPhoto = "120x160+*",
                                        const std::string& afterWindow = "")
{
    using testsupport::ShellQuote;
    const std::string ready = dirPath + "/wm-ready";
    return "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
    "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
    "bv_log=$dir/log; BRISVANE_TRACE=1 " + ShellQuote(Built("app/brisvane")) + " " + ShellQuote(photo) +
    " 2>$dir/log & pid=$!\n"
    "await_window Brisvane\n" + afterWindow +
    "await 'the photo' 'shot; case $(box 150,110,70) in " + findPhoto + ") true;; *) false;; esac'\n"
    // The start only from a window at rest: a shot taken while the program
    // sends a frame (in bands of 64 rows) may show part of the one before.
    "await 'the photo at rest' 'still && case $(box 150,110,70) in " + findPhoto + ") true;; *) false;; esac'\n"
    // The right half reaches the photo's right edge.
    "geo $(box 150,110,70); PX=$((X + W - 240)); PY=$Y; P=240x160+$PX+$PY; photo start\n"
    "WH=$(identify -format '%h' $dir/shots/s.png)\n"
    // The adjust panel's highlighted menu button; its category buttons lie
    // 100 px (Exposure), 200 (Colour) and 300 (Enhance) below its top.
    "await 'the menu button' 'shot; case $(box 138,138,138 30 60 140 60) in 125x40+*) true;; *) false;; esac'\n"
    "geo $(box 138,138,138 30 60 140 60); bx=$X; by=$Y\n"
    "echo \"PHOTO $P MENU-BUTTON $bx $by\"\n"
    // The dialogs cover the page area, whose top left is (3, 40).
    "DX=3; DY=40\n"
    // ok: the dialog's OK button (5, H - 40, 60 x 25), then the dialog
    // closed (its trace line) and the editor at rest.
    "ok() { bv_closed_before=$(closed); click $((DX + 35)) $((DY + WH - 45 - 28)); "
    "await 'the dialog to close' '[ $(closed) -gt $bv_closed_before ]'; await 'the dialog off the screen' "
    "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n"
    "undo() { timeout 5 xdotool key --window $wid ctrl+z; await 'the undo' 'shot; photo now; same now start'; }\n";
}

// The start of the tone dialogs' checks: DialogCheckHelpers and
// TwoHalvesPhotoScript on `photo` (its halves 70,60,50 and 150,110,70),
// then opendialog ROW (Exposure menu row) and esc.
inline std::string ToneDialogsScript(const std::string& dirPath, const std::string& photo)
{
    return DialogCheckHelpers(dirPath) + TwoHalvesPhotoScript(dirPath, photo) +
    // opendialog ROW: the Exposure menu from a real click, then a click
    // on its row (rows of 20 px, separators of 10 px), and the dialog at
    // rest.
    "opendialog() { shot; cp $dir/shots/s.png $dir/shots/closed.png; "
    "await 'the exposure menu' 'shot; geo $(box $menu_grey $((bx + 124)) $((by + 100)) 400 400); "
    "[ \"${H:-0}\" -gt 200 ]' \"click $((bx + 62)) $((by + 190))\" 3000; "
    "await 'the menu to settle' still; menu_at=$(box $menu_grey $((bx + 124)) $((by + 100)) 100 400); geo $(box $menu_grey $((bx + 124)) $((by + 100)) 400 400); "
    "echo \"MENU $W x $H at $X $Y\"; click $((X + 40)) $((Y + 1 + $1 + 10)); "
    "await 'the dialog' 'shot; [ \"$(box $menu_grey $((bx + 124)) $((by + 100)) 100 400)\" != \"$menu_at\" ] && "
    "[ \"$(bv_ae $dir/shots/closed.png $dir/shots/s.png)\" -gt 100000 ]'; "
    "await 'the dialog to settle' still; }\n"
    // esc: the Esc key, then the editor at rest.
    "esc() { bv_closed_before=$(closed); timeout 5 xdotool key --window $wid Escape; "
    "await 'the dialog to close' '[ $(closed) -gt $bv_closed_before ]'; await 'the dialog off the screen' "
    "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n";
}

}  // namespace endtoend
