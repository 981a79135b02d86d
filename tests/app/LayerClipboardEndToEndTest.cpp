// Copy and paste between the editor and another program (xclip) in the real
// program under a virtual X server: a real Ctrl+C puts the photo's layer on
// the clipboard as a PNG; a real Ctrl+V pastes a PNG, and then a file list,
// as new layers that show in the view.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(LayerClipboardEndToEnd, CtrlCCopiesTheLayerAndCtrlVPastesPicturesAndFiles)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "identify", "xclip"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    const std::string green = dir.File("green.png");
    ASSERT_EQ(RunCommand("convert -size 50x30 xc:'rgb(0,255,0)' PNG24:" + ShellQuote(green)), 0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(fixture.photo, fixture.kPhotoColour, fixture.kPhotoSize) +
        "key() { timeout 5 xdotool mousemove --window $wid --sync $((x + 20)) $((y + 20)); "
        "timeout 5 xdotool key --window $wid $1; }\n"
        // Ctrl+C: another program reads the layer back as a PNG.
        "await 'the copy' 'grep -q \"copy: the layer\" $dir/log' 'key ctrl+c' 3000\n"
        "await 'the PNG on the clipboard' 'timeout 5 xclip -selection clipboard -o -t image/png > $dir/out.png "
        "2>/dev/null && [ -s $dir/out.png ]'\n"
        "echo \"COPIED $(identify -format '%wx%h %A' $dir/out.png)\"\n"
        // Ctrl+V of a PNG put there by xclip: a green layer above the photo.
        "xclip -selection clipboard -t image/png -i " + ShellQuote(green) + " & clip=$!\n"
        "await 'xclip to own the clipboard' 'xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q image/png'\n"
        "key ctrl+v\n"
        "await 'the pasted picture' 'shot; case $(box 0,255,0) in 50x30+*) true;; *) false;; esac'\n"
        "echo \"PASTED $(box 0,255,0)\"\n"
        "grep 'paste: ' $dir/log | tail -1 | sed 's/^/TRACE /'\n"
        "kill $clip 2>/dev/null\n"
        // Ctrl+V of a file list: the layer file, blue.
        "printf 'file://%s\\r\\n' " + ShellQuote(fixture.layer) +
        " | xclip -selection clipboard -t text/uri-list -i & clip=$!\n"
        "await 'xclip to own the file list' "
        "'xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q uri-list'\n"
        "key ctrl+v\n"
        "await 'the pasted file' 'shot; case $(box " + fixture.kLayerColour + ") in " + fixture.kLayerSize +
        "+*) true;; *) false;; esac'\n"
        "echo \"FILE $(box " + fixture.kLayerColour + ")\"\n"
        "grep 'paste: ' $dir/log | sed 's/^/TRACE /'\n"
        "kill $clip 2>/dev/null\n"
        // The layer pane: a real click on the top row's eye hides that layer.
        "line=$(grep 'layer pane: list=' $dir/log | tail -1); echo \"PANE $line\"\n"
        "lx=$(echo \"$line\" | sed 's/.*list=\\([0-9-]*\\),.*/\\1/'); ly=$(echo \"$line\" | sed 's/.*list=[0-9-]*,\\([0-9-]*\\).*/\\1/')\n"
        "click $((lx + 60)) $((ly + 13))\n"
        "await 'the hidden layer' 'shot; case $(box " + fixture.kLayerColour + ") in 0x0+*) true;; *) false;; esac'\n"
        "echo HIDDEN\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("COPIED 240x160 True"), std::string::npos) << out;
    EXPECT_NE(out.find("PASTED 50x30+"), std::string::npos) << out;
    EXPECT_NE(out.find("FILE 60x40+"), std::string::npos) << out;
    EXPECT_NE(out.find("as layer 1 of 2"), std::string::npos) << out;
    EXPECT_NE(out.find("as layer 2 of 3"), std::string::npos) << out;
    EXPECT_NE(out.find("HIDDEN"), std::string::npos) << out;
    EXPECT_EQ(out.find("of 4"), std::string::npos) << "one layer a Ctrl+V\n" << out;
}

