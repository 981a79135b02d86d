// The photo information dialog's text rows in the real program under a
// virtual X server, driven by real input: letters of any script typed over
// a longer old value (Ctrl+A, then typing) are shown as typed, without the
// old value's tail, and OK writes them to the file, where exiftool reads
// them back as typed (UTF-8).
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

namespace photoinformationtextendtoendtest {

using endtoend::InXvfb;
using endtoend::OutputOf;
using testsupport::RunCommand;
using testsupport::ShellQuote;

// The value of "NAME=N" in the script's output, or -1.
int Figure(const std::string& out, const std::string& name)
{
    const size_t at = out.find("\n" + name + "=");
    if (at == std::string::npos) return -1;
    return std::atoi(out.c_str() + at + name.size() + 2);
}

TEST(PhotoInformationTextEndToEnd, LettersOfAnyScriptAreShownAndWrittenAsTyped)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "xclip", "openbox", "import", "convert", "exiftool", "exiv2");
    testsupport::ScopedTempDir dir;
    const std::string trip = dir.File("Pictures/trip");
    ASSERT_TRUE(fsys::MakeDirectories(trip));
    const std::string photo = trip + "/red.jpg";
    ASSERT_EQ(RunCommand("convert -size 160x120 xc:'#FF0000' -quality 95 " + ShellQuote(photo)), 0);
    ASSERT_EQ(RunCommand("exiv2 -q -M'set Exif.Image.Make Ascii Testcam'"
                         " -M'set Exif.Image.Artist Ascii Somebody With A Much Longer Name Than This One' " +
                         ShellQuote(photo)),
              0);
    ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File(".config/Brisvane/registry.ini"), "[Editor]\nAutoWizard=0\n", 20));
    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string shot = ShellQuote(dir.File("shot.png"));
    const std::string before = ShellQuote(dir.File("before.png")), typed = ShellQuote(dir.File("typed.png"));
    const std::string script =
        endtoend::StartAlbumScript(dir.Path(), log) +
        "await 'trip shown after a click on its row' 'grep -q \"folder shown: .*/Pictures/trip/\" " + log + "'"
        " 'place; xdotool mousemove --window $wid --sync $((L + 70)) $((T + 70)) click 1' 2000\n"
        "redbox() { bv_shot " + shot + "; convert " + shot +
        " PNG24:- | pixmask '(r>0.6)*(g+b<0.2)' | convert png:- " + ShellQuote(dir.File("mask.png")) + "; convert " +
        ShellQuote(dir.File("mask.png")) + " -format '%@' info:; }\n"
        "await 'the red thumbnail' 'box=$(redbox); W=${box%%x*}; [ \"${W:-0}\" -gt 40 ]'\n"
        "W=${box%%x*}; rest=${box#*x}; H=${rest%%+*}; rest=${rest#*+}; X=${rest%%+*}; Y=${rest#*+}\n"
        "xdotool mousemove --window $wid --sync $((X + W / 2)) $((Y + H / 2)) click 3\n"
        "await 'the photo information dialog' 'grep -q \"photo information: left=\" " + log + "'"
        " 'xdotool key p' 2000\n"
        "line=$(grep 'photo information: left=' " + log + " | tail -1); echo \"DIALOG $line\"\n"
        "at() { echo \"$line\" | sed \"s/.* $1=\\([0-9]*\\),\\([0-9]*\\).*/\\1 \\2/\"; }\n"
        "num() { echo \"$line\" | sed \"s/.* $1=\\([0-9]*\\).*/\\1/\"; }\n"
        "set -- $(at ok); OX=$1; OY=$2; set -- $(at row10); AX=$1; AY=$2\n"
        "DL=$(num left); DR=$(num right)\n"
        // The rightmost light pixel of the artist's row (its text), left of
        // the row's edit mark.
        "textend() { bv_shot $1; convert $1 -crop $((DR - 60 - AX + 100))x12+$((AX - 100))+$((AY - 6)) +repage"
        " -colorspace gray -threshold 75% -trim -format '%[fx:page.x + w]' info: 2>/dev/null; }\n"
        "await 'editing' 'grep -q \"photo information: editing\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $OX $OY click 1' 2000\n"
        "xdotool mousemove --window $wid --sync $AX $AY click 1\n"
        "await 'the old value in its edit field' 'e=$(textend " + before + "); [ \"${e:-0}\" -gt 100 ]'\n"
        "old=$(textend " + before + "); echo; echo OLD-END=$old\n"
        // "Zo" typed; the letters no key of the X server's map holds come
        // through the clipboard and Ctrl+V (xdotool would map each onto a
        // spare key for a moment, and a busy program reads the press after
        // the map changed back).  Both go through the field's filter.
        "xdotool key ctrl+a; xdotool type -- Zo\n"
        "await 'the typed Zo' 'grep -qxF \"edit field: text=Zo\" " + log + "'\n"
        "printf '%s' 'ë 日本' | xclip -selection clipboard -i\n"
        "xdotool key ctrl+v\n"
        "await 'the whole text' 'grep -qxF \"edit field: text=Zoë 日本\" " + log + "'\n"
        "await 'the typed value drawn' 'e=$(textend " + typed + "); [ \"${e:-0}\" -gt 20 ] && "
        "[ \"$e\" -lt $((old / 2)) ]'\n"
        "echo; echo NEW-END=$(textend " + typed + ")\n"
        "xdotool mousemove --window $wid --sync $OX $OY click 1\n"
        "await 'the dialog closed' 'grep -q \"photo information closed: \" " + log + "'\n"
        "grep 'photo information closed: ' " + log + "\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
    EXPECT_NE(out.find("photo information closed: result=1"), std::string::npos) << out;
    // Only the new text shows: the old, longer value's tail is gone.
    const int oldEnd = Figure(out, "OLD-END"), newEnd = Figure(out, "NEW-END");
    EXPECT_GT(oldEnd, 100) << out;
    EXPECT_GT(newEnd, 20) << out;
    EXPECT_LT(newEnd, oldEnd / 2) << out;
    EXPECT_EQ("Zoë 日本", OutputOf("exiftool -s3 -Artist " + ShellQuote(photo))) << out;
    EXPECT_EQ("Testcam", OutputOf("exiftool -s3 -Make " + ShellQuote(photo)));
}

}  // namespace photoinformationtextendtoendtest
