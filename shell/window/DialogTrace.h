#pragma once
// The trace of the album's dialogs that are run by a plain function without
// a log of their own: with BRISVANE_TRACE=1 their lines (where rows and
// buttons lie, what was stored) go to standard error, where the end-to-end
// tests read them.
#include <string>

void TraceDialogLine(const std::string& line);
