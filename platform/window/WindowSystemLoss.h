#pragma once
// What happens when the connection to the window system is lost (the X
// server ended or the session closed): the program ends at once with
// status 1, from whichever thread saw it, and runs no exit handlers or
// static destructors.  Threads still working cannot then meet objects
// being destroyed under them (a thread made to join itself), and nothing
// tidies away the open pages' history and status files, so the next start
// offers them for recovery as after any other crash.
void EndOnWindowSystemLoss();
