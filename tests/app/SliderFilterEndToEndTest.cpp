// The slider filter dialogs in the real program, driven with real input:
// haze removal, shadows and highlights and descreen open from the adjust
// panel's Enhance menu (and diffuse glow), Gaussian blur from its Blur sub-menu; a dragged
// slider or a clicked pattern size changes the preview, OK changes the photo (the blur softens an edge),
// Ctrl+Z brings the pixels back exactly, and Esc in the dialog opened again
// leaves them as they are.  Noise reduction, skin smoothing, purple fringe
// removal and shake reduction (Sharpen sub-menu) each get a photo of their own:
// a radio, or the pick button and a click in the before view, or no control at
// all; OK changes the photo and Ctrl+Z brings it back exactly.
#include <gtest/gtest.h>

#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/DialogControls.h"

namespace sliderfilterendtoendtest {

using endtoend::DragSlider;
using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// Shell code that clicks at (fx, fy) of the rect of control `controlId` of
// template `templateId` (the dialog at $DX, $DY), fx and fy in 1/6ths.
std::string ClickIn(int templateId, int controlId, int fx, int fy)
{
    const Rect r = endtoend::PlaceOf(templateId, controlId).rect;
    return "click $((DX + " + std::to_string(r.left + r.Width() * fx / 6) + ")) $((DY + " +
           std::to_string(r.top + r.Height() * fy / 6) + "))\n";
}

// Shell code of the enhance menu checks on a photo of their own: the
// program started on it (its right 120 x 160 px plain 150,110,70), then opendialog
// BUTTON ROW (a row of the menu of the category button BUTTON px below the
// menu button's top), opensub ROW SUBROW (a row of the sub-menu of the
// Enhance menu's row ROW), changed (the preview differs from the opened
// dialog) and pickin COLOUR (after the pick button: a click in that
// colour of the before view, then the run at rest).
std::string EnhanceMenuScript(const std::string& dirPath, const std::string& photo)
{
    return endtoend::ToneDialogsScript(dirPath, photo) +
        "changed() { await 'the preview' 'shot; [ \"$(bv_ae $dir/shots/opened.png $dir/shots/s.png)\" -gt 1000 ]'; "
        "await 'the preview to settle' still; }\n"
        "opendialog() { mb=$1; mr=$2; shot; cp $dir/shots/s.png $dir/shots/closed.png; n=$(dialogs_placed); "
        "rested=$(menus_at_rest); await 'the menu' 'shot; geo $(box $menu_grey $((bx + 124)) $((by + mb)) 400 400); "
        "[ \"${H:-0}\" -gt 150 ]' \"click $((bx + 62)) $((by + mb + 90))\" 3000; "
        "await 'the menu at rest' \"menu_rested $rested\"; await 'the menu to settle' still; geo $(box $menu_grey $((bx + 124)) $((by + mb)) 400 400); "
        "echo \"MENU $W x $H at $X $Y\"; click $((X + 40)) $((Y + 1 + mr + 10)); "
        // The skin dialog at rest shows the menu's grey where the menu was.
        "await_dialog $n; cp $dir/shots/s.png $dir/shots/opened.png; }\n"
        "opensub() { sr=$1; ss=$2; shot; cp $dir/shots/s.png $dir/shots/closed.png; "
        "rested=$(menus_at_rest); await 'the menu' 'shot; geo $(box $menu_grey $((bx + 124)) $((by + 300)) 400 400); "
        "[ \"${H:-0}\" -gt 150 ]' \"click $((bx + 62)) $((by + 390))\" 3000; "
        "await 'the menu at rest' \"menu_rested $rested\"; await 'the menu to settle' still; geo $(box $menu_grey $((bx + 124)) $((by + 300)) 400 400); "
        "mx=$X; my=$Y; mr=$((X + W)); echo \"ENHANCE MENU $W x $H at $X $Y\"; "
        "rested=$(menus_at_rest); timeout 5 xdotool mousemove --window $wid --sync $((mx + 40)) $((my + 1 + sr + 10)); "
        "await 'the sub-menu' 'shot; geo $(box $menu_grey $((mr + 2)) $((my + sr - 60)) 300 260); "
        "[ \"${W:-0}\" -gt 60 ]'; "
        "await 'the sub-menu at rest' \"menu_rested $rested\"; await 'the sub-menu to settle' still; geo $(box $menu_grey $((mr + 2)) $((my + sr - 60)) 300 260); "
        "echo \"SUB-MENU $W x $H at $X $Y\"; click $((X + 40)) $((Y + 1 + ss + 10)); "
        "await 'the dialog' 'shot; [ \"$(bv_ae $dir/shots/closed.png $dir/shots/s.png)\" -gt 100000 ] "
        "&& geo $(box 138,138,138 30 60 140 60) && [ \"${W:-0}\" != 125 ]'; "
        "await 'the dialog to settle' still; cp $dir/shots/s.png $dir/shots/opened.png; }\n"
        "pickin() { await 'pick mode' 'shot; [ \"$(bv_ae $dir/shots/opened.png $dir/shots/s.png)\" -gt 1000 ]'; "
        "await 'pick mode to settle' still; cp $dir/shots/s.png $dir/shots/picking.png; "
        "geo $(box $1 200 40 1080 760); echo \"PICK $1 at $W x $H + $X + $Y\"; "
        "click $((X + W / 2)) $((Y + H / 2)); "
        "await 'the pick' 'shot; [ \"$(bv_ae $dir/shots/picking.png $dir/shots/s.png)\" -gt 1000 ]'; "
        "await 'the run to settle' still; }\n";
}

// One dialog on a photo of its own: ImageMagick's making of the photo
// (written to $out; its right 120 x 160 px plain 150,110,70, the part shown
// in the check the 240 x 160 px up to its right edge), the shell steps
// from the editor at rest to the dialog's OK, and the word printed once the
// photo changed and once Ctrl+Z brought it back.
struct OwnPhotoCase {
    const char* name;
    std::string make;
    std::string steps;
};

}  // namespace

