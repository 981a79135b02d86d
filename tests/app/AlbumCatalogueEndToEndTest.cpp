// The album and the catalogue agreeing in the real program under a virtual
// X server with a window manager, driven by real input: a tag typed in the
// tag dialog and taken with Enter is under the search tab's Tags at once,
// and a photo turned in the search list shows its new size there.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "ScanSettings.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

namespace albumcatalogueendtoendtest {

using endtoend::InXvfb;
using endtoend::OutputOf;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// A home whose photo scan covers Pictures/shots, holding one red photo of
// `size` shot in March 2015; the editing wizard off, large thumbnails.
std::string MakeHome(testsupport::ScopedTempDir& dir, const std::string& size)
{
    const std::string shots = dir.File("Pictures/shots");
    EXPECT_TRUE(fsys::MakeDirectories(shots));
    const std::string photo = shots + "/red.jpg";
    EXPECT_EQ(RunCommand("convert -size " + size + " xc:'#FF0000' -sampling-factor 2x2 -quality 90 " +
                         ShellQuote(photo)),
              0);
    EXPECT_EQ(RunCommand("exiftool -q -overwrite_original -Make=Test -DateTimeOriginal='2015:03:10 10:00:00' " +
                         ShellQuote(photo)),
              0);
    endtoend::WriteSettingsScanning(dir, shots + "/");
    EXPECT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));
    const std::string settings = "[Album]\nViewMode=dword:4\n[Editor]\nAutoWizard=dword:0\n";
    const std::string ini = dir.File(".config/Brisvane/registry.ini");
    std::string old;
    if (auto bytes = fsys::ReadFileBytes(ini)) old.assign(bytes->begin(), bytes->end());
    const std::string all = old + "\n" + settings;
    EXPECT_TRUE(fsys::WriteFileBytes(ini, all.data(), all.size()));
    return photo;
}

// Shell helpers over the trace: the search tab's place (TX, TY), a search
// row's text (X, Y) and expand button (B), the red photo's box (W H X Y).
std::string Helpers(const std::string& log, const std::string& shot, const std::string& mask)
{
    return "tab() { line=$(grep 'search tab: ' " + log + " | tail -1);"
           " TX=$(echo \"$line\" | sed 's/.*x=\\([0-9-]*\\).*/\\1/'); TY=$(echo \"$line\" | sed 's/.*y=\\([0-9-]*\\).*/\\1/'); }\n"
           "row() { line=$(grep \"search row: $1 x=\" " + log + " | tail -1);"
           " X=$(echo \"$line\" | sed 's/.* x=\\([0-9-]*\\).*/\\1/'); Y=$(echo \"$line\" | sed 's/.* y=\\([0-9-]*\\).*/\\1/');"
           " B=$(echo \"$line\" | sed 's/.*button=\\([0-9-]*\\).*/\\1/'); }\n"
           "redbox() { bv_shot " + shot + "; convert " + shot + " -sample 25% PNG24:- | pixmask '(r>0.6)*(g+b<0.3)' | convert png:- " +
           mask + "; b=$(convert " + mask + " -format '%@' info:); W=${b%%x*}; rest=${b#*x}; H=${rest%%+*};"
           " rest=${rest#*+}; X=${rest%%+*}; Y=${rest#*+}; W=$((W * 4)); H=$((H * 4)); X=$((X * 4)); Y=$((Y * 4)); }\n"
           // at_rest: the window shows what redbox's shot showed (the list is not
           // laying out or gliding its items): a click at the box's middle
           // lands on the photo.
           "at_rest() { bv_still " + shot + "; }\n"
           "menu() { line=$(grep 'photo menu: ' " + log + " | tail -1);"
           " ML=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); MT=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/');"
           " P=$(echo \"$line\" | sed 's/.*llrr=\\([0-9-]*\\).*/\\1/');"
           " G=$(echo \"$line\" | sed 's/.*tags=\\([0-9-]*\\).*/\\1/'); }\n";
}

}  // namespace