// Bitmaps another program offers only as image/bmp: a 32-bit one whose
// fourth bytes are all 128 pastes opaque; a palette one is a picture of a
// kind not read, and the paste says so (and adds nothing).
TEST(LayerClipboardEndToEnd, ForeignBitmapsPasteOpaqueOrSayTheyAreNotRead)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "xclip"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    const std::string half = dir.File("half.bmp"), palette = dir.File("palette.bmp");
    ASSERT_EQ(RunCommand("convert -size 50x30 xc:'rgba(0,255,0,0.502)' -alpha set -define bmp3:alpha=true BMP3:" +
                         ShellQuote(half)),
              0);
    ASSERT_EQ(RunCommand("convert -size 64x1 gradient:red-blue -type Palette -compress none BMP3:" +
                         ShellQuote(palette)),
              0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(fixture.photo, fixture.kPhotoColour, fixture.kPhotoSize) +
        "key() { timeout 5 xdotool mousemove --window $wid --sync $((x + 20)) $((y + 20)); "
        "timeout 5 xdotool key --window $wid $1; }\n"
        "offer() { xclip -selection clipboard -t image/bmp -i $1 & clip=$!; "
        "await 'xclip to own the clipboard' 'xclip -selection clipboard -o -t TARGETS 2>/dev/null | "
        "grep -q image/bmp'; }\n"
        // The 32-bit bitmap: pure green, not green blended over the photo.
        "offer " + ShellQuote(half) + "\n"
        "key ctrl+v\n"
        "await 'the opaque bitmap' 'shot; case $(box 0,255,0) in 50x30+*) true;; *) false;; esac'\n"
        "echo \"OPAQUE $(box 0,255,0)\"\n"
        "kill $clip 2>/dev/null\n"
        // The palette bitmap: the message, no layer.
        "offer " + ShellQuote(palette) + "\n"
        "key ctrl+v\n"
        "await 'the refusal' 'grep -q \"paste: a picture of a kind not read\" $dir/log'\n"
        "echo REFUSED\n"
        "grep 'paste: ' $dir/log | sed 's/^/TRACE /'\n"
        "kill $clip 2>/dev/null\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("OPAQUE 50x30+"), std::string::npos) << out;
    EXPECT_NE(out.find("REFUSED"), std::string::npos) << out;
    EXPECT_EQ(out.find("of 3"), std::string::npos) << "the palette bitmap added no layer\n" << out;
}

// The copy puts the picture itself on the clipboard: a paste in the program
// takes it as it is, and no other form of it is made until another program
// asks.  Then TARGETS lists image/png, and the PNG, made once on that
// request, passes pngcheck and holds the photo pixel for pixel.
TEST(LayerClipboardEndToEnd, TheCopyIsMadeIntoPngOnlyWhenAnotherProgramAsks)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "compare", "xclip", "pngcheck"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(fixture.photo, fixture.kPhotoColour, fixture.kPhotoSize) +
        "key() { timeout 5 xdotool mousemove --window $wid --sync $((x + 20)) $((y + 20)); "
        "timeout 5 xdotool key --window $wid $1; }\n"
        "made() { grep -c 'clipboard: made image/png' $dir/log; }\n"
        // Ctrl+A, Ctrl+C, then Ctrl+V: the copy comes back as a layer.
        "ask 'all selected' 'grep -q \"editor command: 16001\" $dir/log' 'editor command: 16001' 'key ctrl+a'\n"
        "ask 'the copy' 'grep -q \"copy: 240x160\" $dir/log' 'editor command: 22004' 'key ctrl+c'\n"
        "ask 'the paste' 'grep -q \"paste: 240x160 as layer 1 of 2\" $dir/log' 'editor command: 22005' 'key ctrl+v'\n"
        "echo \"MADE AFTER PASTE $(made)\"\n"
        // Another program: the types first, then the PNG, twice.
        "echo \"TARGETS $(timeout 5 xclip -selection clipboard -o -t TARGETS | tr '\\n' ' ')\"\n"
        "echo \"MADE AFTER TARGETS $(made)\"\n"
        "for n in 1 2; do await 'the PNG' \"timeout 5 xclip -selection clipboard -o -t image/png > $dir/out$n.png "
        "2>/dev/null && [ -s $dir/out$n.png ]\"; done\n"
        "echo \"MADE AFTER READS $(made)\"\n"
        "pngcheck -q $dir/out1.png >/dev/null && echo PNGCHECK OK\n"
        "cmp -s $dir/out1.png $dir/out2.png && echo SAME BYTES\n"
        "echo \"PNG $(identify -format '%wx%h' $dir/out1.png) DIFFERING $(compare -metric AE $dir/out1.png " +
        ShellQuote(fixture.photo) + " null: 2>&1)\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("MADE AFTER PASTE 0"), std::string::npos) << "the paste went through a PNG\n" << out;
    EXPECT_NE(out.find("TARGETS TARGETS image/png"), std::string::npos) << out;
    EXPECT_NE(out.find("MADE AFTER TARGETS 0"), std::string::npos) << out;
    EXPECT_NE(out.find("MADE AFTER READS 1"), std::string::npos) << "made once, on the first request\n" << out;
    EXPECT_NE(out.find("PNGCHECK OK"), std::string::npos) << out;
    EXPECT_NE(out.find("SAME BYTES"), std::string::npos) << out;
    EXPECT_NE(out.find("PNG 240x160 DIFFERING 0"), std::string::npos) << out;
}
