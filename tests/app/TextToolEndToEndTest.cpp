// The text tool in the real program under a virtual X server: the palette's
// text button clicked, a click on the photo, accented text typed with real
// keys, Enter and a second line, the panel's bold item, a double click to
// finish: the text's pixels show on the photo and Ctrl+Z takes them away.
// Then Arabic and Japanese text put on the clipboard is pasted into a new
// text layer with a real Ctrl+V and again with Shift+Insert.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(TextToolEndToEnd, TypedTextShowsOnThePhotoAndUndoRemovesIt)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "xclip"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(fixture.photo, fixture.kPhotoColour, fixture.kPhotoSize) +
        // Pixels of the photo's area that are not the photo's colour.
        "ink() { convert $dir/shots/s.png -alpha off -crop 240x160+$x+$y +repage -fuzz 12% -fill black "
        "-opaque 'srgb(200,60,30)' -fuzz 0 -fill white +opaque black -format '%[fx:int(mean*w*h+0.5)]' info:; }\n"
        "shot; echo \"BEFORE $(ink)\"\n"
        // The palette below the right column's header: the text button is
        // column 4 of row 2.
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "await 'the text tool' 'grep -q \"text tool: active\" $dir/log' 'click $((pl + 135)) $((pt + 75))' 1000\n"
        "await 'a new text layer' 'grep -q \"text tool: new layer\" $dir/log' 'click $((x + 30)) $((y + 40))' 1000\n"
        "timeout 10 xdotool type --window $wid --delay 60 'Héllo àé'\n"
        "await 'the typed text' 'shot; [ $(ink) -gt 150 ]'\n"
        "one=$(ink)\n"
        // Enter starts a second line.
        "timeout 5 xdotool key --window $wid Return; timeout 10 xdotool type --window $wid --delay 60 'ok'\n"
        "await 'the second line' 'shot; [ $(ink) -gt $((one + 40)) ]'\n"
        "echo \"TYPED $(ink)\"\n"
        // The panel's bold item draws the text bolder.
        "await 'the panel' 'grep -q \"text tool: panel at\" $dir/log'\n"
        "p=$(grep -o 'text tool: panel at [0-9]*,[0-9]*' $dir/log | tail -1); p=${p##* }; px=${p%,*}; py=${p#*,}\n"
        "before=$(ink)\n"
        // The item toggles: the text is bold when the item's last answer in
        // the trace says so.
        "ask 'bold text' 'grep \"text tool: item 30006\" $dir/log | tail -1 | grep -q \"bold 1\"'"
        " 'text tool: item 30006' 'click $((px + 235)) $((py + 20))' 1000\n"
        "await 'the bolder text' 'shot; [ $(ink) -gt $before ]'\n"
        "echo \"BOLD $(ink) FROM $before\"\n"
        // A double click in the text finishes it and leaves the tool.
        "timeout 5 xdotool mousemove --window $wid --sync $((x + 36)) $((y + 48))\n"
        "timeout 5 xdotool click --repeat 2 --delay 80 1\n"
        "await 'the commit' 'grep -q \"text tool: committed\" $dir/log'\n"
        "await 'the frame gone' 'shot; n=$(ink); [ $n -gt 150 ]'\n"
        "echo \"COMMITTED $(ink)\"\n"
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "await 'the undone text' 'shot; [ $(ink) -lt 20 ]' 'timeout 5 xdotool key --window $wid ctrl+z' 3000\n"
        "echo \"UNDONE $(ink)\"\n"
        // Arabic and Japanese from the clipboard, pasted with a real Ctrl+V.
        "printf '\\330\\263\\331\\204\\330\\247\\331\\205 \\346\\227\\245\\346\\234\\254' | "
        "xclip -selection clipboard -i & clip=$!\n"
        "await 'xclip to own the clipboard' 'xclip -selection clipboard -o 2>/dev/null | grep -q .'\n"
        "await 'the text tool again' '[ $(grep -c \"text tool: active\" $dir/log) -ge 2 ]' "
        "'click $((pl + 135)) $((pt + 75))' 1000\n"
        "await 'a second text layer' '[ $(grep -c \"text tool: new layer\" $dir/log) -ge 2 ]' "
        "'click $((x + 30)) $((y + 40))' 1000\n"
        "timeout 5 xdotool key --window $wid ctrl+v\n"
        "await 'the pasted text' 'grep -q \"text tool: pasted 7 units\" $dir/log'\n"
        "await 'the pasted ink' 'shot; [ $(ink) -gt 150 ]'\n"
        // Shift+Insert pastes too.
        "timeout 5 xdotool key --window $wid shift+Insert\n"
        "await 'the second paste' '[ $(grep -c \"text tool: pasted 7 units\" $dir/log) -ge 2 ]'\n"
        "echo \"PASTED $(ink)\"\n"
        "kill $clip 2>/dev/null\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
    auto value = [&](const std::string& label) {
        const size_t at = out.find(label + " ");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + label.size() + 1);
    };
    EXPECT_EQ(value("BEFORE"), 0) << out;
    EXPECT_GT(value("TYPED"), 150) << out;
    EXPECT_GT(value("COMMITTED"), 150) << out;
    EXPECT_GT(value("BOLD"), value("TYPED")) << out;
    const int undone = value("UNDONE");
    EXPECT_GE(undone, 0) << out;
    EXPECT_LT(undone, 20) << out;
    EXPECT_GT(value("PASTED"), 150) << out;
}

