// The history pane in the real program: a layer added through the edit
// view's "add an image" button (our file chooser, the path typed with real
// keys) is undone by a real click on the pane's undo button, and the
// screenshot shows the layer gone; the redo button brings it back.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;

TEST(HistoryPaneEndToEnd, UndoAndRedoButtonsTakeBackAndBringBackAnAddedLayer)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.layer.empty());
    const std::string script =
        files.Script(dir.Path()) +
        // The history pane: its header opens it when it is closed; then its
        // buttons' place is logged.
        "pane() { grep 'history pane: ' $dir/log | tail -1; }\n"
        "field() { pane | sed \"s/.* $1=\\([0-9,-]*\\).*/\\1/\"; }\n"
        "echo \"PANE $(pane)\"\n"
        "if [ \"$(field open)\" != 1 ]; then\n"
        "  await 'the history pane to open' '[ \"$(field open)\" = 1 ]' "
        "'click $(( $(field left) + 60 )) $(( $(field top) + 10 ))' 10000\n"
        "fi\n"
        "bt=$(field buttons); bx=${bt%%,*}; by=${bt#*,}\n"
        "echo \"BUTTONS $bx,$by\"\n"
        // Undo: the blue layer goes, the red photo stays where it was.
        "cp $dir/shots/s.png $dir/shots/with-layer.png\n"
        "gone() { case $(box 40,90,210) in 0x0+*) true;; *) false;; esac; }\n"
        "await 'the layer undone' 'shot; gone && [ \"$(box 200,60,30)\" = \"$b\" ]' "
        "'click $((bx + 15)) $((by + 15))' 3000\n"
        "cp $dir/shots/s.png $dir/shots/undone.png\n"
        "echo UNDONE\n"
        // Redo: the layer is back in its place.
        "await 'the layer redone' 'shot; [ \"$(box 40,90,210)\" = \"$l\" ]' 'click $((bx + 15)) $((by + 45))' 3000\n"
        "echo REDONE\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"LAYER 60x40+", "UNDONE", "REDONE"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
