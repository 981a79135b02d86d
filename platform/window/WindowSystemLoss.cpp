/*
 * Installs a process-wide Xlib handler that reports a lost connection and ends the process with
 * status 1.
 */
#include "platform/window/WindowSystemLoss.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace {

int OnConnectionLost(Display*)
{
    static const char kSaid[] =
        "brisvane: the connection to the window system was lost; open pages are kept for recovery\n";
    // Unbuffered write, then _exit: no exit handlers or static destructors run that could use the
    // dead connection.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
    ::_exit(1);
}

}  // namespace

void EndOnWindowSystemLoss() { XSetIOErrorHandler(&OnConnectionLost); }
