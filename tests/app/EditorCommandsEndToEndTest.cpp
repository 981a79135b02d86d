// The edit view's "add an image as a layer" button in the real program: a
// real click opens our file chooser, the fixture's path is typed into its
// path field with real keys, and the view then shows the added layer centred
// over the photo.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(EditorCommandsEndToEnd, AddImageButtonAddsTheTypedFileAsALayer)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' PNG24:" + ShellQuote(photo)), 0);
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(dir.File("layers"))), 0);
    const std::string leaf = dir.File("layers/leaf.png");
    ASSERT_EQ(RunCommand("convert -size 60x40 xc:'rgb(40,90,210)' PNG24:" + ShellQuote(leaf)), 0);
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    const std::string ready = dir.File("wm-ready");
    const std::string script =
        // A home and a temporary folder of its own: no other run's crash
        // file is offered at the start, and the screenshots stay out of the
        // album's folders.
        "dir=" + ShellQuote(dir.Path()) + "\n"
        "mkdir -p $dir/home $dir/tmp $dir/shots\n"
        "export BRISVANE_SCALE=1 HOME=$dir/home TMPDIR=$dir/tmp\n"
        // shot: the window; box COLOUR: where that colour lies ("WxH+X+Y");
        // bar: the tool bar's black strip in a row of it ("W+X").
        "shot() { import -window $wid $dir/shots/s.png 2>/dev/null; }\n"
        "box() { convert $dir/shots/s.png -alpha off -fuzz 1% -fill 'srgb(255,0,255)' -opaque \"srgb($1)\" "
        "-fuzz 0 -fill black +opaque 'srgb(255,0,255)' -fill white -opaque 'srgb(255,0,255)' "
        "-format '%@' info: 2>/dev/null; }\n"
        "bar() { convert $dir/shots/s.png -alpha off -crop 1280x4+0+80 +repage -fill red -opaque 'srgb(0,0,0)' "
        "-fill black +opaque red -fill white -opaque red -format '%w+%X' -trim info: 2>/dev/null | "
        "sed 's/+$//'; }\n"
        "click() { timeout 5 xdotool mousemove --window $wid --sync $1 $2 click 1; }\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "BRISVANE_TRACE=1 " + program + " " + ShellQuote(photo) + " 2>$dir/log & pid=$!\n"
        "await_window Brisvane\n"
        "await 'the photo' 'shot; case $(box 200,60,30) in 240x160+*) true;; *) false;; esac'\n"
        "b=$(box 200,60,30); rest=${b#*+}; x=${rest%%+*}; y=${rest#*+}\n"
        "t=$(bar); tx=${t#*+}\n"
        "echo \"PHOTO $b BAR $t\"\n"
        // The tool bar's add-image button opens the chooser: the screen
        // changes where the photo was.
        "cp $dir/shots/s.png $dir/shots/before.png\n"
        "await 'the file chooser' '[ \"$(shot; box 200,60,30)\" != \"$b\" ]' \"click $((tx + 190)) 100\" 3000\n"
        "echo CHOOSER\n"
        // Once it has stopped fading in (two screenshots alike), the part of
        // the window that changed below the tool bar is the chooser; its
        // path field lies in its bottom row, left of the buttons.
        "still() { cp $dir/shots/s.png $dir/shots/a.png; shot; "
        "[ \"$(compare -metric AE $dir/shots/a.png $dir/shots/s.png null: 2>&1)\" = 0 ]; }\n"
        "await 'the chooser to settle' still\n"
        "d=$(convert $dir/shots/before.png $dir/shots/s.png -compose difference -composite -crop 1280x650+0+150 "
        "+repage -colorspace gray -threshold 0 -format '%@' info: 2>/dev/null)\n"
        "dw=${d%%x*}; drest=${d#*x}; dh=${drest%%+*}; drest=${drest#*+}; dx=${drest%%+*}; dy=${drest#*+}\n"
        "echo \"DIALOG $d\"\n"
        "click $((dx + dw * 2 / 5)) $((150 + dy + dh - dh / 22))\n"
        "timeout 10 xdotool type --window $wid --delay 20 " + ShellQuote(leaf) + "\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the added layer' 'shot; case $(box 40,90,210) in 60x40+*) true;; *) false;; esac'\n"
        "l=$(box 40,90,210); lrest=${l#*+}; lx=${lrest%%+*}; ly=${lrest#*+}\n"
        "echo \"LAYER $l\"\n"
        "[ $((lx - x)) -eq 90 ] && [ $((ly - y)) -eq 60 ] && echo CENTRED\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"CHOOSER", "LAYER 60x40+", "CENTRED"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
