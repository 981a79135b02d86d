// Direct edits in the real program, driven with real input: a rectangle
// dragged over a small dark spot of a photo and erased with the selection
// bar's smart-erase button leaves the spot gone (the screenshot there shows
// the photo's own colour) and the history lists the erase; in plug-in mode
// the automatic levels chosen from the exposure category and the apply
// button hand the changed picture back to the host's file, the same one the
// command gives headless, and the program ends with status 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorCommands.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "shell/window/PluginExchangeFile.h"
#include "support/TestSupport.h"

namespace smarteraseandpluginendtoendtest {

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

bool HaveTools()
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "tesseract"})
        if (!HaveTool(tool)) return false;
    return true;
}

// The output line that begins with tag, without the tag; "" without one.
std::string LineAfter(const std::string& out, const std::string& tag)
{
    const size_t at = out.find(tag);
    if (at == std::string::npos) return {};
    const size_t from = at + tag.size();
    return out.substr(from, out.find('\n', from) - from);
}

// The automatic levels run headless on a page holding the exchange file's
// picture, flattened as the apply button does, written as the host gets it.
bool HeadlessAutoLevels(const std::string& input, const std::string& output)
{
    PixelBuffer16 image;
    if (PluginExchangeFile::Read(input, &image) != PluginReadResult::Read) return false;
    EditPageServices services;
    CSEditPage page(u"plugin", services);
    page.view.Attach(&page, &page.document, 0);
    if (!page.document.AddLayerFromImage(image, u"Image")) return false;
    if (page.history.Open(&page.document) != 1) return false;
    if (page.history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0) != 1) return false;
    page.RunCommand(CMD_AUTO_LEVEL);
    if (page.history.steps.size() != 2 || page.history.steps.back().nameKey != u"hisAutoLevel") return false;
    PixelBuffer16 flat;
    return page.FlattenOverBlack(&flat) && PluginExchangeFile::Write(output, flat);
}

// The text of the history pane's rows, read from the screenshot (OCR), once
// as shown and once with the highlighted (current) row's light text alone:
// the pane's place comes from the trace, its rows lie right of its buttons.
std::string HistoryRowsScript()
{
    return "hrows() { local p; p=$(grep 'history pane: ' $dir/log | tail -1 | "
           "sed 's/.*buttons=\\([0-9,-]*\\).*/\\1/'); "
           "convert $dir/shots/s.png -crop 160x80+$((${p%%,*} + 30))+${p#*,} +repage -colorspace gray "
           "-resize 300% $dir/shots/rows.png; convert $dir/shots/rows.png -threshold 60% -negate $dir/shots/current.png; "
           "{ tesseract $dir/shots/rows.png - ; tesseract $dir/shots/current.png - ; } 2>/dev/null | tr '\\n' '|'; echo; }\n"
           // hopen: a click on its header opens the pane when it is closed.
           "hpane() { grep 'history pane: ' $dir/log | tail -1; }\n"
           "hfield() { hpane | sed \"s/.* $1=\\([0-9,-]*\\).*/\\1/\"; }\n"
           "hopen() { [ \"$(hfield open)\" = 1 ] || await 'the history pane to open' '[ \"$(hfield open)\" = 1 ]' "
           "'click $(( $(hfield left) + 60 )) $(( $(hfield top) + 10 ))' 10000; }\n";
}

}  // namespace

