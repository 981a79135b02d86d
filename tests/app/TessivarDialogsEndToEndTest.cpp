// Tessivar's own ways with the image size, layer save and make-batch
// dialogs, in the real program under a virtual X server with a window
// manager, driven by real clicks and keys.  Each run opens a 200 x 120 red
// photo from the album (a click on its thumbnail, then Develop):
// - Transform, "Image size...", "ISX2", OK: the doubling note shows before
//   the run (its screenshot is kept), Return closes it and the photo
//   doubles; the save dialog's PNG tile and a typed name write it, 400 x 240;
// - the layer pane's save button, a typed name without extension and Return
//   write a PNG of the layer's size with ".png" added;
// - three steps (rotate right, rotate left, rotate right), then
//   the history pane's batch button: the make-batch dialog opens with the
//   remove button as its template has it (enabled), a press with no row
//   selected removes nothing; a click on a row runs the shared rule and a
//   press then removes that step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

namespace tessivardialogsendtoendtest {

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

bool HaveTools()
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "compare", "identify"})
        if (!HaveTool(tool)) return false;
    return true;
}

// The opening of every script: Tessivar on a home of its own (the editing
// wizard off), the red photo opened from the album, the editor's menu
// helpers (EditorMenuScript), and: imagesize (the image size dialog from
// Transform, its corner in DX, DY), method ROW (the method menu's row),
// okbutton, placed (the last placed dialog in dx, dy, dw, dh), tx (the left
// end of the view's tool bar).
std::string OpenPhotoInTessivar(testsupport::ScopedTempDir& dir)
{
    const Rect method = endtoend::PlaceOf(152, 1069).rect;
    const Rect ok = endtoend::PlaceOf(152, 1).rect;
    const std::string program = ShellQuote(endtoend::Built("app/tessivar"));
    return "dir=" + ShellQuote(dir.Path()) + "\n"
           "mkdir -p $dir/tmp $dir/shots $dir/out\n"
           "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
           "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=$dir/home TMPDIR=$dir/tmp\n"
           + endtoend::EditorShellHelpers() +
           "placed() { pl=$(grep 'dialog placed:' $dir/log | tail -1); dx=${pl#*left=}; dx=${dx%% *}; "
           "dy=${pl#*top=}; dy=${dy%% *}; dw=${pl#*width=}; dw=${dw%% *}; dh=${pl#*height=}; dh=${dh%% *}; }\n"
           "nplaced() { grep -c 'dialog placed:' $dir/log; }\n"
           "openbox --sm-disable --startup \"touch $dir/wm-ready\" >/dev/null 2>&1 & wm=$!\n"
           "await 'the window manager' '[ -e $dir/wm-ready ]'\n"
           "bv_log=$dir/log; " + program + " 2>$dir/log & pid=$!\n"
           "await_window 'Varnock Tessivar'\n"
           "await 'the folder tree' 'grep -q \"Folder Init over\" $dir/log'\n"
           "await 'the Pictures folder' 'grep -q \"folder shown: .*/Pictures/\" $dir/log'\n"
           "thumb() { convert $dir/shots/s.png -alpha off -crop 1280x700+240+130 +repage "
           "PNG24:- | pixmask '(r>0.6)*(g<0.2)*(b<0.2)' | convert png:- -format '%@' info: 2>/dev/null; }\n"
           "await 'the thumbnail' 'shot; case $(thumb) in [1-9][0-9]*x[1-9]*) true;; *) false;; esac'\n"
           "t=$(thumb); tw=${t%%x*}; r=${t#*x}; th=${r%%+*}; r=${r#*+}; tx=$((${r%%+*} + 240)); "
           "ty=$((${r#*+} + 130))\n"
           "item() { grep 'toolbar items:' $dir/log | tail -1 | tr ' ' '\\n' | grep \"^$1=\" | cut -d= -f2; }\n"
           "await 'the toolbar laid out' '[ -n \"$(item 2)\" ]'\n"
           "e=$(item 2); ex=${e%,*}; ey=${e#*,}\n"
           "click $((tx + tw / 2)) $((ty + th / 2))\n"
           "await 'the photo in the editor' 'grep -q \"open in editor: .*/Pictures/red.png\" $dir/log'"
           " 'click $ex $ey' 3000\n"
           "await 'the photo' 'shot; case $(box 255,0,0) in 200x120+*) true;; *) false;; esac'\n"
           "echo \"PHOTO $(box 255,0,0)\"\n"
           "t=$(bar); tx=${t#*+}\n" +
           endtoend::EditorMenuScript() +
           // Tessivar's main menu has no wizard row: Transform is its fourth
           // row, below the separator (10 high).
           "imagesize() { n=$(nplaced); openmenu; opensub 81; geo $sm; click $((X + 40)) $((Y + 1 + 200 + 10)); "
           "await 'the image size dialog' '[ $(nplaced) -gt $n ]'; await 'the dialog to settle' still; "
           "placed; DX=$dx; DY=$dy; echo \"DIALOG $DX $DY\"; }\n"
           "method() { mx=$((DX + " + std::to_string(method.right) + ")); my=$((DY + " +
           std::to_string(method.top) + "));"
           " click $((mx - 20)) $((my + 5));"
           " await 'the method menu' 'shot; geo $(menuat $((mx - 5)) $((my - 10)) $((my + 91))) 0x0+0+0; [ \"$W\" -gt 60 ]';"
           " await 'the method menu to settle' still; geo $(menuat $((mx - 5)) $((my - 10)) $((my + 91)));"
           " click $((X + 40)) $((Y + 1 + $1 * 20 + 10));"
           " await 'the method menu to close' 'shot; [ -z \"$(menuat $((mx - 5)) $((my - 10)) $((my + 91)))\" ]';"
           " await 'the dialog to settle' still; }\n"
           "okbutton() { click $((DX + " + std::to_string((ok.left + ok.right) / 2) + ")) $((DY + " +
           std::to_string((ok.top + ok.bottom) / 2) + ")); }\n"
           // A name typed into the chooser that was placed last: a click
           // into its path field, its text replaced, Return.
           "choose() { await 'the chooser to settle' still; placed; "
           "click $((dx + dw * 2 / 5)) $((dy + dh - dh / 22)); "
           "timeout 5 xdotool key --window $wid ctrl+a BackSpace; "
           "typein \"$1\"; "
           "timeout 5 xdotool key --window $wid Return; }\n";
}

