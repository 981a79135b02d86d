// The album's search tab in the real program under a virtual X server with a
// window manager, driven by real clicks: with a scan folder of photos whose
// shooting dates exiftool set, a click on the search tab and, once the scan
// has ended, on a month's node lists that month's photos and no others (their
// solid colours probed in a screenshot); a right click on a place's row
// opens the tree's menu, and its "RenameGPS" item names the place by typing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "EndToEndSupport.h"
#include "ScanSettings.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(SearchEndToEnd, AClickOnAMonthListsThatMonthsPhotosAndNoOthers)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "exiftool");
    testsupport::ScopedTempDir dir;
    const std::string shots = dir.File("Pictures/shots");
    ASSERT_TRUE(fsys::MakeDirectories(shots));
    // Red and blue in March 2015, green in July of the same year.
    struct Photo {
        const char* name;
        const char* colour;
        const char* date;
    } photos[] = {{"red.jpg", "#FF0000", "2015:03:10 10:00:00"},
                  {"blue.jpg", "#0000FF", "2015:03:22 16:30:00"},
                  {"green.jpg", "#00FF00", "2015:07:04 09:15:00"}};
    for (const Photo& p : photos) {
        const std::string path = shots + "/" + p.name;
        ASSERT_EQ(RunCommand("convert -size 160x120 xc:'" + std::string(p.colour) + "' " + ShellQuote(path)), 0);
        ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Make=Test -DateTimeOriginal='" + std::string(p.date) +
                             "' -CreateDate='" + p.date + "' " + ShellQuote(path)),
                  0);
    }
    std::string dates;
    RunCommand("exiftool -s -s -s -DateTimeOriginal " + ShellQuote(shots + "/blue.jpg"), &dates);
    ASSERT_EQ(dates.substr(0, 10), "2015:03:22");
    endtoend::WriteSettingsScanning(dir, shots + "/");
    ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));

    const std::string log = ShellQuote(dir.File("trace.log")), shot = ShellQuote(dir.File("shot.png"));
    const std::string mask = ShellQuote(dir.File("mask.png"));
    const std::string script =
        endtoend::StartAlbumScript(dir.Path(), log) +
        // Pixels of one strong primary colour (r, g or b) as the list draws
        // a solid photo; every fourth pixel each way is counted.
        "count() { bv_shot " + shot + "; convert " + shot + " -sample 25% PNG24:- | pixmask \"($1>0.6)*(r+g+b-$1<0.2)\" | convert png:- " +
        mask + "; convert " + mask + " -format '%[fx:int(mean*w*h)]' info:; }\n"
        // The logged place of the search tab, and of a search row (its text
        // at X,Y, its expand button at B).
        "tab() { line=$(grep 'search tab: ' " + log + " | tail -1);"
        " TX=$(echo \"$line\" | sed 's/.*x=\\([0-9-]*\\).*/\\1/'); TY=$(echo \"$line\" | sed 's/.*y=\\([0-9-]*\\).*/\\1/'); }\n"
        "row() { line=$(grep \"search row: $1 x=\" " + log + " | tail -1);"
        " X=$(echo \"$line\" | sed 's/.* x=\\([0-9-]*\\).*/\\1/'); Y=$(echo \"$line\" | sed 's/.* y=\\([0-9-]*\\).*/\\1/');"
        " B=$(echo \"$line\" | sed 's/.*button=\\([0-9-]*\\).*/\\1/'); }\n"
        "await 'the search tab' 'grep -q \"search tab shown\" " + log + "'"
        " 'tab; xdotool mousemove --window $wid --sync $TX $TY click 1' 2000\n"
        "await 'the end of the scan' 'grep -q \"search nodes rebuilt: years=1\" " + log + "'\n"
        "await 'the Dates row' 'grep -q \"search row: Dates x=\" " + log + "'\n"
        "row Dates; xdotool mousemove --window $wid --sync $B $Y click 1\n"
        "await 'the year row' 'grep -q \"search row: Dates/2015 x=\" " + log + "'\n"
        "row Dates/2015; xdotool mousemove --window $wid --sync $B $Y click 1\n"
        "await 'the month rows' 'grep -q \"search row: Dates/2015/Mar x=\" " + log + "'\n"
        "await 'March listed' 'grep -q \"search list: Dates/2015/Mar listed=2 matched=2\" " + log + "'"
        " 'row Dates/2015/Mar; xdotool mousemove --window $wid --sync $X $Y click 1' 3000\n"
        "await 'the red and blue thumbnails' '[ $(count r) -gt 300 ] && [ $(count b) -gt 300 ]'\n"
        "echo COUNTS red=$(count r) blue=$(count b) green=$(count g)\n"
        "kill -TERM $pid\n" +
        endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    const size_t at = out.find("COUNTS red=");
    ASSERT_NE(at, std::string::npos) << out;
    int red = 0, blue = 0, green = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "COUNTS red=%d blue=%d green=%d", &red, &blue, &green), 3) << out;
    EXPECT_GT(red, 300) << out;
    EXPECT_GT(blue, 300) << out;
    EXPECT_LT(green, 30) << "July's photo is not listed under March\n" << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}