TEST(SliderFilterEndToEnd, EnhanceDialogsChangeThePhotoAndUndoExactly)
{
    if (!testsupport::HaveTool("xvfb-run") || !testsupport::HaveTool("xdotool") ||
        !testsupport::HaveTool("openbox") || !testsupport::HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // A hazy scene: two pale halves of low contrast and a paler patch.
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(150,110,70)' -fill 'rgb(70,60,50)' "
                         "-draw 'rectangle 0,0 119,159' -fill 'rgb(190,160,130)' -draw 'rectangle 150,40 209,119' "
                         "PNG24:" + ShellQuote(photo)),
              0);
    const std::string defog = DragSlider(175, 1163, 0, 100, 50, 60);
    const std::string shadows = DragSlider(179, 1141, 0, 100, 50, -45);
    const std::string blur = DragSlider(169, 1130, 1, 320, 5, 40);
    const std::string bigPattern = ClickIn(177, 1121, 5, 3);
    const std::string glow = DragSlider(170, 1118, 0, 100, 35, 50);
    const std::string script =
        endtoend::DialogCheckHelpers(dir.Path()) +
        "changed() { await 'the preview' 'shot; [ \"$(bv_ae $dir/shots/opened.png $dir/shots/s.png)\" -gt 1000 ]'; "
        "await 'the preview to settle' still; }\n"
        // spread NAME: the largest difference between the red, green and
        // blue means of the patch's middle (photo coordinates).
        "spread() { convert $dir/shots/$1.png -crop 40x60+160+50 +repage -format "
        "'%[fx:int(255*max(max(abs(mean.r-mean.g),abs(mean.g-mean.b)),abs(mean.r-mean.b))+0.5)]' info:; }\n"
        + endtoend::TwoHalvesPhotoScript(dir.Path(), photo) +
        // opendialog BUTTON ROW: the category button BUTTON px below the
        // menu button's top (100 Exposure, 200 Colour) opens its menu; a
        // click on its row (rows of 20 px, separators of 10 px); the dialog
        // at rest.
        "opendialog() { mb=$1; mr=$2; shot; cp $dir/shots/s.png $dir/shots/closed.png; "
        "rested=$(menus_at_rest); await 'the menu' 'shot; geo $(box $menu_grey $((bx + 124)) $((by + mb)) 400 400); "
        "[ \"${H:-0}\" -gt 150 ]' \"click $((bx + 62)) $((by + mb + 90))\" 3000; "
        "await 'the menu at rest' \"menu_rested $rested\"; await 'the menu to settle' still; menu_at=$(box $menu_grey $((bx + 124)) $((by + mb)) 100 400); geo $(box $menu_grey $((bx + 124)) $((by + mb)) 400 400); "
        "echo \"MENU $W x $H at $X $Y\"; click $((X + 40)) $((Y + 1 + mr + 10)); "
        "await 'the dialog' 'shot; [ \"$(box $menu_grey $((bx + 124)) $((by + mb)) 100 400)\" != \"$menu_at\" ] && "
        "[ \"$(bv_ae $dir/shots/closed.png $dir/shots/s.png)\" -gt 100000 ]'; "
        "await 'the dialog to settle' still; cp $dir/shots/s.png $dir/shots/opened.png; }\n"
        // pick COLOUR: a click in the middle of that colour in the before
        // view, then the first result beside it.
        "pick() { geo $(box $1 200 40 1080 760); echo \"PICK $1 at $W x $H + $X + $Y\"; "
        "click $((X + W / 2)) $((Y + H / 2)); "
        "await 'the result' 'shot; [ \"$(bv_ae $dir/shots/opened.png $dir/shots/s.png)\" -gt 1000 ]'; "
        "await 'the result to settle' still; }\n"
        "ok() { click $((DX + 35)) $((DY + WH - 45 - 28)); await 'the dialog to close' "
        "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n"
        "esc() { timeout 5 xdotool key --window $wid Escape; await 'the dialog to close' "
        "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n"
        "undo() { timeout 5 xdotool key --window $wid ctrl+z; await 'the undo' 'shot; photo now; same now start'; }\n"
        // 1. Haze removal: the Enhance menu's third row; more strength.
        "opendialog 300 40\n" + defog + "changed\n"
        "ok; photo defog\n"
        "echo \"DEFOG $(mean start) -> $(mean defog)\"\n"
        "! same defog start && echo DEFOG-CHANGED\n"
        "undo && echo DEFOG-UNDONE\n"
        "opendialog 300 40\n" + defog + "changed\n"
        "esc; photo escaped; same escaped start && echo DEFOG-ESC-SAME\n"
        // 2. Shadows and highlights: the fourth row; fewer lifted shadows.
        "opendialog 300 60\n" + shadows + "changed\n"
        "ok; photo dynamic\n"
        "echo \"DYNAMIC $(mean start) -> $(mean dynamic)\"\n"
        "! same dynamic start && echo DYNAMIC-CHANGED\n"
        "undo && echo DYNAMIC-UNDONE\n"
        // 3. Descreen: the Enhance menu's sixth row; the big pattern.
        "opendialog 300 100\n" + bigPattern + "changed\n"
        "ok; photo descreen\n"
        "! same descreen start && echo DESCREEN-CHANGED\n"
        "undo && echo DESCREEN-UNDONE\n"
        // 4. Diffuse glow: after Blur, a separator, Starlight and Graduated
        // filter (310 px down); more glow.
        "opendialog 300 310\n" + glow + "changed\n"
        "ok; photo glow\n"
        "! same glow start && echo GLOW-CHANGED\n"
        "undo && echo GLOW-UNDONE\n"
        // 5. Gaussian blur: the pointer rests on the Enhance menu's Blur row
        // (after two separators, 240 px down), then a click on the sub-menu's
        // second row; a larger radius.
        "shot; cp $dir/shots/s.png $dir/shots/closed.png\n"
        "rested=$(menus_at_rest); await 'the menu' 'shot; geo $(box $menu_grey $((bx + 124)) $((by + 300)) 400 400); "
        "[ \"${H:-0}\" -gt 150 ]' \"click $((bx + 62)) $((by + 390))\" 3000\n"
        "await 'the menu at rest' \"menu_rested $rested\"; await 'the menu to settle' still; geo $(box $menu_grey $((bx + 124)) $((by + 300)) 400 400); "
        "mx=$X; my=$Y; mr=$((X + W)); echo \"ENHANCE MENU $W x $H at $X $Y\"\n"
        "rested=$(menus_at_rest); timeout 5 xdotool mousemove --window $wid --sync $((mx + 40)) $((my + 1 + 240 + 10))\n"
        "await 'the blur sub-menu' 'shot; geo $(box $menu_grey $((mr + 2)) $((my + 180)) 300 200); "
        "[ \"${W:-0}\" -gt 60 ]'\n"
        "await 'the sub-menu at rest' \"menu_rested $rested\"; await 'the sub-menu to settle' still; geo $(box $menu_grey $((mr + 2)) $((my + 180)) 300 200); "
        "echo \"BLUR MENU $W x $H at $X $Y\"; click $((X + 40)) $((Y + 1 + 20 + 10))\n"
        "await 'the blur dialog' 'shot; [ \"$(bv_ae $dir/shots/closed.png $dir/shots/s.png)\" -gt 100000 ] "
        "&& geo $(box 138,138,138 30 60 140 60) && [ \"${W:-0}\" != 125 ]'\n"
        "await 'the dialog to settle' still; cp $dir/shots/s.png $dir/shots/opened.png\n"
        + blur + "changed\n"
        "ok; photo blur\n"
        // edge NAME: the spread of a row across the halves' edge (photo
        // coordinates), lower once the edge is softened.
        "edge() { convert $dir/shots/$1.png -crop 20x1+110+20 +repage -format '%[fx:int(1000*standard_deviation)]' info:; }\n"
        "echo \"BLUR edge $(edge start) -> $(edge blur)\"\n"
        "[ $(edge blur) -lt $(edge start) ] && echo BLUR-SOFTER\n"
        "! same blur start && echo BLUR-CHANGED\n"
        "undo && echo BLUR-UNDONE\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"DEFOG-CHANGED", "DEFOG-UNDONE", "DEFOG-ESC-SAME", "DYNAMIC-CHANGED", "DYNAMIC-UNDONE",
                             "BLUR-SOFTER", "BLUR-CHANGED", "BLUR-UNDONE", "DESCREEN-CHANGED", "DESCREEN-UNDONE",
                             "GLOW-CHANGED", "GLOW-UNDONE"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}

