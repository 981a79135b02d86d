// The adjust panel's menus in the real program, driven with real input: a
// click on the "menu" button opens the editor's main menu (its items read
// back from the screenshot by OCR, its icons found by colour); an image added
// as a layer through the view's "addimg" button is then undone and redone
// through the main menu's Edit sub-menu, the screenshots showing the layer
// gone and back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {


// The outside programs these checks drive.
bool HaveTools()
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "tesseract"})
        if (!testsupport::HaveTool(tool)) return false;
    return true;
}

}  // namespace

// The main menu's items and icons, then (in the same run) its Transform
// sub-menu's first row, rotate right, turns the photo.
TEST(AdjustMenuEndToEnd, MenuButtonOpensTheMainMenuWithItsItemsAndIconsAndRotateRightTurnsThePhoto)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox, ImageMagick or tesseract";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.photo.empty());
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(files.photo, files.kPhotoColour, files.kPhotoSize) + endtoend::EditorMenuScript() +
        "openmenu\n"
        "echo \"MAIN $mm\"\n"
        "echo \"MAIN-TEXT $(menutext $mm main)\"\n"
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
        "echo \"TRANSFORM-TEXT $(menutext $sm transform)\"\n"
        "timeout 5 xdotool key --window $wid Escape Escape\n"
        "await 'the menus to close' 'shot; [ -z \"$(menuat $((bx + 125)) $((by - 2)) $((by + 150)))\" ]'\n"
        "echo CLOSED\n"
        // Rotate right, in the same run: main menu, Transform, then a real
        // click on its first row.
        "openmenu\n"
        "opensub 101\n"
        "geo $sm; click $((X + 40)) $((Y + 11))\n"
        "await 'the photo to turn' 'shot; case $(box 200,60,30) in 160x240+*) true;; *) false;; esac'\n"
        "echo \"TURNED $(box 200,60,30)\"\n"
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
    // Rotate right from the transform menu.
    EXPECT_NE(out.find("TURNED 160x240+"), std::string::npos)
        << "rotate right from the transform menu: the view shows the photo upright\n" << out;
}

TEST(AdjustMenuEndToEnd, EditMenuUndoesAndRedoesAnAddedLayer)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox, ImageMagick or tesseract";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.layer.empty());
    const std::string script =
        // The view's "addimg" button and our file chooser add the layer.
        files.Script(dir.Path()) + endtoend::EditorMenuScript() +
        // Main menu, Edit (its second row), then a real click on Undo (the
        // sub-menu's first row).
        "openmenu\n"
        "opensub 31\n"
        "echo \"EDIT-TEXT $(menutext $sm edit)\"\n"
        "geo $sm; click $((X + 40)) $((Y + 11))\n"
        "await 'the layer to go' 'shot; case $(box 40,90,210) in 60x40+*) false;; *) true;; esac'\n"
        "cp $dir/shots/s.png $dir/shots/undone.png\n"
        "echo \"UNDONE $(box 200,60,30)\"\n"
        // Again, and Redo (the second row) brings the layer back.
        "openmenu\n"
        "opensub 31\n"
        "geo $sm; click $((X + 40)) $((Y + 31))\n"
        "await 'the layer to come back' 'shot; case $(box 40,90,210) in 60x40+*) true;; *) false;; esac'\n"
        "cp $dir/shots/s.png $dir/shots/redone.png\n"
        "echo \"REDONE $(box 40,90,210) AFTER $l\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    const size_t at = out.find("EDIT-TEXT");
    const std::string edit = at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
    for (const char* item : {"Undo", "Redo", "Copy", "Paste"})
        EXPECT_NE(edit.find(item), std::string::npos) << item << "\n" << out;
    EXPECT_NE(out.find("UNDONE 240x160+"), std::string::npos) << "the whole photo shows again\n" << out;
    // The layer comes back where it was.
    const size_t layer = out.find("LAYER ");
    ASSERT_NE(layer, std::string::npos) << out;
    const std::string box = out.substr(layer + 6, out.find('\n', layer) - layer - 6);
    EXPECT_NE(out.find("REDONE " + box + " AFTER " + box), std::string::npos) << out;
}

