// The editing wizard in the real program: on a home without a stored
// choice it opens by itself after a photo opens; a real click on the lens
// problem shows its remedies, a click on the vivid-colour task closes the
// wizard and opens the colour enhance dialog on the photo; the lens's
// free-crop remedy selects the free-crop tool.  In a further run
// the "show after opening" box is cleared with a real click and the wizard
// closed; the setting is stored and the next start opens the photo alone.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// Starts the program on the photo with the wizard left on and its trace in
// $dir/log$1; `at ID` sets X and Y to where the wizard's tile ID lies in
// the window, `dlg N` sets DL and DT to the N-th dialog's corner.
std::string StartScript(const std::string& dirPath, const std::string& photo)
{
    return "dir=" + ShellQuote(dirPath) + "\n"
           "mkdir -p $dir/home $dir/tmp\n"
           "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
           "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 BV_WIZARD=1 HOME=$dir/home TMPDIR=$dir/tmp\n"
           "dlg() { line=$(grep 'dialog placed:' $log | sed -n \"$1p\");"
           " DL=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/');"
           " DT=$(echo \"$line\" | sed 's/.*top=\\([0-9-]*\\).*/\\1/'); }\n"
           "at() { line=$(grep \"wizard: $1 at\" $log | tail -1); set -- $(echo \"$line\" | sed 's/.* at //');"
           " X=$((DL + $1)); Y=$((DT + $2)); }\n"
           "look() { convert $dir/p.png -crop 30x30+$1+$2 +repage -format '%[fx:int(100*mean)]' info: 2>/dev/null; }\n"
           // The colours of a W x H region centred at X Y of the last
           // screenshot (a photo has hundreds, text on a flat tile few) and
           // the spread of its grey levels (a flat region has none).
           "colours() { convert $dir/s.png -crop $3x$4+$(($1 - $3 / 2))+$(($2 - $4 / 2)) +repage -format '%k' info: 2>/dev/null; }\n"
           "spread() { convert $dir/s.png -crop $3x$4+$(($1 - $3 / 2))+$(($2 - $4 / 2)) +repage -colorspace gray"
           " -format '%[fx:int(1000*standard_deviation)]' info: 2>/dev/null; }\n"
           "shot() { bv_shot $dir/s.png; }\n"
           "start() { log=$dir/log$1; bv_log=$log; " + ShellQuote(endtoend::Built("app/brisvane")) + " " +
           ShellQuote(photo) + " 2>$log & pid=$!; await_window Brisvane; }\n"
           "openbox --sm-disable --startup \"touch $dir/wm-ready\" >/dev/null 2>&1 & wm=$!\n"
           "await 'the window manager' '[ -e $dir/wm-ready ]'\n";
}

}  // namespace

TEST(WizardEndToEnd, OpensOnAPhotoAChoiceRunsAndTheSwitchTurnsItOff)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert");
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' PNG24:" + ShellQuote(photo)), 0);

    const std::string script =
        StartScript(dir.Path(), photo) +
        // First run: the wizard opens by itself on the photo.
        "start 1\n"
        "await 'the wizard' 'grep -q \"wizard: tile 50 at\" $log && grep -q \"dialog placed:\" $log'\n"
        "dlg 1; echo \"WIZARD $DL $DT\"\n"
        "bv_shot $dir/wizard.png 2>/dev/null\n"
        // The problems and tasks show their photos: the exposure photo
        // above its tile's centre, the instant filter strip on its tile.
        "at 'tile 10'; EX=$X; EY=$((Y - 38))\n"
        "at 'tile 90'; FX=$X; FY=$((Y - 20))\n"
        "await 'the tiles pictures' 'shot; [ \"$(colours $EX $EY 100 40)\" -gt 100 ] &&"
        " [ \"$(colours $FX $FY 60 30)\" -gt 100 ]'\n"
        "echo PICTURES $(colours $EX $EY 100 40) $(colours $FX $FY 60 30)\n"
        // The lens problem opens into its remedies (traced as they show).
        "at 'tile 50'\n"
        "await 'the lens remedies' 'grep -q \"wizard: opened 5\" $log' \"click $X $Y\" 1500\n"
        "echo LENS\n"
        // Each remedy shows its icon: the free-crop tile is not flat.
        "at 'tile 53'; RX=$X; RY=$Y\n"
        "await 'the remedy icon' 'shot; [ \"$(spread $RX $RY 36 36)\" -gt 25 ]'\n"
        "echo ICON $(spread $RX $RY 36 36)\n"
        // The vivid-colour task closes the wizard and opens its dialog.
        "at 'tile 70'\n"
        "await 'the colour enhance dialog' '[ $(grep -c \"dialog placed:\" $log) -ge 2 ]' \"click $X $Y\" 1500\n"
        "grep -q 'wizard: chose 70' $log && echo CHOSE-70\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        "kill $pid; wait $pid 2>/dev/null\n"
        "grep -q 'AutoWizard=dword:0' $dir/home/.config/Brisvane/registry.ini 2>/dev/null || echo NOT-STORED-YET\n"
        // Second run: the lens fault's free-crop remedy selects the free-crop
        // tool (its palette button, the second in the third row, lights up).
        "start 4\n"
        "await 'the wizard (2)' 'grep -q \"wizard: tile 50 at\" $log && grep -q \"dialog placed:\" $log'\n"
        "dlg 1; at 'tile 50'\n"
        "await 'the lens remedies (2)' 'grep -q \"wizard: opened 5\" $log' \"click $X $Y\" 1500\n"
        "at 'tile 53'\n"
        "await 'the free-crop choice' 'grep -q \"wizard: chose 53\" $log' \"click $X $Y\" 1500\n"
        "await 'the free-crop button checked' 'bv_shot $dir/p.png 2>/dev/null;"
        " [ $(look 1105 162) -gt $(look 1075 162) ]'\n"
        "echo FREE-CROP $(look 1105 162) $(look 1075 162)\n"
        "kill $pid; wait $pid 2>/dev/null\n"
        // Third run: the box is cleared with a click and the wizard closed.
        "start 2\n"
        "await 'the wizard again' 'grep -q \"wizard: check at\" $log && grep -q \"dialog placed:\" $log'\n"
        "dlg 1; at check\n"
        "await 'the box cleared' 'grep -q \"AutoWizard=dword:0\" $dir/home/.config/Brisvane/registry.ini' "
        "\"click $X $Y\" 1500\n"
        "echo CLEARED\n"
        "at close\n"
        "await 'the wizard closed' 'grep -q \"wizard: closed 2\" $log' \"click $X $Y\" 1500\n"
        "echo CLOSED\n"
        "kill $pid; wait $pid 2>/dev/null\n"
        // Last run: the photo opens without the wizard.  The program has
        // done all that opens with the photo once it says "open in editor:
        // done" (a wizard would have come and gone before it): the wizard's
        // absence is read then.
        "start 3\n"
        "await 'the photo opened in the editor' 'grep -q \"open in editor: done\\|wizard: tile\" $log'\n"
        "grep -q 'wizard: tile' $log && echo WIZARD-AGAIN\n"
        "kill $pid; wait $pid 2>/dev/null\n"
        "grep AutoWizard $dir/home/.config/Brisvane/registry.ini\n"
        "echo DONE\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"WIZARD", "PICTURES", "LENS", "ICON", "CHOSE-70", "NOT-STORED-YET", "FREE-CROP", "CLEARED", "CLOSED", "DONE"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    EXPECT_EQ(out.find("WIZARD-AGAIN"), std::string::npos) << out;
    EXPECT_NE(out.find("AutoWizard=dword:0"), std::string::npos) << out;
}

