// What the end-to-end tests share: where the programs are, and running a
// shell script under a virtual X server with the waiting helpers below.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/files/FileSystem.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

namespace endtoend {

// A program of the build: "app/brisvane", "tests/file_chooser_probe".
inline std::string Built(const std::string& path) { return std::string(BV_BUILD_DIR) + "/" + path; }
// One of the build's programs: "brisvane", "tessivar".
inline std::string Program(const std::string& name) { return Built("app/" + name); }

// Whether the tools of a script that drives a program and looks at its
// window are installed: Xvfb, xdotool, openbox and ImageMagick's import.
inline bool HaveScreenTools()
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import"})
        if (!testsupport::HaveTool(tool)) return false;
    return true;
}

// A shell command's standard output without its trailing newlines; a
// trailing space stays, so that a check of an exact value sees it.
inline std::string OutputOf(const std::string& command)
{
    std::string out;
    testsupport::RunCommand(command, &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Shell functions every script gets.  They wait for events (a line in a
// log, a window, a process's end), never for a count of sleeps, and give
// up only after the tests' common deadline, printing "GAVE-UP waiting for
// <what>"; InXvfb fails the test on that line.  After one wait has given
// up, later ones look once and no longer wait.
//
//   await WHAT CONDITION [ACTION [EVERY_MS]]
//       Checks CONDITION (shell code) until it holds.  ACTION, when given,
//       runs before the first check and again every EVERY_MS (500) while
//       the condition does not hold: for input that may come before the
//       window has settled.  The condition is checked again right before
//       each repeat, so a click is not repeated once the first one has
//       taken (it would land on whatever the first one uncovered).  When
//       the program of $wid traces, each ACTION is followed by a ping to
//       its window, and ACTION is repeated only once the program has taken
//       everything sent before the ping and has had
//       EVERY_MS since: a program that a busy machine holds up for a minute
//       gets one click, not twenty.  Returns 1 on giving up.
//   await_window NAME      Sets $wid to the first visible window called NAME.
//   await_exit             Waits for the program of $pid to end; kills it if it
//                          has not by the deadline (prints STILL-RUNNING); then
//                          prints its exit status as EXIT=n.
inline std::string ShellWaits()
{
    return "bv_wait_limit=" + std::to_string(testsupport::kWaitLimit.count()) + "\n" + R"(bv_gave_up=
bv_log=
# The first wait that gives up shows the end of the program's trace ($bv_log).
bv_show_log() {
  [ -z "$bv_gave_up" ] && [ -n "$bv_log" ] && [ -f "$bv_log" ] || return 0
  echo "--- the last lines of $bv_log:"; tail -n 40 "$bv_log"; echo "---"
  # BV_KEEP_GIVE_UP names a folder that keeps the trace and screenshots.
  if [ -n "${BV_KEEP_GIVE_UP:-}" ]; then
    local keep; keep=$(mktemp -d "$BV_KEEP_GIVE_UP/give-up.XXXXXX") &&
      cp -r "$bv_log" "$(dirname "$bv_log")/shots" "$keep/" 2>/dev/null && echo "kept in $keep"
  fi
}
bv_now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
# The polls below start no process of their own: bv_clock sets $bv_ms to
# the milliseconds since 1970, and bv_nap SECONDS pauses with a timed read
# on a pipe no one writes to (fd 197); should the pipe be missing, it
# sleeps.
bv_clock() { local t=${EPOCHREALTIME/./}; bv_ms=$((t / 1000)); }
bv_nap_pipe=$(mktemp -u "${TMPDIR:-/tmp}/bv-nap.XXXXXX") && mkfifo -m 600 "$bv_nap_pipe" && exec 197<>"$bv_nap_pipe"
rm -f "$bv_nap_pipe"
bv_nap() { read -rt "$1" -u 197 _ 2>/dev/null || [ $? -gt 128 ] || sleep "$1"; return 0; }
# bv_ping: after input to the program of $wid, pings its window through the
# screen probe; the program answers once it has dispatched what came first.
# Sets bv_pinged to "WID N", or leaves it empty for a window that does not
# answer (another program's, or one without the trace).  bv_taken WID N:
# whether it has answered.
bv_ping_n=0
bv_ping() {
  bv_pinged=
  [ -n "${wid:-}" ] && type bv_probe >/dev/null 2>&1 || return 0
  bv_ping_n=$((bv_ping_n + 1)); bv_ask ping $wid $bv_ping_n
  [ "$bv_a" = sent ] && bv_pinged="$wid $bv_ping_n"
}
bv_taken() { bv_ask taken $1 $2; [ "$bv_a" != no ]; }
await() {
  local end next=0 now ping= late= begun
  bv_clock; begun=$bv_ms; end=$(( bv_ms + bv_wait_limit * 1000 ))
  [ -n "$bv_gave_up" ] && end=0
  while :; do
    bv_clock; now=$bv_ms
    if [ -n "${3:-}" ] && [ -z "$bv_gave_up" ] && [ $now -ge $next ]; then
      if [ -n "$ping" ] && ! bv_taken $ping; then
        # The program has not taken the input yet: no repeat.
        late=1
      elif [ -n "$late" ]; then
        # Taken late: what it does gets its time from now.
        ping=; late=; next=$(( now + ${4:-500} ))
      else
        [ $next -gt 0 ] && eval "$2" && return 0
        eval "$3"; bv_ping; ping=$bv_pinged; next=$(( now + ${4:-500} ))
      fi
    fi
    eval "$2" && return 0
    if [ $now -ge $end ]; then echo "GAVE-UP waiting for $1"; bv_show_log; bv_gave_up=1; return 1; fi
    # Checks come every 50 ms for the first second, then more sparsely: a
    # long wait (a busy machine, a slow step) does not spend the cores the
    # program needs on screenshots and greps.
    if [ $((now - begun)) -lt 1000 ]; then bv_nap 0.05
    elif [ $((now - begun)) -lt 5000 ]; then bv_nap 0.1
    else bv_nap 0.25; fi
  done
}
# ask WHAT CONDITION ANSWER INPUT [MS]: awaits CONDITION, sending INPUT (a
# click that toggles, say) at once and again, every MS (2000) milliseconds,
# only once every INPUT sent has its ANSWER line in the program's trace
# (${bv_log:-$dir/log}): a loaded machine may answer after the repeat, and
# two answered clicks on a check box leave it as it was.
ask() {
  ask_log=${bv_log:-$dir/log}; ask_answer=$3; ask_base=$(grep -c "$3" "$ask_log"); ask_sent=0
  await "$1" "$2" "[ \$(grep -c \"\$ask_answer\" \"\$ask_log\") -lt \$((ask_base + ask_sent)) ] || { $4 && ask_sent=\$((ask_sent + 1)); }" "${5:-2000}"
}
# within MS CONDITION: whether CONDITION comes true within MS milliseconds;
# for one try of several, so a miss does not fail the test.
within() {
  local end
  bv_clock; end=$(( bv_ms + $1 ))
  while :; do eval "$2" && return 0; bv_clock; [ $bv_ms -ge $end ] && return 1; bv_nap 0.05; done
}
await_window() {
  wid=
  [ -z "$bv_gave_up" ] && wid=$(timeout $bv_wait_limit xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1)
  [ -n "$wid" ] || { echo "GAVE-UP waiting for the window \"$1\""; bv_show_log; bv_gave_up=1; return 1; }
}
await_exit() {
  await "the program (pid $pid) to end" '! kill -0 $pid 2>/dev/null' || { echo STILL-RUNNING; kill -9 $pid; }
  wait $pid; echo EXIT=$?
}
)";
}

// The editing wizard opens by itself on every photo opened in the editor.
// Every script gets shell functions named after the programs it may start
// (brisvane, tessivar, the test build): before the program runs, they store
// "Editor"\"AutoWizard" = 0 in the home's settings unless the settings
// already hold a value for it or the script set BV_WIZARD=1 (the wizard's
// own tests).  A program started in the background is the function's
// subshell replaced by the program, so $pid is the program's.
inline std::string QuietWizardScript()
{
    using testsupport::ShellQuote;
    std::string s = R"(bv_quiet_wizard() {
  [ "${BV_WIZARD:-0}" = 1 ] && return 0
  local cfg="${XDG_CONFIG_HOME:-$HOME/.config}/Brisvane"
  grep -qs '^AutoWizard=dword:' "$cfg/registry.ini" && return 0
  mkdir -p "$cfg"
  [ -f "$cfg/registry.ini" ] && sed -i '/^AutoWizard=/d' "$cfg/registry.ini"
  printf '[Editor]
AutoWizard=dword:0
' >> "$cfg/registry.ini"
}
)";
    for (const char* program : {"app/brisvane", "app/tessivar", "tests/brisvane_with_test_modes"}) {
        // A function's name cannot be quoted: the build path must be plain.
        const std::string path = Built(program);
        if (path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") !=
            std::string::npos)
            continue;
        s += "function " + path + " { bv_quiet_wizard; if [ \"$BASHPID\" != \"$$\" ]; then exec " + path +
             " \"$@\"; else command " + path + " \"$@\"; fi; }\n";
    }
    return s;
}

