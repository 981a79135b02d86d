// The layer pane in the real program under a virtual X server: a real click
// on the new-layer button and its menu's blank-layer item adds a layer named
// as the prompt was answered, and the rename button renames the active
// layer with typed keys; the pane lists the new name.  A real drag of the
// top row, grabbed by its opacity bar, down onto the next row moves the
// layer with one move step and no opacity step.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::ShellQuote;

TEST(LayerPaneEndToEnd, TheNewLayerMenuAddsABlankLayerAndRenameRenamesIt)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "compare"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(fixture.photo, fixture.kPhotoColour, fixture.kPhotoSize) +
        // The pane's button column (logged by the pane; read again before
        // each click, since the window is laid out again once maximised).
        "place() { line=$(grep 'layer pane: list=' $dir/log | tail -1); "
        "bx=$(echo \"$line\" | sed 's/.*buttons=\\([0-9-]*\\),.*/\\1/'); "
        "by=$(echo \"$line\" | sed 's/.*buttons=[0-9-]*,\\([0-9-]*\\).*/\\1/'); }\n"
        "await 'the layer pane' 'grep -q \"layer pane: list=\" $dir/log'\n"
        // Before a click is tried again the pointer leaves the button, so
        // that the button's tip, shown meanwhile, is gone.
        "away() { timeout 5 xdotool mousemove --window $wid --sync 600 400; }\n"
        // Clicks only once the window is maximised and its layout has
        // settled (two screenshots alike).
        "await 'the maximised window' '[ \"$(xdotool getwindowgeometry $wid | sed -n \"s/.*Geometry: //p\")\" = "
        "1280x800 ]'\n"
        "settled() { bv_still $dir/shots/s.png; }\n"
        "await 'the layout' settled\n"
        // New layer: its button, then the menu's first item (blank layer); the
        // menu opens leftwards from the button.
        "await 'the new-layer menu' 'grep -q \"layer pane: new-layer menu\" $dir/log' "
        "'away; place; click $((bx + 15)) $((by + 14))' 2000\n"
        "m=$(grep 'new-layer menu at' $dir/log | tail -1 | sed 's/.* at //'); mx=${m%,*}; my=${m#*,}\n"
        "echo \"MENU $mx,$my\"\n"
        "await 'the blank-layer prompt' 'grep -q \"layer pane: naming the new layer\" $dir/log' "
        "'click $((mx - 80)) $((my + 10))' 2000\n"
        // The prompt takes keys once it is placed (the trace line after the
        // one that says the pane asks): typed text goes into its field.
        "await 'the prompt' \"placed_after 'layer pane: naming'\"\n"
        "timeout 5 xdotool key --window $wid ctrl+a; typein Sky; "
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the blank layer' 'grep -q \"layer pane: newlayer, layers=2\" $dir/log'\n"
        "echo BLANK\n"
        // Rename the new (active) layer.
        "await 'the rename prompt' 'grep -q \"layer pane: naming layer 1\" $dir/log' "
        "'away; place; click $((bx + 15)) $((by + 98))' 2000\n"
        "await 'the prompt' \"placed_after 'layer pane: naming'\"\n"
        "timeout 5 xdotool key --window $wid ctrl+a; typein Clouds; "
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the rename' 'grep -q \"layer pane: layer 1 renamed\" $dir/log'\n"
        "grep 'layer pane: ' $dir/log | sed 's/^/TRACE /'\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("BLANK"), std::string::npos) << out;
    EXPECT_NE(out.find("layer pane: layer 1 renamed Clouds"), std::string::npos) << out;
}

TEST(LayerPaneEndToEnd, DraggingTheTopRowDownMovesItsLayerAndRecordsOnlyTheMove)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "compare"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(fixture.photo, fixture.kPhotoColour, fixture.kPhotoSize) +
        "place() { line=$(grep 'layer pane: list=' $dir/log | tail -1); "
        "lx=$(echo \"$line\" | sed 's/.*list=\\([0-9-]*\\),.*/\\1/'); "
        "ly=$(echo \"$line\" | sed 's/.*list=[0-9-]*,\\([0-9-]*\\).*/\\1/'); "
        "bx=$(echo \"$line\" | sed 's/.*buttons=\\([0-9-]*\\),.*/\\1/'); "
        "by=$(echo \"$line\" | sed 's/.*buttons=[0-9-]*,\\([0-9-]*\\).*/\\1/'); }\n"
        "await 'the layer pane' 'grep -q \"layer pane: list=\" $dir/log'\n"
        "away() { timeout 5 xdotool mousemove --window $wid --sync 600 400; }\n"
        "await 'the maximised window' '[ \"$(xdotool getwindowgeometry $wid | sed -n \"s/.*Geometry: //p\")\" = "
        "1280x800 ]'\n"
        "settled() { bv_still $dir/shots/s.png; }\n"
        "await 'the layout' settled\n"
        // Two blank layers through the new-layer button and its menu.
        "for n in 2 3; do\n"
        "  m0=$(grep -c 'layer pane: new-layer menu' $dir/log)\n"
        "  await 'the new-layer menu' '[ $(grep -c \"layer pane: new-layer menu\" $dir/log) -gt $m0 ]' "
        "'away; place; click $((bx + 15)) $((by + 14))' 2000\n"
        "  m=$(grep 'new-layer menu at' $dir/log | tail -1 | sed 's/.* at //'); mx=${m%,*}; my=${m#*,}\n"
        "  p0=$(grep -c 'layer pane: naming the new layer' $dir/log)\n"
        "  await 'the blank-layer prompt' '[ $(grep -c \"layer pane: naming the new layer\" $dir/log) -gt $p0 ]' "
        "'click $((mx - 80)) $((my + 10))' 2000\n"
        "  await 'the prompt' \"placed_after 'layer pane: naming'\"\n"
        "  timeout 5 xdotool key --window $wid Return\n"
        "  await \"layer $n\" \"grep -q 'layer pane: newlayer, layers=$n' $dir/log\"\n"
        "done\n"
        "echo THREE-LAYERS\n"
        // The top row's opacity bar lies 50 to 145 px from the list's left,
        // 21 to 29 px down the 50-px row: grabbed there and dragged down
        // onto the second row.
        "await 'the layout' settled\n"
        "place; gx=$((lx + 100)); gy=$((ly + 25))\n"
        "timeout 5 xdotool mousemove --window $wid --sync $gx $gy mousedown 1\n"
        "for d in 10 20 30 40 50 60; do timeout 5 xdotool mousemove --window $wid --sync $gx $((gy + d)); done\n"
        "timeout 5 xdotool mouseup 1\n"
        "await 'the move' 'grep -q \"layer pane: movedown, layers=3\" $dir/log'\n"
        "echo MOVED\n"
        "grep -q 'layer pane: hisLayerOpacity' $dir/log || echo NO-OPACITY-STEP\n"
        "grep 'layer pane: ' $dir/log | grep -v 'list=\\|menu' | sed 's/^/TRACE /'\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"THREE-LAYERS", "MOVED", "NO-OPACITY-STEP"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
