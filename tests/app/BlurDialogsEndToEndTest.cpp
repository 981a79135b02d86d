// The lens blur and deblur dialogs in the real program, driven with real
// input.  Lens blur: opened from the adjust panel's Enhance menu, Blur
// sub-menu, the tunnel depth model chosen from the depth button's menu and
// its focus point clicked in the depth preview, the radius raised by
// dragging the slider, OK softens the photo's edge and Ctrl+Z brings the
// pixels back exactly; then the same again with the dialog's view zoomed
// out to a third or less by the wheel: the drag repaints a preview made at
// that scale, and OK gives exactly the photo of the first time.  Deblur:
// opened by Ctrl+Shift+F2 on a photo blurred by ImageMagick, OK sharpens the
// edge in view and Ctrl+Z brings the pixels back exactly.
#include <gtest/gtest.h>

#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "support/TestSupport.h"

namespace blurdialogsendtoendtest {

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// The start shared by the checks: the program on a photo of two halves
// (70,60,50 and 150,110,70) under openbox, the photo found, the adjust
// panel's menu button at (bx, by), the dialog's corner in DX, DY, and the
// helpers ok, undo and edge NAME (the spread of a row across the halves'
// edge, lower once the edge is softened).
std::string Start(const testsupport::ScopedTempDir& dir, const std::string& photo, const std::string& findPhoto)
{
    return endtoend::DialogCheckHelpers(dir.Path()) + endtoend::TwoHalvesPhotoScript(dir.Path(), photo, findPhoto) +
           "edge() { convert $dir/shots/$1.png -crop 20x1+110+20 +repage -format '%[fx:int(1000*standard_deviation)]' info:; }\n";
}

}  // namespace

TEST(BlurDialogsEndToEnd, LensBlurFromTheMenuSoftensThePhotoAndUndoesExactly)
{
    if (!endtoend::HaveScreenTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(150,110,70)' -fill 'rgb(70,60,50)' "
                         "-draw 'rectangle 0,0 119,159' PNG24:" + ShellQuote(photo)),
              0);
    const std::string radius = endtoend::Drag(endtoend::PlaceOf(171, 1130, 1, 64, 8), 80);
    const Rect button = endtoend::PlaceOf(171, 1145).rect;
    const Rect preview = endtoend::PlaceOf(171, 1146).rect;
    auto at = [](int x, int y) {
        return "$((DX + " + std::to_string(x) + ")) $((DY + " + std::to_string(y) + "))";
    };
    // previewshot NAME: the depth preview's part of the window.
    const std::string previewCrop = std::to_string(preview.Width()) + "x" + std::to_string(preview.Height()) +
                                    "+$((DX + " + std::to_string(preview.left) + "))+$((DY + " +
                                    std::to_string(preview.top) + "))";
    const std::string script =
        Start(dir, photo, "120x160+*") +
        "changed() { await 'the preview' 'shot; [ \"$(bv_ae $dir/shots/opened.png $dir/shots/s.png)\" -gt 1000 ]'; "
        "await 'the preview to settle' still; }\n"
        "previewshot() { convert $dir/shots/s.png -crop " + previewCrop + " +repage $dir/shots/$1.png; }\n"
        // openlens: the pointer rests on the Enhance menu's Blur row (after
        // two separators, 240 px down), then a click on the sub-menu's third
        // row.
        "openlens() {\n"
        "shot; cp $dir/shots/s.png $dir/shots/closed.png\n"
        "await 'the menu' 'shot; geo $(box $menu_grey $((bx + 124)) $((by + 300)) 400 400); "
        "[ \"${H:-0}\" -gt 150 ]' \"click $((bx + 62)) $((by + 390))\" 3000\n"
        "await 'the menu to settle' still; geo $(box $menu_grey $((bx + 124)) $((by + 300)) 400 400); "
        "mx=$X; my=$Y; mr=$((X + W)); echo \"ENHANCE MENU $W x $H at $X $Y\"\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((mx + 40)) $((my + 1 + 240 + 10))\n"
        "await 'the blur sub-menu' 'shot; geo $(box $menu_grey $((mr + 2)) $((my + 180)) 300 200); "
        "[ \"${W:-0}\" -gt 60 ]'\n"
        "await 'the sub-menu to settle' still; geo $(box $menu_grey $((mr + 2)) $((my + 180)) 300 200); "
        "echo \"BLUR MENU $W x $H at $X $Y\"; click $((X + 40)) $((Y + 1 + 40 + 10))\n"
        "await 'the lens blur dialog' 'grep -q \"dialog placed:\" $dir/log && shot && "
        "[ \"$(bv_ae $dir/shots/closed.png $dir/shots/s.png)\" -gt 100000 ] "
        "&& geo $(box 138,138,138 30 60 140 60) && [ \"${W:-0}\" != 125 ]'\n"
        "await 'the dialog to settle' still; cp $dir/shots/s.png $dir/shots/opened.png\n"
        "grep 'dialog placed:' $dir/log | tail -1\n"
        "previewshot plain\n"
        "}\n"
        // tunnel: the depth button's menu, its second row the tunnel model
        // (the preview's guide lines change), and a click in the preview's
        // left quarter, which moves the focus point there.
        "tunnel() {\n"
        "await 'the depth menu' 'shot; geo $(box $menu_grey $((DX + " + std::to_string(button.left) + ")) $((DY + " +
        std::to_string(button.bottom) + ")) 300 120); [ \"${H:-0}\" -gt 50 ]' \"click " +
        at(button.left + button.Width() / 2, button.top + button.Height() / 2) + "\" 3000\n"
        "await 'the menu to settle' still; geo $(box $menu_grey $((DX + " + std::to_string(button.left) +
        ")) $((DY + " + std::to_string(button.bottom) + ")) 300 120); echo \"DEPTH MENU $W x $H at $X $Y\"\n"
        "click $((X + 40)) $((Y + 1 + 20 + 10))\n"
        "await 'the tunnel preview' 'shot; previewshot tunnel; ! same tunnel plain'\n"
        "await 'the dialog to settle' still; previewshot tunnel\n"
        // A click in the preview's left quarter moves the focus point there.
        "click " + at(preview.left + preview.Width() / 4, preview.top + preview.Height() / 2) + "\n"
        "await 'the moved focus' 'shot; previewshot focus; ! same focus tunnel' && echo LENS-FOCUS-MOVED\n"
        "await 'the dialog to settle' still; cp $dir/shots/s.png $dir/shots/opened.png\n"
        "}\n"
        "openlens; tunnel\n" +
        radius + "changed\n"
        "ok; photo lens\n"
        "echo \"LENS edge $(edge start) -> $(edge lens)\"\n"
        "[ $(edge lens) -lt $(edge start) ] && echo LENS-SOFTER\n"
        "! same lens start && echo LENS-CHANGED\n"
        "undo && echo LENS-UNDONE\n"
        // Again, the view zoomed out by the wheel a notch at a time (1 to
        // 2/3, 1/2, 1/3), the pointer just right of the photo's middle (the
        // picture, smaller than the view, stays centred under it), until
        // the right half, 120 px wide at full size, spans fewer than 45.
        "openlens; tunnel\n"
        "viewhalf() { geo $(box 150,110,70 $((DX + " + std::to_string(preview.right + 40) + ")) $DY 1200 700); }\n"
        "shot; viewhalf; wx=$((X + 3)); wy=$((Y + H / 2)); echo \"AFTER VIEW HALF $W x $H at $X $Y\"\n"
        "timeout 5 xdotool mousemove --window $wid --sync $wx $wy\n"
        "await 'the view zoomed out' 'shot; viewhalf; [ \"${W:-0}\" -gt 0 ] && [ \"${W:-0}\" -lt 45 ]' "
        "'timeout 5 xdotool click --window $wid 5' 1500\n"
        "await 'the view to settle' still\n"
        "scaled=$(grep -c 'filter dialog: preview at scale' $dir/log); painted=$(grep -c 'preview painted:' $dir/log)\n" +
        radius +
        "await 'a preview at scale' '[ $(grep -c \"filter dialog: preview at scale\" $dir/log) -gt $scaled ]' "
        "&& grep 'filter dialog: preview at scale' $dir/log | tail -1 && echo LENS-PREVIEW-AT-SCALE\n"
        "await 'its repainted view' '[ $(grep -c \"preview painted:\" $dir/log) -gt $painted ]' && echo LENS-REPAINTED\n"
        "await 'the dialog to settle' still\n"
        "ok; photo lensscaled\n"
        "same lensscaled lens && echo LENS-SCALED-OK-IS-FULL\n"
        "undo && echo LENS-UNDONE-AGAIN\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"LENS-FOCUS-MOVED", "LENS-SOFTER", "LENS-CHANGED", "LENS-UNDONE", "LENS-PREVIEW-AT-SCALE",
                             "LENS-REPAINTED", "LENS-SCALED-OK-IS-FULL", "LENS-UNDONE-AGAIN"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}

