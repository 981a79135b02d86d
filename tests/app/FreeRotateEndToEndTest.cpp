// The straighten dialog in the real program, driven
// with real input: "Straighten..." from the Transform menu, its vertical
// guide dragged across the preview, auto crop unticked, the slider clicked
// to 90, OK: the 240 x 160 photo shows as a portrait; Ctrl+Z brings the
// landscape back.  The dialog's trace says where it laid out its controls.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

namespace freerotateendtoendtest {

using endtoend::InXvfb;
using testsupport::ShellQuote;

namespace {

// After the shared editor start: the editor's menu helpers, and this
// dialog's own.
std::string MenuScript()
{
    return endtoend::EditorMenuScript() +
           // placed: how many dialogs the trace has placed so far.
           // transform ROW: main menu, Transform, then a real click on the
           // sub-menu row at ROW px ("Straighten..." 80, "Lens
           // distortion..." 110, under a separator), and the dialog at rest; cx, cy its corner.
           "transform() { n=$(placed); openmenu; opensub 101; geo $sm; click $((X + 40)) $((Y + 1 + $1 + 10)); "
           "await 'the dialog' '[ $(placed) -gt $n ]'; await 'the dialog to settle' still; corner; "
           "cx=$dx; cy=$dy; }\n"
           // value: the slider's last value; slideto V: a click on the track,
           // then the wheel over it, one step a notch, to V.
           "value() { grep 'free rotate: value' $dir/log | tail -1 | sed 's/.*value //'; }\n"
           "slideto() { local n d b; n=$(grep -c 'free rotate: value' $dir/log); click $tx $ty; "
           "await 'the slider' \"[ \\$(grep -c 'free rotate: value' $dir/log) -gt $n ]\" || return 1; "
           "for i in 1 2 3; do d=$(( $1 - $(value) )); [ $d = 0 ] && return 0; b=5; [ $d -lt 0 ] && { b=4; d=$((-d)); }; "
           "n=$(grep -c 'free rotate: value' $dir/log); timeout 20 xdotool click --repeat $d --delay 40 $b; "
           "await 'the wheel' \"[ \\$(grep -c 'free rotate: value' $dir/log) -ge $((n + d)) ]\" || return 1; "
           "await 'the slider to settle' still; done; [ $(value) = $1 ]; }\n"
           "corner() { set -- $(grep 'dialog placed:' $dir/log | tail -1 | "
           "sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\).*/\\1 \\2/'); dx=$1; dy=$2; }\n"
           // controls: where the dialog laid out its slider (sx sy sw sh)
           // and check box (kx ky kw kh), and its guides (gx gy) over the
           // preview (il it ir ib), from its trace.
           "controls() { set -- $(grep 'free rotate: slider at' $dir/log | tail -1 | sed 's/.*slider at //; s/, check at / /'); "
           "sx=$1; sy=$2; sw=$3; sh=$4; kx=$5; ky=$6; kw=$7; kh=$8; "
           "set -- $(grep 'free rotate: guides at' $dir/log | tail -1 | sed 's/.*guides at //; s/, image / /'); "
           "gx=$1; gy=$2; il=$3; it=$4; ir=$5; ib=$6; }\n"
           "rgb() { convert $dir/shots/s.png -format \"%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] "
           "%[fx:int(255*p{$1,$2}.b)]\" info: 2>/dev/null; }\n"
           "is() { set -- $(rgb $1 $2) $3 $4 $5; [ -n \"$3\" ] && [ $(( ($1-$4)*($1-$4) < 1600 && ($2-$5)*($2-$5) < 1600 "
           "&& ($3-$6)*($3-$6) < 1600 )) = 1 ]; }\n";
}

}  // namespace

TEST(FreeRotateEndToEnd, SliderAt90TurnsThePhotoToPortraitAndCtrlZTurnsItBack)
{
    if (!endtoend::HaveScreenTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.photo.empty());
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(files.photo, files.kPhotoColour, files.kPhotoSize) + MenuScript() +
        "transform 80\n"
        "await 'the layout' 'grep -q \"free rotate: guides at\" $dir/log'\n"
        "controls\n"
        // The vertical guide dragged 40 px right by a real press on it: it
        // shows there, in its light grey over the photo.
        "gdrag() { timeout 5 xdotool mousemove --window $wid --sync $((cx + gx + 1)) $((cy + it + 12)) mousedown 1; "
        "for s in 10 20 30 40; do timeout 5 xdotool mousemove --window $wid --sync $((cx + gx + 1 + s)) $((cy + it + 12)); "
        "done; timeout 5 xdotool mouseup 1; }\n"
        "await 'the guide moved' 'grep -q \"free rotate: guide 1 at\" $dir/log' gdrag 3000\n"
        "g=$(grep 'free rotate: guide 1 at' $dir/log | tail -1 | sed 's/.* at //')\n"
        "await 'the guide drawn' 'shot; is $((cx + g)) $((cy + it + 5)) 230 230 230'\n"
        "echo \"GUIDE $gx TO $g\"\n"
        "click $((cx + kx + 6)) $((cy + ky + kh / 2))\n"
        "await 'the box to settle' still\n"
        // The track spans the slider less its knob: start 3/4 along it.
        "tw=$sw; tx=$((cx + sx + tw * 3 / 4)); ty=$((cy + sy + sh / 2))\n"
        "slideto 90 && echo \"SLIDER $(value)\"\n"
        "await 'the preview to settle' still\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the portrait' 'shot; case $(box 200,60,30) in 1[56]?x2[34]?+*) true;; *) false;; esac'\n"
        "await 'the editor to settle' still\n"
        "echo \"TURNED $(box 200,60,30)\"\n"
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "await 'the undo' 'shot; case $(box 200,60,30) in 240x160+*) true;; *) false;; esac'\n"
        "echo \"UNDONE $(box 200,60,30)\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("GUIDE "), std::string::npos) << out;
    EXPECT_NE(out.find("SLIDER 90"), std::string::npos) << out;
    EXPECT_NE(out.find("TURNED 1"), std::string::npos) << out;
    EXPECT_NE(out.find("UNDONE 240x160+"), std::string::npos) << out;
}


// Lens distortion from the same sub-menu (under a separator, 110 px down):
// a real click 3/4 along its slider bends the photo in the preview; Enter
// applies it, so the middle of the photo's top edge turns black while its
// corners stay; Ctrl+Z gives the flat photo back.
TEST(FreeRotateEndToEnd, LensDistortionFromTheMenuBendsThePhotoAndCtrlZUndoesIt)
{
    if (!endtoend::HaveScreenTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.photo.empty());
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(files.photo, files.kPhotoColour, files.kPhotoSize) + MenuScript() +
        "transform 110\n"
        "await 'the layout' 'grep -q \"free rotate: guides at\" $dir/log'\n"
        "controls\n"
        "tw=$sw; tx=$((cx + sx + tw * 3 / 4)); ty=$((cy + sy + sh / 2))\n"
        "n=$(grep -c 'free rotate: value' $dir/log)\n"
        "await 'the slider' '[ $(grep -c \"free rotate: value\" $dir/log) -gt $n ]' 'click $tx $ty' 3000\n"
        "await 'the preview to settle' still\n"
        "echo \"SLIDER $(value)\"\n"
        "timeout 5 xdotool key --window $wid Return\n"
        // bent: the dialog gone (the photo at its own width, not the
        // preview's), the middle of its top edge black, its corner kept.
        "bent() { geo $(box 200,60,30); [ \"$W\" = 240 ] && is $((X + W / 2)) $((Y + 2)) 0 0 0 && "
        "is $((X + 2)) $((Y + 2)) 200 60 30; }\n"
        "await 'the bent photo' 'shot; bent'\n"
        "await 'the editor to settle' still\n"
        "bent && echo BENT\n"
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "await 'the undo' 'shot; geo $(box 200,60,30); [ \"${W}x$H\" = 240x160 ] && "
        "is $((X + W / 2)) $((Y + 2)) 200 60 30'\n"
        "echo UNDONE\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("SLIDER "), std::string::npos) << out;
    EXPECT_NE(out.find("BENT"), std::string::npos) << out;
    EXPECT_NE(out.find("UNDONE"), std::string::npos) << out;
}

}  // namespace freerotateendtoendtest