TEST(AlbumCatalogueEndToEnd, ATagTypedAndTakenWithEnterIsUnderTagsWithoutARestart)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "exiftool");
    testsupport::ScopedTempDir dir;
    const std::string photo = MakeHome(dir, "320x240");
    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string script =
        endtoend::StartAlbumScript(dir.Path(), log) +
        Helpers(log, ShellQuote(dir.File("shot.png")), ShellQuote(dir.File("mask.png"))) +
        "await 'the end of the scan' 'grep -q \"search nodes rebuilt: years=1\" " + log + "'\n"
        "await 'shots shown after a click on its row' 'grep -q \"folder shown: .*/Pictures/shots/\" " + log + "'"
        " 'place; xdotool mousemove --window $wid --sync $((L + 70)) $((T + 70)) click 1' 2000\n"
        "await 'the red thumbnail at rest' 'redbox; [ \"${W:-0}\" -gt 40 ] && at_rest'\n"
        // A right click on the photo, then "Add tags..." in its menu: each
        // once (a second right click would close the menu again).
        "timeout 5 xdotool mousemove --window $wid --sync $((X + W / 2)) $((Y + H / 2)) click 3\n"
        "await 'the photo menu' 'grep -q \"photo menu: \" " + log + "'\n"
        "menu\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((ML + 40)) $((MT + G + 10)) click 1\n"
        "await 'the tag dialog' 'grep -q \"tag dialog: left=\" " + log + "'\n"
        "line=$(grep 'tag dialog: left=' " + log + " | tail -1); echo \"DIALOG $line\"\n"
        "E=$(echo \"$line\" | sed 's/.* edit=\\([0-9]*,[0-9]*\\).*/\\1/'); EX=${E%,*}; EY=${E#*,}\n"
        // The click on the edit, the letters and Return reach the dialog in
        // this order.
        "xdotool mousemove --window $wid --sync $EX $EY click 1\n"
        "xdotool type --delay 60 harbour; xdotool key Return\n"
        "await 'the dialog closed' 'grep -q \"tag dialog closed: \" " + log + "'\n"
        "grep 'tag dialog closed: ' " + log + "\n"
        // The search tab, its Tags node opened, the new word chosen.
        "await 'the search tab' 'grep -q \"search tab shown\" " + log + "'"
        " 'tab; xdotool mousemove --window $wid --sync $TX $TY click 1' 2000\n"
        "await 'the Tags row' 'grep -q \"search row: Tags x=\" " + log + "'\n"
        "ask 'the harbour row' 'grep -q \"search row: Tags/harbour x=\" " + log + "' 'search row: Tags x='"
        " 'row Tags; xdotool mousemove --window $wid --sync $B $Y click 1'\n"
        "await 'harbour listed' 'grep -q \"search list: Tags/harbour listed=1 matched=1\" " + log + "'"
        " 'row Tags/harbour; xdotool mousemove --window $wid --sync $X $Y click 1' 2000\n"
        "grep 'search list: Tags/harbour' " + log + " | tail -1\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("tag dialog closed: result=1"), std::string::npos) << out;
    EXPECT_NE(out.find("search list: Tags/harbour listed=1"), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    const std::string tags = OutputOf("exiftool -a -G1 -H -u " + ShellQuote(photo) + " | grep -i 0xcf61");
    EXPECT_NE(tags.find("harbour"), std::string::npos) << "the typed word is in the file: " << tags;
}

