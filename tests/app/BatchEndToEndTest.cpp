// The batch in the real program under a virtual X server with a window
// manager, driven by real clicks and keys: three photos are selected in the
// album with a click and two Ctrl+clicks, the tool bar's batch button opens
// the folder chooser (the stored output folder preselected), Return takes it
// and the three photos are written there through the stored sample scheme,
// carrying their EXIF.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(BatchEndToEnd, TheToolBarsBatchButtonWritesTheSelectedPhotosIntoTheChosenFolder)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "identify", "exiftool");
    testsupport::ScopedTempDir dir;
    const std::string pictures = dir.File("Pictures"), out = dir.File("out");
    ASSERT_TRUE(fsys::MakeDirectories(pictures));
    ASSERT_TRUE(fsys::MakeDirectories(out));
    const char* colours[] = {"#FF0000", "#00FF00", "#00FFFF"};
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        const std::string path = pictures + "/" + names[i] + ".jpg";
        ASSERT_EQ(RunCommand("convert -size 2400x1800 xc:'" + std::string(colours[i]) + "' -quality 92 " +
                             ShellQuote(path)),
                  0);
        ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Make=BatchCam -Model=M" + std::string(names[i]) +
                             " " + ShellQuote(path)),
                  0);
    }
    ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));
    // Large thumbnails, no editing wizard; the batch runs the shipped
    // sample scheme that brings the long side to 2048 and writes JPEGs
    // named "<name>_b.jpg" into the stored folder.
    const std::string scheme = endtoend::Built("app-data/Schemes/Long side 2048.bvscm");
    ASSERT_TRUE(fsys::IsRegularFile(scheme));
    const std::string settings = "[Album]\nViewMode=dword:4\n[Editor]\nAutoWizard=dword:0\n"
                                 "[Batch]\nFolder=sz:" + out + "\nSuffix=sz:_b\nSizeMode=dword:0\n"
                                 "Quality=dword:85\nExif=dword:2\nFormat=dword:0\nScheme=sz:" + scheme + "\n";
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File(".config/Brisvane/registry.ini"), settings.data(), settings.size()));

    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string shot = ShellQuote(dir.File("shot.png")), mask = ShellQuote(dir.File("mask.png"));
    const std::string ready = dir.File("wm-ready");
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    const std::string script =
        "unset XDG_CONFIG_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) +
        " XDG_DATA_HOME=" + ShellQuote(dir.File("data")) + "\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n" +
        program + " 2>" + log + " & pid=$!\n"
        "await_window Brisvane\n"
        "await 'the pictures folder' 'grep -q \"folder shown: .*/Pictures/\" " + log + "'\n"
        "red='(r>0.7)*(g<0.3)*(b<0.3)'; green='(g>0.7)*(r<0.3)*(b<0.3)'; cyan='(g>0.7)*(b>0.7)*(r<0.3)'\n"
        "count() { import -window $wid " + shot + "; convert " + shot + " -sample 25% -fx \"$1\" -format "
        "'%[fx:int(mean*w*h)]' info:; }\n"
        "box() { import -window $wid " + shot + "; convert " + shot + " -sample 25% -fx \"$1\" " + mask + ";"
        " b=$(convert " + mask + " -format '%@' info:); W=${b%%x*}; rest=${b#*x}; H=${rest%%+*}; rest=${rest#*+};"
        " X=${rest%%+*}; Y=${rest#*+}; W=$((W * 4)); H=$((H * 4)); X=$((X * 4)); Y=$((Y * 4)); }\n"
        "await 'the three thumbnails' '[ $(count \"$red\") -gt 300 ] && [ $(count \"$green\") -gt 300 ] &&"
        " [ $(count \"$cyan\") -gt 300 ]'\n"
        "box \"$red\"; ax=$((X + W / 2)); ay=$((Y + H / 2))\n"
        "box \"$green\"; gx=$((X + W / 2)); gy=$((Y + H / 2))\n"
        "box \"$cyan\"; cx=$((X + W / 2)); cy=$((Y + H / 2))\n"
        "xdotool mousemove --window $wid --sync $ax $ay click 1; sleep 0.3\n"
        "xdotool mousemove --window $wid --sync $gx $gy keydown ctrl click 1 keyup ctrl; sleep 0.3\n"
        "xdotool mousemove --window $wid --sync $cx $cy keydown ctrl click 1 keyup ctrl; sleep 0.3\n"
        "line=$(grep 'batch button: ' " + log + " | tail -1); echo \"BUTTON $line\"\n"
        "BX=$(echo \"$line\" | sed 's/.*x=\\([0-9-]*\\).*/\\1/'); BY=$(echo \"$line\" | sed 's/.*y=\\([0-9-]*\\).*/\\1/')\n"
        "n=$(grep -c 'dialog placed' " + log + ")\n"
        "await 'the batch' 'grep -q \"batch: dialog for 3 photos\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $BX $BY click 1; sleep 0.2; xdotool mousemove --window $wid --sync"
        " $((BX + 1)) $((BY + 1))' 3000\n"
        "await 'the batch dialog' '[ $(grep -c \"dialog placed\" " + log + ") -gt $n ]'\n"
        "await 'the batch run' 'grep -q \"batch run: \" " + log + "' 'xdotool key Return' 3000\n"
        "grep -E 'batch' " + log + " | sed 's/^/TRACE /'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string output;
    InXvfb(script, &output);
    EXPECT_NE(output.find("TRACE batch run: 3 of 3 written into " + out), std::string::npos) << output;
    for (const char* name : names) {
        const std::string written = out + "/" + name + "_b.jpg";
        std::string size;
        RunCommand("identify -format '%m %wx%h' " + ShellQuote(written), &size);
        EXPECT_EQ(size, "JPEG 2048x1536") << written;
        std::string model;
        RunCommand("exiftool -s3 -Make -Model " + ShellQuote(written), &model);
        EXPECT_EQ(model, "BatchCam\nM" + std::string(name) + "\n") << written;
    }
    EXPECT_EQ(output.find("STILL-RUNNING"), std::string::npos) << output;
}
