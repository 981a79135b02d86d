#pragma once
// The program's trace for the end-to-end scripts: with BRISVANE_TRACE=1 in
// the environment the program writes lines to standard error that say where
// controls lie on the screen and what a dialog did (placed, chose, saved,
// ended).  The scripts under tests/app read them to find what to click and
// to wait for events.  The switch is read once, at the first use.  Every
// line the scripts rely on is built by platform/system/TraceLines.h.
#include <string>
#include <string_view>

namespace trace {

// Whether BRISVANE_TRACE is "1".
bool On();

// Writes `line` as OneLine gives it and a newline to standard error at once
// (flushed), when the trace is on.  Any thread may write; lines never
// interleave.
void Write(std::string_view line);

// A line as the trace writes it: a line break inside it (a file name may
// hold one) would split one event into two lines, so CR becomes "\r", LF
// "\n" and a backslash "\\"; every other byte stays.
std::string OneLine(std::string_view line);

// Reads the switch again (tests that set or clear the variable).
void ReloadForTesting();

}  // namespace trace