// At display scale 2 the tiles show the photos drawn for dense screens, pixel
// for pixel (not the 1x photos enlarged): a patch of the 2x exposure photo
// is found where the exposure tile puts it (the 1x photo enlarged is not).
TEST(WizardEndToEnd, DenseScreenShowsTheDensePhotos)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "compare");
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png"), patch = dir.File("patch.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' PNG24:" + ShellQuote(photo)), 0);
    // From the photo's bright strip at the right: sky, the sun's edge and
    // the hill's, where the 2x drawing and the 1x one enlarged differ.  A
    // tile at rest shows its picture at 95 %.
    ASSERT_EQ(RunCommand("convert " + ShellQuote(std::string(BV_APP_DATA_DIR) + "/skin/2x/EXPOSURE.png") +
                         " -crop 60x40+228+30 +repage -alpha off -evaluate multiply 0.95 PNG24:" + ShellQuote(patch)),
              0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n"
        "mkdir -p $dir/home $dir/tmp\n"
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=2 BRISVANE_TRACE=1 BV_WIZARD=1 HOME=$dir/home TMPDIR=$dir/tmp\n"
        "log=$dir/log; bv_log=$log\n"
        "openbox --sm-disable --startup \"touch $dir/wm-ready\" >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e $dir/wm-ready ]'\n" +
        ShellQuote(endtoend::Built("app/brisvane")) + " " + ShellQuote(photo) + " 2>$log & pid=$!\n"
        "await_window Brisvane\n"
        "await 'the wizard' 'grep -q \"wizard: tile 20 at\" $log && grep -q \"dialog placed:\" $log'\n"
        // Window units: the dialog's corner, the centres of the exposure
        // and colour tiles (three eighths of the panel apart).
        "line=$(grep 'dialog placed:' $log | head -1)\n"
        "DL=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); DT=$(echo \"$line\" | sed 's/.*top=\\([0-9-]*\\).*/\\1/')\n"
        "set -- $(grep 'wizard: tile 10 at' $log | tail -1 | sed 's/.* at //'); X=$1; Y=$2\n"
        "set -- $(grep 'wizard: tile 20 at' $log | tail -1 | sed 's/.* at //'); Y2=$2\n"
        // The photo (150 units wide) is centred at the top of its tile, 4
        // units down inside the tile's 1-unit frame; the patch lies 114
        // units right and 15 down in it.  Device pixels are twice the units.
        "PX=$((2 * (DL + X - 75 + 114) - 12)); PY=$((2 * (DT + Y - (Y2 - Y) / 2 + 5 + 15) - 12))\n"
        "found() { bv_shot $dir/s.png 2>/dev/null &&"
        " convert $dir/s.png -crop 84x64+$PX+$PY +repage -alpha off PNG24:$dir/area.png &&"
        " compare -metric AE -fuzz 3% -subimage-search $dir/area.png " + ShellQuote(patch) +
        " null: 2>&1 | grep -q '^0 @ '; }\n"
        "timeout 5 xdotool mousemove 0 0\n"
        "await 'the dense exposure photo' found && echo DENSE-PHOTO\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out, "2560x1600x24");
    EXPECT_NE(out.find("DENSE-PHOTO"), std::string::npos) << out;
}