TEST(BlurDialogsEndToEnd, DeblurByItsKeySharpensThePhotoAndUndoesExactly)
{
    if (!endtoend::HaveScreenTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // The two halves, blurred: the right half's flat part is narrower than
    // 120 px.
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(150,110,70)' -fill 'rgb(70,60,50)' "
                         "-draw 'rectangle 0,0 119,159' -blur 0x2 PNG24:" + ShellQuote(photo)),
              0);
    const std::string script =
        Start(dir, photo, "1[01][0-9]x160+*") +
        "echo \"PHOTO $P\"\n"
        "shot; cp $dir/shots/s.png $dir/shots/closed.png\n"
        "timeout 5 xdotool key --window $wid ctrl+shift+F2\n"
        "await 'the deblur dialog' 'grep -q \"dialog placed:\" $dir/log && shot && "
        "[ \"$(bv_ae $dir/shots/closed.png $dir/shots/s.png)\" -gt 100000 ] "
        "&& geo $(box 138,138,138 30 60 140 60) && [ \"${W:-0}\" != 125 ]'\n"
        "await 'the dialog to settle' still\n"
        "grep 'dialog placed:' $dir/log | tail -1\n"
        "ok; photo deblur\n"
        "echo \"DEBLUR edge $(edge start) -> $(edge deblur)\"\n"
        "[ $(edge deblur) -gt $(edge start) ] && echo DEBLUR-SHARPER\n"
        "! same deblur start && echo DEBLUR-CHANGED\n"
        "undo && echo DEBLUR-UNDONE\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"DEBLUR-SHARPER", "DEBLUR-CHANGED", "DEBLUR-UNDONE"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}

}  // namespace blurdialogsendtoendtest