std::string MakePhoto(testsupport::ScopedTempDir& dir)
{
    if (!fsys::MakeDirectories(dir.File("home/Pictures"))) return "";
    const std::string photo = dir.File("home/Pictures/red.png");
    if (RunCommand("convert -size 200x120 xc:'#FF0000' PNG24:" + ShellQuote(photo)) != 0) return "";
    return photo;
}

std::string Identify(const std::string& path)
{
    std::string id;
    RunCommand("identify -format '%m %wx%h %A' " + ShellQuote(path) + " 2>/dev/null", &id);
    return id;
}

}  // namespace

TEST(TessivarDialogsEndToEnd, DoublingShowsTheNoteFirstAndTheDoubledPhotoSavesAsPng)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    ASSERT_FALSE(MakePhoto(dir).empty());
    const std::string png = dir.File("out/doubled.png");
    const std::string script =
        OpenPhotoInTessivar(dir) +
        "imagesize\n"
        "method 4\n"
        "okbutton\n"
        // The note, traced as it opens (the run waits for it: checked
        // headless).
        "await 'the doubling note' 'grep -q \"message box: icon=0 buttons=4 \" $dir/log'\n"
        "await 'the note to settle' still\n"
        "cp $dir/shots/s.png $dir/shots/x2warning.png\n"
        "grep 'message box: ' $dir/log | sed 's/.*message box: /NOTE /'\n"
        "echo \"WHILE-NOTE $(box 255,0,0)\"\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the doubled photo' 'shot; case $(box 255,0,0) in 400x240+*) true;; *) false;; esac'\n"
        "echo \"DOUBLED $(box 255,0,0)\"\n"
        "await 'the editor to settle' still\n"
        // The view's save button, the PNG tile, a typed name.
        "tile() { grep \"save dialog: $1 \" $dir/log | tail -1 | sed 's/.* at //'; }\n"
        "await 'the save dialog' 'grep -q \"save dialog: tile 104\" $dir/log' \"click $((tx + 70)) 100\" 3000\n"
        "await 'the save dialog to settle' still\n"
        "pt=$(tile 'tile 104'); n=$(nplaced)\n"
        "await 'the chooser' '[ $(nplaced) -gt $n ]' \"click ${pt% *} ${pt#* }\" 3000\n"
        "choose " + ShellQuote(png) + "\n"
        "await 'the PNG file' '[ -s " + ShellQuote(png) + " ]' && echo PNG-WRITTEN\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("PHOTO 200x120+"), std::string::npos) << out;
    // One note, information icon and OK only, with the note's text.
    const size_t note = out.find("NOTE icon=0 buttons=4 text=Doubling makes the image twice as wide");
    EXPECT_NE(note, std::string::npos) << out;
    EXPECT_EQ(out.find("\nNOTE ", note + 1), std::string::npos) << "one box only:\n" << out;
    EXPECT_NE(out.find("DOUBLED 400x240+"), std::string::npos) << out;
    EXPECT_NE(out.find("PNG-WRITTEN"), std::string::npos) << out;
    EXPECT_EQ(Identify(png).rfind("PNG 400x240", 0), 0u) << Identify(png);
    // The note as the user saw it: not a blank window.
    std::string colours;
    RunCommand("convert " + ShellQuote(dir.File("shots/x2warning.png")) + " -format '%k' info:", &colours);
    EXPECT_GT(std::atoi(colours.c_str()), 20) << colours;
    if (const char* keep = std::getenv("BV_KEEP_SHOTS"))
        RunCommand("cp " + ShellQuote(dir.File("shots/x2warning.png")) + " " +
                   ShellQuote(std::string(keep) + "/tessivar-x2warning.png"));
}

