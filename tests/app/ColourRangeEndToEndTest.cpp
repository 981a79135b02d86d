// The colour range selection in the real program: with the whole photo
// selected (Ctrl+A), a real click on the palette's colour-range button opens
// the dialog, its presets button and the "Red" item's key fill the preview
// with the red patch over the checkerboard, and OK replaces the selection:
// it covers exactly the patch's pixels (its trace line), the ants run
// around the red patch and no longer along the photo's edges,
// and the masks pane shows the old selection kept as the last area.
#include <gtest/gtest.h>

#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "dialogs/colour/CSelColorDlg.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(ColourRangeEndToEnd, RedPresetSelectsTheRedPatchAndKeepsTheLastArea)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // A blue photo with a red patch at (80, 50) .. (159, 109).
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(40,90,200)' -fill 'rgb(220,30,30)' "
                         "-draw 'rectangle 80,50 159,109' PNG24:" + ShellQuote(photo)),
              0);
    const Rect preset = endtoend::PlaceOf(CSelColorDlg::kTemplateId, CSelColorDlg::kPresetButton).rect;
    const Rect ok = endtoend::PlaceOf(CSelColorDlg::kTemplateId, 1).rect;
    const auto centre = [](const Rect& r) {
        return std::to_string((r.left + r.right) / 2) + ")) $((dy + " + std::to_string((r.top + r.bottom) / 2);
    };
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "40,90,200", "240x160") +
        "tw=${t%%+*}\n"
        // ants W H X Y: the ants' white and black dashes lie in that part of
        // the shot (the photo has neither: its blue is at most 200, its red
        // at least 30); plain: neither shows there.
        "ants() { v=$(convert $dir/shots/s.png -alpha off -crop ${1}x${2}+${3}+${4} +repage "
        "-format '%[fx:int(255*maxima.b)] %[fx:int(255*minima.r)]' info: 2>/dev/null); "
        "[ \"${v%% *}\" -gt 240 ] && [ \"${v#* }\" -lt 20 ]; }\n"
        "plain() { v=$(convert $dir/shots/s.png -alpha off -crop ${1}x${2}+${3}+${4} +repage "
        "-format '%[fx:int(255*maxima.b)] %[fx:int(255*minima.r)]' info: 2>/dev/null); "
        "[ \"${v%% *}\" -lt 235 ] && [ \"${v#* }\" -gt 25 ]; }\n"
        "px() { convert $dir/shots/s.png -format \"%[pixel:p{$1,$2}]\" info: 2>/dev/null | sed 's/[^0-9,]//g'; }\n"
        "light() { v=$(px $1 $2); [ \"${v%%,*}\" -gt 150 ] 2>/dev/null; }\n"
        // red W H X Y: the patch's red fills that part of the shot.
        "red() { v=$(convert $dir/shots/s.png -alpha off -crop ${1}x${2}+${3}+${4} +repage -fuzz 3% "
        "-fill white -opaque 'srgb(220,30,30)' -fill black +opaque white -format '%[fx:int(mean*w*h)]' info: "
        "2>/dev/null); [ \"${v:-0}\" -gt 300 ] 2>/dev/null; }\n"
        // The masks pane, open, with no mask yet.
        "pane() { grep 'masks pane: ' $dir/log | tail -1; }\n"
        "field() { pane | sed \"s/.* $1=\\([0-9,-]*\\).*/\\1/\"; }\n"
        "await 'the masks pane trace' '[ -n \"$(pane)\" ]'\n"
        "if [ \"$(field open)\" != 1 ]; then\n"
        "  await 'the masks pane to open' '[ \"$(field open)\" = 1 ]' "
        "'click $(( $(field left) + 60 )) $(( $(field top) + 10 ))' 10000\n"
        "fi\n"
        "rw=$(field rows); rx=${rw%%,*}; ry=${rw#*,}\n"
        "shot; light $((rx + 25)) $((ry + 15)) || echo EMPTY-PANE\n"
        // Ctrl+A: the ants along the photo's edges.
        "await 'the ants of the whole photo' 'shot; ants 100 3 $((x + 50)) $((y + 157))' "
        "'timeout 5 xdotool key --window $wid ctrl+a' 1500\n"
        "echo ALL\n"
        // The palette's colour-range button: the fifth of the first row.
        "pl=$((tx + tw + 8)); pt=102\n"
        "n0=$(grep -c 'dialog placed:' $dir/log)\n"
        "await 'the colour range dialog' '[ $(grep -c \"dialog placed:\" $dir/log) -gt $n0 ]' "
        "'click $((pl + 135)) $((pt + 15)); timeout 5 xdotool mousemove --window $wid 5 700' 5000\n"
        "set -- $(grep 'dialog placed:' $dir/log | tail -1 | sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\) "
        "width=\\([0-9]*\\) height=\\([0-9]*\\).*/\\1 \\2 \\3 \\4/')\n"
        "dx=$1; dy=$2; dw=$3; dh=$4\n"
        "set -- $(grep 'colour range: preview' $dir/log | tail -1 | sed 's/.*preview //')\n"
        "vx=$((dx + $1)); vy=$((dy + $2)); vw=$(($3 - $1)); vh=$(($4 - $2))\n"
        "echo \"DIALOG ${dw}x$dh+$dx+$dy PREVIEW ${vw}x$vh+$vx+$vy\"\n"
        // The presets button: once the dialog has opened its menu and the
        // menu (light grey) hangs from the button's right end, R ("Red"),
        // once: the dialog's view says it has painted the preview made from
        // the red preset's settings, and the preview shows the patch.
        "menu() { shot; v=$(convert $dir/shots/s.png -alpha off -crop 80x120+$((dx + " +
        std::to_string(preset.right) + "))+$((dy + " + std::to_string(preset.bottom - 20) +
        ")) +repage -fuzz 2% -fill white -opaque \"srgb($menu_grey)\" -fill black +opaque white "
        "-format '%[fx:int(mean*w*h)]' info: 2>/dev/null); [ \"${v:-0}\" -gt 2000 ] 2>/dev/null; }\n"
        "n=$(grep -c 'colour range: preset menu open' $dir/log)\n"
        "await 'the presets menu' \"[ \\$(grep -c 'colour range: preset menu open' $dir/log) -gt $n ]\" "
        "'click $((dx + " + centre(preset) + "))' 3000\n"
        "await 'the presets menu drawn' menu\n"
        "timeout 5 xdotool key --window $wid r\n"
        "await 'the painted preview of the red preset' 'grep -q \"colour range: preview painted preset=1\" $dir/log'\n"
        "await 'the red preview' 'shot; red $vw $vh $vx $vy'\n"
        "echo PREVIEW\n"
        // OK (again only until the dialog has said what it selected).
        "okay() { grep -q 'colour range: selected' $dir/log || click $((dx + " + centre(ok) + ")); "
        "timeout 5 xdotool mousemove --window $wid 5 700; }\n"
        "await 'the selection' 'grep -q \"colour range: selected\" $dir/log' okay 6000\n"
        // Exactly the patch's 80 x 60 pixels.
        "grep 'colour range: selected' $dir/log | tail -1 | grep -q 'selected=4800 box=80,50,160,110' && echo EXACT\n"
        "grep 'colour range: selected' $dir/log | tail -1\n"
        "await 'the ants around the patch' 'shot; ants 60 5 $((x + 90)) $((y + 107)) && "
        "ants 5 40 $((x + 157)) $((y + 60)) && plain 60 3 $((x + 20)) $((y + 157))'\n"
        "echo PATCH\n"
        "plain 3 60 $((x + 237)) $((y + 40)) && plain 40 30 $((x + 20)) $((y + 120)) && echo RED-ONLY\n"
        // The old selection, the whole photo, kept in the masks pane.
        "await 'the last area row' 'shot; light $((rx + 25)) $((ry + 15))'\n"
        "echo LASTAREA\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"EMPTY-PANE", "ALL", "PREVIEW", "EXACT", "PATCH", "RED-ONLY", "LASTAREA"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
