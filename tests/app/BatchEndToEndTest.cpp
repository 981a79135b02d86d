// The batch in the real program under a virtual X server with a window
// manager, driven by real clicks and keys: three photos are selected in the
// album with a click and two Ctrl+clicks, the tool bar's batch button opens
// the batch dialog on them, a shipped sample scheme is chosen through the
// file chooser and JPEG from the format menu, and Go! writes the three
// photos into the stored output folder, carrying their EXIF, while the
// dialog's strip shows their thumbnails and the percentage.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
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
        // Large enough for the run to last a while.
        ASSERT_EQ(RunCommand("convert -size 6000x4500 xc:'" + std::string(colours[i]) + "' -quality 92 " +
                             ShellQuote(path)),
                  0);
        ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Make=BatchCam -Model=M" + std::string(names[i]) +
                             " " + ShellQuote(path)),
                  0);
    }
    ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));
    // Large thumbnails, no editing wizard; the batch was last left on PNG
    // with the text "b" as a suffix and the output folder, no scheme.
    const std::string scheme = endtoend::Built("app-data/Schemes/Long side 2048.bvscm");
    ASSERT_TRUE(fsys::IsRegularFile(scheme));
    const std::string settings = "[Album]\nViewMode=dword:4\n[Editor]\nAutoWizard=dword:0\n"
                                 "[Batch]\nFolder=sz:" + out + "\nText=sz:b\nNamePos=dword:0\nFormat=dword:2\n";
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File(".config/Brisvane/registry.ini"), settings.data(), settings.size()));

    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string shot = ShellQuote(dir.File("shot.png")), mask = ShellQuote(dir.File("mask.png"));
    const std::string still = ShellQuote(dir.File("still.png")), stripShot = ShellQuote(dir.File("strip.png"));
    const std::string ready = dir.File("wm-ready");
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    const std::string script =
        "unset XDG_CONFIG_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) +
        " XDG_DATA_HOME=" + ShellQuote(dir.File("data")) + "\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "bv_log=" + log + "\n" + program + " 2>" + log + " & pid=$!\n"
        "await_window Brisvane\n"
        "await 'the pictures folder' 'grep -q \"folder shown: .*/Pictures/\" " + log + "'\n"
        "red='(r>0.7)*(g<0.3)*(b<0.3)'; green='(g>0.7)*(r<0.3)*(b<0.3)'; cyan='(g>0.7)*(b>0.7)*(r<0.3)'\n"
        "count() { bv_shot " + shot + "; convert " + shot + " -sample 25% PNG24:- | pixmask \"$1\" | convert png:- -format "
        "'%[fx:int(mean*w*h)]' info:; }\n"
        "box() { bv_shot " + shot + "; convert " + shot + " -sample 25% PNG24:- | pixmask \"$1\" | convert png:- " + mask + ";"
        " b=$(convert " + mask + " -format '%@' info:); W=${b%%x*}; rest=${b#*x}; H=${rest%%+*}; rest=${rest#*+};"
        " X=${rest%%+*}; Y=${rest#*+}; W=$((W * 4)); H=$((H * 4)); X=$((X * 4)); Y=$((Y * 4)); }\n"
        "await 'the three thumbnails' '[ $(count \"$red\") -gt 300 ] && [ $(count \"$green\") -gt 300 ] &&"
        " [ $(count \"$cyan\") -gt 300 ]'\n"
        "box \"$red\"; ax=$((X + W / 2)); ay=$((Y + H / 2))\n"
        "box \"$green\"; gx=$((X + W / 2)); gy=$((Y + H / 2))\n"
        "box \"$cyan\"; cx=$((X + W / 2)); cy=$((Y + H / 2))\n"
        "xdotool mousemove --window $wid --sync $ax $ay click 1; await 'one photo selected' 'selected 1'\n"
        "xdotool mousemove --window $wid --sync $gx $gy keydown ctrl click 1 keyup ctrl\n"
        "await 'two photos selected' 'selected 2'\n"
        "xdotool mousemove --window $wid --sync $cx $cy keydown ctrl click 1 keyup ctrl\n"
        "await 'three photos selected' 'selected 3'\n"
        "line=$(grep 'batch button: ' " + log + " | tail -1); echo \"BUTTON $line\"\n"
        "BX=$(echo \"$line\" | sed 's/.*x=\\([0-9-]*\\).*/\\1/'); BY=$(echo \"$line\" | sed 's/.*y=\\([0-9-]*\\).*/\\1/')\n"
        "n=$(grep -c 'dialog placed' " + log + ")\n"
        "await 'the batch' 'grep -q \"batch: dialog for 3 photos\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $BX $BY click 1; xdotool mousemove --window $wid --sync"
        " $((BX + 1)) $((BY + 1))' 3000\n"
        "await 'the batch dialog' '[ $(grep -c \"dialog placed\" " + log + ") -gt $n ]'\n"
        "still() { cp -f " + shot + " " + still + " 2>/dev/null; bv_still " + shot + "; }\n"
        "placed() { line=$(grep 'dialog placed:' " + log + " | tail -1);"
        " DX=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); DY=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/');"
        " DW=$(echo \"$line\" | sed 's/.*width=\\([0-9-]*\\).*/\\1/'); DH=$(echo \"$line\" | sed 's/.*height=\\([0-9-]*\\).*/\\1/'); }\n"
        "placed; bx=$DX; by=$DY; echo \"DIALOG $line\"\n"
        "ctl=$(grep 'batch: controls ' " + log + " | tail -1); echo \"CONTROLS $ctl\"\n"
        "at() { p=$(echo \"$ctl\" | sed \"s/.* $1=\\([0-9,-]*\\).*/\\1/\"); X=$((bx + ${p%%,*})); Y=$((by + ${p#*,})); }\n"
        "go=$(grep 'batch: go=' " + log + " | tail -1 | sed 's/.*go=//'); GX=$((bx + ${go%%,*})); GY=$((by + ${go#*,}))\n"
        "await 'the batch dialog to settle' still\n"
        // The scheme: the scheme button opens the file chooser in the
        // shipped scheme folder; the scheme's path typed into its path field.
        "at scheme; n=$(grep -c 'dialog placed' " + log + ")\n"
        "await 'the scheme chooser' '[ $(grep -c \"dialog placed\" " + log + ") -gt $n ]' 'click $X $Y' 3000\n"
        "placed; await 'the chooser to settle' still\n"
        "click $((DX + DW * 2 / 5)) $((DY + DH - DH / 22))\n"
        "timeout 5 xdotool key --window $wid ctrl+a\n"
        "typein " + ShellQuote(scheme) + "\n"
        // One Return: a second one would reach the batch dialog as Go!.
        "nclosed=$(closed); timeout 5 xdotool key --window $wid Return\n"
        "await 'the scheme chosen' 'grep -q \"batch: scheme .* with [1-9]\" " + log + "'\n"
        "await 'the chooser gone' '[ $(closed) -gt $nclosed ]'\n"
        // JPEG from the format menu.
        "at format; m=$(grep -c 'batch: format menu: ' " + log + ")\n"
        "await 'the format menu' '[ $(grep -c \"batch: format menu: \" " + log + ") -gt $m ]' 'click $X $Y' 3000\n"
        "line=$(grep 'batch: format menu: ' " + log + " | tail -1); echo \"FORMATS $line\"\n"
        "ML=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); MT=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/')\n"
        "J=$(echo \"$line\" | sed 's/.*first=\\([0-9-]*\\).*/\\1/')\n"
        "await 'the format menu to settle' still\n"
        "mc=$(grep -c 'menu closed: ' " + log + ")\n"
        "await 'JPEG chosen' 'grep -q \"batch: format 0 \" " + log + "' 'click $((ML + 30)) $((MT + J + 10))' 3000\n"
        "await 'the menu gone' '[ $(grep -c \"menu closed: \" " + log + ") -gt $mc ]'\n"
        // Go!, and the strip while the run goes: coloured thumbnails (dimmed
        // over black) and the light grey digits.
        "strip=$(echo \"$ctl\" | sed 's/.* strip=\\([0-9,-]*\\).*/\\1/'); IFS=, read SL ST SR SB <<< \"$strip\"\n"
        "crop=$((SR - SL))x$((SB - ST))+$((bx + SL))+$((by + ST))\n"
        "await 'the run' 'grep -q \"batch: run of 3 files with \" " + log + "' 'click $GX $GY' 3000\n"
        // While the run goes the window is taken every 0.1 s by the screen
        // probe (each shot quick, so a short run on a busy machine is still
        // seen); the strips are looked at once the run has ended, the last
        // (with the most thumbnails) first.
        "frames=" + ShellQuote(dir.File("frames")) + "; mkdir -p $frames; k=0\n"
        "await 'the batch run' 'grep -q \"batch run: \" " + log + "'"
        " '[ $k -lt 400 ] && bv_shot $frames/$((k + 1)).png && k=$((k + 1))' 100\n"
        "inks() { convert $1 -crop $crop +repage " + stripShot + " 2>/dev/null;"
        " c=$(convert " + stripShot + " PNG24:- | pixmask '(max(r,max(g,b))-min(r,min(g,b)))>0.2' | convert png:- -format '%[fx:int(mean*w*h)]' info:);"
        " d=$(convert " + stripShot + " PNG24:- | pixmask '(r>0.8)*(g>0.8)*(b>0.8)' | convert png:- -format '%[fx:int(mean*w*h)]' info:);"
        " [ \"$c\" -gt 40 ] && [ \"$d\" -gt 30 ]; }\n"
        "echo \"FRAMES $k\"\n"
        "for f in $(seq $k -1 1); do inks $frames/$f.png && { echo \"STRIP SHOWN $c $d\"; break; }; done\n"
        "await 'the dialog closed' 'grep -q \"batch: dialog ended\" " + log + "'\n"
        "grep -E 'batch' " + log + " | sed 's/^/TRACE /'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string output;
    InXvfb(script, &output);
    EXPECT_NE(output.find("TRACE batch run: 3 of 3 written into " + out), std::string::npos) << output;
    EXPECT_NE(output.find("STRIP SHOWN"), std::string::npos) << output;
    EXPECT_NE(output.find("TRACE batch: dialog ended 1"), std::string::npos) << output;
    for (const char* name : names) {
        const std::string written = out + "/" + name + ".b.jpg";
        std::string size;
        RunCommand("identify -format '%m %wx%h' " + ShellQuote(written), &size);
        EXPECT_EQ(size, "JPEG 2048x1536") << written;
        std::string model;
        RunCommand("exiftool -s3 -Make -Model " + ShellQuote(written), &model);
        EXPECT_EQ(model, "BatchCam\nM" + std::string(name) + "\n") << written;
    }
    EXPECT_EQ(output.find("STILL-RUNNING"), std::string::npos) << output;
}