TEST(SearchEndToEnd, ARightClickOnAPlaceOpensTheTreeMenuAndItsItemNamesThePlace)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "compare", "exiftool");
    testsupport::ScopedTempDir dir;
    const std::string shots = dir.File("Pictures/shots");
    ASSERT_TRUE(fsys::MakeDirectories(shots));
    const std::string photo = shots + "/place.jpg";
    ASSERT_EQ(RunCommand("convert -size 160x120 xc:'#FF0000' " + ShellQuote(photo)), 0);
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Make=Test -DateTimeOriginal='2015:03:10 10:00:00' "
                         "-GPSLatitude=48.1 -GPSLatitudeRef=N -GPSLongitude=11.5 -GPSLongitudeRef=E " +
                         ShellQuote(photo)),
              0);
    endtoend::WriteSettingsScanning(dir, shots + "/");
    ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));

    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string before = ShellQuote(dir.File("before.png")), after = ShellQuote(dir.File("menu.png"));
    const std::string script =
        endtoend::StartAlbumScript(dir.Path(), log) +
        "tab() { line=$(grep 'search tab: ' " + log + " | tail -1);"
        " TX=$(echo \"$line\" | sed 's/.*x=\\([0-9-]*\\).*/\\1/'); TY=$(echo \"$line\" | sed 's/.*y=\\([0-9-]*\\).*/\\1/'); }\n"
        "row() { line=$(grep \"search row: $1 x=\" " + log + " | tail -1);"
        " X=$(echo \"$line\" | sed 's/.* x=\\([0-9-]*\\).*/\\1/'); Y=$(echo \"$line\" | sed 's/.* y=\\([0-9-]*\\).*/\\1/');"
        " B=$(echo \"$line\" | sed 's/.*button=\\([0-9-]*\\).*/\\1/'); }\n"
        "menu() { line=$(grep 'search menu: ' " + log + " | tail -1);"
        " ML=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); MT=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/');"
        " MR=$(echo \"$line\" | sed 's/.*right=\\([0-9-]*\\).*/\\1/'); MB=$(echo \"$line\" | sed 's/.*bottom=\\([0-9-]*\\).*/\\1/');"
        " R=$(echo \"$line\" | sed 's/.*rename=\\([0-9-]*\\).*/\\1/'); }\n"
        "await 'the search tab' 'grep -q \"search tab shown\" " + log + "'"
        " 'tab; xdotool mousemove --window $wid --sync $TX $TY click 1' 2000\n"
        "await 'the end of the scan' 'grep -q \"search nodes rebuilt: years=1 .*areas=1\" " + log + "'\n"
        "await 'the Places row' 'grep -q \"search row: Places x=\" " + log + "'\n"
        "row Places; xdotool mousemove --window $wid --sync $B $Y click 1\n"
        "await 'the place row' 'grep -q \"search row: Places/48.1N,11.5E x=\" " + log + "'\n"
        // The window before the menu: what lies where the menu will come
        // (below the row the pointer rests on) is no menu's grey.
        "bv_shot " + before + "\n"
        "row Places/48.1N,11.5E; xdotool mousemove --window $wid --sync $X $Y\n"
        // A real right click on the place's row.
        "await 'the tree menu' 'grep -q \"search menu: 48.1N,11.5E \" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $X $Y click 3' 3000\n"
        "menu; grep 'search menu: ' " + log + " | tail -1\n"
        "menupixels() { compare -metric AE -fuzz 5% "
        "\"$(echo " + before + ")[$((MR - ML))x30+$ML+$((R - 5))]\" "
        "\"$(echo " + after + ")[$((MR - ML))x30+$ML+$((R - 5))]\" null: 2>&1 | cut -d' ' -f1; }\n"
        "await 'the menu drawn' 'bv_shot " + after + " && [ \"$(menupixels)\" -gt $(( (MR - ML) * 15 )) ]'\n"
        "await 'the menu at rest' 'bv_still " + after + "'\n"
        "[ -n \"${BV_E2E_SHOTS:-}\" ] && cp " + after + " \"$BV_E2E_SHOTS/search-tree-menu.png\"\n"
        // The band of the menu's "RenameGPS" row changed on screen (the
        // menu is drawn where it was logged).
        "echo MENUPIXELS=$(menupixels) AREA=$(( (MR - ML) * 30 ))\n"
        "n=$(grep -c 'dialog placed:' " + log + ")\n"
        "await 'the name prompt' 'grep -q \"place name asked: 48.1N,11.5E\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $((ML + 40)) $((MT + R + 10)) click 1' 3000\n"
        "await 'the name prompt placed' '[ $(grep -c \"dialog placed:\" " + log + ") -gt $n ]'\n"
        "xdotool key ctrl+a; xdotool type --delay 60 Harbour; xdotool key Return\n"
        "await 'the place named' 'grep -q \"place named: Harbour\" " + log + "'\n"
        "await 'the renamed row' 'grep -q \"search row: Places/Harbour x=\" " + log + "'\n"
        "kill -TERM $pid\n" +
        endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("renameEnabled=1"), std::string::npos) << out;
    const size_t at = out.find("MENUPIXELS=");
    ASSERT_NE(at, std::string::npos) << out;
    long changed = -1, area = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "MENUPIXELS=%ld AREA=%ld", &changed, &area), 2) << out;
    EXPECT_GT(area, 0) << out;
    EXPECT_GT(changed, area / 2) << "the menu shows where it was logged\n" << out;
    // The name is kept in the settings folder's "gpsname.set" (UTF-16).
    std::ifstream in(dir.File(".config/Brisvane/gpsname.set"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string harbour("H\0a\0r\0b\0o\0u\0r\0\0\0", 16);
    EXPECT_NE(bytes.find(harbour), std::string::npos) << "bytes=" << bytes.size() << "\n" << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}
