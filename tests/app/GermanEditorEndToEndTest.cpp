// The editor under German: its tab bar, panels and menus speak German (the
// language file translates every text of the table).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "EndToEndSupport.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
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
        "bv_shot " + ShellQuote(shot) + "\n"
        // The panels' captions: the side bar's "Transformieren" and the
        // right-hand "Werkzeuge" are drawn where the English ones stood.
        // The side bar's first caption reaches its left part only as the
        // long German "Transformieren" (the English "Transform" is centred
        // well inside).
        "convert " + ShellQuote(shot) + " -crop 10x12+54+191 +repage -colorspace gray -threshold 50% "
        "-format 'SIDE=%[fx:int(1000*mean)]\\n' info:\n"
        "close_program\n" +
        endtoend::kAwaitExit;
    std::string output;
    endtoend::InXvfb(script, &output);
    EXPECT_NE(output.find("EXIT=0"), std::string::npos) << output;
    const size_t side = output.find("SIDE=");
    ASSERT_NE(side, std::string::npos) << output;
    EXPECT_GT(std::atoi(output.c_str() + side + 5), 0) << output;
    testsupport::RunCommand("cp " + ShellQuote(shot) + " /tmp/i66-german.png", nullptr);
}

// The history pane's first step under German is "Öffnen": on the screen the
// dots of its "Ö" stand above the "O", over the tops of the "ff" beside it
// (they used to be cut off at the top of the text's line).  The row lies
// right of the pane's buttons (traced); the screenshot is kept as
// /tmp/i66-german-history.png.
TEST(GermanEditorEndToEnd, TheHistorysOeffnenShowsTheDotsOfItsCapital)
{
    for (const char* tool : {"xvfb-run", "xdotool", "convert", "openbox", "import", "compare"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(testsupport::RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' " + ShellQuote(photo), nullptr), 0);
    const std::string settings = "[Program]\nLanguage=sz:Deutsch\n[Editor]\nAutoWizard=0\n";
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("home/.config/Brisvane")));
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("home/.config/Brisvane/registry.ini"), settings.data(), settings.size()));
    const std::string shot = dir.File("history.png");
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "200,60,30", "240x160") +
        // The history pane's header opens it when it is closed.
        "pane() { grep 'history pane: ' $dir/log | tail -1; }\n"
        "field() { pane | sed \"s/.* $1=\\([0-9,-]*\\).*/\\1/\"; }\n"
        "if [ \"$(field open)\" != 1 ]; then\n"
        "  await 'the history pane to open' '[ \"$(field open)\" = 1 ]' "
        "'click $(( $(field left) + 60 )) $(( $(field top) + 10 ))' 10000\n"
        "fi\n"
        "await 'the pane to settle' still\n"
        "cp $dir/shots/s.png " + ShellQuote(shot) + "\n"
        "echo \"BUTTONS $(field buttons)\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    endtoend::InXvfb(script, &out);
    testsupport::RunCommand("cp " + ShellQuote(shot) + " /tmp/i66-german-history.png", nullptr);
    int bx = -1, by = -1;
    const size_t at = out.find("BUTTONS ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "BUTTONS %d,%d", &bx, &by), 2) << out;
    PixelBuffer8 image;
    ASSERT_TRUE(image.LoadFile(FromUtf8(shot))) << out;
    // The first row's text: light ink right of the buttons in the row's band.
    const int x0 = std::max(0, bx + 24), x1 = std::min(image.width, bx + 200);
    const int y0 = std::max(0, by - 4), y1 = std::min(image.height, by + 24);
    // Text is light (202 at full cover) on at most 110.
    const auto ink = [&](int x, int y) { return image.At(x, y)[2] > 170; };
    const auto columnHasInk = [&](int x) {
        for (int y = y0; y < y1; ++y)
            if (ink(x, y)) return true;
        return false;
    };
    int left = x0;
    while (left < x1 && !columnHasInk(left)) ++left;
    ASSERT_LT(left, x1) << "no text right of the buttons at " << bx << "," << by << "\n" << out;
    int run = left;
    while (run < x1 && columnHasInk(run)) ++run;
    // The "Ö" takes about the first third of the ink that runs on into "ff".
    const int capitalEnd = left + std::max(3, (run - left) * 35 / 100);
    std::string rows;  // '#' a row with ink over the capital's columns, '.' one without
    for (int y = y0; y < y1; ++y) {
        bool any = false;
        for (int x = left; x < capitalEnd; ++x) any = any || ink(x, y);
        rows += any ? '#' : '.';
    }
    // From the top: the dots, a gap, then the "O".
    const size_t dots = rows.find('#'), gap = rows.find('.', dots), body = rows.find('#', gap);
    EXPECT_NE(body, std::string::npos) << "rows over columns " << left << ".." << capitalEnd << ": " << rows << "\n"
                                       << out;
    if (body != std::string::npos) {
        EXPECT_LE(body - dots, 5u) << rows;
    }
}
