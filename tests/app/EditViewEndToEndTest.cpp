// The edit view in the real program: a photo named on the command line shows
// centred over the checkerboard; real clicks on the zoom-in button, on the
// zoom percentage and its "100%", and on the tabs change what it shows.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(EditViewEndToEnd, PhotoShowsCentredAndZooms)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // A 240 x 160 picture: a transparent border of 20 px around two opaque
    // halves, red and blue, so the checkerboard shows around them.
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:none -fill 'rgb(200,60,30)' -draw 'rectangle 20,20 119,139' "
                         "-fill 'rgb(40,90,210)' -draw 'rectangle 120,20 219,139' PNG32:" +
                         ShellQuote(photo)),
              0);
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    const std::string ready = dir.File("wm-ready");
    const std::string script =
        "export BRISVANE_SCALE=1 HOME=" + ShellQuote(dir.Path()) + "\n" + "dir=" + ShellQuote(dir.Path()) +
        "\n"
        // shot: a screenshot of the window; box: where the photo's two
        // colours lie ("WxH+X+Y"); bar: the tool bar's black strip in a row
        // of it ("W+X"); px X Y: "r,g,b" of a pixel.
        "shot() { bv_shot $dir/s.png; }\n"
        "box() { convert $dir/s.png -alpha off -fuzz 1% -fill 'srgb(255,0,255)' -opaque 'srgb(200,60,30)' "
        "-opaque 'srgb(40,90,210)' -fuzz 0 -fill black +opaque 'srgb(255,0,255)' -fill white "
        "-opaque 'srgb(255,0,255)' -format '%@' info: 2>/dev/null; }\n"
        "bar() { convert $dir/s.png -alpha off -crop 1280x4+0+80 +repage -fill red -opaque 'srgb(0,0,0)' "
        "-fill black +opaque red -fill white -opaque red -format '%w+%X' -trim info: 2>/dev/null | "
        "sed 's/+$//'; }\n"
        "px() { bv_ask pixel $1 $2 $dir/s.png; case $bv_a in *,*) echo $bv_a;; *) convert $dir/s.png -format "
        "\"%[pixel:p{$1,$2}]\" info: 2>/dev/null | sed 's/[^0-9,]//g';; esac; }\n"
        // A click on a tab, then the pointer away from it (the tab's tip
        // shows the page's faded thumbnail while it rests there).
        "tab() { click $1 55; timeout 5 xdotool mousemove --window $wid --sync 640 700; }\n"
        "is() { shot; b=$(box); case $b in $1*) return 0;; esac; return 1; }\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "rm -f $dir/log; " + program + " " + ShellQuote(photo) + " 2>$dir/log & pid=$!\n"
        "await_window Brisvane\n"
        // Shown at its own size, centred between the view's sides, over the
        // checkerboard: light and dark squares at the border, the window's
        // panel outside it.
        "await 'the photo' 'is 200x120+'\n"
        "b=$(box); w=${b%%x*}; rest=${b#*+}; x=${rest%%+*}; y=${rest#*+}\n"
        "t=$(bar); tw=${t%%+*}; tx=${t#*+}\n"
        "echo \"BOX $b BAR $t\"\n"
        "[ $((2 * (x + 100))) -eq $((2 * tx + tw)) ] || [ $((2 * (x + 100) - 2 * tx - tw)) -eq 1 ] && echo CENTRED\n"
        "[ \"$(px $((x + 50)) $((y + 60)))\" = 200,60,30 ] && [ \"$(px $((x + 150)) $((y + 60)))\" = 40,90,210 ] "
        "&& echo COLOURS\n"
        "a=$(px $((x - 15)) $((y - 15))); c=$(px $((x - 7)) $((y - 15))); o=$(px $((x - 25)) $((y + 60)))\n"
        "echo \"CHECKER $a $c $o\"\n"
        "[ \"$a\" != \"$c\" ] && [ \"${a%%,*}\" -gt 150 ] && [ \"${c%%,*}\" -gt 150 ] && [ \"${o%%,*}\" -lt 100 ] "
        "&& echo CHECKERBOARD\n"
        // The zoom-in button (top left of the tool bar): 150 %.
        "await 'a larger photo' 'is 300x180+' \"click $((tx + 10)) 84\" 3000\n"
        // The zoom percentage at the tool bar's right end, then its "100%".
        "await 'the zoom menu' '[ \"$(shot; px $((tx + tw - 40)) 217)\" != \"$(px $((tx + tw - 40)) 400)\" ]' "
        "\"click $((tx + tw - 40)) 94\" 3000\n"
        "await 'the photo at full size' 'is 200x120+' \"click $((tx + tw - 40)) 217\" 3000\n"
        "echo FULLSIZE\n"
        // The album tab hides the photo; the photo's tab shows it again.
        "await 'the album' '! is 200x120+' 'tab 203' 3000\n"
        "await 'the photo again' 'is 200x120+' 'tab 300' 3000\n"
        "echo BACK\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"CENTRED", "COLOURS", "CHECKERBOARD", "FULLSIZE", "BACK"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