// Under German the editor's main menu and its sub-menus read in German
// (the screenshot is kept as /tmp/i66-german-menu.png for a look).
TEST(AdjustMenuEndToEnd, GermanMenusAreTranslated)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox, ImageMagick or tesseract";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.photo.empty());
    const std::string settings = "[Program]\nLanguage=sz:Deutsch\n[Editor]\nAutoWizard=0\n";
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("home/.config/Brisvane")));
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("home/.config/Brisvane/registry.ini"), settings.data(), settings.size()));
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(files.photo, files.kPhotoColour, files.kPhotoSize) + endtoend::EditorMenuScript() +
        "openmenu\n"
        "echo \"MAIN $mm\"\n"
        "echo \"MAIN-TEXT $(menutext $mm main)\"\n"
        "opensub 101\n"
        "echo \"TRANSFORM-TEXT $(menutext $sm transform)\"\n"
        "cp $dir/shots/s.png /tmp/i66-german-menu.png\n"
        "timeout 5 xdotool key --window $wid Escape Escape\n"
        "await 'the menus to close' 'shot; [ -z \"$(menuat $((bx + 125)) $((by - 2)) $((by + 150)))\" ]'\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    const auto line = [&out](const std::string& tag) {
        const size_t at = out.find(tag);
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    const std::string main = line("MAIN-TEXT");
    for (const char* item : {"Datei", "Bearbeiten", "Bearbeitungsassistent", "Transformieren", "Belichtung", "Farbe",
                             "Verbessern", "Auswahl", "Fotoinformationen"})
        EXPECT_NE(main.find(item), std::string::npos) << item << "\n" << out;
    for (const char* english : {"File", "Editing wizard", "Exposure", "Enhance", "Selection", "Photo information"})
        EXPECT_EQ(main.find(english), std::string::npos) << english << "\n" << out;
    const std::string transform = line("TRANSFORM-TEXT");
    for (const char* item : {"Horizontal spiegeln", "Zuschneiden"})
        EXPECT_NE(transform.find(item), std::string::npos) << item << "\n" << out;
    EXPECT_EQ(transform.find("Crop"), std::string::npos) << out;
}

// An added layer, then the main menu's Close (its key letter C): the close
// question; Yes opens the save dialog; Escape there keeps the page.  Again,
// Yes, and save back through its tile: the page closes and the photo's file
// holds the layer.
TEST(AdjustMenuEndToEnd, CloseAsksToSaveAndSaveBackWritesTheLayerBeforeThePageCloses)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox, ImageMagick or tesseract";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.layer.empty());
    const std::string before = dir.File("before.png");
    ASSERT_EQ(RunCommand("cp " + ShellQuote(files.photo) + " " + ShellQuote(before)), 0);
    const std::string script =
        files.Script(dir.Path()) + endtoend::EditorMenuScript() +
        "asked() { grep -c 'question: onclosesave' $dir/log; }\n"
        "dialogs() { grep -c 'save dialog: tile 102' $dir/log; }\n"
        "tile() { grep \"save dialog: $1 \" $dir/log | tail -1 | sed 's/.* at //'; }\n"
        "closepage() { openmenu; timeout 5 xdotool key --window $wid c; }\n"
        // First time: Yes, then Escape in the save dialog.
        "closepage\n"
        "await 'the close question' '[ $(asked) -ge 1 ]' && echo ASKED\n"
        "await 'the save dialog' '[ $(dialogs) -ge 1 ]' 'timeout 5 xdotool key --window $wid y' 2000 && echo DIALOG\n"
        "await 'the dialog to settle' still\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        "await 'the layer again' 'shot; case $(box " + std::string(files.kLayerColour) +
        ") in 60x40+*) true;; *) false;; esac' && echo STAYED\n"
        "grep -q 'close page' $dir/log && echo CLOSED-EARLY\n"
        // Second time (once the closed dialog has faded away): Yes, then
        // save back through its tile.
        "timeout 5 xdotool mousemove --window $wid --sync 600 400\n"
        "await 'the window to settle' still\n"
        "closepage\n"
        "await 'the close question again' '[ $(asked) -ge 2 ]'\n"
        "await 'the save dialog again' '[ $(dialogs) -ge 2 ]' 'timeout 5 xdotool key --window $wid y' 2000\n"
        "await 'the dialog to settle again' still\n"
        "set -- $(tile 'tile 102'); echo \"BACK $1 $2\"; click $1 $2\n"
        "await 'the page closed' \"grep -q 'close page' $dir/log\" && echo CLOSED\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"ASKED", "DIALOG", "STAYED", "CLOSED"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    EXPECT_EQ(out.find("CLOSED-EARLY"), std::string::npos) << out;
    // The file changed only at the layer's place: 60 x 40 pixels of its colour.
    std::string id, differ;
    RunCommand("identify -format '%m %wx%h' " + ShellQuote(files.photo), &id);
    EXPECT_EQ(id, "PNG 240x160");
    RunCommand("compare -metric AE " + ShellQuote(before) + " " + ShellQuote(files.photo) + " null: 2>&1", &differ);
    EXPECT_EQ(std::atoi(differ.c_str()), 60 * 40) << differ;
}
