// Favourite folders and projects in the real program under a virtual X
// server with a window manager, driven by real clicks and typing: a
// favourite added from the folder panel is in its menu after a restart and
// leads to its folder; a project typed into the file chooser opens in the
// editor; the management dialog renames and deletes the rows clicked, and
// "config.dat" keeps what its OK left.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "core/document/CBVDoc.h"
#include "core/document/ProjectFile.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

struct FavouritesEndToEnd : ::testing::Test {
    void SetUp() override
    {
        for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "python3"})
            if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
        ASSERT_TRUE(fsys::MakeDirectories(dir.File("Pictures")));
        ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));
        ASSERT_TRUE(fsys::WriteFileBytes(dir.File(".config/Brisvane/registry.ini"), "[Editor]\nAutoWizard=0\n", 20));
    }
    // The start of every script: the window manager, then `start LOG` runs
    // the program (pid in $pid, window in $wid) until its folder tree is up.
    std::string Prologue()
    {
        const std::string ready = dir.File("wm-ready");
        return "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
               "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n"
               "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) +
               " >/dev/null 2>&1 & wm=$!\n"
               "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
               "start() { log=$1; bv_log=$1; " + ShellQuote(endtoend::Built("app/brisvane")) + " 2>$log & pid=$!;"
               " await_window Brisvane; await 'the folder tree' \"grep -q 'Folder Init over' $log\"; }\n"
               // A value of the last log line holding $1: `field 'menu: ' top`.
               "field() { grep \"$1\" $log | tail -1 | sed \"s/.*[ :]$2=\\([0-9,-]*\\).*/\\1/\"; }\n";
    }
    // Prints the favourites of config.dat as "FAV name = path" lines after
    // checking the records' size and their zeroed reserved bytes.
    std::string PrintFavourites()
    {
        const std::string check =
            "import struct, sys\n"
            "d = open(sys.argv[1], 'rb').read()\n"
            "n = struct.unpack_from('<BH', d, 0)[1]\n"
            "at = 3\n"
            "for i in range(n):\n"
            "    rec = d[at:at + 2624]\n"
            "    assert len(rec) == 2624, 'record cut short'\n"
            "    name = rec[:64].decode('utf-16-le').split('\\0')[0]\n"
            "    path = rec[64:2112].decode('utf-16-le').split('\\0')[0]\n"
            "    assert rec[2112:] == bytes(512), 'reserved bytes not zero'\n"
            "    print('FAV %s = %s' % (name, path))\n"
            "    at += 2624\n"
            "print('FAVS %d' % n)\n";
        return "python3 -c " + ShellQuote(check) + " " + ShellQuote(dir.File(".config/Brisvane/config.dat")) + "\n";
    }
    // A config.dat holding these favourites (name, folder) and the last
    // folder shown.
    void WriteConfig(const std::vector<std::pair<std::string, std::string>>& favourites, const std::string& last)
    {
        std::string bytes;
        auto u16 = [&](uint16_t v) {
            bytes += static_cast<char>(v & 0xFF);
            bytes += static_cast<char>(v >> 8);
        };
        auto fixed = [&](const std::u16string& s, size_t units) {
            for (size_t i = 0; i < units; ++i) u16(i < s.size() ? s[i] : 0);
        };
        bytes += '\1';
        u16(static_cast<uint16_t>(favourites.size()));
        for (const auto& [name, folder] : favourites) {
            fixed(FromUtf8(name), 32);
            fixed(FromUtf8(folder), 1024);
            bytes.append(512, '\0');
        }
        const std::u16string l = FromUtf8(last);
        u16(static_cast<uint16_t>(l.size()));
        for (char16_t c : l) u16(c);
        u16(0);
        ASSERT_TRUE(fsys::WriteFileBytes(dir.File(".config/Brisvane/config.dat"), bytes.data(), bytes.size()));
    }
    testsupport::ScopedTempDir dir;
};

