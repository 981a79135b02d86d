// The edit view's "add an image as a layer" button in the real program: a
// real click opens our file chooser, the fixture's path is typed into its
// path field with real keys, and the view then shows the added layer centred
// over the photo.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(EditorCommandsEndToEnd, AddImageButtonAddsTheTypedFileAsALayer)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' PNG24:" + ShellQuote(photo)), 0);
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(dir.File("layers"))), 0);
    const std::string leaf = dir.File("layers/leaf.png");
    ASSERT_EQ(RunCommand("convert -size 60x40 xc:'rgb(40,90,210)' PNG24:" + ShellQuote(leaf)), 0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "200,60,30", "240x160") +
        endtoend::AddLayerThroughChooserScript(leaf, "40,90,210", "60x40", "200,60,30") +
        "lrest=${l#*+}; lx=${lrest%%+*}; ly=${lrest#*+}\n"
        "[ $((lx - x)) -eq 90 ] && [ $((ly - y)) -eq 60 ] && echo CENTRED\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"CHOOSER", "LAYER 60x40+", "CENTRED"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
