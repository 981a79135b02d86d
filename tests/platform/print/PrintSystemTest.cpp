// The print service's library is opened by the first call that needs it:
// a start that never prints never loads it (nor the thirty libraries it
// brings), and the calls work the same once it is open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/print/PrintSystem.h"

namespace {

bool PrintLibraryMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libcups.so") != std::string::npos;
}

// Runs in a process of its own (the death test re-runs the binary), so no
// earlier test has opened the library.
[[noreturn]] void LoadsOnFirstUse()
{
    if (PrintLibraryMapped()) std::_Exit(2);
    printsys::PaperSize paper;
    if (!printsys::LookupPaper("iso_a4_210x297mm", &paper)) std::_Exit(3);
    if (paper.width != 21000 || paper.length != 29700) std::_Exit(4);
    if (!PrintLibraryMapped()) std::_Exit(5);
    // A name no table knows stays unknown.
    if (printsys::LookupPaper("no_such_sheet", &paper)) std::_Exit(6);
    std::_Exit(0);
}

}  // namespace

TEST(PrintSystem, OpensThePrintLibraryOnlyWhenFirstNeeded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LoadsOnFirstUse(), testing::ExitedWithCode(0), "");
}