TEST_F(FavouritesEndToEnd, AFavouriteAddedByClicksAndATypedNameLeadsToItsFolderAfterARestart)
{
    const std::string trip = dir.File("Pictures/trip");
    ASSERT_TRUE(fsys::MakeDirectories(trip));
    for (const char* name : {"one.png", "two.png"})
        ASSERT_EQ(RunCommand("convert -size 160x120 xc:'#FF00FF' " + ShellQuote(trip + "/" + name)), 0);
    const std::string log1 = ShellQuote(dir.File("trace1.log")), log2 = ShellQuote(dir.File("trace2.log"));
    const std::string shot = ShellQuote(dir.File("shot.png"));
    const std::string script =
        Prologue() +
        // The tree's rows: "/", the home folder, Pictures, trip.
        "start " + log1 + "\n"
        "rows() { L=$(field 'folder tree: ' left); T=$(field 'folder tree: ' top); F=$(field 'folder tree: ' fav); }\n"
        "await 'trip shown' \"grep -q 'folder shown: .*/Pictures/trip/' $log\""
        " 'rows; xdotool mousemove --window $wid --sync $((L + 70)) $((T + 70)) click 1' 2000\n"
        // The favourites button with no favourites yet asks for a name.
        "n=$(placed)\n"
        "await 'the name prompt' \"grep -q 'favourite name asked: trip' $log\""
        " 'rows; xdotool mousemove --window $wid --sync ${F%,*} ${F#*,} click 1' 3000\n"
        "await 'the name prompt placed' '[ $(placed) -gt $n ]'\n"
        "xdotool key ctrl+a; xdotool type --delay 60 Holiday; xdotool key Return\n"
        "await 'the favourite' \"grep -q 'favourite added: Holiday = .*/Pictures/trip/' $log\"\n"
        // Back to Pictures, so the next start does not show trip by itself.
        "await 'Pictures shown' \"[ \\$(grep -c 'folder shown: .*/Pictures/$' $log) -ge 2 ]\""
        " 'rows; xdotool mousemove --window $wid --sync $((L + 70)) $((T + 50)) click 1' 2000\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + PrintFavourites() +
        // The second start: the favourite is in the menu and leads to trip.
        "start " + log2 + "\n"
        "grep 'folder shown: ' $log | head -1 | sed 's/^/SECOND /'\n"
        "await 'the favourites menu' \"grep -q 'favourites menu: .*count=1' $log\""
        " 'rows; xdotool mousemove --window $wid --sync ${F%,*} ${F#*,} click 1' 3000\n"
        "ML=$(field 'favourites menu: ' left); MT=$(field 'favourites menu: ' top); MF=$(field 'favourites menu: ' first)\n"
        "await 'the favourite chosen' \"grep -q 'favourite: .*/Pictures/trip/' $log\""
        " 'xdotool mousemove --window $wid --sync $((ML + 40)) $((MT + MF + 10)) click 1' 3000\n"
        "await 'trip shown again' \"grep -q 'folder shown: .*/Pictures/trip/' $log\"\n"
        // Its magenta photos in the list.
        "count() { bv_shot " + shot + "; convert " + shot +
        " -sample 25% PNG24:- | pixmask '(r>0.6)*(b>0.6)*(g<0.2)' | convert png:- -format '%[fx:int(mean*w*h)]' info:; }\n"
        "await 'the magenta thumbnails' '[ $(count) -gt 300 ]'\n"
        "echo MAGENTA=$(count)\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("FAV Holiday = " + trip + "/\n"), std::string::npos) << out;
    EXPECT_NE(out.find("FAVS 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SECOND folder shown: " + dir.File("Pictures") + "/\n"), std::string::npos) << out;
    EXPECT_NE(out.find("MAGENTA="), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    size_t exits = 0;  // both runs ended in order
    for (size_t at = out.find("EXIT=0"); at != std::string::npos; at = out.find("EXIT=0", at + 1)) ++exits;
    EXPECT_EQ(exits, 2u) << out;
}

TEST_F(FavouritesEndToEnd, AProjectTypedIntoTheFileChooserOpensInTheEditor)
{
    // A project of one cyan layer.
    const std::string picture = dir.File("cyan.png");
    ASSERT_EQ(RunCommand("convert -size 300x200 xc:'#00FFFF' " + ShellQuote(picture)), 0);
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("work")));
    const std::string project = dir.File("work/scene.bvoc");
    {
        CBVDoc doc;
        ASSERT_EQ(doc.OpenImage(FromUtf8(picture)), 1);
        ASSERT_EQ(WriteProjectFile(project, doc, 0, {}), 1);
    }
    const std::string log = ShellQuote(dir.File("trace.log")), shot = ShellQuote(dir.File("shot.png"));
    const std::string script =
        Prologue() + "start " + log + "\n"
        "await 'the album menu' \"grep -q 'menu: left=' $log\" 'xdotool mousemove --window $wid --sync 348 109 click 1' 3000\n"
        "L=$(field 'menu: left' left); T=$(field 'menu: left' top); P=$(field 'menu: left' project)\n"
        "n=$(placed)\n"
        "await 'the file chooser' \"grep -q 'open project: choosing' $log\""
        " 'xdotool mousemove --window $wid --sync $((L + 40)) $((T + P + 10)) click 1' 3000\n"
        "await 'the file chooser placed' '[ $(placed) -gt $n ]'\n"
        // The chooser stands in the middle of the window; its name field is
        // below the list, left of OK.
        "eval $(xdotool getwindowgeometry --shell $wid)\n"
        "xdotool mousemove --window $wid --sync $((WIDTH / 2 - 65)) $((HEIGHT / 2 + 182)) click 1\n"
        "xdotool key ctrl+a; xdotool type --delay 30 " + ShellQuote(project) + "; xdotool key Return\n"
        "await 'the project' \"grep -q 'open project: .*/work/scene.bvoc' $log\"\n"
        // The page is named after the project's own source path.
        "await 'the editor page' \"grep -q 'open in editor: .*/cyan.png' $log\"\n"
        "count() { bv_shot " + shot + "; convert " + shot +
        " -sample 25% PNG24:- | pixmask '(g>0.8)*(b>0.8)*(r<0.2)' | convert png:- -format '%[fx:int(mean*w*h)]' info:; }\n"
        "await 'the cyan picture' '[ $(count) -gt 300 ]'\n"
        "echo CYAN=$(count)\n"
        "grep -E 'open project|open in editor|Cannot' $log | sed 's/^/TRACE /'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("CYAN="), std::string::npos) << out;
    EXPECT_EQ(out.find("Cannot"), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
}