TEST(AlbumCatalogueEndToEnd, APhotoTurnedInTheSearchListShowsItsNewSizeThere)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "exiftool", "identify");
    testsupport::ScopedTempDir dir;
    const std::string photo = MakeHome(dir, "1024x768");
    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string script =
        endtoend::StartAlbumScript(dir.Path(), log) +
        Helpers(log, ShellQuote(dir.File("shot.png")), ShellQuote(dir.File("mask.png"))) +
        "await 'the search tab' 'grep -q \"search tab shown\" " + log + "'"
        " 'tab; xdotool mousemove --window $wid --sync $TX $TY click 1' 2000\n"
        "await 'the end of the scan' 'grep -q \"search nodes rebuilt: years=1\" " + log + "'\n"
        "ask 'the year row' 'grep -q \"search row: Dates/2015 x=\" " + log + "' 'search row: Dates x='"
        " 'row Dates; xdotool mousemove --window $wid --sync $B $Y click 1'\n"
        "ask 'the month row' 'grep -q \"search row: Dates/2015/Mar x=\" " + log + "' 'search row: Dates/2015 x='"
        " 'row Dates/2015; xdotool mousemove --window $wid --sync $B $Y click 1'\n"
        "await 'March listed' 'grep -q \"search list: Dates/2015/Mar listed=1\" " + log + "'"
        " 'row Dates/2015/Mar; xdotool mousemove --window $wid --sync $X $Y click 1' 2000\n"
        "await 'the red thumbnail at rest' 'redbox; [ \"${W:-0}\" -gt 40 ] && at_rest'\n"
        "cx=$((X + W / 2)); cy=$((Y + H / 2))\n"
        // One right click and one click on the menu's row: a loaded machine
        // may answer after a repeat, and a second right click closes the
        // menu the first one opened (the row's click then lands on the list
        // and takes the selection the turn works on).
        "timeout 5 xdotool mousemove --window $wid --sync $cx $cy click 3\n"
        "await 'the photo menu' 'grep -q \"photo menu: \" " + log + "'\n"
        "menu\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((ML + 40)) $((MT + P + 10)) click 1\n"
        "await 'the turn' 'grep -q \"turned .*/red.jpg\" " + log + "'\n"
        // The month listed afresh (from the catalogue's records): the year,
        // then the month again.
        "n=$(grep -c 'search list: Dates/2015/Mar ' " + log + ")\n"
        "row Dates/2015; xdotool mousemove --window $wid --sync $X $Y click 1\n"
        "await 'the year listed' 'grep -q \"search list: Dates/2015 \" " + log + "'\n"
        "await 'March listed again' '[ $(grep -c \"search list: Dates/2015/Mar \" " + log + ") -gt $n ]'"
        " 'row Dates/2015/Mar; xdotool mousemove --window $wid --sync $X $Y click 1' 2000\n"
        "await 'the turned thumbnail at rest' 'redbox; [ \"${H:-0}\" -gt \"${W:-0}\" ] && at_rest'\n"
        // The pointer on the photo: its tip tells its size.
        "m=$(grep -c 'info tip: ' " + log + ")\n"
        "await 'the tip' '[ $(grep -c \"info tip: \" " + log + ") -gt $m ]'"
        " 'xdotool mousemove --window $wid --sync 1200 780; xdotool mousemove --window $wid --sync $((X + W / 2)) $((Y + H / 2))' 2000\n"
        "echo \"TIP $(grep 'info tip: ' " + log + " | tail -1)\"\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    const std::string size = OutputOf("identify -format %wx%h " + ShellQuote(photo));
    ASSERT_EQ(size, "768x1024") << out;
    const size_t tip = out.find("TIP ");
    ASSERT_NE(tip, std::string::npos) << out;
    const std::string line = out.substr(tip, out.find('\n', tip) - tip);
    EXPECT_NE(line.find("768x1024"), std::string::npos) << line << "\n" << out;
    const auto bytes = fsys::FileSize(photo);
    ASSERT_TRUE(bytes.has_value());
    char kilo[32];
    std::snprintf(kilo, sizeof kilo, "%.1fK", double(*bytes) / 1024.0);
    EXPECT_NE(line.find(kilo), std::string::npos) << "the new file size " << kilo << ": " << line;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}