// After EditorWithPhotoScript, the helpers of the editor's menu checks:
// menuat X TOP ROW the box of a menu; ocr GEOMETRY NAME the text of that
// part of the window; menutext BOX NAME the text of a menu in that box,
// read as black on white; openmenu and opensub Y open the main menu (box
// in mm) and one of its sub-menus (box in sm) with real input.
inline std::string EditorMenuScript()
{
    return // menuat X TOP ROW: the box of the menu whose row ROW is light
           // right of X and whose top lies below TOP: the light run of that
           // row gives its left and width, a column through it its top and
           // height.
           "light() { bv_trimbox \"$menu_grey\" 2 $dir/shots/s.png $1; }\n"
           "menuat() { local r x w; r=$(light 330x1+$1+$3); case $r in 0x0*|'') echo; return;; esac; geo $r; "
           "x=$(($1 + X)); w=$W; geo $(light 1x600+$((x + w / 2))+$2); echo ${w}x$H+$x+$(($2 + Y)); }\n"
           "ocr() { convert $dir/shots/s.png -crop $1 +repage -colorspace gray -resize 300% $dir/shots/$2.png; "
           "tesseract $dir/shots/$2.png - 2>/dev/null | tr '\\n' '|'; echo; }\n"
           // menutext: the threshold keeps the greyed rows' text (150 on
           // the band's 235) as black as the plain rows' (64).
           "menutext() { convert $dir/shots/s.png -crop $1 +repage -colorspace gray -resize 300% -threshold 80% "
           "$dir/shots/$2.png; "
           "tesseract $dir/shots/$2.png - 2>/dev/null | tr '\\n' '|'; echo; }\n"
           // The menu button: the highlighted (checked) block of the left
           // panel, 125 x 40.
           "button() { bv_trimbox 138,138,138 0 $dir/shots/s.png 170x700+0+66; }\n"
           "await 'the menu button' 'shot; case $(button) in 125x40+*) true;; *) false;; esac'\n"
           "geo $(button); bx=$X; by=$((Y + 66))\n"
           "echo \"MENU-BUTTON $bx $by\"\n"
           // openmenu: a real click on the button, then the menu at rest (its
           // trace line and a frame presented after it; then a still screen
           // for the hover band), its box in mm.
           "openmenu() { local rested; rested=$(menus_at_rest); click $((bx + 62)) $((by + 20)); "
           "await 'the main menu' 'shot; geo $(menuat $((bx + 125)) $((by - 2)) $((by + 150))) 0x0+0+0; "
           "[ \"$W\" -gt 100 ]'; await 'the main menu at rest' \"menu_rested $rested\"; "
           "await 'the main menu to settle' still; mm=$(menuat $((bx + 125)) $((by - 2)) $((by + 150))); }\n"
           // opensub Y: the pointer rests on the main menu's row whose middle
           // lies Y below its top (rows are 20 high, separators 10); the
           // sub-menu opens beside that row; at rest (as the main menu) its box
           // is in sm.
           "opensub() { local rested; rested=$(menus_at_rest); geo $mm; mx=$X; my=$Y; mr=$((X + W)); sy=$((my + $1)); "
           "timeout 5 xdotool mousemove --window $wid --sync $((mx + 40)) $sy; "
           "await 'the sub-menu' 'shot; geo $(menuat $((mr + 1)) $((sy - 12)) $sy) 0x0+0+0; [ \"$W\" -gt 60 ]'; "
           "await 'the sub-menu at rest' \"menu_rested $rested\"; "
           "await 'the sub-menu to settle' still; sm=$(menuat $((mr + 1)) $((sy - 12)) $sy); }\n";
}

