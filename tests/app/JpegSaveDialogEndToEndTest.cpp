// The JPEG save dialog in the real program: a photo carrying EXIF, the
// view's save button, the save dialog's JPEG tile; dragging the quality
// slider changes the information panel; OK and a typed name write a JPEG at
// the chosen quality that keeps the photo's EXIF.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(JpegSaveDialogEndToEnd, QualitySliderPreviewsAndOkWritesTheFileWithItsExif)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import") ||
        !HaveTool("exiftool"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox, ImageMagick or exiftool";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.jpg"), out = dir.File("tuned.jpg");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' -quality 100 " + ShellQuote(photo)), 0);
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Artist='Dialog Tester' -Make=Brisvane-Test " +
                         ShellQuote(photo)),
              0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "200,60,30", "240x160") +
        "drag() { timeout 5 xdotool mousemove --window $wid --sync $1 $2 mousedown 1; "
        "for s in 1 2 3 4 5 6; do timeout 5 xdotool mousemove --window $wid --sync $(($1 + $3 * s / 6)) $2; "
        "sleep 0.05; done; timeout 5 xdotool mouseup 1; }\n"
        "await 'the save dialog' 'grep -q \"save dialog: tile 103\" $dir/log' \"click $((tx + 70)) 100\" 3000\n"
        "set -- $(at 'save dialog: tile 103 '); click $1 $2\n"
        "await 'the first preview' 'grep -q \"jpeg dialog: preview\" $dir/log' && echo DIALOG\n"
        "info=$(grep 'jpeg dialog: info ' $dir/log | tail -1 | sed 's/.* info //')\n"
        "panel() { convert $dir/shots/s.png -crop $info +repage $dir/shots/$1.png; }\n"
        // The panel's second bar is green (128, 192, 128).
        "await 'the panel drawn' 'shot; case $(box 128,192,128) in 0x0*) false;; *) panel first;; esac'\n"
        "set -- $(at 'jpeg dialog: knob'); echo \"KNOB $1 $2\"; drag $1 $2 -80\n"
        "await 'a preview at another quality' 'grep \"jpeg dialog: preview\" $dir/log | tail -1 | "
        "grep -qv \"quality 90 \"'\n"
        "await 'the panel changed' 'shot; panel now; [ \"$(compare -metric AE $dir/shots/first.png "
        "$dir/shots/now.png null: 2>&1)\" != 0 ]' && echo PANEL-CHANGED\n"
        "shot; cp $dir/shots/s.png $dir/shots/dialog.png\n"
        "set -- $(at 'jpeg dialog: control 1 '); click $1 $2\n"
        "await 'the chooser' 'shot; [ \"$(compare -metric AE $dir/shots/dialog.png $dir/shots/s.png null: 2>&1)\" != 0 ]'\n"
        "sleep 1; timeout 5 xdotool key --window $wid ctrl+a BackSpace\n"
        "timeout 10 xdotool type --window $wid --delay 20 " + ShellQuote(out) + "\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the JPEG file' '[ -s " + ShellQuote(out) + " ] && grep -q \"jpeg dialog: saved\" $dir/log' && "
        "echo JPG-WRITTEN\n"
        "echo \"SAVED $(grep 'jpeg dialog: saved' $dir/log | tail -1 | sed 's/.*quality \\([0-9]*\\) .*/\\1/')\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string log;
    InXvfb(script, &log);
    for (const char* step : {"DIALOG", "PANEL-CHANGED", "JPG-WRITTEN"})
        EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;
    const size_t at = log.find("SAVED ");
    ASSERT_NE(at, std::string::npos) << log;
    const int quality = std::atoi(log.c_str() + at + 6);
    EXPECT_GT(quality, 0);
    EXPECT_LT(quality, 90) << "the drag lowered the quality";
    std::string id;
    RunCommand("identify -format '%m %wx%h %Q' " + ShellQuote(out), &id);
    EXPECT_EQ(id, "JPEG 240x160 " + std::to_string(quality));
    std::string exif;
    RunCommand("exiftool -a -G1 -Artist -Make " + ShellQuote(out), &exif);
    EXPECT_NE(exif.find("Dialog Tester"), std::string::npos) << exif;
    EXPECT_NE(exif.find("Brisvane-Test"), std::string::npos) << exif;
}
