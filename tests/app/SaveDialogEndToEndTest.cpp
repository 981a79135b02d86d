// Saving in the real program: the view's save button opens the save dialog,
// the PNG tile and a typed name write a PNG; a preset row writes a JPEG at
// the preset's size; an added layer, the tab's close question answered Yes
// and save back through its tile close the tab and leave the layer in the
// photo file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// chooser: after a click that opens the file chooser ($n: the count of
// placed dialogs before it), waits until it is placed and at rest, so the
// keys typed next reach its name field.
const std::string kChooserReady =
    "chooser() { await 'the file chooser' '[ $(grep -c \"dialog placed:\" $dir/log) -gt $n ]'; "
    "await 'the chooser to settle' still; }\n";

}  // namespace

TEST(SaveDialogEndToEnd, SaveButtonPngTileAndPresetWriteFiles)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    const std::string png = dir.File("saved.png"), jpg = dir.File("web.jpg");
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(fixture.photo, endtoend::AddImageFixture::kPhotoColour,
                                        endtoend::AddImageFixture::kPhotoSize) +
        "tile() { grep \"save dialog: $1 \" $dir/log | tail -1 | sed 's/.* at //'; }\n" + kChooserReady +
        "await 'the save dialog' 'grep -q \"save dialog: tile 104\" $dir/log' \"click $((tx + 70)) 100\" 3000\n"
        "shot; cp $dir/shots/s.png $dir/shots/dialog.png; echo DIALOG\n"
        "n=$(grep -c 'dialog placed:' $dir/log)\n"
        "set -- $(tile 'tile 104'); echo \"TILE $1 $2\"; click $1 $2\n"
        "chooser\n"
        "timeout 5 xdotool key --window $wid ctrl+a BackSpace\n"
        "typein " + ShellQuote(png) + "\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the PNG file' '[ -s " + ShellQuote(png) + " ]' && echo PNG-WRITTEN\n"
        "n=$(grep -c 'save dialog: tile 104' $dir/log)\n"
        "await 'the save dialog again' '[ $(grep -c \"save dialog: tile 104\" $dir/log) -gt $n ]' "
        "\"click $((tx + 70)) 100\" 3000\n"
        "n=$(grep -c 'dialog placed:' $dir/log)\n"
        "set -- $(tile 'preset 1'); click $1 $2\n"
        "chooser\n"
        "timeout 5 xdotool key --window $wid ctrl+a BackSpace\n"
        "typein " + ShellQuote(jpg) + "\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the JPEG file' '[ -s " + ShellQuote(jpg) + " ]' && echo JPG-WRITTEN\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"DIALOG", "PNG-WRITTEN", "JPG-WRITTEN"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    std::string id;
    RunCommand("identify -format '%m %wx%h' " + ShellQuote(png), &id);
    EXPECT_EQ(id, "PNG 240x160");
    id.clear();
    RunCommand("identify -format '%m' " + ShellQuote(jpg), &id);
    EXPECT_EQ(id, "JPEG");
}

// A 3000 x 2000 photo: the dialog's shipped "Web 2048" row and a typed name
// write a JPEG 2048 px on its long side; a screenshot of the dialog is kept.
TEST(SaveDialogEndToEnd, TheWebPresetRowResizesALargePhoto)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("large.jpg"), jpg = dir.File("web.jpg");
    ASSERT_EQ(RunCommand("convert -size 3000x2000 xc:'rgb(200,60,30)' -quality 90 " + ShellQuote(photo)), 0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        // Shown fitted to the view: any size will do.
        endtoend::EditorWithPhotoScript(photo, "200,60,30", "[1-9][0-9]*x[1-9][0-9]*") +
        "tile() { grep \"save dialog: $1 \" $dir/log | tail -1 | sed 's/.* at //'; }\n" + kChooserReady +
        "await 'the save dialog' 'grep -q \"save dialog: preset 1\" $dir/log' \"click $((tx + 70)) 100\" 3000\n"
        "await 'the save dialog to settle' still; cp $dir/shots/s.png $dir/shots/dialog.png; echo DIALOG\n"
        "n=$(grep -c 'dialog placed:' $dir/log)\n"
        "set -- $(tile 'preset 1'); echo \"ROW $1 $2\"; click $1 $2\n"
        "chooser\n"
        "timeout 5 xdotool key --window $wid ctrl+a BackSpace\n"
        "typein " + ShellQuote(jpg) + "\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the JPEG file' '[ -s " + ShellQuote(jpg) + " ]' && echo JPG-WRITTEN\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"DIALOG", "JPG-WRITTEN"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    std::string id;
    RunCommand("identify -format '%m %wx%h' " + ShellQuote(jpg), &id);
    EXPECT_EQ(id, "JPEG 2048x1365");
    // The dialog as the user saw it: the preset rows and tiles are there
    // (not a blank or black window).
    std::string colours;
    RunCommand("convert " + ShellQuote(dir.File("shots/dialog.png")) + " -format '%k' info:", &colours);
    EXPECT_GT(std::atoi(colours.c_str()), 50) << colours;
    if (const char* keep = std::getenv("BV_KEEP_SHOTS"))
        RunCommand("cp " + ShellQuote(dir.File("shots/dialog.png")) + " " + ShellQuote(std::string(keep) + "/save-dialog-web.png"));
}


