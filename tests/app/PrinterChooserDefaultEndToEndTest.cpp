// The printer chooser's first opening, under a virtual X server with a
// window manager, on a private print service whose queue's default sheet is
// A4: with no choice stored the queue and its A4 are preselected (the print
// library's own default would be Letter).
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/PrivateCupsd.h"
#include "support/TestSupport.h"

namespace printerchooserdefaultendtoendtest {

using endtoend::InXvfb;
using testsupport::ShellQuote;

namespace {

TEST(PrinterChooserDefaultEndToEnd, WithNoChoiceStoredTheQueuesOwnDefaultSheetIsPreselected)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "compare");
    testsupport::ScopedTempDir dir;
    testsupport::PrivateCupsd cupsd(dir.File("cups"), testsupport::PrivateCupsd::kSheetsPpd);
    if (!cupsd.Started()) {
        if (geteuid() == 0) FAIL() << "no private print service: " << cupsd.Why();
        GTEST_SKIP() << "no private print service: " << cupsd.Why();
    }
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n"
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export CUPS_SERVER=" + ShellQuote(cupsd.Socket()) + "\n" +
        endtoend::EditorWithPhotoScript(fixture.photo, endtoend::AddImageFixture::kPhotoColour,
                                        endtoend::AddImageFixture::kPhotoSize) +
        "still() { cp $dir/shots/s.png $dir/shots/a.png; shot; "
        "[ \"$(bv_ae $dir/shots/a.png $dir/shots/s.png)\" = 0 ]; }\n"
        // The view's print button (230 px into its tool bar).
        "await 'the printer chooser' 'grep -q \"printer chooser: open\" $dir/log' \"click $((tx + 230)) 100\" 3000\n"
        "await 'the chooser to settle' still\n"
        "cp $dir/shots/s.png $dir/shots/chooser.png\n"
        "grep 'printer chooser: open\\|printer chooser: sheet' $dir/log | sed 's/^/TRACE /'\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("TRACE printer chooser: open with row 0 sheet "), std::string::npos) << out;
    const size_t open = out.find("TRACE printer chooser: open with ");
    ASSERT_NE(open, std::string::npos) << out;
    const std::string line = out.substr(open, out.find('\n', open) - open);
    EXPECT_NE(line.find(" iso_a4_210x297mm"), std::string::npos) << line;
}

}  // namespace

}  // namespace printerchooserdefaultendtoendtest
