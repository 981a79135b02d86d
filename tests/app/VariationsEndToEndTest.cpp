// The variations in the real program, driven with real input: "Exposure
// variations..." opens from the adjust panel's Exposure menu, a click on the
// tile above the middle (one step brighter) glides the lattice to it, and OK
// makes the photo on screen brighter; "Colour variations..." opens from the
// Colour menu with seven tiles, the tile up and right (one step redder) is
// clicked and OK makes the photo redder.  Ctrl+Z brings the pixels back
// exactly each time.
#include <gtest/gtest.h>

#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(VariationsEndToEnd, ABrighterAndARedderTileChangeThePhotoAndUndoExactly)
{
    if (!testsupport::HaveTool("xvfb-run") || !testsupport::HaveTool("xdotool") ||
        !testsupport::HaveTool("openbox") || !testsupport::HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // Two halves, dark and light, in colours nothing else on screen has.
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(150,110,70)' -fill 'rgb(70,60,50)' "
                         "-draw 'rectangle 0,0 119,159' PNG24:" + ShellQuote(photo)),
              0);
    const std::string script =
        endtoend::DialogCheckHelpers(dir.Path()) +
        endtoend::TwoHalvesPhotoScript(dir.Path(), photo) +
        // opendialog BUTTON ROW [hex]: the category button BUTTON px below
        // the menu button's top (100 Exposure, 200 Colour) opens its menu; a
        // click on its row (rows of 20 px, separators of 10 px); then the
        // dialog's place from its trace line, and the dialog at rest once a
        // tile below the photo shows: the one a spacing under the middle, or
        // on the six-around lattice ("hex") the one down and right.
        "opendialog() { mb=$1; mr=$2; lat=$3; n0=$(grep -c 'dialog placed:' $dir/log); "
        "await 'the menu' 'shot; geo $(box $menu_grey $((bx + 124)) $((by + mb)) 400 400); "
        "[ \"${H:-0}\" -gt 150 ]' \"click $((bx + 62)) $((by + mb + 90))\" 3000; "
        "await 'the menu to settle' still; menu_at=$(box $menu_grey $((bx + 124)) $((by + mb)) 100 400); geo $(box $menu_grey $((bx + 124)) $((by + mb)) 400 400); "
        "click $((X + 40)) $((Y + 1 + mr + 10)); "
        "await 'the dialog' '[ $(grep -c \"dialog placed:\" $dir/log) -gt $n0 ]'; "
        "set -- $(grep 'dialog placed:' $dir/log | tail -1 | sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\) "
        "width=\\([0-9]*\\) height=\\([0-9]*\\).*/\\1 \\2 \\3 \\4/'); DX=$1; DY=$2; DW=$3; DH=$4; "
        // The lattice area and its middle, as the dialog lays them out.
        "k=$(( (DW > DH ? DW - DH : DH - DW) / 2 )); AL=$((5 + k)); AR=$((DW - 5 - k)); S=$(( (AR - AL) / 3 )); "
        "CX=$(( DX + (AL + AR) / 2 )); CY=$(( DY + (40 + DH - 5) / 2 )); "
        "echo \"DIALOG $DW x $DH at $DX,$DY spacing $S\"; "
        "if [ \"$lat\" = hex ]; then LX=$((CX + S * 115 / 200)); LY=$((CY + S * 115 * 866 / 100000)); else LX=$CX; LY=$((CY + S)); fi; "
        "await 'the lattice' 'shot; [ \"$(box $menu_grey $((bx + 124)) $((by + mb)) 100 400)\" != \"$menu_at\" ] && "
        "[ \"$(convert $dir/shots/s.png -crop 20x20+$((LX - 10))+$((LY - 10)) +repage -format \"%[fx:int(1000*mean)]\" info:)\" "
        "-gt 0 ]'; await 'the dialog to settle' still; cp $dir/shots/s.png $dir/shots/opened.png; }\n"
        // pick X Y: a click on a tile, then the glide to it at rest.
        "pick() { click $1 $2; await 'the glide' 'shot; [ \"$(bv_ae $dir/shots/opened.png "
        "$dir/shots/s.png)\" -gt 1000 ]'; await 'the glide to settle' still; }\n"
        "ok() { click $((DX + DW - 160 + 72)) $((DY + 340 + 12)); await 'the dialog to close' "
        "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n"
        "undo() { timeout 5 xdotool key --window $wid ctrl+z; await 'the undo' 'shot; photo now; same now start'; }\n"
        "redness() { convert $dir/shots/$1.png -format '%[fx:int(1000*(mean.r-mean.b))]' info:; }\n"
        // 1. Exposure variations: the Exposure menu's row after the spot
        // metering; the tile one spacing above the middle is brighter.
        "opendialog 100 110\n"
        "pick $CX $((CY - S))\n"
        "ok; photo brighter\n"
        "echo \"EXPOSURE $(mean start) -> $(mean brighter)\"\n"
        "[ $(mean brighter) -gt $(mean start) ] && echo EXPOSURE-BRIGHTER\n"
        "undo && echo EXPOSURE-UNDONE\n"
        // 2. Colour variations: the Colour menu's third row; seven tiles
        // (the middle and six around it on the black lattice area); the
        // tile up and right is one step redder.
        "opendialog 200 40 hex\n"
        "SC=$(( S * 115 / 100 ))\n"
        "tiles=0; for a in 0 1 2 3 4 5 6; do case $a in 0) tx=$CX; ty=$CY;; "
        "1) tx=$((CX + SC / 2)); ty=$((CY - SC * 866 / 1000));; 2) tx=$((CX + SC / 2)); ty=$((CY + SC * 866 / 1000));; "
        "3) tx=$((CX - SC)); ty=$CY;; 4) tx=$((CX - SC / 2)); ty=$((CY + SC * 866 / 1000));; "
        "5) tx=$((CX - SC / 2)); ty=$((CY - SC * 866 / 1000));; 6) tx=$((CX + SC)); ty=$CY;; esac; "
        "v=$(convert $dir/shots/s.png -crop 10x10+$((tx - 5))+$((ty - 5)) +repage -format '%[fx:int(1000*mean)]' info:); "
        "[ \"$v\" -gt 20 ] && tiles=$((tiles + 1)); done\n"
        "echo \"COLOUR TILES $tiles\"\n"
        "[ $tiles = 7 ] && echo COLOUR-SEVEN-TILES\n"
        "pick $((CX + SC / 2)) $((CY - SC * 866 / 1000))\n"
        "ok; photo redder\n"
        "echo \"COLOUR $(redness start) -> $(redness redder)\"\n"
        "[ $(redness redder) -gt $(redness start) ] && echo COLOUR-REDDER\n"
        "undo && echo COLOUR-UNDONE\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step :
         {"EXPOSURE-BRIGHTER", "EXPOSURE-UNDONE", "COLOUR-SEVEN-TILES", "COLOUR-REDDER", "COLOUR-UNDONE"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
