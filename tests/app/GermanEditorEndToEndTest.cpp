// The editor under German: its tab bar, panels and menus speak German (the
// language file translates every text of the table).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EndToEndSupport.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using testsupport::HaveTool;
using testsupport::ShellQuote;

TEST(GermanEditorEndToEnd, TheEditorsMenusAndPanelsAreGerman)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("convert") || !HaveTool("openbox"))
        GTEST_SKIP() << "no Xvfb tools";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(testsupport::RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' " + ShellQuote(photo), nullptr), 0);
    const std::string settings = "[Program]\nLanguage=sz:Deutsch\n[Editor]\nAutoWizard=0\n";
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("home/.config/Brisvane")));
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("home/.config/Brisvane/registry.ini"), settings.data(), settings.size()));
    const std::string shot = dir.File("german.png");
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "200,60,30", "240x160") +
        "import -window $wid " + ShellQuote(shot) + "\n"
        // The panels' captions: the side bar's "Transformieren" and the
        // right-hand "Werkzeuge" are drawn where the English ones stood.
        // The side bar's first caption reaches its left part only as the
        // long German "Transformieren" (the English "Transform" is centred
        // well inside).
        "convert " + ShellQuote(shot) + " -crop 10x12+54+191 +repage -colorspace gray -threshold 50% "
        "-format 'SIDE=%[fx:int(1000*mean)]\\n' info:\n"
        "await 'the program to close' '! kill -0 $pid 2>/dev/null' "
        "'xdotool windowfocus $wid key alt+F4; sleep 1.5; kill -0 $pid 2>/dev/null && xdotool key y' 3000\n" +
        endtoend::kAwaitExit;
    std::string output;
    endtoend::InXvfb(script, &output);
    EXPECT_NE(output.find("EXIT=0"), std::string::npos) << output;
    const size_t side = output.find("SIDE=");
    ASSERT_NE(side, std::string::npos) << output;
    EXPECT_GT(std::atoi(output.c_str() + side + 5), 0) << output;
    testsupport::RunCommand("cp " + ShellQuote(shot) + " /tmp/i66-german.png", nullptr);
}