TEST(TessivarDialogsEndToEnd, TheLayerPanesSaveButtonWritesAPngWithItsExtensionAdded)
{
    if (!HaveTools() || !HaveTool("pngcheck")) GTEST_SKIP() << "no Xvfb, xdotool, openbox, ImageMagick or pngcheck";
    testsupport::ScopedTempDir dir;
    ASSERT_FALSE(MakePhoto(dir).empty());
    const std::string typed = dir.File("out/layer");
    const std::string script =
        OpenPhotoInTessivar(dir) +
        "await 'the layer pane' 'grep -q \"layer pane: list=\" $dir/log'\n"
        "await 'the editor to settle' still\n"
        "lp() { line=$(grep 'layer pane: list=' $dir/log | tail -1); b=${line#*buttons=}; "
        "lx=${b%%,*}; ly=${b#*,}; ly=${ly%% *}; }\n"
        // The fifth button (y 120 to 150): the layer save.
        "n=$(nplaced)\n"
        "await 'the layer chooser' '[ $(nplaced) -gt $n ]' 'lp; click $((lx + 15)) $((ly + 135))' 4000\n"
        "choose " + ShellQuote(typed) + "\n"
        "await 'the layer file' '[ -s " + ShellQuote(typed + ".png") + " ]' && echo LAYER-WRITTEN\n"
        "ls $dir/out | sed 's/^/OUT /'\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("LAYER-WRITTEN"), std::string::npos) << out;
    EXPECT_EQ(out.find("OUT layer\n"), std::string::npos) << "no file without the extension\n" << out;
    const std::string id = Identify(typed + ".png");
    EXPECT_EQ(id.rfind("PNG 200x120", 0), 0u) << id;
    EXPECT_TRUE(id.find("Blend") != std::string::npos || id.find("True") != std::string::npos)
        << "written with alpha: " << id;
    EXPECT_EQ(RunCommand("pngcheck -q " + ShellQuote(typed + ".png")), 0);
}