TEST(TextToolEndToEnd, PanelItemsDragAndTheDoneHandleChangeTheTextOnScreen)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 300x200 xc:'rgb(190,200,180)' PNG24:" + ShellQuote(photo)), 0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "190,200,180", "300x200") +
        // mask: the photo's area with the text's pixels white; dark text by
        // its darkness (the frame and the caret are light), blue text by
        // its colour.
        "dark() { convert $dir/shots/s.png -alpha off -crop 300x200+$x+$y +repage -colorspace gray "
        "-threshold 20% -negate $dir/shots/m.png; }\n"
        // only GEOMETRY COLOUR FUZZ FILE: the pixels of that colour white
        // (marked in magenta first, which the photo and the frame lack).
        "only() { convert $dir/shots/s.png -alpha off -crop $1 +repage -fuzz $3 -fill 'srgb(255,0,255)' "
        "-opaque \"srgb($2)\" -fuzz 0 -fill black +opaque 'srgb(255,0,255)' -fill white -opaque 'srgb(255,0,255)' "
        "$4; }\n"
        "blue() { only 300x200+$x+$y 0,0,255 25% $dir/shots/m.png; }\n"
        "count() { convert $dir/shots/m.png -format '%[fx:int(mean*w*h+0.5)]' info:; }\n"
        // bounds: \"left top width height\" of the mask's white pixels.
        "bounds() { convert $dir/shots/m.png -format '%@' info: | sed 's/[x+]/ /g' | "
        "awk '{print $3, $4, $1, $2}'; }\n"
        // lastleft: the left edge of the lowest 5 rows of the text (the
        // second line's).
        // (Waits use these, never `set --`, which would overwrite the
        // wait's own arguments.)
        "L() { bounds | awk '{print $1}'; }\n"
        "H() { bounds | awk '{print $4}'; }\n"
        "lastleft() { set -- $(bounds); convert $dir/shots/m.png -crop 300x5+0+$(($2 + $4 - 5)) +repage "
        "-format '%@' info: | sed 's/[x+]/ /g' | awk '{print $3}'; }\n"
        "key() { timeout 5 xdotool key --window $wid $*; }\n"
        "corner() { set -- $(grep 'dialog placed:' $dir/log | tail -1 | "
        "sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\).*/\\1 \\2/'); dx=$1; dy=$2; }\n"
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "await 'the text tool' 'grep -q \"text tool: active\" $dir/log' 'click $((pl + 135)) $((pt + 75))' 1000\n"
        "await 'a new text layer' 'grep -q \"text tool: new layer\" $dir/log' 'click $((x + 20)) $((y + 20))' 1000\n"
        "timeout 10 xdotool type --window $wid --delay 60 'Wide'\n"
        "key Return\n"
        "timeout 10 xdotool type --window $wid --delay 60 'i'\n"
        "await 'two lines' 'shot; dark; [ $(H) -gt 25 ]'\n"
        "set -- $(bounds); h0=$4; l0=$1; left0=$(lastleft)\n"
        "echo \"TYPED $(bounds) LAST-LEFT $left0\"\n"
        "await 'the panel' 'grep -q \"text tool: panel at\" $dir/log'\n"
        "p=$(grep -o 'text tool: panel at [0-9]*,[0-9]*' $dir/log | tail -1); p=${p##* }; px=${p%,*}; py=${p#*,}\n"
        // The alignment item centres the short second line under the first.
        "await 'centred' 'grep -q \"item 30007, .* align 1\" $dir/log' 'click $((px + 265)) $((py + 20))' 1000\n"
        "await 'the centred line' 'shot; dark; [ $(lastleft) -gt $((left0 + 8)) ]'\n"
        "echo \"CENTRED $(lastleft) FROM $left0\"\n"
        // The spacing menu's last entry, chosen by keys, spreads the lines.
        "await 'the spacing menu' 'grep -q \"spacing menu open\" $dir/log' 'click $((px + 295)) $((py + 20))' 1000\n"
        "key End; key Return\n"
        "await 'the spacing' 'grep -q \"text tool: spacing 70\" $dir/log'\n"
        "await 'the spread lines' 'shot; dark; [ $(H) -ge $((h0 + 6)) ]'\n"
        "echo \"SPREAD $(bounds) FROM $h0\"\n"
        "set -- $(bounds); h1=$4\n"
        // The size prompt: 30 pixels.
        "n=$(placed)\n"
        "await 'the size prompt' '[ $(placed) -gt $n ]' 'click $((px + 110)) $((py + 20))' 2000\n"
        "key ctrl+a BackSpace\n"
        "timeout 10 xdotool type --window $wid --delay 60 '30'\n"
        "key Return\n"
        "await 'size 30' 'grep -q \"size 30\" $dir/log'\n"
        "await 'the larger text' 'shot; dark; [ $(H) -ge $((h1 * 13 / 10)) ]'\n"
        "echo \"LARGER $(bounds) FROM $h1\"\n"
        // The font menu's second family (the first is the default face
        // where only the packaged fonts are installed).
        "before=$(count)\n"
        "await 'the font menu' 'grep -q \"font menu open\" $dir/log' 'click $((px + 45)) $((py + 20))' 1000\n"
        "key Home; key Down; key Return\n"
        "await 'a font' 'grep -q \"text tool: font \" $dir/log'\n"
        "await 'the new face' 'shot; dark; [ $(count) -ne $before ]'\n"
        "echo \"FONT $(grep -o 'text tool: font .*' $dir/log | tail -1) INK $(count) FROM $before\"\n"
        // The colour item opens the picker; the exact colour #0000FF.
        "n=$(placed)\n"
        "await 'the colour picker' '[ $(placed) -gt $n ] && grep -q \"colour picker: exact\" $dir/log' "
        "'click $((px + 145)) $((py + 20))' 3000\n"
        "corner; set -- $(at 'colour picker: exact at'); ex=$((dx + $1)); ey=$((dy + $2))\n"
        "n=$(placed)\n"
        "await 'the exact-colour dialog' '[ $(placed) -gt $n ] && grep -q \"exact colour: hex\" $dir/log' "
        "'click $ex $ey' 3000\n"
        "corner; set -- $(at 'exact colour: hex at'); click $((dx + $1)) $((dy + $2))\n"
        "key ctrl+a BackSpace\n"
        "timeout 10 xdotool type --window $wid --delay 30 '#0000FF'\n"
        "key Return\n"
        "key Return\n"
        "await 'the colour taken' 'grep -q \"text tool: item 30003\" $dir/log'\n"
        // The exact-colour dialog lay over the photo: its own blue must be gone.
        "await 'the blue text' 'shot; blue; [ $(count) -gt 80 ] && [ $(H) -lt 120 ]'\n"
        "set -- $(bounds); bl=$1; echo \"BLUE $(count) AT $(bounds)\"\n"
        // A drag beside the frame moves the text 30 pixels right.
        "timeout 5 xdotool mousemove --window $wid --sync $((x + 240)) $((y + 180)); timeout 5 xdotool mousedown 1\n"
        "for i in 5 10 15 20 25 30; do timeout 5 xdotool mousemove --window $wid --sync $((x + 240 + i)) "
        "$((y + 180)); done; timeout 5 xdotool mouseup 1\n"
        "await 'the moved text' 'shot; blue; [ $(L) -ge $((bl + 25)) ]'\n"
        "echo \"MOVED $(bounds) FROM $bl\"\n"
        // The done handle, found by its green tick beside the photo.
        "ticks() { only 400x300+$((x - 50))+$((y - 50)) 32,192,32 12% $dir/shots/t.png; }\n"
        "greens() { convert $dir/shots/t.png -format '%[fx:int(mean*w*h+0.5)]' info:; }\n"
        "tick() { convert $dir/shots/t.png -format '%@' info: | sed 's/[x+]/ /g' | "
        "awk -v x=$((x - 50)) -v y=$((y - 50)) '{print x + $3 + int($1 / 2), y + $4 + int($2 / 2)}'; }\n"
        "await 'the tick' 'shot; ticks; [ $(greens) -gt 5 ]'\n"
        "set -- $(tick); hx=$1; hy=$2; echo \"TICK $hx $hy\"\n"
        "await 'the done handle' 'grep -q \"committed by the done handle\" $dir/log' 'click $hx $hy' 1000\n"
        "await 'the frame gone' 'shot; ticks; [ $(greens) -eq 0 ]'\n"
        "blue; echo \"COMMITTED $(count)\"; [ $(count) -gt 80 ] && echo DONE-HANDLE\n"
        // The tool picks the layer up again by a click on its text.
        "set -- $(bounds); cx=$((x + $1 + $3 / 2)); cy=$((y + $2 + $4 / 4))\n"
        "await 'the text tool again' '[ $(grep -c \"text tool: active\" $dir/log) -ge 2 ]' "
        "'click $((pl + 135)) $((pt + 75))' 1000\n"
        "await 'the picked-up layer' 'grep -q \"text tool: picked up a layer\" $dir/log' 'click $cx $cy' 1000\n"
        "echo PICKED-UP\n"
        "timeout 5 xdotool mousemove --window $wid --sync $cx $((cy + 1))\n"
        "timeout 5 xdotool click --repeat 2 --delay 80 1\n"
        "await 'the second commit' '[ $(grep -c \"text tool: committed\" $dir/log) -ge 2 ]'\n"
        "await 'the text gone' 'shot; blue; [ $(count) -lt 10 ]' 'key ctrl+z' 3000\n"
        "echo UNDONE\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
    for (const char* step : {"CENTRED", "SPREAD", "LARGER", "FONT", "BLUE", "MOVED", "DONE-HANDLE", "PICKED-UP", "UNDONE"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}

// On a 24 MP photo new text starts at a fiftieth of the longer side
// (120 px, shown on the size item); 999 typed into the size prompt with
// real keys holds at 256 px, the largest size, and the size item shows the
// whole number.
TEST(TextToolEndToEnd, OnA24MpPhotoTheSizeStartsScaledAndTheEntryHoldsAt256)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "tesseract"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("big.png");
    ASSERT_EQ(RunCommand("convert -size 6000x4000 xc:'rgb(200,60,30)' PNG24:" + ShellQuote(photo)), 0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(photo, "200,60,30", "[1-9]*x[1-9]*") +
        "key() { timeout 5 xdotool key --window $wid $*; }\n"
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "await 'the text tool' 'grep -q \"text tool: active\" $dir/log' 'click $((pl + 135)) $((pt + 75))' 1000\n"
        "await 'a new text layer' 'grep -q \"text tool: new layer\" $dir/log' 'click $((x + 20)) $((y + 20))' 1000\n"
        "echo \"NEW $(grep -o 'text tool: new layer, size [0-9]*' $dir/log | tail -1)\"\n"
        "timeout 10 xdotool type --window $wid --delay 60 'Hi'\n"
        "await 'the panel' 'grep -q \"text tool: panel at\" $dir/log'\n"
        "p=$(grep -o 'text tool: panel at [0-9]*,[0-9]*' $dir/log | tail -1); p=${p##* }; px=${p%,*}; py=${p#*,}\n"
        // The size item, 90..130 x 4..36 of the panel, read light on dark.
        "label() { shot; convert $dir/shots/s.png -crop 40x32+$((px + 90))+$((py + 4)) +repage -colorspace gray "
        "-negate -resize 400% $dir/shots/$1.png; tesseract $dir/shots/$1.png - --psm 7 2>/dev/null | tr -d ' \\n'; }\n"
        "await 'the default on the size item' '[ \"$(label before)\" = 120 ]'\n"
        "echo \"LABEL-BEFORE $(label before)\"\n"
        "n=$(placed)\n"
        "await 'the size prompt' '[ $(placed) -gt $n ]' 'click $((px + 110)) $((py + 20))' 2000\n"
        "key ctrl+a BackSpace\n"
        "timeout 10 xdotool type --window $wid --delay 60 '999'\n"
        "key Return\n"
        "await 'the size' 'grep -q \"text tool: item 30002, .*size\" $dir/log'\n"
        "echo \"ENTERED $(grep -o 'text tool: item 30002, .*' $dir/log | tail -1)\"\n"
        "await 'the label' '[ \"$(label after)\" = 256 ]'\n"
        "echo \"LABEL-AFTER $(label after)\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
    EXPECT_NE(out.find("NEW text tool: new layer, size 120\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ENTERED text tool: item 30002, bold 0, size 256,"), std::string::npos) << out;
    EXPECT_NE(out.find("LABEL-BEFORE 120\n"), std::string::npos) << out;
    EXPECT_NE(out.find("LABEL-AFTER 256\n"), std::string::npos) << out;
}
