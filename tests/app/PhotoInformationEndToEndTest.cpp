// The photo information dialog in the real program under a virtual X server
// with a window manager, driven by real input: a right click on a photo of
// the album opens its context menu, the key P picks "Property", a click on
// Edit, a click on the model's row, the new model typed, a click on OK; then
// exiftool reads the new model from the file, and the other values and the
// pixels are as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

namespace photoinformationendtoendtest {

using endtoend::InXvfb;
using endtoend::OutputOf;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(PhotoInformationEndToEnd, PropertyFromTheContextMenuEditsTheModelByTyping)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "exiftool", "exiv2");
    testsupport::ScopedTempDir dir;
    const std::string trip = dir.File("Pictures/trip");
    ASSERT_TRUE(fsys::MakeDirectories(trip));
    const std::string photo = trip + "/red.jpg";
    ASSERT_EQ(RunCommand("convert -size 160x120 xc:'#FF0000' -quality 95 " + ShellQuote(photo)), 0);
    ASSERT_EQ(RunCommand("exiv2 -q -M'set Exif.Image.Make Ascii Testcam' -M'set Exif.Image.Model Ascii TC 100'"
                         " -M'set Exif.Photo.ExposureTime Rational 1/8000' " + ShellQuote(photo)), 0);
    const std::string pixels = OutputOf("convert " + ShellQuote(photo) + " rgba:- | md5sum");
    ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File(".config/Brisvane/registry.ini"), "[Editor]\nAutoWizard=0\n", 20));
    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string shot = ShellQuote(dir.File("shot.png")), ready = dir.File("wm-ready");
    const std::string dialogShot = dir.File("dialog.png");
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    const std::string script =
        endtoend::StartAlbumScript(dir.Path(), log) +
        "await 'trip shown after a click on its row' 'grep -q \"folder shown: .*/Pictures/trip/\" " + log + "'"
        " 'place; xdotool mousemove --window $wid --sync $((L + 70)) $((T + 70)) click 1' 2000\n"
        // The red thumbnail: its box on the screen.
        "redbox() { bv_shot " + shot + "; convert " + shot +
        " PNG24:- | pixmask '(r>0.6)*(g+b<0.2)' | convert png:- " + ShellQuote(dir.File("mask.png")) + "; convert " +
        ShellQuote(dir.File("mask.png")) + " -format '%@' info:; }\n"
        "await 'the red thumbnail' 'box=$(redbox); W=${box%%x*}; [ \"${W:-0}\" -gt 40 ]'\n"
        "echo \"RED $box\"\n"
        "W=${box%%x*}; rest=${box#*x}; H=${rest%%+*}; rest=${rest#*+}; X=${rest%%+*}; Y=${rest#*+}\n"
        // A right click opens the context menu; P picks "Property".
        "xdotool mousemove --window $wid --sync $((X + W / 2)) $((Y + H / 2)) click 3\n"
        "await 'the photo information dialog' 'grep -q \"photo information: left=\" " + log + "'"
        " 'xdotool key p' 2000\n"
        "line=$(grep 'photo information: left=' " + log + " | tail -1); echo \"DIALOG $line\"\n"
        "at() { echo \"$line\" | sed \"s/.* $1=\\([0-9]*\\),\\([0-9]*\\).*/\\1 \\2/\"; }\n"
        "set -- $(at ok); OX=$1; OY=$2; set -- $(at row7); MX=$1; MY=$2\n"
        // The dialog is drawn where it says it stands: its rows' text is
        // light on a dark ground, so the area is neither black nor flat.
        "num() { echo \"$line\" | sed \"s/.* $1=\\([0-9]*\\).*/\\1/\"; }\n"
        "DL=$(num left); DT=$(num top); DR=$(num right); DB=$(num bottom)\n"
        // The dialog fades in: the picture is read once the fade is over
        // (a busy machine may take a while to get there).
        "drawn() { bv_shot " + ShellQuote(dialogShot) + "; convert " + ShellQuote(dialogShot) +
        " -crop $((DR - DL))x$((DB - DT))+$DL+$DT"
        " -colorspace gray -format '%[fx:int(1000*mean)] %[fx:int(1000*standard_deviation)]' info:; }\n"
        "await 'the dialog drawn' 'v=$(drawn); [ \"${v%% *}\" -gt 40 ] && [ \"${v##* }\" -gt 30 ]'\n"
        "echo \"DRAWN $(drawn)\"\n"
        // Edit, the model's row, the new model typed, OK.
        "await 'editing' 'grep -q \"photo information: editing\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $OX $OY click 1' 2000\n"
        // The click, the keys and the click on OK reach the dialog in this
        // order; each key counts with the modifiers of its own event.
        "xdotool mousemove --window $wid --sync $MX $MY click 1\n"
        "xdotool key ctrl+a; xdotool type --delay 60 'Harbourcam'\n"
        "xdotool mousemove --window $wid --sync $OX $OY click 1\n"
        "await 'the dialog closed' 'grep -q \"photo information closed: \" " + log + "'\n"
        "grep 'photo information closed: ' " + log + "\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("photo information closed: result=1"), std::string::npos) << out;
    const size_t drawn = out.find("DRAWN ");
    ASSERT_NE(drawn, std::string::npos) << out;
    int mean = 0, deviation = 0;
    std::istringstream(out.substr(drawn + 6)) >> mean >> deviation;
    EXPECT_GT(mean, 40) << out;
    EXPECT_GT(deviation, 30) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_EQ("Harbourcam", OutputOf("exiftool -s3 -Model " + ShellQuote(photo))) << out;
    EXPECT_EQ("Testcam", OutputOf("exiftool -s3 -Make " + ShellQuote(photo)));
    EXPECT_EQ("1/8000", OutputOf("exiftool -s3 -ExposureTime " + ShellQuote(photo)));
    EXPECT_EQ(pixels, OutputOf("convert " + ShellQuote(photo) + " rgba:- | md5sum")) << "the pixels are unchanged";
}

}  // namespace photoinformationendtoendtest
