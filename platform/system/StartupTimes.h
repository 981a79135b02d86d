#pragma once
// Where the time between exec and the first frame goes, for the start-up
// probe (bench/probes) and for anyone timing a start by hand.
//
// With BRISVANE_STARTUP_TIMES set, each mark writes one line to standard
// error: "startup <ms> <what>".  The milliseconds count from the moment given
// in the variable (a CLOCK_MONOTONIC time in nanoseconds: the probe passes the
// time it started the program, so the lines say how long after exec each step
// came), or from the first mark when the variable is not a number ("1").
// Without the variable a mark costs one load and a branch.
//
// Any thread may mark; each name is written once per run (the first time).
void MarkStartup(const char* what);