TEST(SmartEraseEndToEnd, SelectionBarEraseRemovesTheDarkSpot)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    // A flat photo with a dark spot of radius 6 at (120, 80).
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' -fill 'rgb(20,20,20)' "
                         "-draw 'circle 120,80 126,80' PNG24:" + ShellQuote(photo)),
              0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "200,60,30", "240x160") + HistoryRowsScript() +
        "tw=${t%%+*}\n"
        "look() { convert $dir/shots/s.png -crop 30x30+$1+$2 +repage -format '%[fx:int(100*mean)]' info: 2>/dev/null; }\n"
        // match W H X Y: the per mille of that part of the shot within 4% of
        // the photo's own colour.
        "match() { convert $dir/shots/s.png -alpha off -crop ${1}x${2}+${3}+${4} +repage -fuzz 4% "
        "-fill white -opaque 'srgb(200,60,30)' -fill black +opaque white "
        "-format '%[fx:int(1000*mean)]' info: 2>/dev/null; }\n"
        "ants() { v=$(convert $dir/shots/s.png -alpha off -crop ${1}x${2}+${3}+${4} +repage "
        "-format '%[fx:int(255*maxima.b)] %[fx:int(255*minima.r)]' info: 2>/dev/null); "
        "[ \"${v%% *}\" -gt 240 ] && [ \"${v#* }\" -lt 20 ]; }\n"
        "echo \"SPOT-BEFORE $(match 16 16 $((x + 112)) $((y + 72)))\"\n"
        "echo \"AROUND-BEFORE $(match 40 10 $((x + 100)) $((y + 120)))\"\n"
        // The rectangle selection: column 2 of the palette's first row.
        "pl=$((tx + tw + 8)); pt=102\n"
        "before=$(look $((pl + 60)) $pt)\n"
        "await 'the rectangle tool' 'shot; [ $(look $((pl + 60)) $pt) -gt $((before + 20)) ]' "
        "'click $((pl + 75)) $((pt + 15)); timeout 5 xdotool mousemove --window $wid 5 700' 3000\n"
        // A real drag from (100, 60) to (140, 100) of the photo.
        "timeout 5 xdotool mousemove --window $wid --sync $((x + 100)) $((y + 60)) mousedown 1\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((x + 120)) $((y + 80))\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((x + 140)) $((y + 100)) mouseup 1\n"
        "timeout 5 xdotool mousemove --window $wid --sync 5 700\n"
        "await 'the ants of the rectangle' 'shot; ants 30 4 $((x + 105)) $((y + 97)) && "
        "ants 4 30 $((x + 137)) $((y + 65))'\n"
        "echo SELECTED\n"
        // The selection bar lies above the rectangle's top-left corner: its
        // third button (40 to 60 from its left) is the smart erase.
        "click $((x + 150)) $((y + 50)); timeout 5 xdotool mousemove --window $wid 5 700\n"
        "await 'the spot to go' 'shot; [ \"$(match 16 16 $((x + 112)) $((y + 72)))\" -ge 990 ] && "
        "! ants 30 4 $((x + 105)) $((y + 97))'\n"
        "echo \"SPOT-AFTER $(match 16 16 $((x + 112)) $((y + 72)))\"\n"
        "echo \"AROUND-AFTER $(match 40 10 $((x + 100)) $((y + 120)))\"\n"
        "hopen\n"
        "await 'the erase in the history' 'shot; hrows | grep -q \"Smart erase\"'\n"
        "echo \"HISTORY $(hrows)\"\n"
        "echo \"CENTRE $(convert $dir/shots/s.png -format \"%[pixel:p{$((x + 120)),$((y + 80))}]\" info:)\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    // Before: the spot is dark, its surroundings the photo's colour.
    EXPECT_LT(std::stoi("0" + LineAfter(out, "SPOT-BEFORE ")), 800) << out;
    EXPECT_EQ(LineAfter(out, "AROUND-BEFORE "), "1000") << out;
    EXPECT_NE(out.find("SELECTED"), std::string::npos) << out;
    // After: the spot's square matches the surroundings, which stay.
    EXPECT_GE(std::stoi("0" + LineAfter(out, "SPOT-AFTER ")), 990) << out;
    EXPECT_EQ(LineAfter(out, "AROUND-AFTER "), "1000") << out;
    // The history pane lists the erase under the opening.
    const std::string history = LineAfter(out, "HISTORY ");
    EXPECT_NE(history.find("Open"), std::string::npos) << out;
    EXPECT_NE(history.find("Smart erase"), std::string::npos) << out;
}