// The opening of every script: an X server of its own, so that scripts run
// side by side.  Xvfb picks a free display number itself (-displayfd) and
// says it once it is ready; the server ends with the script.  The helpers
// the script starts (ImageMagick, tesseract) keep to one thread each: their
// thread pools spin on a busy machine and gain nothing on these small
// pictures.  The screen probe (tests/programs/ScreenProbe.cpp) stays
// connected for the whole script; bv_probe COMMAND... asks it one question
// and prints its answer.  Both are started from a subshell, so that they are
// not the script's jobs: a script's own `wait` does not wait for them.
inline std::string OwnDisplayScript(const std::string& screen)
{
    using testsupport::ShellQuote;
    return "export OMP_THREAD_LIMIT=1 MAGICK_THREAD_LIMIT=1\n"
           "bv_run=$(mktemp -d \"${TMPDIR:-/tmp}/bv-xvfb.XXXXXX\")\n"
           "(Xvfb -displayfd 7 -screen 0 " + ShellQuote(screen) + " -nolisten tcp 7>\"$bv_run/display\" "
           ">/dev/null 2>&1 & echo $! >\"$bv_run/xvfb.pid\") </dev/null >/dev/null 2>&1\n"
           "read -r bv_xvfb < \"$bv_run/xvfb.pid\"\n"
           "bv_probe_pid=\n"
           "bv_end() { exec 198>&- 199<&-; [ -n \"$bv_probe_pid\" ] && kill $bv_probe_pid 2>/dev/null; "
           "kill $bv_xvfb 2>/dev/null; rm -rf \"$bv_run\"; }\n"
           "trap bv_end EXIT\n"
           "await 'the X server' '[ -s \"$bv_run/display\" ] || ! kill -0 $bv_xvfb 2>/dev/null'\n"
           "read -r bv_display < \"$bv_run/display\"; export DISPLAY=:$bv_display\n"
           "mkfifo \"$bv_run/ask\" \"$bv_run/answer\"\n"
           "(" + ShellQuote(Built("tests/screen_probe")) + " <\"$bv_run/ask\" >\"$bv_run/answer\" & "
           "echo $! >\"$bv_run/probe.pid\") </dev/null >/dev/null 2>&1\n"
           "exec 198>\"$bv_run/ask\" 199<\"$bv_run/answer\"\n"
           "read -r bv_probe_pid < \"$bv_run/probe.pid\"\n"
           "bv_probe() { local a; echo \"$*\" >&198 && read -r a <&199 && echo \"$a\"; }\n"
           // bv_ask COMMAND...: the same answer in $bv_a, without a subshell
           // (a fork of the shell costs more than the probe's answer).
           "bv_ask() { bv_a=; echo \"$*\" >&198 && read -r bv_a <&199; }\n"
           // bv_shot FILE: the window $wid as shown into FILE; bv_still FILE:
           // the same, true when it equals what FILE held (a shot before).
           "bv_shot() { bv_ask shot $wid \"$1\"; [ \"$bv_a\" = ok ]; }\n"
           "bv_still() { bv_ask still $wid \"$1\"; [ \"$bv_a\" = same ]; }\n"
           // bv_box R,G,B FUZZ FILE [X Y W H]: the box (WxH+X+Y, 0x0+0+0 for
           // none) of that colour within FUZZ per cent in a part of FILE;
           // ImageMagick answers for a picture that the probe did not take.
           "bv_box() { local a; bv_ask box \"$1\" \"$2\" \"$3\" ${4:-0} ${5:-0} ${6:-100000} ${7:-100000}; a=$bv_a; "
           "if [ \"$a\" = unknown ]; then a=$(convert \"$3\" -alpha off -crop ${6:-100000}x${7:-100000}+${4:-0}+${5:-0} "
           "+repage -fuzz $2% -fill 'srgb(255,0,255)' -opaque \"srgb($1)\" -fuzz 0 -fill black +opaque 'srgb(255,0,255)' "
           "-fill white -opaque 'srgb(255,0,255)' -format '%@' info: 2>/dev/null | "
           "awk -F'[x+]' -v ox=${4:-0} -v oy=${5:-0} '{ if ($1 > 0) print $1 \"x\" $2 \"+\" $3 + ox \"+\" $4 + oy; "
           "else print \"0x0+0+0\" }'); fi; echo \"${a:-0x0+0+0}\"; }\n"
           // bv_trimbox R,G,B FUZZ FILE WxH+X+Y: ImageMagick's '%@' of that
           // part of FILE painted white where the colour lies within FUZZ
           // per cent of R,G,B (or is 255,0,255) and black elsewhere.
           "bv_trimbox() { local a g=$4 w h x y; w=${g%%x*}; g=${g#*x}; h=${g%%+*}; g=${g#*+}; x=${g%%+*}; y=${g#*+}; "
           "bv_ask trimbox \"$1\" \"$2\" \"$3\" $x $y $w $h; a=$bv_a; "
           "if [ \"$a\" = unknown ]; then convert \"$3\" -alpha off -crop $4 +repage -fuzz $2% -fill 'srgb(255,0,255)' "
           "-opaque \"srgb($1)\" -fuzz 0 -fill black +opaque 'srgb(255,0,255)' -fill white -opaque 'srgb(255,0,255)' "
           "-format '%@' info: 2>/dev/null; else echo \"$a\"; fi; }\n"
           // bv_crop FILE WxH+X+Y OUT: that part of FILE into OUT (convert
           // -crop +repage).
           "bv_crop() { local g=$2 w h x y; w=${g%%x*}; g=${g#*x}; h=${g%%+*}; g=${g#*+}; x=${g%%+*}; y=${g#*+}; "
           "bv_ask crop \"$1\" $x $y $w $h \"$3\"; [ \"$bv_a\" = ok ] || convert \"$1\" -crop $2 +repage \"$3\"; }\n"
           // bv_sample50 FILE OUT: FILE at half its size into OUT (convert
           // -sample 50% PNG24:).
           "bv_sample50() { bv_ask sample 50 \"$1\" \"$2\"; [ \"$bv_a\" = ok ] || convert \"$1\" -sample 50% PNG24:\"$2\"; }\n"
           // bv_ae A B: how many pixels of A and B differ, as compare -metric
           // AE prints it (its complaint when the sizes differ).
           "bv_ae() { local a; bv_ask diff \"$1\" \"$2\"; a=$bv_a; "
           "if [ \"$a\" = unknown ]; then compare -metric AE \"$1\" \"$2\" null: 2>&1; else echo \"$a\"; fi; }\n"
           // bv_mean FILE: the mean grey of FILE in thousandths.
           "bv_mean() { local a; bv_ask mean \"$1\"; a=$bv_a; "
           "if [ \"$a\" = unknown ]; then convert \"$1\" -colorspace gray -format '%[fx:int(mean*1000)]' info:; "
           "else echo \"$a\"; fi; }\n";
}

