/*
 * Checks the environment on each call and flushes each line, so a reader gets it at once.
 */
#include "shell/window/DialogTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void TraceDialogLine(const std::string& line)
{
    const char* trace = std::getenv("BRISVANE_TRACE");
    if (trace && std::strcmp(trace, "1") == 0) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
}
