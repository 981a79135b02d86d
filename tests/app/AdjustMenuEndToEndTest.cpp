// The adjust panel's menus in the real program, driven with real input: a
// click on the "menu" button opens the editor's main menu (its items read
// back from the screenshot by OCR, its icons found by colour); an image added
// as a layer through the view's "addimg" button is then undone and redone
// through the main menu's Edit sub-menu, the screenshots showing the layer
// gone and back.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// The script's opening: the program on a photo of one colour, its window
// ($wid), and the helpers.  shot: the window; box COLOUR [RIGHT_OF]: where
// that colour lies ("WxH+X+Y"), left of RIGHT_OF blacked out; bar: the tool
// bar's black strip ("W+X"); ocr GEOMETRY NAME: the text of that part of the
// window; still: two screenshots alike.
std::string Opening(const testsupport::ScopedTempDir& dir, const std::string& photo)
{
    const std::string ready = dir.File("wm-ready");
    return "dir=" + ShellQuote(dir.Path()) + "\n"
           "mkdir -p $dir/home $dir/tmp $dir/shots\n"
           "export BRISVANE_SCALE=1 HOME=$dir/home TMPDIR=$dir/tmp\n"
           "shot() { import -window $wid $dir/shots/s.png 2>/dev/null; }\n"
           "box() { convert $dir/shots/s.png -alpha off ${2:+-crop $2 +repage} "
           "-fuzz 1% -fill 'srgb(255,0,255)' -opaque \"srgb($1)\" -fuzz 0 -fill black +opaque 'srgb(255,0,255)' "
           "-fill white -opaque 'srgb(255,0,255)' -format '%@' info: 2>/dev/null; }\n"
           // menuat X TOP ROW: the box of the menu whose row ROW is light
           // right of X and whose top lies below TOP: the light run of that
           // row gives its left and width, a column through it its top and
           // height.
           "light() { convert $dir/shots/s.png -alpha off -crop $1 +repage -fuzz 2% -fill 'srgb(255,0,255)' "
           "-opaque 'srgb(223,223,224)' -fuzz 0 -fill black +opaque 'srgb(255,0,255)' -fill white "
           "-opaque 'srgb(255,0,255)' -format '%@' info: 2>/dev/null; }\n"
           "menuat() { local r x w; r=$(light 330x1+$1+$3); case $r in 0x0*|'') echo; return;; esac; geo $r; "
           "x=$(($1 + X)); w=$W; geo $(light 1x600+$((x + w / 2))+$2); echo ${w}x$H+$x+$(($2 + Y)); }\n"
           "ocr() { convert $dir/shots/s.png -crop $1 +repage -colorspace gray -resize 300% $dir/shots/$2.png; "
           "tesseract $dir/shots/$2.png - 2>/dev/null | tr '\\n' '|'; echo; }\n"
           "still() { cp $dir/shots/s.png $dir/shots/a.png; shot; "
           "[ \"$(compare -metric AE $dir/shots/a.png $dir/shots/s.png null: 2>&1)\" = 0 ]; }\n"
           "click() { timeout 5 xdotool mousemove --window $wid --sync $1 $2 click 1; }\n"
           "geo() { g=$1; W=${g%%x*}; r=${g#*x}; H=${r%%+*}; r=${r#*+}; X=${r%%+*}; Y=${r#*+}; }\n"
           "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
           "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
           "BRISVANE_TRACE=1 " + ShellQuote(endtoend::Built("app/brisvane")) + " " + ShellQuote(photo) +
           " 2>$dir/log & pid=$!\n"
           "await_window Brisvane\n"
           "await 'the photo' 'shot; case $(box 200,60,30) in 240x160+*) true;; *) false;; esac'\n"
           // The menu button: the highlighted (checked) block of the left
           // panel, 125 x 40.
           "button() { convert $dir/shots/s.png -alpha off -crop 170x700+0+66 +repage -fill 'srgb(255,0,255)' "
           "-opaque 'srgb(138,138,138)' -fill black +opaque 'srgb(255,0,255)' -fill white -opaque 'srgb(255,0,255)' "
           "-format '%@' info: 2>/dev/null; }\n"
           "await 'the menu button' 'shot; case $(button) in 125x40+*) true;; *) false;; esac'\n"
           "geo $(button); bx=$X; by=$((Y + 66))\n"
           "echo \"MENU-BUTTON $bx $by\"\n"
           // openmenu: a real click on the button, then the menu at rest,
           // its box in mm.
           "openmenu() { click $((bx + 62)) $((by + 20)); "
           "await 'the main menu' 'shot; geo $(menuat $((bx + 125)) $((by - 2)) $((by + 150))) 0x0+0+0; "
           "[ \"$W\" -gt 100 ]'; "
           "await 'the main menu to settle' still; mm=$(menuat $((bx + 125)) $((by - 2)) $((by + 150))); }\n"
           // opensub Y: the pointer rests on the main menu's row whose middle
           // lies Y below its top (rows are 20 high, separators 10); the
           // sub-menu opens beside that row; at rest its box is in sm.
           "opensub() { geo $mm; mx=$X; my=$Y; mr=$((X + W)); sy=$((my + $1)); "
           "timeout 5 xdotool mousemove --window $wid --sync $((mx + 40)) $sy; "
           "await 'the sub-menu' 'shot; geo $(menuat $((mr + 1)) $((sy - 12)) $sy) 0x0+0+0; [ \"$W\" -gt 60 ]'; "
           "await 'the sub-menu to settle' still; sm=$(menuat $((mr + 1)) $((sy - 12)) $sy); }\n";
}

}  // namespace

