// The crop tools in the real program under a virtual X server, with real
// input: the crop tool chosen on the palette, a frame dragged, Enter applies
// it (the view shows the photo at the cropped size) and Ctrl+Z brings the
// whole photo back; the free crop applied with a double click; the
// transform tool reshaping an added layer by a dragged corner and a click on
// its OK marker.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::ShellQuote;

TEST(CropToolEndToEnd, APaletteClickADragAndEnterCropThePhotoAndUndoBringsItBack)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(fixture.photo, fixture.kPhotoColour, fixture.kPhotoSize) +
        "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
        // The crop button: column 0 of the palette's third row.
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "await 'the crop tool' 'grep -q \"crop tool: active\" $dir/log' 'click $((pl + 15)) $((pt + 75))' 1000\n"
        "echo CROP-TOOL\n"
        // A frame from (40, 30) to (200, 130) of the photo (zoom 1).
        "mv $((x + 40)) $((y + 30)); timeout 5 xdotool mousedown 1\n"
        "mv $((x + 120)) $((y + 80)); mv $((x + 200)) $((y + 130)); timeout 5 xdotool mouseup 1\n"
        "await 'the frame' 'grep -q \"crop tool: frame\" $dir/log'\n"
        "grep 'crop tool: frame' $dir/log | tail -1\n"
        // The cursor the X server shows over the right edge's handle and
        // inside the frame (by name, and by size, hot spot and coverage where
        // the probe reports them).
        + ShellQuote(endtoend::Built("tests/cursor_name_probe")) + " 120 image >$dir/cursor.txt & cpid=$!\n"
        "await 'the cursor probe' 'grep -q ^ready $dir/cursor.txt'\n"
        "i=0\n"
        "await 'the edge cursor' '[ \"$(tail -1 $dir/cursor.txt)\" != ready ] && cp $dir/cursor.txt $dir/c1.txt && "
        "[ $(wc -l <$dir/c1.txt) -ge 2 ]' 'i=$((i + 1)); mv $((x + 200)) $((y + 80 + i % 2))' 300\n"
        "edge=$(tail -1 $dir/cursor.txt)\n"
        "await 'the inside cursor' '[ \"$(tail -1 $dir/cursor.txt)\" != \"$edge\" ]' "
        "'i=$((i + 1)); mv $((x + 120)) $((y + 80 + i % 2))' 300\n"
        "inside=$(tail -1 $dir/cursor.txt)\n"
        "kill $cpid 2>/dev/null\n"
        "echo \"EDGE-CURSOR $edge\"; echo \"INSIDE-CURSOR $inside\"\n"
        "[ \"$edge\" != \"$inside\" ] && echo CURSORS-DIFFER\n"
        // The veil pales the photo outside the frame.
        "await 'the veil' 'shot; [ \"$(box 200,60,30)\" != \"$b\" ]'\n"
        "echo \"FRAMED $(box 200,60,30)\"\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the crop' 'grep -q \"crop tool: cropped to\" $dir/log' "
        "'timeout 5 xdotool key --window $wid Return' 2000\n"
        "grep 'crop tool: cropped to' $dir/log | tail -1\n"
        "await 'the cropped photo' 'shot; case $(box 200,60,30) in 161x101+*) true;; *) false;; esac'\n"
        "echo \"CROPPED $(box 200,60,30)\"\n"
        "mv $((x + 300)) $((y + 200))\n"
        "await 'the whole photo again' 'shot; case $(box 200,60,30) in 240x160+*) true;; *) false;; esac' "
        "'timeout 5 xdotool key --window $wid ctrl+z' 2000\n"
        "echo \"UNDONE $(box 200,60,30)\"\n"
        // The options panel's ratio button (where the brush tools' panel
        // sits in the tool bar) opens the lock-ratio dialog; Esc closes it.
        "await 'the crop tool again' '[ $(grep -c \"crop tool: active\" $dir/log) -ge 2 ]' "
        "'click $((pl + 15)) $((pt + 75))' 1000\n"
        "n0=$(grep -c 'dialog placed:' $dir/log)\n"
        "await 'the ratio dialog' '[ $(grep -c \"dialog placed:\" $dir/log) -gt $n0 ]' 'click $((tx + 330)) 93' 2000\n"
        "await 'the ratio dialog to close' 'grep -q \"crop tool: ratio dialog\" $dir/log' "
        "'timeout 5 xdotool key --window $wid Escape' 1000\n"
        "grep 'crop tool: ratio dialog' $dir/log | tail -1\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("CROP-TOOL"), std::string::npos) << out;
    EXPECT_NE(out.find("crop tool: frame 40,30 200,130"), std::string::npos) << out;
    EXPECT_NE(out.find("CURSORS-DIFFER"), std::string::npos) << out;
    EXPECT_NE(out.find("crop tool: cropped to 161x101"), std::string::npos) << out;
    EXPECT_NE(out.find("CROPPED 161x101+"), std::string::npos) << out;
    EXPECT_NE(out.find("UNDONE 240x160+"), std::string::npos) << out;
    EXPECT_NE(out.find("crop tool: ratio dialog "), std::string::npos) << out;
}