// The grey of an open menu's band on the screen ("R,G,B"): the band is
// opaque, so this is the grey wherever the menu lies.  Scripts find an open
// menu by it, as $menu_grey.
inline constexpr const char* kMenuGrey = "235,235,235";

// The helpers every script shares, on the window $wid and the program's
// trace $bv_log (else $dir/log); a script may define its own in their place.
//   click X Y    a real click at a point of the window
//   placed       how many dialogs the program has placed so far
//   closed       how many modal dialogs have closed so far
//   at WHAT      the place the trace gave last for WHAT (what follows " at ")
//   geo BOX      sets W, H, X, Y from a box "WxH+X+Y"
//   placed_after TEXT
//                whether a dialog has been placed since the trace's last line
//                holding TEXT: a question's box is on the screen after the
//                program traced the question
//   $menu_grey   the grey of an open menu's band (kMenuGrey)
//   bv_red X Y FILE
//                the red level (0-255) of a pixel of FILE, a shot taken by
//                bv_shot (asked of the screen probe), else read by ImageMagick
//   pixmask EXPR a PNG on stdin as a mask on stdout: white where EXPR (an
//                -fx expression of r, g, b) holds, in milliseconds
//                (tests/programs/PixelMask.cpp); ImageMagick's -fx takes
//                seconds for one screenshot
//   selected N   whether the album's last traced count of selected photos is N
//   close_program [ACTION]
//                closes the program of $pid the way a user does: ACTION
//                (Alt+F4 by default) until it has asked its close question
//                and placed the question's box, then Y until it has ended
//                (the trace must be on)
//   typein TEXT [LINE]
//                types TEXT with real keys (to the control that has the
//                keyboard), then waits until the program has taken all of
//                it: until the trace holds one more line that is LINE and
//                TEXT (by default "edit field: text=", a text field holding
//                exactly TEXT); $bv_type_delay ms (20) between keys
inline std::string SharedScriptHelpers()
{
    // $menu_grey: see kMenuGrey.
    // A synced move to where the pointer already is never ends (the
    // window-relative target is compared with the screen position): then
    // the click comes after the move's timeout.
    using testsupport::ShellQuote;
    return std::string("menu_grey=") + kMenuGrey + "\n"
           "pixmask() { " + ShellQuote(Built("tests/pixel_mask")) + " \"$1\"; }\n"
           "bv_red() { local p; bv_ask pixel $1 $2 \"$3\"; p=$bv_a; case $p in *,*) echo ${p%%,*};; "
           "*) convert \"$3\" -format \"%[fx:int(255*p{$1,$2}.r)]\" info: 2>/dev/null;; esac; }\n"
           "click() { timeout 5 xdotool mousemove --window $wid --sync $1 $2 click 1 || "
           "timeout 5 xdotool click --window $wid 1; }\n"
           "placed() { grep -c 'dialog placed:' \"${bv_log:-$dir/log}\" 2>/dev/null; }\n"
           "closed() { grep -c '^modal dialog closed:' \"${bv_log:-$dir/log}\" 2>/dev/null; }\n"
           // menus_at_rest: how many menus have ended their opening so far;
           // menu_rested N: more than N have, and a frame has been presented
           // since the last of them (the screen shows that menu at rest).
           "menus_at_rest() { grep -c 'menu at rest: ' \"${bv_log:-$dir/log}\" 2>/dev/null; }\n"
           "menu_rested() { awk -v n=\"$1\" '/menu at rest: / { k++; p = 0 } /frame presented: / { p = 1 } "
           "END { exit !(k > n && p) }' \"${bv_log:-$dir/log}\" 2>/dev/null; }\n"
           "selected() { grep 'photos selected: ' \"${bv_log:-$dir/log}\" 2>/dev/null | tail -1 | "
           "grep -q \"photos selected: $1\\$\"; }\n"
           "at() { grep \"$1\" \"${bv_log:-$dir/log}\" | tail -1 | sed 's/.* at //'; }\n"
           "geo() { g=$1; W=${g%%x*}; r=${g#*x}; H=${r%%+*}; r=${r#*+}; X=${r%%+*}; Y=${r#*+}; }\n"
           "placed_after() { awk -v t=\"$1\" 'index($0, t) { n = 0; seen = 1 } /dialog placed:/ { n++ } "
           "END { exit !(seen && n > 0) }' \"${bv_log:-$dir/log}\" 2>/dev/null; }\n"
           "close_program() { local q; q=$(grep -c 'question: closeProgram' \"${bv_log:-$dir/log}\" 2>/dev/null); "
           "await 'the close question' \"[ \\$(grep -c 'question: closeProgram' \\\"\\${bv_log:-\\$dir/log}\\\") -gt ${q:-0} ]\" "
           "\"${1:-timeout 5 xdotool windowfocus \\$wid key alt+F4}\" 3000 && "
           "await 'the question box' \"placed_after 'question: closeProgram'\" && "
           "await 'the program to close' '! kill -0 $pid 2>/dev/null' 'timeout 5 xdotool key y' 3000; }\n"
           // xdotool only sends the keys; the wait ends once the program
           // has them all, however long a busy machine takes.
           "typein() { bv_typed=\"${2:-edit field: text=}$1\"; "
           "bv_typed_n=$(grep -cxF -- \"$bv_typed\" \"${bv_log:-$dir/log}\" 2>/dev/null); "
           "timeout $bv_wait_limit xdotool type --window $wid --delay ${bv_type_delay:-20} -- \"$1\"; "
           "await \"the typed text $1\" '[ $(grep -cxF -- \"$bv_typed\" \"${bv_log:-$dir/log}\" 2>/dev/null) -gt "
           "${bv_typed_n:-0} ]'; }\n";
}

