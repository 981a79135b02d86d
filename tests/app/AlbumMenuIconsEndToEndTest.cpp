// The icons of the album photo menu's Copy, Cut and Paste rows as the real
// program draws them under a virtual X server, the menu opened with a real
// right click after a real Ctrl+C (so that Paste is enabled too): each shows
// as dark ink on the menu's light grey, like the other menu icons, and as
// an outline, without a solid block in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(AlbumMenuIconsEndToEnd, CopyCutAndPasteIconsAreDarkOutlinesOnTheLightMenu)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "xclip");
    testsupport::ScopedTempDir dir;
    const std::string pictures = dir.File("Pictures");
    ASSERT_TRUE(fsys::MakeDirectories(pictures));
    ASSERT_EQ(RunCommand("convert -size 640x480 xc:'rgb(230,10,10)' " + ShellQuote(pictures + "/red.png")), 0);
    ASSERT_TRUE(endtoend::WriteAlbumCheckSettings(dir.Path()));

    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string menu = ShellQuote(dir.File("menu.png")), cell = ShellQuote(dir.File("cell.png"));
    const std::string script =
        endtoend::PicturesAlbumScript(dir.Path(), log) +
        "red='(r>0.7)*(g<0.2)*(b<0.2)'\n"
        "select_thumbs \"$red\" 1\n"
        "await 'the clipboard offer' 'xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -q text/uri-list'"
        " 'xdotool key ctrl+c' 2000\n"
        "n=$(grep -c 'photo menu clipboard rows: ' " + log + ")\n"
        "await 'the photo menu' '[ $(grep -c \"photo menu clipboard rows: \" " + log + ") -gt $n ]'"
        " 'xdotool mousemove --window $wid --sync $X1 $Y1 click 3' 3000\n"
        "line=$(grep 'photo menu: ' " + log + " | tail -1)\n"
        "L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); T=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/')\n"
        "R=$(echo \"$line\" | sed 's/.*right=\\([0-9-]*\\).*/\\1/')\n"
        "rows=$(grep 'photo menu clipboard rows: ' " + log + " | tail -1); echo \"ROWS $rows\"\n"
        "row() { echo \"$rows\" | sed \"s/.* $1=\\([0-9-]*\\).*/\\1/\"; }\n"
        // The icon column: the icons lie in the menu's first 24 pixels.
        "ICONS=24\n"
        // The menu drawn at rest: its band's grey right of the Paste row's
        // text, and two shots alike.
        "await 'the menu drawn' 'bv_shot " + menu + "; [ \"$(bv_red $((R - 8)) $((T + $(row paste) + 10)) " + menu +
        ")\" = 235 ]'\n"
        "await 'the menu at rest' 'bv_still " + menu + "'\n"
        // ink: the pixels darker than mid grey in a row's icon cell; solid:
        // those left after a 5 x 5 erosion (a filled block, not a line).
        "for name in copy cut paste; do\n"
        "  y=$((T + $(row $name))); bv_crop " + menu + " ${ICONS}x20+$L+$y " + cell + "\n"
        "  ink=$(convert " + cell + " -colorspace gray -threshold 50% -negate -format '%[fx:int(mean*w*h+0.5)]' info:)\n"
        "  solid=$(convert " + cell + " -colorspace gray -threshold 50% -negate -morphology Erode Square:2"
        " -format '%[fx:int(mean*w*h+0.5)]' info:)\n"
        "  echo \"ICON $name ink=$ink solid=$solid\"\n"
        "done\n"
        "xdotool key Escape\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
    EXPECT_NE(out.find("copy-enabled=1 cut=") , std::string::npos) << out;
    EXPECT_NE(out.find("paste-enabled=1"), std::string::npos) << out;
    for (const char* name : {"copy", "cut", "paste"}) {
        const size_t at = out.find(std::string("ICON ") + name + " ");
        ASSERT_NE(at, std::string::npos) << name << "\n" << out;
        int ink = -1, solid = -1;
        ASSERT_EQ(std::sscanf(out.c_str() + at + 6 + std::string(name).size(), "ink=%d solid=%d", &ink, &solid), 2)
            << out;
        // Seen: a drawing's worth of dark ink (a white icon on the light
        // grey has none).
        EXPECT_GE(ink, 25) << name << "\n" << out;
        // Drawn in lines: no block of ink 5 pixels across.
        EXPECT_EQ(solid, 0) << name << "\n" << out;
    }
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}