TEST_F(FavouritesEndToEnd, TheManagementDialogRenamesAndDeletesTheClickedRowsAndOkKeepsThem)
{
    for (const char* f : {"Pictures/a", "Pictures/b", "Pictures/c"}) ASSERT_TRUE(fsys::MakeDirectories(dir.File(f)));
    const std::string a = dir.File("Pictures/a/"), b = dir.File("Pictures/b/"), c = dir.File("Pictures/c/");
    WriteConfig({{"Alpha", a}, {"Beta", b}, {"Gamma", c}}, dir.File("Pictures/"));
    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string script =
        Prologue() + "start " + log + "\n"
        "F=$(field 'folder tree: ' fav)\n"
        "await 'the favourites menu' \"grep -q 'favourites menu: .*count=3' $log\""
        " 'F=$(field \"folder tree: \" fav); xdotool mousemove --window $wid --sync ${F%,*} ${F#*,} click 1' 3000\n"
        "ML=$(field 'favourites menu: ' left); MT=$(field 'favourites menu: ' top); MM=$(field 'favourites menu: ' manage)\n"
        "n=$(placed)\n"
        "await 'the dialog' \"grep -q 'favourites dialog: rows=' $log\""
        " 'xdotool mousemove --window $wid --sync $((ML + 40)) $((MT + MM + 10)) click 1' 3000\n"
        "await 'the dialog placed' '[ $(placed) -gt $n ]'\n"
        "R=$(field 'favourites dialog: rows' rows); H=$(field 'favourites dialog: rows' row);"
        " RN=$(field 'favourites dialog: rows' rename); DL=$(field 'favourites dialog: rows' delete);"
        " OK=$(field 'favourites dialog: rows' ok)\n"
        "RX=$((${R%,*} + 30)); RY=${R#*,}\n"
        // Row 1 (Beta), Rename, a typed name.
        "xdotool mousemove --window $wid --sync $RX $((RY + H + H / 2)) click 1\n"
        "n=$(placed)\n"
        "await 'the rename prompt' \"grep -q 'favourites dialog: naming row 1' $log\""
        " 'xdotool mousemove --window $wid --sync ${RN%,*} ${RN#*,} click 1' 3000\n"
        "await 'the rename prompt placed' '[ $(placed) -gt $n ]'\n"
        "xdotool key ctrl+a; xdotool type --delay 60 Harbour; xdotool key Return\n"
        "await 'the new name' \"grep -q 'favourites dialog: row 1 renamed Harbour' $log\"\n"
        // Row 0 (Alpha), Delete, OK.
        "xdotool mousemove --window $wid --sync $RX $((RY + H / 2)) click 1\n"
        "await 'the deletion' \"grep -q 'favourites dialog: row 0 deleted' $log\""
        " 'xdotool mousemove --window $wid --sync ${DL%,*} ${DL#*,} click 1' 3000\n"
        "await 'the dialog to end' \"grep -q 'favourites dialog ended: 1' $log\""
        " 'xdotool mousemove --window $wid --sync ${OK%,*} ${OK#*,} click 1' 3000\n"
        "grep 'favourites dialog' $log | sed 's/^/TRACE /'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + PrintFavourites() + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("FAV Harbour = " + b + "\nFAV Gamma = " + c + "\nFAVS 2\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Alpha ="), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
}

}  // namespace
