// Tessivar started on a folder of more entries than it lists, under a
// virtual X server with a window manager: the window draws first and the
// "only the first entries" box stands on top of it (a box raised before the
// window draws would be modal and unseen); Return closes it and the album
// answers.  The list holds the first photos in the shown order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// The value of "NAME v" in the output, or -1.
double ValueOf(const std::string& out, const std::string& name)
{
    const size_t at = out.find("\n" + name + " ");
    double v = -1;
    if (at == std::string::npos || std::sscanf(out.c_str() + at + name.size() + 2, "%lf", &v) != 1) return -1;
    return v;
}

TEST(TessivarFullFolderEndToEnd, TheWindowDrawsFirstAndTheNoticeStandsOnTopOfIt)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "shuf");
    testsupport::ScopedTempDir dir;
    // The folder opened at the first start: 600 small photos, made in a
    // shuffled order of names.
    const std::string pictures = dir.File("Pictures");
    ASSERT_TRUE(fsys::MakeDirectories(pictures));
    ASSERT_EQ(RunCommand("convert -size 8x8 xc:'rgb(200,40,40)' " + ShellQuote(pictures + "/m_000.png") + " && cd " +
                         ShellQuote(pictures) +
                         " && for i in $(seq 1 599 | shuf --random-source=/dev/zero); do"
                         " cp m_000.png m_$(printf %03d $i).png; done"),
              0);
    const std::string log = ShellQuote(dir.File("trace.log")), shot = ShellQuote(dir.File("shot.png"));
    const std::string ready = dir.File("wm-ready");
    const std::string script =
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "bv_log=" + log + "\n" + ShellQuote(endtoend::Built("app/tessivar")) + " 2>" + log + " & pid=$!\n"
        "await_window 'Varnock Tessivar'\n"
        "await 'the notice' 'grep -q \"dialog placed:\" " + log + "'\n"
        "grep 'folder listing' " + log + " | sed 's/^/TRACE /'\n"
        "line=$(grep 'dialog placed:' " + log + " | tail -1); echo \"TRACE $line\"\n"
        "DL=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); DT=$(echo \"$line\" | sed 's/.*top=\\([0-9-]*\\).*/\\1/')\n"
        "DW=$(echo \"$line\" | sed 's/.*width=\\([0-9]*\\).*/\\1/'); DH=$(echo \"$line\" | sed 's/.*height=\\([0-9]*\\).*/\\1/')\n"
        // Drawn: the window's picture varies (an all-black window does not),
        // inside the box and in the strip above it.
        "spread() { bv_shot " + shot + "; convert " + shot + " -crop $1 +repage -colorspace gray"
        " -format '%[fx:standard_deviation]' info:; }\n"
        "over() { convert xc: -format \"%[fx:$1 > $2]\" info:; }\n"
        "drawn() { [ $(over $(spread ${DW}x${DH}+${DL}+${DT}) 0.05) = 1 ] &&"
        " [ $(over $(spread 1280x${DT}+0+0) 0.02) = 1 ]; }\n"
        "await 'the window and the box on the screen' drawn\n"
        "echo BOX $(spread ${DW}x${DH}+${DL}+${DT}); echo ABOVE $(spread 1280x${DT}+0+0)\n"
        // Return closes the box; the album answers a key again (F5 lists anew).
        "xdotool key Return\n"
        "await 'the listing again' '[ $(grep -c \"folder listing stopped at 512\" " + log + ") -ge 2 ]'"
        " 'xdotool key F5' 1000\n"
        "echo ANSWERED\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("TRACE folder listing stopped at 512 entries"), std::string::npos) << out;
    EXPECT_NE(out.find("TRACE folder listing notice waits for the window"), std::string::npos) << out;
    EXPECT_GT(ValueOf(out, "BOX"), 0.05) << out;
    EXPECT_GT(ValueOf(out, "ABOVE"), 0.02) << out;
    EXPECT_NE(out.find("ANSWERED"), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}

}  // namespace
