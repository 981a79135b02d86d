// The batch dialog while a run goes on, in the real program under a virtual
// X server with real input: the controls that do nothing then are drawn
// disabled ("Convert only (no scheme)" among them, the JPEG preset button
// greyed further as the format is PNG), and the progress strip's figure
// fits it whole, its percent sign included.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

namespace batchrunlookendtoendtest {

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(BatchRunLookEndToEnd, ControlsThatDoNothingAreDrawnDisabledAndTheFigureFits)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert");
    testsupport::ScopedTempDir dir;
    const std::string pictures = dir.File("Pictures"), out = dir.File("out");
    ASSERT_TRUE(fsys::MakeDirectories(pictures));
    ASSERT_TRUE(fsys::MakeDirectories(out));
    const char* colours[] = {"#FF0000", "#00FF00", "#00FFFF"};
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        // Large enough for the run to last a while.
        ASSERT_EQ(RunCommand("convert -size 6000x4500 xc:'" + std::string(colours[i]) + "' -quality 92 " +
                             ShellQuote(pictures + "/" + names[i] + ".jpg")),
                  0);
    }
    ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));
    // The batch was last left on PNG (the preset button greyed) with a
    // shipped scheme (so "Convert only" can be chosen while idle).
    const std::string scheme = endtoend::Built("app-data/Schemes/Long side 2048.bvscm");
    ASSERT_TRUE(fsys::IsRegularFile(scheme));
    const std::string settings = "[Album]\nViewMode=dword:4\n[Editor]\nAutoWizard=dword:0\n"
                                 "[Batch]\nFolder=sz:" + out + "\nText=sz:b\nNamePos=dword:0\nFormat=dword:2\n"
                                 "Scheme=sz:" + scheme + "\n";
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File(".config/Brisvane/registry.ini"), settings.data(), settings.size()));

    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string shot = ShellQuote(dir.File("shot.png")), mask = ShellQuote(dir.File("mask.png"));
    const std::string small = ShellQuote(dir.File("quarter.png"));
    const std::string still = ShellQuote(dir.File("still.png")), idle = ShellQuote(dir.File("idle.png"));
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
        // quarter EXPR: the mask of EXPR in the shot at a quarter of its
        // size; count: its white pixels; box: their box, four times as large.
        "quarter() { bv_shot " + shot + "; bv_ask sample 25 " + shot + " " + small + "; [ \"$bv_a\" = ok ] || "
        "convert " + shot + " -sample 25% PNG24:" + small + "; pixmask \"$1\" < " + small + " > " + mask + "; }\n"
        "count() { quarter \"$1\"; bv_ask count 255,255,255 0 " + mask + " 0 0 100000 100000; case $bv_a in *[0-9]) "
        "echo $bv_a;; *) convert " + mask + " -format '%[fx:int(mean*w*h)]' info:;; esac; }\n"
        "box() { quarter \"$1\"; b=$(bv_trimbox 255,255,255 0 " + mask + " 100000x100000+0+0); W=${b%%x*}; rest=${b#*x}; H=${rest%%+*}; rest=${rest#*+};"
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
        "line=$(grep 'batch button: ' " + log + " | tail -1)\n"
        "BX=$(echo \"$line\" | sed 's/.*x=\\([0-9-]*\\).*/\\1/'); BY=$(echo \"$line\" | sed 's/.*y=\\([0-9-]*\\).*/\\1/')\n"
        "n=$(grep -c 'dialog placed' " + log + ")\n"
        "await 'the batch' 'grep -q \"batch: dialog for 3 photos\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $BX $BY click 1; xdotool mousemove --window $wid --sync"
        " $((BX + 1)) $((BY + 1))' 3000\n"
        "await 'the batch dialog' '[ $(grep -c \"dialog placed\" " + log + ") -gt $n ]'\n"
        "still() { cp -f " + shot + " " + still + " 2>/dev/null; bv_still " + shot + "; }\n"
        "line=$(grep 'dialog placed:' " + log + " | tail -1)\n"
        "bx=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); by=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/')\n"
        "ctl=$(grep 'batch: controls ' " + log + " | tail -1); echo \"CONTROLS $ctl\"\n"
        "go=$(grep 'batch: go=' " + log + " | tail -1 | sed 's/.*go=//'); GX=$((bx + ${go%%,*})); GY=$((by + ${go#*,}))\n"
        "strip=$(echo \"$ctl\" | sed 's/.* strip=\\([0-9,-]*\\).*/\\1/'); IFS=, read SL ST SR SB <<< \"$strip\"\n"
        "await 'the batch dialog to settle' still\n"
        // The caption of "Convert only (no scheme)", below the scheme
        // button: its mean light, idle and while the run goes.
        "sc=$(echo \"$ctl\" | sed 's/.* scheme=\\([0-9,-]*\\).*/\\1/'); CX=$((bx + ${sc%%,*} - 62)); CY=$((by + ${sc#*,} + 23))\n"
        "light() { bv_crop $1 160x14+$CX+$CY " + ShellQuote(dir.File("caption.png")) + "; bv_mean " + ShellQuote(dir.File("caption.png")) + "; }\n"
        // The right end of the strip's figure: its rightmost light pixel
        // from the strip's right end (empty without a figure).
        "figure() { convert $1 -crop $((SR - SL))x$((SB - ST))+$((bx + SL))+$((by + ST)) +repage"
        " -colorspace gray -threshold 60% -format '%@' info: 2>/dev/null | sed 's/x.*+\\([0-9]*\\)+.*//;'; }\n"
        "cp " + shot + " " + idle + "; echo; echo IDLE-LIGHT=$(light " + idle + ")\n"
        "await 'the run' 'grep -q \"batch: run of 3 files with \" " + log + "' 'click $GX $GY' 3000\n"
        "frames=" + ShellQuote(dir.File("frames")) + "; mkdir -p $frames; k=0\n"
        "await 'the batch run' 'grep -q \"batch run: \" " + log + "'"
        " '[ $k -lt 400 ] && bv_shot $frames/$((k + 1)).png && k=$((k + 1))' 100\n"
        "echo \"FRAMES $k\"\n"
        // Every frame with a figure: the caption's light and how far the
        // figure's right end stands from the strip's.
        "for f in $(seq 1 $k); do bv_ask graytrim 60 $frames/$f.png $((bx + SL)) $((by + ST)) $((SR - SL)) $((SB - ST)); b=$bv_a;"
        " [ \"$b\" != unknown ] || b=$(convert $frames/$f.png -crop $((SR - SL))x$((SB - ST))+$((bx + SL))+$((by + ST))"
        " +repage -colorspace gray -threshold 60% -format '%@' info: 2>/dev/null); w=${b%%x*}; rest=${b#*+}; x=${rest%%+*};"
        " [ \"${w:-0}\" -gt 20 ] && [ \"${w:-0}\" -lt $((SR - SL)) ] && echo \"RUN-FRAME light=$(light $frames/$f.png) gap=$((SR - SL - x - w))\"; done\n"
        "await 'the dialog closed' 'grep -q \"batch: dialog ended\" " + log + "'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string output;
    InXvfb(script, &output);
    EXPECT_EQ(output.find("GAVE-UP"), std::string::npos) << output;
    const size_t idleAt = output.find("\nIDLE-LIGHT=");
    ASSERT_NE(idleAt, std::string::npos) << output;
    const int idleLight = std::atoi(output.c_str() + idleAt + 12);
    int frames = 0;
    for (size_t at = output.find("RUN-FRAME light="); at != std::string::npos;
         at = output.find("RUN-FRAME light=", at + 1)) {
        ++frames;
        const int light = std::atoi(output.c_str() + at + 16);
        const int gap = std::atoi(output.c_str() + output.find("gap=", at) + 4);
        // Faded as the greyed buttons are: well below its idle light.
        EXPECT_LT(light * 4, idleLight * 3) << output.substr(at, 40) << " idle " << idleLight;
        // The whole figure, its percent sign included, ends inside the strip.
        EXPECT_GE(gap, 4) << output.substr(at, 40);
    }
    EXPECT_GT(frames, 0) << output;
}

}  // namespace batchrunlookendtoendtest
