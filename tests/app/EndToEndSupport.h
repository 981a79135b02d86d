// What the end-to-end tests share: where the programs are, running a shell
// script under a virtual X server, and the script's ending that waits for
// the program of $pid and reports how it ended.
#pragma once

#include <string>

#include "support/TestSupport.h"

namespace endtoend {

// A program of the build: "app/brisvane", "tests/file_chooser_probe".
inline std::string Built(const std::string& path) { return std::string(BV_BUILD_DIR) + "/" + path; }

// Runs a script inside xvfb-run; returns its exit status and output.
inline int InXvfb(const std::string& script, std::string* out)
{
    return testsupport::RunCommand(
        "xvfb-run -a -s '-screen 0 1280x800x24' bash -c " + testsupport::ShellQuote(script) + " 2>&1", out);
}

// Waits up to 5 s for $pid to end; prints STILL-RUNNING (and kills it) if it
// did not, then its exit status as EXIT=n.
inline const std::string kAwaitExit =
    "for i in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
    "if kill -0 $pid 2>/dev/null; then echo STILL-RUNNING; kill -9 $pid; fi\n"
    "wait $pid; echo EXIT=$?\n";

}  // namespace endtoend