// Runs a script on an X server of its own (OwnDisplayScript) with
// ShellWaits(); returns its exit status and output.  A wait that gave up
// fails the test, naming what it awaited.  `screen` is the virtual screen's
// geometry ("1280x800x24").
inline int InXvfb(const std::string& script, std::string* out, const std::string& screen = "1280x800x24")
{
    std::string local;
    if (!out) out = &local;
    const int status = testsupport::RunCommand(
        "bash -c " + testsupport::ShellQuote(ShellWaits() + OwnDisplayScript(screen) + SharedScriptHelpers() + QuietWizardScript() + script) +
            " 2>&1",
        out);
    if (out->find("GAVE-UP waiting for") != std::string::npos) ADD_FAILURE() << "a wait gave up:\n" << *out;
    return status;
}

// The opening of a script that starts the real program on the test home
// `home` under openbox, its trace going to `log` (a shell-quoted path), and
// waits for its window ($wid) and the album's folder tree.  `beforeProgram`
// runs once the window manager is up (a clipboard owner, say).  The shell
// function `place` then sets L and T to the folder tree's logged corner:
// read it again before every click, since the window is laid out again
// when it is maximised.  `program` is the program to run (the shipped one
// unless a test names the test build).
inline std::string StartAlbumScript(const std::string& home, const std::string& log,
                                    const std::string& beforeProgram = "",
                                    const std::string& program = Built("app/brisvane"))
{
    using testsupport::ShellQuote;
    const std::string ready = home + "/wm-ready";
    return "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
           "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(home) + "\n"
           "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
           "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n" + beforeProgram +
           "bv_log=" + log + "\n" + ShellQuote(program) + " 2>" + log + " & pid=$!\n"
           "await_window Brisvane\n"
           "await 'the folder tree' 'grep -q \"Folder Init over\" " + log + "'\n"
           "place() { line=$(grep 'folder tree: ' " + log + " | tail -1);"
           " L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/');"
           " T=$(echo \"$line\" | sed 's/.*top=\\([0-9-]*\\).*/\\1/'); }\n";
}

