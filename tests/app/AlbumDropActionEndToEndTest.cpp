// Photos dragged onto the album's list from another folder of the same disk,
// under a virtual X server with real input: the action answered (the cursor
// the X server shows) is the action done.  With Ctrl held the user asks for a
// copy and gets one; a source that ignores our proxy window reaches the
// window's own drop handling, which answers copy, and a copy is made.  The
// move of a plain drag is checked in AlbumCatalogueEndToEndTest.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

TEST(AlbumDropActionEndToEnd, ACtrlDragCopiesAndADragPastTheProxyCopiesAsAnswered)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "xprop", "convert");
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("Pictures")));
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("zsource")));
    ASSERT_EQ(RunCommand("convert -size 64x48 xc:red " + ShellQuote(dir.File("Pictures/red.jpg"))), 0);
    const std::string blue = dir.File("zsource/blue.jpg"), green = dir.File("zsource/green.jpg");
    ASSERT_EQ(RunCommand("convert -size 64x48 xc:blue " + ShellQuote(blue)), 0);
    ASSERT_EQ(RunCommand("convert -size 64x48 xc:green " + ShellQuote(green)), 0);
    const std::string log = ShellQuote(dir.File("trace.log")), cursor = ShellQuote(dir.File("cursor.txt"));
    const std::string build = endtoend::Built("");
    // One drag of the probe: its window in the free top-left corner (no
    // window manager), the button pressed there, the pointer taken to the
    // list until the cursor shows the answer expected, the button released.
    const std::string drag =
        "drag() { src=$1; file=$2; want=$3; keys=$4\n"
        "  " + ShellQuote(build + "tests/file_drag_probe") + " \"$file\" >\"$src\" & spid=$!\n"
        "  await_window 'Brisvane drag probe'; swid=$wid\n"
        "  await 'the drag probe to be ready' \"grep -q '^ready' $src\"\n"
        "  xdotool windowsize --sync $swid 100 100 windowmove --sync $swid 0 0\n"
        "  await 'the drag to start' \"grep -q '^drag start' $src\" 'xdotool mouseup 1 mousemove --sync 50 50 mousedown 1' 2000\n"
        "  [ -n \"$keys\" ] && xdotool keydown $keys\n"
        "  i=0; await \"the cursor $want over the list\" '[ \"$(tail -1 " + cursor + ")\" = \"cursor $want\" ]'"
        " 'i=$((i + 1)); xdotool mousemove --sync $TX $((TY + i % 2))' 250 && echo \"saw $want for $file\"\n"
        "  xdotool mouseup 1\n"
        "  [ -n \"$keys\" ] && xdotool keyup $keys\n"
        "  await 'the button to come up in the probe' \"grep -q '^button up' $src\"\n"
        "  kill $spid 2>/dev/null; wait $spid 2>/dev/null\n"
        "}\n";
    const std::string script =
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n"
        "bv_log=" + log + "\n" + ShellQuote(build + "app/brisvane") + " 2>" + log + " & pid=$!\n"
        "await_window '^Brisvane$'; bwid=$wid\n"
        "await 'the pictures folder' 'grep -q \"folder shown: .*/Pictures/\" " + log + "'\n"
        "eval $(xdotool getwindowgeometry --shell $bwid); TX=$((X + 600)); TY=$((Y + 500))\n" +
        ShellQuote(build + "tests/cursor_name_probe") + " 300 >" + cursor + " & cpid=$!\n"
        "await 'the cursor probe to be ready' " + ShellQuote("grep -q '^ready' " + cursor) + "\n" + drag +
        // Ctrl held: a copy, though the same disk would move.
        "drag " + ShellQuote(dir.File("ctrl.txt")) + " " + ShellQuote(blue) + " dnd-copy ctrl\n"
        "await 'the first drop' 'grep -q \"drop moves \\|drop copies \" " + log + "'\n"
        // The window's proxy gone: the source speaks to the window itself.
        "xprop -id $bwid -remove XdndProxy\n"
        "drag " + ShellQuote(dir.File("plain.txt")) + " " + ShellQuote(green) + " dnd-copy ''\n"
        "await 'the second drop' '[ $(grep -c \"drop moves \\|drop copies \" " + log + ") -ge 2 ]'\n"
        "grep 'drop moves \\|drop copies ' " + log + " | sed 's/^/TRACE /'\n"
        "kill $cpid 2>/dev/null\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit;
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("saw dnd-copy for " + blue), std::string::npos) << out;
    EXPECT_NE(out.find("saw dnd-copy for " + green), std::string::npos) << out;
    EXPECT_EQ(out.find("drop moves "), std::string::npos) << "copies, as the cursor said\n" << out;
    const size_t first = out.find("drop copies 1 into");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("drop copies 1 into", first + 1), std::string::npos) << out;
    for (const char* name : {"blue.jpg", "green.jpg"}) {
        EXPECT_TRUE(fsys::IsRegularFile(dir.File(std::string("Pictures/") + name))) << name << "\n" << out;
        EXPECT_TRUE(fsys::IsRegularFile(dir.File(std::string("zsource/") + name))) << name << " left in place";
    }
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}

}  // namespace