TEST(TessivarDialogsEndToEnd, TheMakeBatchRemoveButtonKeepsItsTemplateStateUntilARowIsChosen)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    ASSERT_FALSE(MakePhoto(dir).empty());
    const std::string script =
        OpenPhotoInTessivar(dir) +
        // Three steps from Transform, each seen on the screen: rotate right
        // (row 0), rotate left (row 1), rotate right again.
        "transform() { openmenu; opensub 81; geo $sm; click $((X + 40)) $((Y + 1 + $1 * 20 + 10)); "
        "await \"the photo at $2\" \"shot; case \\$(box 255,0,0) in $2+*) true;; *) false;; esac\"; "
        "await 'the editor to settle' still; }\n"
        "transform 0 120x200\n"
        "transform 1 200x120\n"
        "transform 0 120x200\n"
        "echo TURNED\n"
        "pane() { grep 'history pane: ' $dir/log | grep ' open=' | tail -1; }\n"
        "field() { pane | sed \"s/.* $1=\\([0-9,-]*\\).*/\\1/\"; }\n"
        "await 'the history pane' '[ -n \"$(pane)\" ]'\n"
        "if [ \"$(field open)\" != 1 ]; then\n"
        "  await 'the history pane to open' '[ \"$(field open)\" = 1 ]' "
        "'click $(( $(field left) + 60 )) $(( $(field top) + 10 ))' 10000\n"
        "fi\n"
        "bt=$(field buttons); hx=${bt%%,*}; hy=${bt#*,}\n"
        "n=$(nplaced)\n"
        "await 'the make-batch dialog' 'grep -q \"make batch: [0-9]* steps\" $dir/log && [ $(nplaced) -gt $n ]' "
        "'click $((hx + 15)) $((hy + 75))' 4000\n"
        "await 'the make-batch dialog to settle' still\n"
        "opened=$(grep 'make batch: [0-9]* steps' $dir/log | tail -1)\n"
        "echo \"OPENED ${opened#*make batch: }\"\n"
        "placed; mx=$dx; my=$dy\n"
        "rm=${opened#* remove=}; rm=${rm%% *}; row=${opened#* row0=}; row=${row%% *}\n"
        // Remove with no row chosen: taken (traced), nothing removed.
        "await 'the press' 'grep -q \"make batch: remove pressed\" $dir/log' "
        "'click $((mx + ${rm%,*})) $((my + ${rm#*,}))' 4000\n"
        "await 'the dialog to settle' still\n"
        "grep 'make batch: remove pressed' $dir/log | sed 's/.*make batch: /PRESS /'\n"
        // A click on the first row: the shared rule sets the button.
        "await 'the row' 'grep -q \"make batch: remove enabled=. row=0\" $dir/log' "
        "'click $((mx + ${row%,*})) $((my + ${row#*,}))' 4000\n"
        "grep 'make batch: remove enabled=' $dir/log | sed 's/.*make batch: /STATE /'\n"
        "await 'the dialog to settle' still\n"
        "await 'the removal' 'grep -q \"make batch: step 0 removed\" $dir/log' "
        "'click $((mx + ${rm%,*})) $((my + ${rm#*,}))' 4000\n"
        "grep 'make batch: step [0-9]* removed' $dir/log | sed 's/.*make batch: /REMOVED /'\n"
        "await 'the dialog to settle' still\n"
        "await 'the dialog to close' 'grep -q \"make batch: dialog ended\" $dir/log' "
        "'timeout 5 xdotool key --window $wid Escape' 4000\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("TURNED"), std::string::npos) << out;
    // Opened on the three steps with remove enabled, as the template has it.
    EXPECT_NE(out.find("OPENED 3 steps"), std::string::npos) << out;
    EXPECT_NE(out.find("removeEnabled=1 "), std::string::npos) << out;
    EXPECT_NE(out.find("PRESS remove pressed, row=-1"), std::string::npos) << out;
    // The first state the dialog set came with the row's choice.
    const size_t state = out.find("STATE ");
    ASSERT_NE(state, std::string::npos) << out;
    const std::string first = "STATE remove enabled=1 row=0\n";
    EXPECT_EQ(out.compare(state, first.size(), first), 0) << out;
    EXPECT_NE(out.find("REMOVED step 0 removed, 2 left"), std::string::npos) << out;
    EXPECT_EQ(out.find("REMOVED step 0 removed, 2 left\nREMOVED"), std::string::npos) << "one removal\n" << out;
}

}  // namespace tessivardialogsendtoendtest
