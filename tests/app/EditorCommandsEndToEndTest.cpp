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

TEST(EditorCommandsEndToEnd, AddImageButtonAddsTheTypedFileAsALayer)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.layer.empty());
    const std::string script =
        files.Script(dir.Path()) +
        "lrest=${l#*+}; lx=${lrest%%+*}; ly=${lrest#*+}\n"
        "[ $((lx - x)) -eq 90 ] && [ $((ly - y)) -eq 60 ] && echo CENTRED\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"CHOOSER", "LAYER 60x40+", "CENTRED"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
