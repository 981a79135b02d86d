// What the end-to-end tests share: where the programs are, and running a
// shell script under a virtual X server with the waiting helpers below.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/Deadline.h"
#include "support/TestSupport.h"

namespace endtoend {

// A program of the build: "app/brisvane", "tests/file_chooser_probe".
inline std::string Built(const std::string& path) { return std::string(BV_BUILD_DIR) + "/" + path; }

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
//       window has settled.  Returns 1 on giving up.
//   await_window NAME      Sets $wid to the first visible window called NAME.
//   await_exit             Waits for the program of $pid to end; kills it if it
//                          has not by the deadline (prints STILL-RUNNING); then
//                          prints its exit status as EXIT=n.
inline std::string ShellWaits()
{
    return "bv_wait_limit=" + std::to_string(testsupport::kWaitLimit.count()) + "\n" + R"(bv_gave_up=
bv_now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
await() {
  local end=$(( $(bv_now_ms) + bv_wait_limit * 1000 )) next=0 now
  [ -n "$bv_gave_up" ] && end=0
  while :; do
    now=$(bv_now_ms)
    if [ -n "${3:-}" ] && [ -z "$bv_gave_up" ] && [ $now -ge $next ]; then eval "$3"; next=$(( now + ${4:-500} )); fi
    eval "$2" && return 0
    if [ $now -ge $end ]; then echo "GAVE-UP waiting for $1"; bv_gave_up=1; return 1; fi
    sleep 0.05
  done
}
await_window() {
  wid=
  [ -z "$bv_gave_up" ] && wid=$(timeout $bv_wait_limit xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1)
  [ -n "$wid" ] || { echo "GAVE-UP waiting for the window \"$1\""; bv_gave_up=1; return 1; }
}
await_exit() {
  await "the program (pid $pid) to end" '! kill -0 $pid 2>/dev/null' || { echo STILL-RUNNING; kill -9 $pid; }
  wait $pid; echo EXIT=$?
}
)";
}

// Runs a script inside xvfb-run with ShellWaits(); returns its exit status
// and output.  A wait that gave up fails the test, naming what it awaited.
inline int InXvfb(const std::string& script, std::string* out)
{
    std::string local;
    if (!out) out = &local;
    const int status = testsupport::RunCommand(
        "xvfb-run -a -s '-screen 0 1280x800x24' bash -c " + testsupport::ShellQuote(ShellWaits() + script) + " 2>&1",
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
           ShellQuote(program) + " 2>" + log + " & pid=$!\n"
           "await_window Brisvane\n"
           "await 'the folder tree' 'grep -q \"Folder Init over\" " + log + "'\n"
           "place() { line=$(grep 'folder tree: ' " + log + " | tail -1);"
           " L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/');"
           " T=$(echo \"$line\" | sed 's/.*top=\\([0-9-]*\\).*/\\1/'); }\n";
}

// The ending of a script that waits for the program of $pid and reports how
// it ended (STILL-RUNNING, EXIT=n).
inline const std::string kAwaitExit = "await_exit\n";

}  // namespace endtoend
