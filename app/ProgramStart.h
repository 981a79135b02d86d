#pragma once
// The start both programs share: the edition goes in first, then the fonts,
// the dialog services, the window system, the editing tools and the main
// window.  Each program's main() only names its edition.
#include <memory>

class CBrisvaneDlg;
class Edition;

// Runs the program to its end and returns its exit status.  `addTestModes`
// adds the test build's start-up steps (null: none).
int RunProgram(int argc, char** argv, std::unique_ptr<Edition> edition,
               void (*addTestModes)(CBrisvaneDlg& window) = nullptr);
