#pragma once
// SIGTERM and SIGINT as a request to end the program in order: the handler
// only raises a flag; the UI thread's message loop sees it and ends the
// program the way it always ends (settings saved, threads stopped,
// temporary files deleted), with exit code 0.
namespace termination {

// Installs the handlers (before any thread starts, so every thread inherits
// nothing but the default mask).  Safe to call more than once.
void InstallHandlers();
// True once a termination signal arrived.
bool Requested();
// Takes the request: true exactly once after a signal arrived.
bool TakeRequest();
// For tests: forget a request.
void ResetForTesting();

}  // namespace termination
