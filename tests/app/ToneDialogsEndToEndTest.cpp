// The tone dialogs in the real program, driven with real input: each opens
// from the adjust panel's Exposure menu with real clicks, a slider is
// dragged (and the threshold's method chosen from its menu), OK is clicked;
// the photo on screen changes the way the dialog says, Ctrl+Z brings its
// pixels back exactly, and Esc in the dialog opened again leaves them as
// they are, also after an Apply.
#include <gtest/gtest.h>

#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/DialogControls.h"

using endtoend::ControlPlace;
using endtoend::Drag;
using endtoend::InXvfb;
using endtoend::PlaceOf;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(ToneDialogsEndToEnd, OpenFromTheExposureMenuChangeThePhotoAndUndoExactly)
{
    if (!testsupport::HaveTool("xvfb-run") || !testsupport::HaveTool("xdotool") ||
        !testsupport::HaveTool("openbox") || !testsupport::HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // Two halves, dark and light, in colours nothing else on screen has.
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(150,110,70)' -fill 'rgb(70,60,50)' "
                         "-draw 'rectangle 0,0 119,159' PNG24:" + ShellQuote(photo)),
              0);
    const ControlPlace brightness = PlaceOf(157, 1100, -100, 100, 0);
    const ControlPlace exposure = PlaceOf(136, 1024, -10, 10, 0, 10);
    const ControlPlace level = PlaceOf(166, 1128, 0, 100, 30);
    const ControlPlace method = PlaceOf(166, 1069);
    const std::string script =
        endtoend::ToneDialogsScript(dir.Path(), photo) +
        // 1. Brightness and contrast: row 6 after two separators.
        "opendialog 140\n" + Drag(brightness, 60) +
        "await 'the brighter preview' 'shot; [ -z \"$(box 150,110,70 400 40 880 760)\" ]'\n"
        "ok; photo bricon\n"
        "echo \"BRICON $(mean start) -> $(mean bricon)\"\n"
        "[ $(mean bricon) -gt $(mean start) ] && echo BRICON-BRIGHTER\n"
        "undo && echo BRICON-UNDONE\n"
        "opendialog 140\n" + Drag(brightness, -60) +
        "await 'the darker preview' 'shot; [ -z \"$(box 150,110,70 400 40 880 760)\" ]'\n"
        "esc; photo escaped; same escaped start && echo BRICON-ESC-SAME\n"
        // Apply, then Esc: the undo file (the whole 240 x 160 layer, 16 bits
        // a channel, after its 12-byte head) is written, and Esc brings the
        // opening photo back from it and removes it.  Apply lies 165 px
        // right of the dialog's left edge, 40 px above its bottom.
        "opendialog 140\n" + Drag(brightness, 60) +
        "await 'the brighter preview' 'shot; [ -z \"$(box 150,110,70 400 40 880 760)\" ]'\n" +
        R"sh(read al at aw ah <<< "$(grep 'dialog placed:' $dir/log | tail -1 | sed 's/.*left=\([0-9-]*\) top=\([0-9-]*\) width=\([0-9]*\) height=\([0-9]*\).*/\1 \2 \3 \4/')")sh" "\n"
        "click $((al + 195)) $((at + ah - 28))\n"
        R"sh(await 'the undo file' '[ "$(find $dir/tmp -name "filter*.bvtmp" -size 307212c | wc -l)" = 1 ]')sh" "\n"
        "await 'the dialog to settle' still\n"
        "esc; photo appliedescaped; same appliedescaped start && echo BRICON-APPLY-ESC-SAME\n"
        R"sh([ -z "$(find $dir/tmp -name "filter*.bvtmp")" ] && echo BRICON-UNDO-FILE-GONE)sh" "\n"
        // 2. Film: row 9 after three separators.
        "opendialog 210\n" + Drag(exposure, 50) +
        "await 'the film preview' 'shot; [ -z \"$(box 150,110,70 400 40 880 760)\" ]'\n"
        "ok; photo film\n"
        "echo \"FILM $(mean start) -> $(mean film)\"\n"
        "[ $(mean film) -gt $(mean start) ] && echo FILM-BRIGHTER\n"
        "undo && echo FILM-UNDONE\n"
        "opendialog 210\n" + Drag(exposure, 50) +
        "await 'the film preview' 'shot; [ -z \"$(box 150,110,70 400 40 880 760)\" ]'\n"
        "esc; photo escaped; same escaped start && echo FILM-ESC-SAME\n"
        // 3. Threshold: row 7; the adaptive method from the method button's
        // menu (its second row), then the threshold slider.
        "opendialog 160\n"
        "mx=$((DX + " + std::to_string(method.rect.right) + ")); my=$((DY + " + std::to_string(method.rect.top) +
        "))\n"
        "click $((mx - 20)) $((my + 5))\n"
        "await 'the method menu' 'shot; geo $(box $menu_grey $((mx + 45)) $((my - 5)) 200 200); [ \"${H:-0}\" -gt 60 ]'\n"
        "await 'the method menu to settle' still; menu_at=$(box $menu_grey $((mx + 45)) $((my - 5)) 200 200); geo $(box $menu_grey $((mx + 45)) $((my - 5)) 200 200)\n"
        "click $((X + 40)) $((Y + 1 + 20 + 10))\n"
        "await 'the method menu to close' 'shot; [ \"$(box $menu_grey $((mx + 45)) $((my - 5)) 200 200)\" != \"$menu_at\" ]'\n" +
        Drag(level, 40) +
        "await 'the black and white preview' 'shot; [ -z \"$(box 150,110,70 400 40 880 760)\" ]'\n"
        "ok; photo threshold\n"
        "greys=$(convert $dir/shots/threshold.png PNG24:- | pixmask 'abs(r-g)+abs(g-b) < 0.01 ? 1 : 0' | convert png:- -format '%[fx:mean]' info:)\n"
        "echo \"THRESHOLD grey share $greys\"\n"
        "[ \"$greys\" = 1 ] && ! same threshold start && echo THRESHOLD-BLACK-AND-WHITE\n"
        "undo && echo THRESHOLD-UNDONE\n"
        "opendialog 160\n" + Drag(level, 40) + "await 'the dialog to settle' still\n"
        "esc; photo escaped; same escaped start && echo THRESHOLD-ESC-SAME\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"BRICON-BRIGHTER", "BRICON-UNDONE", "BRICON-ESC-SAME", "BRICON-APPLY-ESC-SAME",
                             "BRICON-UNDO-FILE-GONE", "FILM-BRIGHTER", "FILM-UNDONE",
                             "FILM-ESC-SAME", "THRESHOLD-BLACK-AND-WHITE", "THRESHOLD-UNDONE",
                             "THRESHOLD-ESC-SAME"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
