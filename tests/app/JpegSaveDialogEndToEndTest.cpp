// The JPEG save dialog in the real program: a photo carrying EXIF, the
// view's save button, the save dialog's JPEG tile; dragging the quality
// slider changes the information panel; OK and a typed name write a JPEG at
// the chosen quality that keeps the photo's EXIF.
#include <gtest/gtest.h>

#include <cstdlib>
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
        "panel() { bv_crop $dir/shots/s.png $info $dir/shots/$1.png; }\n"
        // The panel's second bar is green (128, 192, 128).
        "await 'the panel drawn' 'shot; case $(box 128,192,128) in 0x0*) false;; *) panel first;; esac'\n"
        "set -- $(at 'jpeg dialog: knob'); echo \"KNOB $1 $2\"; drag $1 $2 -80\n"
        "await 'a preview at another quality' 'grep \"jpeg dialog: preview\" $dir/log | tail -1 | "
        "grep -qv \"quality 90 \"'\n"
        "await 'the panel changed' 'shot; panel now; [ \"$(bv_ae $dir/shots/first.png "
        "$dir/shots/now.png)\" != 0 ]' && echo PANEL-CHANGED\n"
        "shot; cp $dir/shots/s.png $dir/shots/dialog.png\n"
        "n=$(placed); set -- $(at 'jpeg dialog: control 1 '); click $1 $2\n"
        "await 'the chooser' 'shot; [ \"$(bv_ae $dir/shots/dialog.png $dir/shots/s.png)\" != 0 ]'\n"
        "await 'the chooser placed' '[ $(placed) -gt $n ]'; await 'the chooser to settle' still\n"
        "timeout 5 xdotool key --window $wid ctrl+a BackSpace\n"
        "typein " + ShellQuote(out) + "\n"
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