TEST(CropToolEndToEnd, TheFreeCropStraightensADraggedFrameFromThePalette)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(fixture.photo, fixture.kPhotoColour, fixture.kPhotoSize) +
        "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
        // The free crop button: column 1 of the palette's third row, enabled
        // with the palette's next update for a one-layer photo.
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "await 'the free crop tool' 'grep -q \"free crop: active\" $dir/log' 'click $((pl + 45)) $((pt + 75))' 1000\n"
        "echo FREE-CROP\n"
        "mv $((x + 40)) $((y + 30)); timeout 5 xdotool mousedown 1\n"
        "mv $((x + 120)) $((y + 80)); mv $((x + 200)) $((y + 130)); timeout 5 xdotool mouseup 1\n"
        "await 'the corners' 'grep -q \"free crop: corners\" $dir/log'\n"
        "grep 'free crop: corners' $dir/log | tail -1\n"
        // A real double click inside the frame applies it.
        "mv $((x + 100)) $((y + 70)); timeout 5 xdotool click --repeat 2 --delay 80 1\n"
        "await 'the free crop' 'grep -q \"free crop: cropped to\" $dir/log' "
        "'timeout 5 xdotool click --repeat 2 --delay 80 1' 3000\n"
        "grep 'free crop: cropped to' $dir/log | tail -1\n"
        "await 'the straightened photo' 'shot; case $(box 200,60,30) in 160x100+*) true;; *) false;; esac'\n"
        "echo \"STRAIGHTENED $(box 200,60,30)\"\n"
        // The options panel's demonstration button (the panel sits in the
        // tool bar where the brush tools' does) shows the demonstration
        // picture in a dialog; Esc closes it.
        "await 'the free crop tool again' '[ $(grep -c \"free crop: active\" $dir/log) -ge 2 ]' "
        "'click $((pl + 45)) $((pt + 75))' 1000\n"
        "n0=$(grep -c 'dialog placed:' $dir/log)\n"
        "await 'the demonstration' '[ $(grep -c \"dialog placed:\" $dir/log) -gt $n0 ]' 'click $((tx + 330)) 93' 2000\n"
        "grep 'dialog placed:' $dir/log | tail -1\n"
        "await 'the demonstration to close' 'grep -q \"free crop: demonstration [12]\" $dir/log' "
        "'timeout 5 xdotool key --window $wid Escape' 1000\n"
        "grep 'free crop: demonstration' $dir/log | tail -1\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("FREE-CROP"), std::string::npos) << out;
    EXPECT_NE(out.find("free crop: corners 40,30 200,130"), std::string::npos) << out;
    EXPECT_NE(out.find("free crop: cropped to 160x100"), std::string::npos) << out;
    EXPECT_NE(out.find("STRAIGHTENED 160x100+"), std::string::npos) << out;
    EXPECT_NE(out.find("free crop: demonstration "), std::string::npos) << out;
    EXPECT_EQ(out.find("free crop: demonstration 0"), std::string::npos) << "the picture did not show\n" << out;
}

TEST(CropToolEndToEnd, TheTransformToolReshapesAnAddedLayerByADraggedCorner)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    ASSERT_FALSE(fixture.layer.empty());
    const std::string script =
        fixture.Script(dir.Path()) +
        "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
        "lr=${l#*+}; lx=${lr%%+*}; ly=${lr#*+}\n"
        // The transform button: column 3 of the palette's third row, enabled
        // for the added (movable) layer with the palette's next update.
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "await 'the transform tool' 'grep -q \"transform tool: active on 60x40\" $dir/log' "
        "'click $((pl + 105)) $((pt + 75))' 1000\n"
        "echo TRANSFORM-TOOL\n"
        // The bottom-right corner, one pixel beyond the layer, dragged 60
        // right and 40 down: the layer keeps its proportions.
        "mv $((lx + 60)) $((ly + 40)); timeout 5 xdotool mousedown 1\n"
        "mv $((lx + 90)) $((ly + 60)); mv $((lx + 120)) $((ly + 80)); timeout 5 xdotool mouseup 1\n"
        "await 'the preview' 'shot; [ \"$(box 40,90,210)\" != \"$l\" ]'\n"
        "echo \"PREVIEW $(box 40,90,210)\"\n"
        // A real click on the OK marker, where the tool says it lies.
        "await 'the marker' 'grep -q \"crop tool: frame .* ok \" $dir/log'\n"
        "ok=$(grep 'crop tool: frame' $dir/log | tail -1 | sed 's/.* ok //'); okx=${ok%,*}; oky=${ok#*,}\n"
        "echo \"OK-MARKER $okx,$oky\"\n"
        "await 'the transform' 'grep -q \"transform tool: applied\" $dir/log' 'click $okx $oky' 2000\n"
        "grep 'transform tool: applied' $dir/log | tail -1\n"
        "await 'the reshaped layer' 'shot; case $(box 40,90,210) in 120x80+*) true;; *) false;; esac'\n"
        "echo \"RESHAPED $(box 40,90,210)\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("TRANSFORM-TOOL"), std::string::npos) << out;
    EXPECT_NE(out.find("transform tool: applied"), std::string::npos) << out;
    EXPECT_NE(out.find("RESHAPED 120x80+"), std::string::npos) << out;
}
