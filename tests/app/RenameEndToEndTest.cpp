// The rename and convert dialog in the real program under a virtual X
// server with a window manager, driven by real clicks and keys: a right
// click on a PNG photo, "AlbumRename" in its menu, a new name typed, JPEG
// chosen from the format menu (the remove box appears), the box checked and
// OK.  The JPEG is written under the new name, the PNG waits in the trash,
// and the album lists the new file: F2 on its thumbnail opens the dialog on
// it.
#include <gtest/gtest.h>

#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "output/batch/CRenameDlg.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

std::string Centre(const char* name, const Rect& r)
{
    return std::string(name) + "x=$((DX + " + std::to_string((r.left + r.right) / 2) + ")); " + name + "y=$((DY + " +
           std::to_string((r.top + r.bottom) / 2) + "))\n";
}

}  // namespace

TEST(RenameEndToEnd, APngRenamedToJpegIsWrittenTheOriginalTrashedAndTheAlbumListsIt)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "compare", "identify");
    testsupport::ScopedTempDir dir;
    const std::string home = dir.File("home"), pictures = home + "/Pictures";
    ASSERT_TRUE(fsys::MakeDirectories(pictures));
    ASSERT_EQ(RunCommand("convert -size 800x600 xc:'#FF0000' " + ShellQuote(pictures + "/photo.png")), 0);
    ASSERT_EQ(RunCommand("convert -size 800x600 xc:'#00FF00' -quality 92 " + ShellQuote(pictures + "/other.jpg")), 0);
    ASSERT_TRUE(fsys::MakeDirectories(home + "/.config/Brisvane"));
    // Large thumbnails, no editing wizard.
    const std::string settings = "[Album]\nViewMode=dword:4\n[Editor]\nAutoWizard=dword:0\n";
    ASSERT_TRUE(fsys::WriteFileBytes(home + "/.config/Brisvane/registry.ini", settings.data(), settings.size()));

    const Rect edit = endtoend::PlaceOf(CRenameDlg::kTemplateId, CRenameDlg::kNameEdit).rect;
    const Rect format = endtoend::PlaceOf(CRenameDlg::kTemplateId, CRenameDlg::kFormatButton).rect;
    const Rect box = endtoend::PlaceOf(CRenameDlg::kTemplateId, CRenameDlg::kRemoveCheck).rect;
    const Rect ok = endtoend::PlaceOf(CRenameDlg::kTemplateId, 1).rect;
    ASSERT_GT(box.Width(), 0);

    const std::string logPath = dir.File("trace.log");
    const std::string log = ShellQuote(logPath);
    const std::string shots = ShellQuote(dir.File("shots"));
    const std::string boxCrop = std::to_string(box.Width()) + "x" + std::to_string(box.Height()) + "+$((DX + " +
                                std::to_string(box.left) + "))+$((DY + " + std::to_string(box.top) + "))";
    const std::string script =
        endtoend::StartAlbumScript(home, log) +
        "mkdir -p " + shots + "\n"
        "await 'the pictures folder' 'grep -q \"folder shown: .*/Pictures/\" " + log + "'\n"
        "red='(r>0.7)*(g<0.3)*(b<0.3)'\n"
        "count() { bv_shot " + shots + "/s.png; convert " + shots + "/s.png -sample 25% PNG24:- | pixmask \"$1\" | convert png:- -format "
        "'%[fx:int(mean*w*h)]' info:; }\n"
        "box() { bv_shot " + shots + "/s.png; convert " + shots + "/s.png -sample 25% PNG24:- | pixmask \"$1\" | convert png:- " + shots +
        "/m.png; b=$(convert " + shots + "/m.png -format '%@' info:); W=${b%%x*}; rest=${b#*x}; H=${rest%%+*};"
        " rest=${rest#*+}; X=${rest%%+*}; Y=${rest#*+}; W=$((W * 4)); H=$((H * 4)); X=$((X * 4)); Y=$((Y * 4)); }\n"
        "still() { bv_still " + shots + "/b.png; }\n"
        "await 'the red thumbnail' '[ $(count \"$red\") -gt 300 ]'\n"
        "box \"$red\"; cx=$((X + W / 2)); cy=$((Y + H / 2)); echo \"PHOTO at $cx,$cy\"\n"
        // The photo's menu, drawn and settled, then its rename row.
        "n=$(grep -c 'photo menu: ' " + log + ")\n"
        "await 'the photo menu' '[ $(grep -c \"photo menu: \" " + log + ") -gt $n ]'"
        " 'timeout 5 xdotool mousemove --window $wid --sync $cx $cy click 3' 3000\n"
        "line=$(grep 'photo menu: ' " + log + " | tail -1); echo \"MENU $line\"\n"
        "L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); T=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/')\n"
        "RN=$(echo \"$line\" | sed 's/.*rename=\\([0-9-]*\\).*/\\1/')\n"
        "await 'the menu to settle' still\n"
        "d=$(grep -c 'dialog placed:' " + log + ")\n"
        "await 'the rename dialog' 'grep -q \"rename: dialog for 1 photos: .*/photo.png\" " + log + "'"
        " 'click $((L + 40)) $((T + RN + 10))' 3000\n"
        "await 'the dialog placed' '[ $(grep -c \"dialog placed:\" " + log + ") -gt $d ]'\n"
        "line=$(grep 'dialog placed:' " + log + " | tail -1); echo \"DIALOG $line\"\n"
        "DX=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); DY=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/')\n" +
        Centre("e", edit) + Centre("f", format) + Centre("c", box) + Centre("o", ok) +
        "await 'the dialog to settle' still\n"
        "import -window $wid -crop " + boxCrop + " +repage " + shots + "/hidden.png\n"
        // A new name: the field holds "photo"; the caret to its end, the old
        // name erased key by key and the new one typed.
        "click $ex $ey\n"
        "named() { [ \"$(grep 'rename: name ' " + log + " | tail -1)\" = \"rename: name $1\" ]; }\n"
        "await 'the old name erased' 'named \"\"' 'xdotool key End BackSpace' 400\n"
        "xdotool type --delay 80 converted\n"
        "await 'the new name' 'named converted'\n"
        // JPEG from the format menu.
        "m=$(grep -c 'rename: format menu: ' " + log + ")\n"
        "await 'the format menu' '[ $(grep -c \"rename: format menu: \" " + log + ") -gt $m ]' 'click $fx $fy' 3000\n"
        "line=$(grep 'rename: format menu: ' " + log + " | tail -1); echo \"FORMATS $line\"\n"
        "ML=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); MT=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/')\n"
        "J=$(echo \"$line\" | sed 's/.*jpg=\\([0-9-]*\\).*/\\1/')\n"
        "await 'the format menu to settle' still\n"
        "await 'JPEG chosen' 'grep -q \"rename: target type 1 (remove box shown)\" " + log + "'"
        " 'click $((ML + 30)) $((MT + J + 10))' 3000\n"
        "await 'the remove box drawn' 'import -window $wid -crop " + boxCrop + " +repage " + shots + "/shown.png;"
        " [ $(compare -metric AE -fuzz 10% " + shots + "/hidden.png " + shots + "/shown.png null: 2>&1 | sed \"s/[^0-9].*//\") -gt 100 ]'\n"
        "await 'the dialog to settle' still\n"
        "bv_shot " + shots + "/dialog-with-box.png\n"
        "click $cx $cy\n"
        "await 'the box checked' 'grep -q \"rename: remove box 1\" " + log + "'\n"
        "await 'the conversion' 'grep -q \"rename: 1 of 1 done\" " + log + "' 'click $ox $oy' 3000\n"
        "await 'the dialog closed' 'grep -q \"rename: dialog ended 1\" " + log + "'\n"
        // The album lists the new file: F2 on the red thumbnail opens the
        // dialog on it (a list not yet read again gives the old name: Esc
        // and once more).  A shot taken while the list is drawn again after
        // the folder changed may hold no thumbnail yet: then nothing is
        // clicked, and the next try takes another shot.
        // Until the folder watch has told of the change and the list is
        // drawn again, the thumbnail shown is the old file's, and a click
        // selects an item the new list no longer holds.
        "await 'the folder read again' 'awk \"/folder changed: /{seen=1; ok=0} seen && /album list drawn: .* waiting=0/{ok=1}"
        " END{exit !ok}\" " + log + "'\n"
        "away() { timeout 5 xdotool mousemove --window $wid --sync 1200 780; }\n"
        "await 'the red thumbnail again' 'away; [ $(count \"$red\") -gt 300 ]'\n"
        "listed() {\n"
        "  box \"$red\"; [ \"$W\" -gt 0 ] || return 1\n"
        "  click $((X + W / 2)) $((Y + H / 2))\n"
        "  k=$(grep -c 'rename: dialog ended' " + log + "); n=$(grep -c 'rename: dialog for' " + log + ")\n"
        "  await 'the dialog by F2' '[ $(grep -c \"rename: dialog for\" " + log + ") -gt $n ]' 'xdotool key F2' 3000\n"
        "  await 'the F2 dialog to settle' still\n"
        "  await 'the F2 dialog closed' '[ $(grep -c \"rename: dialog ended\" " + log + ") -gt $k ]' 'xdotool key Escape' 3000\n"
        "  grep 'rename: dialog for' " + log + " | tail -1 | grep -q 'converted.jpg'\n"
        "}\n"
        "await 'the album to list converted.jpg' listed\n"
        "grep -E 'rename: |folder changed' " + log + " | sed 's/^/TRACE /'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    std::string shown;
    RunCommand("identify -format '%m %wx%h' " + ShellQuote(pictures + "/converted.jpg"), &shown);
    EXPECT_EQ(shown, "JPEG 800x600") << out;
    EXPECT_FALSE(fsys::Exists(pictures + "/photo.png")) << out;
    EXPECT_TRUE(fsys::IsRegularFile(home + "/.local/share/Trash/files/photo.png")) << out;
    EXPECT_TRUE(fsys::IsRegularFile(home + "/.local/share/Trash/info/photo.png.trashinfo")) << out;
    EXPECT_TRUE(fsys::IsRegularFile(pictures + "/other.jpg"));
    EXPECT_NE(out.find("TRACE rename: dialog for 1 photos: " + pictures + "/converted.jpg"), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}