TEST(PluginEditEndToEnd, AutoLevelsFromTheExposureCategoryThenApplyHandBackTheChangedPicture)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // The host's picture: a dull 16-bit gradient made by ImageMagick, its
    // samples (red, green, blue, alpha, little-endian) behind the exchange
    // file's header.
    const std::string raw = dir.File("gradient.rgba");
    constexpr int kWidth = 160, kHeight = 100;
    ASSERT_EQ(RunCommand("convert -size 100x160 gradient:'rgb(150,120,100)'-'rgb(90,80,70)' -rotate 90 "
                         "-depth 16 -endian LSB RGBA:" + ShellQuote(raw)),
              0);
    const auto samples = fsys::ReadFileBytes(raw);
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), size_t(kWidth) * kHeight * 8);
    ByteWriter file;
    file.I32(kWidth);
    file.I32(kHeight);
    file.U8(4);
    file.Bytes(samples->data(), samples->size());
    fsys::MakeDirectories(dir.File("host"));
    const std::string host = dir.File("host/picture.img"), input = dir.File("input.img");
    ASSERT_TRUE(fsys::WriteFileBytes(host, file.Data()));
    ASSERT_TRUE(fsys::WriteFileBytes(input, file.Data()));

    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + HistoryRowsScript() +
        "mkdir -p $dir/home $dir/tmp $dir/shots\n"
        "export BRISVANE_SCALE=1 HOME=$dir/home TMPDIR=$dir/tmp\n"
        "shot() { bv_shot $dir/shots/s.png; }\n"
        "still() { bv_still $dir/shots/s.png; }\n"
        "changed() { shot; n=$(bv_ae $dir/shots/before.png $dir/shots/s.png); "
        "[ \"${n%%.*}\" -gt 1500 ] 2>/dev/null; }\n"
        "openbox --sm-disable --startup \"touch $dir/wm-ready\" >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e $dir/wm-ready ]'\n"
        "bv_log=$dir/log; BRISVANE_TRACE=1 " + ShellQuote(endtoend::Built("app/brisvane")) + " i0 " +
        ShellQuote(host) + " 2>$dir/log & pid=$!\n"
        "await_window Brisvane\n"
        "await 'the plug-in page' 'grep -q \"plug-in page opened\" $dir/log'\n"
        "await 'the window to settle' still\n"
        "[ -e " + ShellQuote(host) + " ] || echo HOST-FILE-TAKEN\n"
        // In plug-in mode the exposure category is the first button: its
        // sun icon, clicked, opens its menu at the button's top-right corner
        // (logged), the automatic levels on the menu's first row.
        "sunbox() { convert $dir/shots/s.png -alpha off -crop 190x300+0+60 +repage -fuzz 3% -fill white "
        "-opaque 'srgb(239,192,68)' -fill black +opaque white -format '%@' info: 2>/dev/null; }\n"
        "await 'the exposure icon' 'shot; case $(sunbox) in [1-9]*) true;; *) false;; esac'\n"
        "sun=$(sunbox)\n"
        "sw=${sun%%x*}; r=${sun#*x}; sh=${r%%+*}; r=${r#*+}; sx=${r%%+*}; sy=$((${r#*+} + 60))\n"
        "echo \"SUN $sun\"\n"
        "cp $dir/shots/s.png $dir/shots/before.png\n"
        "menu() { grep 'adjust page: menu of button ' $dir/log | tail -1 | sed 's/.* at //'; }\n"
        "await 'the exposure menu' '[ -n \"$(menu)\" ] && changed' 'click $((sx + sw / 2)) $((sy + sh / 2))' 3000\n"
        "await 'the menu to settle' still\n"
        "m=$(menu); mx=${m%%,*}; my=${m#*,}\n"
        "echo \"MENU $m\"\n"
        "cp $dir/shots/s.png $dir/shots/before.png\n"
        "click $((mx + 40)) $((my + 11))\n"
        "await 'the menu to close and the picture to change' changed; await 'the view to settle' still\n"
        "hopen\n"
        "await 'the levels in the history' 'shot; hrows | grep -q \"Auto levels\"'\n"
        "echo \"LEVELS $(hrows)\"\n"
        "cp $dir/shots/s.png $dir/shots/changed.png\n"
        // The apply button: the wide one at the tool bar's left (50 to 250).
        "bar() { convert $dir/shots/s.png -alpha off -crop 1280x4+0+80 +repage -fill red -opaque 'srgb(0,0,0)' "
        "-fill black +opaque red -fill white -opaque red -format '%w+%X' -trim info: 2>/dev/null | "
        "sed 's/+$//'; }\n"
        "t=$(bar); tx=${t#*+}\n"
        "echo \"BAR $t\"\n"
        "click $((tx + 150)) 100\n"
        "await 'the picture handed back' 'grep -q \"plug-in image written\" $dir/log'\n"
        "echo APPLIED\n"
        "await_exit\n"
        "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(LineAfter(out, "LEVELS ").find("Auto levels"), std::string::npos) << out;
    for (const char* step : {"HOST-FILE-TAKEN", "MENU", "APPLIED", "EXIT=0"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;

    // The host's file holds the changed picture, byte for byte what the
    // command gives headless on the same input.
    const std::string expected = dir.File("expected.img");
    ASSERT_TRUE(HeadlessAutoLevels(input, expected));
    const auto back = fsys::ReadFileBytes(host);
    const auto headless = fsys::ReadFileBytes(expected);
    ASSERT_TRUE(back) << "the host's file is there again\n" << out;
    ASSERT_TRUE(headless);
    EXPECT_EQ(back->size(), size_t(kPluginHeaderBytes) + size_t(kWidth) * kHeight * 8);
    EXPECT_TRUE(*back == *headless) << "the running program's result equals the headless command's";
    EXPECT_FALSE(*back == file.Data()) << "the levels changed the picture";
}

}  // namespace smarteraseandpluginendtoendtest
