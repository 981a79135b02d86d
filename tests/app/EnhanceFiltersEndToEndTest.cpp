// The starlight and graduated filter dialogs in the real program, driven
// with real input: each opened from the adjust panel's Enhance menu, OK
// changes the photo as the filter should, and Ctrl+Z brings the pixels back
// exactly.
#include <gtest/gtest.h>

#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "support/TestSupport.h"

namespace enhancefiltersendtoendtest {

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// The start shared by the checks: the program on a photo whose right half
// is (150,110,70) under openbox, the photo's place in P (and its corner in
// PX, PY), the adjust panel's menu button at (bx, by), the dialog's corner
// in DX, DY, and the helpers ok, undo, enhance ROW (opens the Enhance menu
// and clicks its row at that many pixels from the top) and at X Y (the
// colour of the photo's pixel X, Y in the last shot).
std::string Start(const testsupport::ScopedTempDir& dir, const std::string& photo)
{
    return endtoend::DialogCheckHelpers(dir.Path()) + endtoend::TwoHalvesPhotoScript(dir.Path(), photo) +
           "at() { convert $dir/shots/s.png -format \"%[pixel:p{$((PX + $1)),$((PY + $2))}]\" info:; }\n"
           "enhance() {\n"
           "  shot; cp $dir/shots/s.png $dir/shots/closed.png\n"
           "  await 'the menu' 'shot; geo $(box $menu_grey $((bx + 124)) $((by + 300)) 400 400); "
           "[ \"${H:-0}\" -gt 150 ]' \"click $((bx + 62)) $((by + 390))\" 3000\n"
           "  await 'the menu to settle' still; geo $(box $menu_grey $((bx + 124)) $((by + 300)) 400 400)\n"
           "  echo \"ENHANCE MENU $W x $H at $X $Y\"; click $((X + 40)) $((Y + 1 + $1))\n"
           "  await 'the dialog' 'grep -q \"dialog placed:\" $dir/log && shot && "
           "[ \"$(bv_ae $dir/shots/closed.png $dir/shots/s.png)\" -gt 100000 ] "
           "&& geo $(box 138,138,138 30 60 140 60) && [ \"${W:-0}\" != 125 ]'\n"
           "  await 'the dialog to settle' still; grep 'dialog placed:' $dir/log | tail -1\n"
           "}\n";
}

// The Enhance menu's rows are 20 px, its separators 10: twelve rows and
// three separators lie above "Starlight...".
constexpr int kStarlightRow = 12 * 20 + 3 * 10 + 10;
constexpr int kGradientRow = kStarlightRow + 20;

}  // namespace

TEST(EnhanceFiltersEndToEnd, StarlightFromTheMenuAddsStarsAndUndoesExactly)
{
    if (!endtoend::HaveScreenTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // Two halves; a small white light in the dark one at (60, 80).
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(150,110,70)' -fill 'rgb(40,35,30)' "
                         "-draw 'rectangle 0,0 119,159' -fill white -draw 'rectangle 58,78 61,81' PNG24:" +
                         ShellQuote(photo)),
              0);
    const std::string script =
        Start(dir, photo) +
        "echo \"BEFORE $(at 72 80) $(at 60 92)\"\n"
        "enhance " + std::to_string(kStarlightRow) + "\n"
        "ok; photo star\n"
        "echo \"AFTER $(at 72 80) $(at 60 92)\"\n"
        "[ -s $dir/shots/star.png ] && ! same star start && echo STAR-CHANGED\n"
        // The eight-point star's rays run along the row and the column of
        // the light: beside it the dark half grows lighter.
        "lum() { convert $dir/shots/$1.png -crop 1x1+$2+$3 +repage -colorspace gray -format '%[fx:int(255*mean)]' info:; }\n"
        "echo \"RAY $(lum start 72 80) -> $(lum star 72 80), $(lum start 60 92) -> $(lum star 60 92)\"\n"
        "[ $(lum star 72 80) -gt $(($(lum start 72 80) + 10)) ] && [ $(lum star 60 92) -gt $(($(lum start 60 92) + 10)) ] "
        "&& echo STAR-RAYS\n"
        "far=$(lum star 20 20); [ -n \"$far\" ] && [ \"$far\" = \"$(lum start 20 20)\" ] && echo STAR-DARK-KEPT\n"
        "undo && echo STAR-UNDONE\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"STAR-CHANGED", "STAR-RAYS", "STAR-DARK-KEPT", "STAR-UNDONE"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}

TEST(EnhanceFiltersEndToEnd, GraduatedFilterFromTheMenuShadesThePhotoAndUndoesExactly)
{
    if (!endtoend::HaveScreenTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(150,110,70)' -fill 'rgb(70,60,50)' "
                         "-draw 'rectangle 0,0 119,159' PNG24:" + ShellQuote(photo)),
              0);
    const Rect colour = endtoend::PlaceOf(176, 1151).rect;
    const std::string script =
        Start(dir, photo) +
        "enhance " + std::to_string(kGradientRow) + "\n"
        "ok; photo grad\n"
        "lum() { convert $dir/shots/$1.png -crop 1x1+$2+$3 +repage -colorspace gray -format '%[fx:int(255*mean)]' info:; }\n"
        "echo \"GRADIENT top $(lum start 180 5) -> $(lum grad 180 5), bottom $(lum start 180 155) -> $(lum grad 180 155)\"\n"
        "[ -s $dir/shots/grad.png ] && ! same grad start && echo GRAD-CHANGED\n"
        // From top to bottom the filter passes from one exposure to the
        // other: the even photo now differs between its top and bottom.
        "top=$(lum grad 180 5); bottom=$(lum grad 180 155); [ -n \"$top\" ] && [ -n \"$bottom\" ] && "
        "[ $((top - bottom)) -ne 0 ] && echo GRAD-GRADED\n"
        "undo && echo GRAD-UNDONE\n"
        // Again in colour mode, chosen with a click on its radio: red at
        // the top passing to blue at the bottom.
        "enhance " + std::to_string(kGradientRow) + "; cp $dir/shots/s.png $dir/shots/opened.png\n"
        "await 'the colour preview' 'shot; [ \"$(bv_ae $dir/shots/opened.png $dir/shots/s.png)\" -gt 500 ]' "
        "\"click $((DX + " + std::to_string(colour.left + 5) + ")) $((DY + " +
        std::to_string(colour.top + colour.Height() / 2) + "))\" 3000\n"
        "await 'the dialog to settle' still\n"
        "ok; photo tint\n"
        "ch() { convert $dir/shots/$1.png -crop 1x1+$2+$3 +repage -format \"%[fx:int(255*$4)]\" info:; }\n"
        "echo \"TINT top r$(ch tint 180 5 r) b$(ch tint 180 5 b), bottom r$(ch tint 180 155 r) b$(ch tint 180 155 b)\"\n"
        "tr=$(ch tint 180 5 r); tb=$(ch tint 180 5 b); br=$(ch tint 180 155 r); bb=$(ch tint 180 155 b)\n"
        "[ -n \"$tr\" ] && [ -n \"$bb\" ] && [ $((tr - tb)) -gt $((br - bb)) ] && echo GRAD-TINTED\n"
        "undo && echo GRAD-TINT-UNDONE\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"GRAD-CHANGED", "GRAD-GRADED", "GRAD-UNDONE", "GRAD-TINTED", "GRAD-TINT-UNDONE"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}

}  // namespace enhancefiltersendtoendtest