// A photo of 1200 x 800 with EXIF and GPS, larger at the dialog's quality
// than 150 KB.  "Lower the quality" chosen from its menu by keys and 150
// typed into "File size" apply on Tab: the preview comes within the size;
// 120 typed then applies on Enter (which does not save).  OK and a typed name write a JPEG within
// 120 KB that keeps the EXIF and GPS.  Then the open photo is replaced
// through the save dialog's other-format tile (the chooser's replace
// question answered Yes): the file keeps its EXIF and GPS (exiftool).
TEST(JpegSaveDialogEndToEnd, ATypedFileSizeAppliesOnTabAndEnterAndTheSavedFileKeepsWithinIt)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import") ||
        !HaveTool("exiftool"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox, ImageMagick or exiftool";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.jpg"), out = dir.File("small.jpg");
    ASSERT_EQ(RunCommand("convert -seed 7 -size 1120x720 plasma:fractal -bordercolor 'rgb(200,60,30)' -border 40 "
                         "-quality 90 " + ShellQuote(photo)),
              0);
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Artist='Size Tester' -GPSLatitude=48.5 "
                         "-GPSLatitudeRef=N -GPSLongitude=11.25 -GPSLongitudeRef=E " + ShellQuote(photo)),
              0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        // Shown fitted to the view: any size will do.
        endtoend::EditorWithPhotoScript(photo, "200,60,30", "[1-9][0-9]*x[1-9][0-9]*") +
        "key() { timeout 5 xdotool key --window $wid $*; }\n"
        "previews() { grep -c 'jpeg dialog: preview' $dir/log; }\n"
        "lastsize() { grep 'jpeg dialog: preview' $dir/log | tail -1 | sed 's/.* size //'; }\n"
        "menus() { grep -c 'jpeg dialog: policy menu open' $dir/log; }\n"
        // lower: the size policy menu's last entry, "Lower the quality", by keys.
        "lower() { local m=$(menus); set -- $(at 'jpeg dialog: control 1097 '); "
        "await 'the policy menu' \"[ \\$(menus) -gt $m ]\" \"click $1 $2\" 2000; "
        "await 'the menu to settle' still; key End; key Return; }\n"
        // target KB: typed into the File size field (left as typed).
        "target() { set -- $1 $(at 'jpeg dialog: control 1096 '); click $2 $3; key ctrl+a BackSpace; "
        "typein $1; }\n"
        "await 'the save dialog' 'grep -q \"save dialog: tile 103\" $dir/log' \"click $((tx + 70)) 100\" 3000\n"
        "set -- $(at 'save dialog: tile 103 '); click $1 $2\n"
        "await 'the first preview' 'grep -q \"jpeg dialog: preview\" $dir/log'\n"
        "echo \"FIRST $(lastsize)\"\n"
        // 1. Lower the quality, 150 KB, Tab.
        "n=$(previews); lower\n"
        "await 'the lower-quality preview' '[ $(previews) -gt $n ]'\n"
        "n=$(previews); target 150; key Tab\n"
        "await 'a preview within 150 KB' '[ $(previews) -gt $n ] && [ $(lastsize) -le 153600 ]' && "
        "echo \"TAB $(lastsize)\"\n"
        // 2. 120 KB, Enter.
        "n=$(previews); target 120; key Return\n"
        "await 'a preview within 120 KB' '[ $(previews) -gt $n ] && [ $(lastsize) -le 122880 ]' && "
        "echo \"ENTER $(lastsize)\"\n"
        "grep -q 'jpeg dialog: saved' $dir/log && echo ENTER-SAVED\n"
        // 3. OK, a name: the file.
        "await 'the preview to settle' still\n"
        "n=$(grep -c 'dialog placed:' $dir/log)\n"
        "set -- $(at 'jpeg dialog: control 1 '); click $1 $2\n"
        "await 'the chooser' '[ $(grep -c \"dialog placed:\" $dir/log) -gt $n ]'\n"
        "await 'the chooser to settle' still\n"
        "key ctrl+a BackSpace\n"
        "typein " + ShellQuote(out) + "\n"
        "key Return\n"
        "await 'the JPEG file' '[ -s " + ShellQuote(out) + " ] && grep -q \"jpeg dialog: saved\" $dir/log' && "
        "echo JPG-WRITTEN\n"
        // 4. The open photo replaced through the other-format tile.
        "before=$(md5sum < " + ShellQuote(photo) + ")\n"
        "n=$(grep -c 'save dialog: tile 105' $dir/log)\n"
        "await 'the save dialog again' '[ $(grep -c \"save dialog: tile 105\" $dir/log) -gt $n ]' "
        "\"click $((tx + 70)) 100\" 3000\n"
        "await 'the save dialog to settle' still\n"
        "n=$(grep -c 'dialog placed:' $dir/log)\n"
        "set -- $(at 'save dialog: tile 105 '); click $1 $2\n"
        "await 'the other-format chooser' '[ $(grep -c \"dialog placed:\" $dir/log) -gt $n ]'\n"
        "await 'the chooser to settle again' still\n"
        "key ctrl+a BackSpace\n"
        "typein " + ShellQuote(photo) + "\n"
        "key Return\n"
        "await 'the replace question' \"placed_after 'message box: icon=1 buttons=5'\"\n"
        "await 'the photo replaced' '[ \"$(md5sum < " + ShellQuote(photo) + ")\" != \"$before\" ]' 'key y' 1000 && "
        "echo REPLACED\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string log;
    InXvfb(script, &log);
    for (const char* step : {"TAB ", "ENTER ", "JPG-WRITTEN", "REPLACED"})
        EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;
    EXPECT_EQ(log.find("ENTER-SAVED"), std::string::npos) << "Enter in the field saved\n" << log;
    const size_t first = log.find("FIRST ");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_GT(std::atoi(log.c_str() + first + 6), 153600) << "the photo must start above the target\n" << log;
    std::string size;
    RunCommand("stat -c %s " + ShellQuote(out), &size);
    EXPECT_GT(std::atoi(size.c_str()), 0) << size;
    EXPECT_LE(std::atoi(size.c_str()), 120 * 1024) << size;
    std::string id;
    RunCommand("identify -format '%m %wx%h' " + ShellQuote(out), &id);
    EXPECT_EQ(id, "JPEG 1200x800") << "lowering the quality keeps the size";
    for (const std::string& file : {out, photo}) {
        std::string exif;
        RunCommand("exiftool -n -Artist -GPSLatitude -GPSLongitude " + ShellQuote(file), &exif);
        EXPECT_NE(exif.find("Size Tester"), std::string::npos) << file << "\n" << exif;
        EXPECT_NE(exif.find("48.5"), std::string::npos) << file << "\n" << exif;
        EXPECT_NE(exif.find("11.25"), std::string::npos) << file << "\n" << exif;
    }
}