TEST(SliderFilterEndToEnd, FiltersOnTheirOwnPhotosChangeItAndUndoExactly)
{
    if (!testsupport::HaveTool("xvfb-run") || !testsupport::HaveTool("xdotool") ||
        !testsupport::HaveTool("openbox") || !testsupport::HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    // The right 120 columns plain 150,110,70: the program finds the photo by them.
    const std::string rightPart = "-fill 'rgb(150,110,70)' -draw 'rectangle 280,0 399,159' ";
    const OwnPhotoCase cases[] = {
        // Noise reduction (the Enhance menu's first row) on a noisy blue
        // part wide enough to be filtered: the chroma-only radio.
        {"NOISE",
         "convert -size 400x160 xc:'rgb(60,90,170)' -attenuate 0.6 +noise Gaussian " + rightPart + "PNG24:$out",
         "opendialog 300 0\n" + ClickIn(173, 1155, 1, 3) + "changed\n"},
        // Skin smoothing (after a separator, 130 px down) on grainy skin
        // with a plain patch: the pick button, then a click in the patch.
        {"SKIN",
         "convert -size 400x160 xc:'rgb(200,150,120)' -attenuate 0.4 +noise Gaussian "
         "-fill 'rgb(200,150,120)' -draw 'rectangle 180,50 239,109' " + rightPart + "PNG24:$out",
         "opendialog 300 130\n" + ClickIn(174, 1121, 3, 3) + "pickin 200,150,120\n"},
        // Purple fringe removal (the fifth row) on a dark bar fringed with
        // purple on white: the pick button, then a click in a purple patch.
        {"FRINGE",
         "convert -size 400x160 xc:'rgb(250,250,250)' -fill 'rgb(150,60,190)' -draw 'rectangle 177,17 222,142' "
         "-draw 'rectangle 232,60 261,99' -fill 'rgb(20,20,20)' -draw 'rectangle 180,20 219,139' " +
             rightPart + "PNG24:$out",
         "opendialog 300 80\n" + ClickIn(178, 1121, 3, 3) + "pickin 150,60,190\n"},
        // Shake reduction (Enhance > Sharpen, the sub-menu's fifth row) on
        // point lights blurred along a line: no control, OK once the run rests.
        {"SHAKE",
         "convert -size 400x160 xc:'rgb(20,20,30)' -fill white -draw 'circle 60,50 62,50' "
         "-draw 'circle 120,110 122,110' -draw 'circle 200,60 202,60' -draw 'circle 235,115 237,115' "
         "-draw 'circle 90,85 92,85' -motion-blur 0x5+20 " + rightPart + "PNG24:$out",
         "opensub 220 80\n"},
    };
    for (const OwnPhotoCase& c : cases) {
        testsupport::ScopedTempDir dir;
        const std::string photo = dir.File("photo.png");
        ASSERT_EQ(RunCommand("out=" + ShellQuote(photo) + "; " + c.make), 0) << c.name;
        const std::string name = c.name;
        const std::string script = EnhanceMenuScript(dir.Path(), photo) + c.steps +
                                   "ok; photo after\n"
                                   "! same after start && echo " + name + "-CHANGED\n"
                                   "undo && echo " + name + "-UNDONE\n"
                                   "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
        std::string out;
        InXvfb(script, &out);
        for (const std::string& step : {name + "-CHANGED", name + "-UNDONE"})
            EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    }
}

TEST(SliderFilterEndToEnd, ShakeReductionOnAPhotoWithoutSpotsSaysSoAndGivesItBack)
{
    // A photo without point lights or corners (a gradient): shake reduction
    // finds nothing to measure a shake by and gives the photo back as it
    // is; OK says so ("No camera shake was found ...") and, once the message
    // is answered, the dialog closes on the same photo.
    if (!testsupport::HaveTool("xvfb-run") || !testsupport::HaveTool("xdotool") ||
        !testsupport::HaveTool("openbox") || !testsupport::HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 400x160 gradient:'rgb(60,60,80)-rgb(200,190,170)' "
                         "-fill 'rgb(150,110,70)' -draw 'rectangle 280,0 399,159' PNG24:" + ShellQuote(photo)),
              0);
    const std::string script = EnhanceMenuScript(dir.Path(), photo) +
                               "opensub 220 80\n"
                               "click $((DX + 35)) $((DY + WH - 45 - 28))\n"
                               "await 'the no-shake message' "
                               "'grep -q \"message box: .*No camera shake was found\" $dir/log'\n"
                               "echo NO-SHAKE-SAID\n"
                               "timeout 5 xdotool key --window $wid Return\n"
                               "await 'the dialog to close' 'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'\n"
                               "await 'the photo as it was' 'shot; photo after; same after start' && echo GRADIENT-SAME\n"
                               "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"NO-SHAKE-SAID", "GRADIENT-SAME"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}

}  // namespace sliderfilterendtoendtest
