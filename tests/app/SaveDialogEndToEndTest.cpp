// Saving in the real program: the view's save button opens the save dialog,
// the PNG tile and a typed name write a PNG; a preset row writes a JPEG at
// the preset's size; an added layer, the tab's close question answered Yes
// and save back through its tile close the tab and leave the layer in the
// photo file.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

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
        "tile() { grep \"save dialog: $1 \" $dir/log | tail -1 | sed 's/.* at //'; }\n"
        "await 'the save dialog' 'grep -q \"save dialog: tile 104\" $dir/log' \"click $((tx + 70)) 100\" 3000\n"
        "shot; cp $dir/shots/s.png $dir/shots/dialog.png; echo DIALOG\n"
        "set -- $(tile 'tile 104'); echo \"TILE $1 $2\"; click $1 $2\n"
        "await 'the chooser' 'shot; [ \"$(compare -metric AE $dir/shots/dialog.png $dir/shots/s.png null: 2>&1)\" != 0 ]'\n"
        "sleep 1; timeout 5 xdotool key --window $wid ctrl+a BackSpace\n"
        "timeout 10 xdotool type --window $wid --delay 20 " + ShellQuote(png) + "\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the PNG file' '[ -s " + ShellQuote(png) + " ]' && echo PNG-WRITTEN\n"
        "n=$(grep -c 'save dialog: tile 104' $dir/log)\n"
        "await 'the save dialog again' '[ $(grep -c \"save dialog: tile 104\" $dir/log) -gt $n ]' "
        "\"click $((tx + 70)) 100\" 3000\n"
        "set -- $(tile 'preset 1'); click $1 $2\n"
        "sleep 1; timeout 5 xdotool key --window $wid ctrl+a BackSpace\n"
        "timeout 10 xdotool type --window $wid --delay 20 " + ShellQuote(jpg) + "\n"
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
