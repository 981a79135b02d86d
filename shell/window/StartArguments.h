#pragma once
// What the program's arguments (after its own name) ask at start: the
// window reads them when it makes its children, and the program's main reads
// them before the window system opens, to begin decoding a photo early.
#include <string>
#include <vector>

struct StartArguments {
    // 1 when something was taken, 0 for nothing or a refused option.
    int taken = 0;
    int pluginMode = 0;
    // The plug-in exchange file, or the file to open.
    std::u16string argumentPath;
    // The files to open at start (absolute).
    std::vector<std::u16string> openAtStart;

    // "o PATH" and bare paths open a photo or a project at start (only in an
    // edition that opens files from the command line), "i0".."i4" PATH and a
    // first argument starting with a double quote set the plug-in mode.
    static StartArguments Parse(const std::vector<std::u16string>& commandLine);
};
