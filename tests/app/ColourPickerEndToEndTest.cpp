// The colour picker in the real program: free paint's colour swatch opens
// it with a real click; the red swatch clicked and OK pressed, the options
// panel's swatch turns red and the next stroke paints red.  Opened again,
// its exact-colour button opens the exact-colour dialog, "#00FF00" typed
// into the hex field with real keys and OK, OK: the next stroke is green.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(ColourPickerEndToEnd, FreePaintSwatchPicksTheColourOfTheNextStroke)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 400x300 xc:'rgb(40,90,210)' PNG24:" + ShellQuote(photo)), 0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "40,90,210", "400x300") +
        // rgb X Y: "R G B" of a screen pixel.
        "rgb() { convert $dir/shots/s.png -format \"%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] "
        "%[fx:int(255*p{$1,$2}.b)]\" info: 2>/dev/null; }\n"
        // is X Y R G B: the pixel is within 40 of that colour.
        "is() { set -- $(rgb $1 $2) $3 $4 $5; [ -n \"$3\" ] && [ $(( ($1-$4)*($1-$4) < 1600 && ($2-$5)*($2-$5) < 1600 "
        "&& ($3-$6)*($3-$6) < 1600 )) = 1 ]; }\n"
        "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
        "pick() { mv $1 $2; timeout 5 xdotool click --window $wid 1; mv $3 $4; }\n"
        "drag() { mv $1 $2; timeout 5 xdotool mousedown 1; i=$1; while [ $i -lt $3 ]; do i=$((i + 10)); "
        "mv $i $2; done; timeout 5 xdotool mouseup 1; }\n"
        "key() { timeout 5 xdotool key --window $wid $*; }\n"
        "corner() { set -- $(grep 'dialog placed:' $dir/log | tail -1 | sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\).*/\\1 \\2/'); "
        "dx=$1; dy=$2; }\n"
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "await 'free paint' 'shot; is $((tx + 437)) 93 255 255 255' 'pick $((pl + 15)) $((pt + 45)) $((x + 100)) $((y + 150))' 4000\n"
        "echo FREE-PAINT\n"
        // The swatch opens the picker.
        "n=$(placed)\n"
        "await 'the colour picker' '[ $(placed) -gt $n ] && grep -q \"colour picker: exact\" $dir/log' "
        "'click $((tx + 437)) 93' 3000\n"
        "corner; echo \"PICKER at $dx,$dy\"\n"
        "set -- $(at 'colour picker: swatch 2 at'); click $((dx + $1)) $((dy + $2))\n"
        "n=$(closed); key Return\n"
        "await 'the picker to close' '[ $(closed) -gt $n ]'\n"
        "await 'the red swatch' 'shot; is $((tx + 437)) 93 255 0 0'\n"
        "echo RED-SWATCH\n"
        "await 'the red line' 'shot; is $((x + 200)) $((y + 150)) 255 0 0' 'drag $((x + 100)) $((y + 150)) $((x + 300))' 3000\n"
        "echo \"RED-LINE $(rgb $((x + 200)) $((y + 150)))\"\n"
        "is $((x + 200)) $((y + 200)) 40 90 210 && echo ONLY-THE-LINE\n"
        // Again, through the exact-colour dialog.
        "n=$(placed)\n"
        "await 'the picker again' '[ $(placed) -gt $n ]' 'click $((tx + 437)) 93' 3000\n"
        "corner; set -- $(at 'colour picker: exact at'); ex=$((dx + $1)); ey=$((dy + $2))\n"
        "n=$(placed)\n"
        "await 'the exact-colour dialog' '[ $(placed) -gt $n ] && grep -q \"exact colour: hex\" $dir/log' "
        "'click $ex $ey' 3000\n"
        "corner; set -- $(at 'exact colour: hex at'); click $((dx + $1)) $((dy + $2))\n"
        "key ctrl+a BackSpace\n"
        "typein '#00FF00'\n"
        // Each Return closes one dialog; the next key waits for that close.
        "n=$(closed); key Return\n"
        "await 'the exact-colour dialog to close' '[ $(closed) -gt $n ]'\n"
        "n=$(closed); key Return\n"
        "await 'the picker to close' '[ $(closed) -gt $n ]'\n"
        "await 'the green swatch' 'shot; is $((tx + 437)) 93 0 255 0'\n"
        "echo GREEN-SWATCH\n"
        "await 'the green line' 'shot; is $((x + 200)) $((y + 100)) 0 255 0' 'drag $((x + 100)) $((y + 100)) $((x + 300))' 3000\n"
        "echo \"GREEN-LINE $(rgb $((x + 200)) $((y + 100)))\"\n"
        // Read once the view has drawn the rows of both lines again.
        "await 'the red line kept' 'shot; is $((x + 200)) $((y + 150)) 255 0 0' && echo RED-KEPT\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"FREE-PAINT", "PICKER", "RED-SWATCH", "RED-LINE", "ONLY-THE-LINE", "GREEN-SWATCH",
                             "GREEN-LINE", "RED-KEPT"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
