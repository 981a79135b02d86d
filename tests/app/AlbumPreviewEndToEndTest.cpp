// The album preview in the real program under a virtual X server with a
// window manager, driven by real input: a double click on a thumbnail opens
// the photo over a dark backdrop, the Right key shows the next photo, a
// click in the left zone the previous one, and Esc shows the list again.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(AlbumPreviewEndToEnd, ADoubleClickOpensThePreviewKeysAndClicksStepAndEscReturnsToTheList)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    const std::string trip = dir.File("Pictures/trip");
    ASSERT_TRUE(fsys::MakeDirectories(trip));
    // Sorted by name: blue, green, red.
    ASSERT_EQ(RunCommand("convert -size 400x300 xc:'#FF0000' " + ShellQuote(trip + "/red.png")), 0);
    ASSERT_EQ(RunCommand("convert -size 400x300 xc:'#00FF00' " + ShellQuote(trip + "/green.png")), 0);
    ASSERT_EQ(RunCommand("convert -size 400x300 xc:'#0000FF' " + ShellQuote(trip + "/blue.png")), 0);
    ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File(".config/Brisvane/registry.ini"), "[Editor]\nAutoWizard=0\n", 20));
    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string shot = ShellQuote(dir.File("shot.png")), mask = ShellQuote(dir.File("mask.png"));
    const std::string ready = dir.File("wm-ready");
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    const std::string script =
        endtoend::StartAlbumScript(dir.Path(), log) +
        // The tree's rows: "/", the home folder, Pictures, trip.
        "await 'trip shown after a click on its row' 'grep -q \"folder shown: .*/Pictures/trip/\" " + log + "'"
        " 'place; xdotool mousemove --window $wid --sync $((L + 70)) $((T + 70)) click 1' 2000\n"
        // The pixel at (x, y) of a fresh screenshot as "r g b".
        "pixel() { bv_shot " + shot + "; convert " + shot +
        " -format \"%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] %[fx:int(255*p{$1,$2}.b)]\" info:; }\n"
        // Whether (x, y) shows red, green or blue (one channel over 150, the
        // others under 60), or is dark (every channel under 110).
        "is() { set -- $(pixel $2 $3) $1; case $4 in"
        " r) [ $1 -gt 150 ] && [ $2 -lt 60 ] && [ $3 -lt 60 ];;"
        " g) [ $2 -gt 150 ] && [ $1 -lt 60 ] && [ $3 -lt 60 ];;"
        " b) [ $3 -gt 150 ] && [ $1 -lt 60 ] && [ $2 -lt 60 ];;"
        " dark) [ $1 -lt 110 ] && [ $2 -lt 110 ] && [ $3 -lt 110 ];; esac; }\n"
        // The red thumbnail, found by its colour.
        "redbox() { bv_shot " + shot + "; convert " + shot + " PNG24:- | pixmask \"(r>0.6)*(g+b<0.2)\" | convert png:- " + mask +
        "; convert " + mask + " -format '%@' info:; }\n"
        "await 'the red thumbnail' 'box=$(redbox); [ \"${box%%x*}\" -gt 40 ] 2>/dev/null'\n"
        "W=${box%%x*}; rest=${box#*x}; H=${rest%%+*}; rest=${rest#*+}; X=${rest%%+*}; Y=${rest#*+}\n"
        "TX=$((X + W / 2)); TY=$((Y + H / 2)); echo \"THUMB $box\"\n"
        // A real double click on it opens the preview.
        "await 'the preview of red' 'grep -q \"preview: shown .*/trip/red.png\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $TX $TY click --repeat 2 --delay 80 1' 3000\n"
        "line=$(grep 'preview: shown ' " + log + " | tail -1)\n"
        "PL=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); PT=$(echo \"$line\" | sed 's/.*top=\\([0-9-]*\\).*/\\1/')\n"
        "PR=$(echo \"$line\" | sed 's/.*right=\\([0-9-]*\\).*/\\1/'); PB=$(echo \"$line\" | sed 's/.*bottom=\\([0-9-]*\\).*/\\1/')\n"
        "CX=$(((PL + PR) / 2)); CY=$(((PT + PB) / 2)); echo \"PHOTO $PL $PT $PR $PB\"\n"
        "await 'the red photo in the middle' 'is r $CX $CY'\n"
        "await 'the backdrop over the thumbnail' 'is dark $TX $TY'\n"
        "echo OPENED $(pixel $CX $CY) BACKDROP $(pixel $TX $TY)\n"
        // Right: the next photo, after the last the first (blue).
        "xdotool key Right\n"
        "await 'the step to blue' 'grep -q \"preview: step to .*/trip/blue.png\" " + log + "'\n"
        "await 'the blue photo' 'is b $CX $CY'\n"
        "echo RIGHT $(pixel $CX $CY)\n"
        // A click in the left fifth: the previous photo (red again).
        // The preview takes no click while its step is still sliding in; on
        // a busy machine that lasts a while, so the click is made again
        // until the step is logged.
        "await 'the step back to red' '[ $(grep -c \"preview: step to .*/trip/red.png\" " + log + ") -ge 1 ]'"
        " 'xdotool mousemove --window $wid --sync $((PL + 15)) $CY click 1' 2000\n"
        "await 'the red photo again' 'is r $CX $CY'\n"
        "echo LEFT $(pixel $CX $CY)\n"
        // Esc closes it: the list with its red thumbnail shows again.
        "xdotool key Escape\n"
        "await 'the preview to close' 'grep -q \"preview: closed\" " + log + "'\n"
        "await 'the list again' 'is r $TX $TY'\n"
        "echo CLOSED $(pixel $TX $TY)\n"
        "grep 'preview: ' " + log + " | sed 's/^/TRACE /'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("OPENED "), std::string::npos) << out;
    EXPECT_NE(out.find("RIGHT "), std::string::npos) << out;
    EXPECT_NE(out.find("LEFT "), std::string::npos) << out;
    EXPECT_NE(out.find("CLOSED "), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
}