// The settings of the album's multi-photo checks, written into the test
// home: large thumbnails, no editing wizard, and the lines of `more`
// ("[Section]\nKey=dword:N\n").
inline bool WriteAlbumCheckSettings(const std::string& home, const std::string& more = "")
{
    const std::string folder = home + "/.config/Brisvane";
    const std::string settings = "[Album]\nViewMode=dword:4\n[Editor]\nAutoWizard=dword:0\n" + more;
    return fsys::MakeDirectories(folder) &&
           fsys::WriteFileBytes(folder + "/registry.ini", settings.data(), settings.size());
}

// The opening of a script that starts `program` on the test home `home`
// (its data folder in home/data) under openbox, its trace going to `log` (a
// shell-quoted path), and waits until the album shows home/Pictures.  Sets
// wm, pid and wid, and the shell functions
//   blobs EXPR           the boxes (W H X Y, one a line, largest first) of the
//                        connected areas where EXPR (a pixmask expression) holds
//                        in a half-size screenshot, taken into $shot
//   count_blobs EXPR     how many there are
//   select_thumbs EXPR N waits for N such areas (the thumbnails), sets X1 Y1
//                        ... XN YN to their centres from left to right and
//                        selects them with a click and N - 1 Ctrl+clicks.
inline std::string PicturesAlbumScript(const std::string& home, const std::string& log,
                                       const std::string& program = Built("app/brisvane"))
{
    using testsupport::ShellQuote;
    const std::string ready = home + "/wm-ready";
    return "unset XDG_CONFIG_HOME XDG_CACHE_HOME\n"
           "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(home) +
           " XDG_DATA_HOME=" + ShellQuote(home + "/data") + "\n"
           "shot=" + ShellQuote(home + "/shot.png") + "; half=" + ShellQuote(home + "/half.png") +
           "; mask=" + ShellQuote(home + "/mask.png") +
           "; thumbs=" + ShellQuote(home + "/thumbs.txt") + "\n"
           "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
           "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
           "bv_log=" + log + "\n" + ShellQuote(program) + " 2>" + log + " & pid=$!\n"
           "await_window Brisvane\n"
           "await 'the pictures folder' 'grep -q \"folder shown: .*/Pictures/\" " + log + "'\n" +
           R"sh(blobs() { bv_shot "$shot"; bv_sample50 "$shot" "$half"; pixmask "$1" < "$half" |
  convert png:- -threshold 50% -write "$mask" -define connected-components:verbose=true \
    -define connected-components:area-threshold=40 -connected-components 8 null: | awk '$NF=="gray(255)" || $NF=="srgb(255,255,255)" {print $2, $4}' |
    sort -k2 -n -r | sed 's/[x+]/ /g' | awk '{print $1*2, $2*2, $3*2, $4*2}'; }