// A photo dragged by our XDND source from another folder of the same disk
// onto the album's list: the cursor the X server shows over the list is the
// move cursor, and the photo is moved (the one shown is the one done).
TEST(AlbumCatalogueEndToEnd, ADropFromAnotherFolderShowsTheMoveCursorAndMoves)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "convert", "exiftool");
    testsupport::ScopedTempDir dir;
    MakeHome(dir, "320x240");
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("zsource")));
    const std::string source = dir.File("zsource/blue.jpg");
    ASSERT_EQ(RunCommand("convert -size 64x48 xc:'#0000FF' " + ShellQuote(source)), 0);
    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string src = ShellQuote(dir.File("source.txt")), cursor = ShellQuote(dir.File("cursor.txt"));
    const std::string build = endtoend::Built("");
    const std::string script =
        // No window manager, as for the other drops: the probe's window can
        // be put in the free corner beside the program's.
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n"
        "bv_log=" + log + "\n" + ShellQuote(build + "app/brisvane") + " 2>" + log + " & pid=$!\n"
        "await_window '^Brisvane$'\n"
        "await 'the folder tree' 'grep -q \"Folder Init over\" " + log + "'\n"
        "place() { line=$(grep 'folder tree: ' " + log + " | tail -1);"
        " L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/');"
        " T=$(echo \"$line\" | sed 's/.*top=\\([0-9-]*\\).*/\\1/'); }\n" +
        Helpers(log, ShellQuote(dir.File("shot.png")), ShellQuote(dir.File("mask.png"))) +
        "await 'shots shown after a click on its row' 'grep -q \"folder shown: .*/Pictures/shots/\" " + log + "'"
        " 'place; xdotool mousemove --window $wid --sync $((L + 70)) $((T + 70)) click 1' 2000\n"
        "await 'the red thumbnail at rest' 'redbox; [ \"${W:-0}\" -gt 40 ] && at_rest'\n"
        "bwid=$wid; eval $(xdotool getwindowgeometry --shell $bwid); target=\"$((X + 600)) $((Y + 500))\"\n"
        "echo \"TARGET $target\"\n" +
        ShellQuote(build + "tests/file_drag_probe") + " " + ShellQuote(source) + " >" + src + " & spid=$!\n"
        "await_window 'Brisvane drag probe'; swid=$wid\n"
        "await 'the drag probe to be ready' " + ShellQuote("grep -q '^ready' " + src) + "\n"
        "xdotool windowsize --sync $swid 100 100 windowmove --sync $swid 0 0\n" +
        ShellQuote(build + "tests/cursor_name_probe") + " 300 >" + cursor + " & cpid=$!\n"
        "await 'the cursor probe to be ready' " + ShellQuote("grep -q '^ready' " + cursor) + "\n"
        "await 'the drag to start' " + ShellQuote("grep -q '^drag start' " + src) +
        " 'xdotool mouseup 1 mousemove --sync 50 50 mousedown 1' 2000\n"
        "cursorlog=" + cursor + "\n" +
        R"SH(visit() {
  vx=${1% *}; vy=${1#* }; want=$2; i=0
  await "the cursor $want at $1" '[ "$(tail -1 "$cursorlog")" = "cursor $want" ]' \
    'i=$((i + 1)); xdotool mousemove --sync $vx $((vy + i % 2))' 250 && echo "saw $want at $1"
}
)SH"
        "visit \"$target\" dnd-move\n"
        "xdotool mouseup 1\n"
        "await 'the button to come up in the probe' " + ShellQuote("grep -q '^button up' " + src) + "\n"
        "await 'the drop' 'grep -q \"drop moves \\|drop copies \" " + log + "'\n"
        "grep 'drop moves \\|drop copies ' " + log + "\n"
        "await 'the file in its new folder' '[ -f " + ShellQuote(dir.File("Pictures/shots/blue.jpg")) + " ]'\n"
        "kill $cpid $spid 2>/dev/null\n"
        "echo '--- cursor'; cat " + cursor + "\n"
        "echo '--- source'; cat " + src + "\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit;
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("saw dnd-move at"), std::string::npos) << out;
    EXPECT_NE(out.find("drop moves 1 into"), std::string::npos) << out;
    EXPECT_TRUE(fsys::IsRegularFile(dir.File("Pictures/shots/blue.jpg"))) << out;
    EXPECT_FALSE(fsys::Exists(source)) << "moved, as the cursor said";
    EXPECT_EQ(out.find("cursor dnd-copy"), std::string::npos) << "never the copy cursor over the list\n" << out;
}

}  // namespace albumcatalogueendtoendtest