// A 16-bit TIFF in the editor, saved back through the save dialog's tile:
// the program asks before writing 8 bits a channel, and Esc on that question
// writes nothing.  With the photo's folder made read-only, Yes ends in the
// error box naming the file and the reason, and the file stays as it was.
// Writable again, Yes writes the photo back: tiffinfo and identify find an
// 8-bit TIFF of the photo's size.
TEST(SaveDialogEndToEnd, SavingBackASixteenBitTiffAsksFirstAndAFailedSaveSaysWhy)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "tiffinfo"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    const std::string folder = dir.File("photos"), photo = dir.File("photos/deep.tif");
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(folder) + " && convert -size 240x160 xc:'rgb(200,60,30)' -depth 16 " +
                         ShellQuote(photo)),
              0);
    std::string info;
    RunCommand("tiffinfo " + ShellQuote(photo) + " 2>/dev/null | grep 'Bits/Sample'", &info);
    ASSERT_NE(info.find("16"), std::string::npos) << info;
    // A folder nobody may write in: immutable for root, read-only otherwise.
    const std::string lock = "chattr +i " + ShellQuote(folder) + " 2>/dev/null || chmod a-w " + ShellQuote(folder);
    const std::string unlock = "chattr -i " + ShellQuote(folder) + " 2>/dev/null; chmod u+w " + ShellQuote(folder);
    ASSERT_EQ(RunCommand(lock), 0);
    const bool lockHolds = RunCommand("touch " + ShellQuote(folder + "/probe") + " 2>/dev/null") != 0;
    RunCommand(unlock);
    if (!lockHolds) GTEST_SKIP() << "no way to make a folder read-only here";
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "200,60,30", "240x160") +
        "key() { timeout 5 xdotool key --window $wid $*; }\n"
        "boxes() { grep -c \"message box: $1\" $dir/log; }\n"
        "shut() { grep -c \"message box closed: $1\" $dir/log; }\n"
        "back() { set -- $(at 'save dialog: tile 102 '); click $1 $2; }\n"
        "sum() { md5sum < " + ShellQuote(photo) + "; }\n"
        "before=$(sum)\n"
        "await 'the save dialog' 'grep -q \"save dialog: tile 102\" $dir/log' \"click $((tx + 70)) 100\" 3000\n"
        "await 'the dialog to settle' still\n"
        // 1. The depth question, Esc: nothing written.
        "back\n"
        "await 'the depth question' \"placed_after 'holds 16 bits'\"\n"
        "await 'the question closed by Esc' '[ $(shut 2) -ge 1 ]' 'key Escape' 1000\n"
        "grep 'message box: .*holds 16 bits' $dir/log | head -1\n"
        "[ \"$(sum)\" = \"$before\" ] && echo ESC-WROTE-NOTHING\n"
        // 2. The folder read-only, Yes: the error box.
        + lock + "\n"
        "await 'the dialog to settle again' still\n"
        "back\n"
        "await 'the depth question again' '[ $(boxes \"icon=[0-9]* buttons=5 text=deep.tif holds 16 bits\") -ge 2 ]'\n"
        "await 'the error box' '[ $(boxes \"icon=3 \") -ge 1 ]' 'key y' 1000\n"
        "grep 'message box: icon=3 ' $dir/log | tail -1\n"
        "await 'the error box placed' \"placed_after 'message box: icon=3'\"\n"
        "await 'the error box closed' '[ $(shut 1) -ge 1 ]' 'key Return' 1000\n"
        "[ \"$(sum)\" = \"$before\" ] && echo FAILED-SAVE-KEPT-THE-FILE\n"
        + unlock + "\n"
        // 3. Writable again, Yes: the photo written back.
        "await 'the dialog to settle once more' still\n"
        "back\n"
        "await 'the third depth question' '[ $(boxes \"icon=[0-9]* buttons=5 text=deep.tif holds 16 bits\") -ge 3 ]'\n"
        "await 'the photo written back' '[ \"$(sum)\" != \"$before\" ]' 'key y' 1000 && echo WRITTEN\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    RunCommand(unlock);
    for (const char* step : {"ESC-WROTE-NOTHING", "FAILED-SAVE-KEPT-THE-FILE", "WRITTEN"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    EXPECT_NE(out.find("message box: icon=1 buttons=5 text=deep.tif holds 16 bits a channel. Saving it back writes 8 "
                       "bits a channel"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("message box: icon=3 buttons=4 text=deep.tif could not be saved: you have no permission to "
                       "write in its folder."),
              std::string::npos)
        << out;
    std::string id;
    RunCommand("identify -format '%m %wx%h %z' " + ShellQuote(photo), &id);
    EXPECT_EQ(id, "TIFF 240x160 8");
    info.clear();
    RunCommand("tiffinfo " + ShellQuote(photo) + " 2>/dev/null | grep 'Bits/Sample'", &info);
    EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
}