count_blobs() { blobs "$1" | wc -l; }
select_thumbs() {
  sel_expr=$1; sel_n=$2
  await "$sel_n thumbnails" '[ $(count_blobs "$sel_expr") -ge $sel_n ]'
  blobs "$sel_expr" | head -$sel_n | sort -k3 -n > "$thumbs"
  i=0; while read w h x y; do i=$((i + 1)); eval "X$i=$((x + w / 2)) Y$i=$((y + h / 2))"; done < "$thumbs"
  echo "THUMBS $X1,$Y1 $X2,$Y2 $X3,$Y3"
  xdotool mousemove --window $wid --sync $X1 $Y1 click 1
  await "1 photo selected" 'selected 1'
  for i in $(seq 2 $sel_n); do
    eval "xdotool mousemove --window \$wid --sync \$X$i \$Y$i keydown ctrl click 1 keyup ctrl"
    await "$i photos selected" "selected $i"
  done
}
)sh";
}

// The ending of a script that waits for the program of $pid and reports how
// it ended (STILL-RUNNING, EXIT=n).
inline const std::string kAwaitExit = "await_exit\n";

// The files of the editor's add-image checks: a 240 x 160 photo all of
// rgb(200,60,30), and in a folder of its own a 60 x 40 layer file all of
// rgb(40,90,210).  Empty paths when ImageMagick could not make them.
struct AddImageFixture {
    std::string photo, layer;
    static constexpr const char* kPhotoColour = "200,60,30";
    static constexpr const char* kPhotoSize = "240x160";
    static constexpr const char* kLayerColour = "40,90,210";
    static constexpr const char* kLayerSize = "60x40";

    explicit AddImageFixture(testsupport::ScopedTempDir& dir)
    {
        using testsupport::RunCommand;
        using testsupport::ShellQuote;
        const std::string p = dir.File("photo.png"), l = dir.File("layers/leaf.png");
        if (RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' PNG24:" + ShellQuote(p)) != 0 ||
            RunCommand("mkdir -p " + ShellQuote(dir.File("layers"))) != 0 ||
            RunCommand("convert -size 60x40 xc:'rgb(40,90,210)' PNG24:" + ShellQuote(l)) != 0)
            return;
        photo = p;
        layer = l;
    }
    // The script up to the added layer (EditorWithPhotoScript, then
    // AddLayerThroughChooserScript); the script sets dir itself.
    std::string Script(const std::string& dirPath) const;
};

// The shell functions of the editor checks, on the window $wid and the
// folder $dir:
//   shot         a screenshot of the window into $dir/shots/s.png
//   still        another, true when it equals the one before
//   box COLOUR   where that colour lies in it ("WxH+X+Y"; "0x0+..." nowhere)
//   bar          the tool bar's black strip in a row of it ("W+X")
// (and click from SharedScriptHelpers)
inline std::string EditorShellHelpers()
{
    return "shot() { bv_shot $dir/shots/s.png; }\n"
           "still() { bv_still $dir/shots/s.png; }\n"
           "box() { bv_box \"$1\" 1 $dir/shots/s.png; }\n"
           "bar() { convert $dir/shots/s.png -alpha off -crop 1280x4+0+80 +repage -fill red -opaque 'srgb(0,0,0)' "
           "-fill black +opaque red -fill white -opaque red -format '%w+%X' -trim info: 2>/dev/null | "
           "sed 's/+$//'; }\n";
}

