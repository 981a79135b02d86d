// The album's Ctrl+A and batch to PNG in the real program under a virtual X
// server with a window manager, driven by real keys and clicks: Ctrl+A in
// the photo list lights the tool bar's batch button, which opens the batch
// dialog on both photos; the scheme button opens the file chooser in the
// user's own scheme folder; Go! writes PNGs at the photos' own size (the
// stored "Web 2048" preset's size rule is the JPEG output's), with alpha and
// the photos' EXIF, checked with identify, pngcheck and exiftool.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

std::string Output(const std::string& command)
{
    std::string out;
    RunCommand(command, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(AlbumBatchPngEndToEnd, CtrlAThenTheBatchButtonWritesPngsAtTheirOwnSizeWithAlphaAndExif)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "identify", "exiftool", "pngcheck");
    testsupport::ScopedTempDir dir;
    const std::string pictures = dir.File("Pictures"), out = dir.File("out");
    ASSERT_TRUE(fsys::MakeDirectories(pictures));
    ASSERT_TRUE(fsys::MakeDirectories(out));
    const char* colours[] = {"#FF0000", "#00FF00"};
    const char* names[] = {"photo_01", "photo_02"};
    for (int i = 0; i < 2; ++i) {
        const std::string path = pictures + "/" + names[i] + ".jpg";
        ASSERT_EQ(RunCommand("convert -size 3000x2000 xc:'" + std::string(colours[i]) + "' -quality 92 " +
                             ShellQuote(path)),
                  0);
        ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Make=BatchCam -Model=M" + std::to_string(i) + " " +
                             ShellQuote(path)),
                  0);
    }
    // A scheme of the user's own (as one saved from the history).
    const std::string mine = dir.File("data/Brisvane/Schemes");
    ASSERT_TRUE(fsys::MakeDirectories(mine));
    ASSERT_EQ(RunCommand("cp " + ShellQuote(endtoend::Built("app-data/Schemes/Brighter.bvscm")) + " " +
                         ShellQuote(mine + "/Mine.bvscm")),
              0);
    ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));
    // The batch was last left on PNG, the text "soft" as a suffix, the
    // output folder and the preset "Web 2048" (2048 px on the long side).
    const std::string settings = "[Album]\nViewMode=dword:4\n[Editor]\nAutoWizard=dword:0\n"
                                 "[Batch]\nFolder=sz:" + out + "\nText=sz:soft\nNamePos=dword:0\nFormat=dword:2\n"
                                 "Preset=sz:Web 2048\n";
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File(".config/Brisvane/registry.ini"), settings.data(), settings.size()));

    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string shot = ShellQuote(dir.File("shot.png")), mask = ShellQuote(dir.File("mask.png"));
    const std::string still = ShellQuote(dir.File("still.png"));
    const std::string ready = dir.File("wm-ready");
    const std::string script =
        "unset XDG_CONFIG_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) +
        " XDG_DATA_HOME=" + ShellQuote(dir.File("data")) + "\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n" +
        ShellQuote(endtoend::Built("app/brisvane")) + " 2>" + log + " & pid=$!\n"
        "bv_log=" + log + "\n"
        "await_window Brisvane\n"
        "await 'the pictures folder' 'grep -q \"folder shown: .*/Pictures/\" " + log + "'\n"
        "red='(r>0.7)*(g<0.3)*(b<0.3)'; green='(g>0.7)*(r<0.3)*(b<0.3)'\n"
        "count() { bv_shot " + shot + "; convert " + shot + " -sample 25% PNG24:- | pixmask \"$1\" | convert png:- -format "
        "'%[fx:int(mean*w*h)]' info:; }\n"
        "box() { bv_shot " + shot + "; convert " + shot + " -sample 25% PNG24:- | pixmask \"$1\" | convert png:- " + mask + ";"
        " b=$(convert " + mask + " -format '%@' info:); W=${b%%x*}; rest=${b#*x}; H=${rest%%+*}; rest=${rest#*+};"
        " X=${rest%%+*}; Y=${rest#*+}; W=$((W * 4)); H=$((H * 4)); X=$((X * 4)); Y=$((Y * 4)); }\n"
        "await 'the two thumbnails' '[ $(count \"$red\") -gt 300 ] && [ $(count \"$green\") -gt 300 ]'\n"
        "still() { cp -f " + shot + " " + still + " 2>/dev/null; bv_still " + shot + "; }\n"
        // A click beside the photos gives the list the keys; then Ctrl+A.
        "box \"$red\"; xdotool mousemove --window $wid --sync $((X + W / 2)) $((Y + H + 120)) click 1\n"
        "await 'two photos selected' 'grep -q \"photos selected: 2\" " + log + "' 'xdotool key --window $wid ctrl+a' 1000\n"
        "line=$(grep 'batch button: ' " + log + " | tail -1); echo \"BUTTON $line\"\n"
        "BX=$(echo \"$line\" | sed 's/.*x=\\([0-9-]*\\).*/\\1/'); BY=$(echo \"$line\" | sed 's/.*y=\\([0-9-]*\\).*/\\1/')\n"
        "n=$(grep -c 'dialog placed' " + log + ")\n"
        "await 'the batch' 'grep -q \"batch: dialog for 2 photos\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $BX $BY click 1; xdotool mousemove --window $wid --sync"
        " $((BX + 1)) $((BY + 1))' 3000\n"
        "await 'the batch dialog' '[ $(grep -c \"dialog placed\" " + log + ") -gt $n ]'\n"
        "placed() { line=$(grep 'dialog placed:' " + log + " | tail -1);"
        " DX=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); DY=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/');"
        " DW=$(echo \"$line\" | sed 's/.*width=\\([0-9-]*\\).*/\\1/'); DH=$(echo \"$line\" | sed 's/.*height=\\([0-9-]*\\).*/\\1/'); }\n"
        "placed; bx=$DX; by=$DY\n"
        "ctl=$(grep 'batch: controls ' " + log + " | tail -1)\n"
        "at() { p=$(echo \"$ctl\" | sed \"s/.* $1=\\([0-9,-]*\\).*/\\1/\"); X=$((bx + ${p%%,*})); Y=$((by + ${p#*,})); }\n"
        "go=$(grep 'batch: go=' " + log + " | tail -1 | sed 's/.*go=//'); GX=$((bx + ${go%%,*})); GY=$((by + ${go#*,}))\n"
        "await 'the batch dialog to settle' still\n"
        "cp " + shot + " " + ShellQuote(dir.File("dialog.png")) + "\n"
        // The scheme chooser opens; Escape leaves it unchosen.
        "at scheme; n=$(grep -c 'dialog placed' " + log + ")\n"
        "await 'the scheme chooser' '[ $(grep -c \"dialog placed\" " + log + ") -gt $n ]' 'click $X $Y' 3000\n"
        "await 'the chooser to settle' still\n"
        "cp " + shot + " " + ShellQuote(dir.File("chooser.png")) + "\n"
        // The chooser is wider than the batch dialog: its part left of the
        // dialog shows the album again once it is gone.
        "placed; left=$((bx - DX))x$((DH))+$DX+$DY; echo \"CHOOSER $line\"\n"
        "gone() { bv_shot " + shot + "; [ \"$(compare -metric AE -crop $left " + shot + " " +
        ShellQuote(dir.File("dialog.png")) + " null: 2>&1)\" = 0 ]; }\n"
        "await 'the chooser gone' gone 'timeout 5 xdotool key --window $wid Escape' 2000\n"
        "await 'the run' 'grep -q \"batch: run of 2 files\" " + log + "' 'click $GX $GY' 3000\n"
        "await 'the batch run' 'grep -q \"batch run: \" " + log + "'\n"
        "await 'the dialog closed' 'grep -q \"batch: dialog ended\" " + log + "'\n"
        "grep -E 'batch' " + log + " | sed 's/^/TRACE /'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string output;
    InXvfb(script, &output);
    EXPECT_NE(output.find("TRACE batch run: 2 of 2 written into " + out), std::string::npos) << output;
    for (const char* name : names) {
        const std::string written = out + "/" + name + ".soft.png";
        EXPECT_EQ(Output("identify -format '%m %wx%h' " + ShellQuote(written)), "PNG 3000x2000") << written;
        EXPECT_NE(Output("pngcheck -v " + ShellQuote(written)).find("RGB+alpha"), std::string::npos) << written;
        EXPECT_EQ(Output("exiftool -s3 -Make " + ShellQuote(written)), "BatchCam") << written;
    }
    EXPECT_EQ(output.find("STILL-RUNNING"), std::string::npos) << output;
    // For a look: the dialog and the chooser as shown.
    if (const char* keep = std::getenv("BV_KEEP_SHOTS")) {
        RunCommand("cp " + ShellQuote(dir.File("dialog.png")) + " " + ShellQuote(std::string(keep) + "-dialog.png"));
        RunCommand("cp " + ShellQuote(dir.File("chooser.png")) + " " + ShellQuote(std::string(keep) + "-chooser.png"));
    }
}

}  // namespace