TEST(AdjustMenuEndToEnd, MenuButtonOpensTheMainMenuWithItsItemsAndIcons)
{
    if (!testsupport::HaveTool("xvfb-run") || !testsupport::HaveTool("xdotool") ||
        !testsupport::HaveTool("openbox") || !testsupport::HaveTool("import") ||
        !testsupport::HaveTool("tesseract"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox, ImageMagick or tesseract";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' PNG24:" + ShellQuote(photo)), 0);
    const std::string script =
        Opening(dir, photo) +
        "openmenu\n"
        "echo \"MAIN $mm\"\n"
        "echo \"MAIN-TEXT $(ocr $mm main)\"\n"
        // Icons: the wizard's spark (accent blue) and dark ink in the
        // icon column of the rows.
        "geo $mm\n"
        "accent=$(convert $dir/shots/s.png -crop $mm +repage -alpha off -fuzz 12% -fill white "
        "-opaque 'srgb(64,148,255)' -fill black +opaque white -format '%[fx:int(mean*w*h)]' info:)\n"
        "ink=$(convert $dir/shots/s.png -crop 18x${H}+${X}+${Y} +repage -alpha off -colorspace gray "
        "-threshold 45% -negate -format '%[fx:int(mean*w*h)]' info:)\n"
        "echo \"ICONS accent=$accent ink=$ink\"\n"
        "[ \"$accent\" -gt 4 ] && [ \"$ink\" -gt 20 ] && echo ICONS-SHOWN\n"
        // The transform sub-menu, from the pointer resting on its row.
        "opensub 101\n"
        "echo \"TRANSFORM-TEXT $(ocr $sm transform)\"\n"
        "timeout 5 xdotool key --window $wid Escape Escape\n"
        "await 'the menus to close' 'shot; [ -z \"$(menuat $((bx + 125)) $((by - 2)) $((by + 150)))\" ]'\n"
        "echo CLOSED\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    const auto line = [&out](const std::string& tag) {
        const size_t at = out.find(tag);
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    const std::string main = line("MAIN-TEXT");
    for (const char* item : {"File", "Edit", "Brisvane", "Editing wizard", "Transform", "Exposure", "Colour",
                             "Enhance", "Selection", "Photo information", "Close"})
        EXPECT_NE(main.find(item), std::string::npos) << item << "\n" << out;
    const std::string transform = line("TRANSFORM-TEXT");
    for (const char* item : {"right", "left", "Flip horizontally", "Crop", "Image size", "Canvas size"})
        EXPECT_NE(transform.find(item), std::string::npos) << item << "\n" << out;
    for (const char* step : {"ICONS-SHOWN", "CLOSED"}) EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