// The opening of a script that starts the real program on a photo (its path
// shell-quoted inside) under openbox, with a home and a temporary folder of
// its own in $dir (no other run's crash file is offered at the start, and
// the screenshots stay out of the album's folders), its trace in $dir/log.
// It waits until the photo, all of one colour `colour` ("R,G,B"), shows at
// its size `size` ("WxH"), and sets b (its box "WxH+X+Y"), x, y, and tx (the
// left end of the view's tool bar), with EditorShellHelpers.
inline std::string EditorWithPhotoScript(const std::string& photo, const std::string& colour,
                                         const std::string& size)
{
    using testsupport::ShellQuote;
    // The headless tests of this program leave XDG_CONFIG_HOME set: the
    // program must read its settings from the home given here.
    return "mkdir -p $dir/home $dir/tmp $dir/shots\n"
           "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
           "export BRISVANE_SCALE=1 HOME=$dir/home TMPDIR=$dir/tmp\n" +
           EditorShellHelpers() +
           "openbox --sm-disable --startup \"touch $dir/wm-ready\" >/dev/null 2>&1 & wm=$!\n"
           "await 'the window manager' '[ -e $dir/wm-ready ]'\n"
           "bv_log=$dir/log; BRISVANE_TRACE=1 " + ShellQuote(Built("app/brisvane")) + " " + ShellQuote(photo) +
           " 2>$dir/log & pid=$!\n"
           "await_window Brisvane\n"
           // A large JPEG shows its reduced picture first, at the same place
           // and size, while its document loads: the photo counts once that
           // picture is gone (logged after the page's first frame is on the
           // screen), asked before and after the shot.
           "bv_no_preview() { ! grep -q 'startup photo: reduced picture at' $dir/log || "
           "grep -q 'startup photo: reduced picture gone' $dir/log; }\n"
           "await 'the photo' 'bv_no_preview && shot && bv_no_preview && case $(box " + colour + ") in " + size +
           "+*) true;; *) false;; esac'\n"
           "b=$(box " + colour + "); rest=${b#*+}; x=${rest%%+*}; y=${rest#*+}\n"
           "t=$(bar); tx=${t#*+}\n"
           "echo \"PHOTO $b BAR $t\"\n";
}

// After EditorWithPhotoScript: the tool bar's add-image button opens our
// file chooser, the layer file's path is typed into its path field with
// real keys, and the script waits until the layer, all of one colour
// `colour`, shows at its size `size`; it sets l to the layer's box and
// prints "CHOOSER" and "LAYER <box>" on the way.
inline std::string AddLayerThroughChooserScript(const std::string& layerFile, const std::string& colour,
                                                const std::string& size)
{
    using testsupport::ShellQuote;
    return "n0=$(grep -c 'dialog placed:' $dir/log)\n"
           "await 'the file chooser' '[ $(grep -c \"dialog placed:\" $dir/log) -gt $n0 ]' "
           "\"click $((tx + 190)) 100\" 3000\n"
           "echo CHOOSER\n"
           // Once it has stopped fading in (the window at rest), its path
           // field lies in its bottom row, left of the buttons; where the
           // window placed it comes from its trace line.

           "await 'the chooser to settle' still\n"
           "set -- $(grep 'dialog placed:' $dir/log | tail -1 | sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\) "
           "width=\\([0-9]*\\) height=\\([0-9]*\\).*/\\1 \\2 \\3 \\4/')\n"
           "dx=$1; dy=$2; dw=$3; dh=$4\n"
           "echo \"DIALOG ${dw}x$dh+$dx+$dy\"\n"
           // The path field has the focus before the name is typed: on a
           // busy machine the click can miss its moment (its synced move
           // timed out), and keys sent before the field has the focus go
           // elsewhere.  The click is given again until the last focus line
           // names a control under it.
           "cx=$((dx + dw * 2 / 5)); cy=$((dy + dh - dh / 22))\n"
           "path_focused() { grep 'focus moved to: ' $dir/log | tail -1 | tr ' ' '\\n' | "
           "awk -F= -v x=$cx -v y=$cy '{ v[$1] = $2 } END { exit !(v[\"width\"] > 0 && x >= v[\"left\"] && "
           "x < v[\"left\"] + v[\"width\"] && y >= v[\"top\"] && y < v[\"top\"] + v[\"height\"]) }'; }\n"
           "click $cx $cy\n"
           "await 'the path field to have the focus' path_focused \"click $cx $cy\" 3000\n"
           "typein " + ShellQuote(layerFile) + "\n"
           "timeout 5 xdotool key --window $wid Return\n"
           "await 'the added layer' 'shot; case $(box " + colour + ") in " + size + "+*) true;; *) false;; esac'\n"
           "l=$(box " + colour + ")\n"
           "echo \"LAYER $l\"\n";
}

inline std::string AddImageFixture::Script(const std::string& dirPath) const
{
    return "dir=" + testsupport::ShellQuote(dirPath) + "\n" +
           EditorWithPhotoScript(photo, kPhotoColour, kPhotoSize) +
           AddLayerThroughChooserScript(layer, kLayerColour, kLayerSize);
}

}  // namespace endtoend
