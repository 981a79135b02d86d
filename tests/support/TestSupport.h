#pragma once
// Shared helpers for the test programs.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace testsupport {

// A fresh folder under the build's test-tmp folder, removed with its
// contents when the object goes.
class ScopedTempDir {
public:
    ScopedTempDir();
    ~ScopedTempDir();
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Outside programs (for cross-checks with real tools).  The install script
// installs every one the tests use, so under CI (CI=true) a missing one is a
// failure, never a skip:
//
//     BV_REQUIRE_TOOLS("convert", "exiv2");   // skips the test, naming what is missing
//     if (HaveTool("jpeginfo")) { ... }        // an optional cross-check
//
// HaveTool: true when `name` is on PATH.  When it is not, outside CI it
// prints that the checks using it are left out; under CI it fails the test,
// naming the program.
bool HaveTool(const std::string& name);
// True when `name` is on PATH, with no policy: for choosing between programs.
bool OnPath(const std::string& name);
// The programs of `names` that are not on PATH, space-separated; "" when all are.
std::string MissingTools(std::initializer_list<const char*> names);
// True under continuous integration (CI set to anything but "", "0" or
// "false"): a test that would skip fails instead, naming what is missing.
bool InCI();

// The test program's own temporary folder (set as $TMPDIR by its main) is
// made the $TMPDIR again, for tests that pointed $TMPDIR elsewhere.
void SetTestTmpdir(const std::string& path);
void RestoreTestTmpdir();
// Runs a shell command; returns its exit status and, when out is given, its
// standard output.
int RunCommand(const std::string& command, std::string* out = nullptr);
// A shell command's standard output without its trailing newlines and spaces.
std::string CommandOutput(const std::string& command);
// Quotes a string for the shell.
std::string ShellQuote(const std::string& s);
// Path of a committed fixture under tests/data.
std::string DataFile(const std::string& name);
// Runs `write` with files limited to `bytes` (a disk that fills up part of
// the way: writes past it fail instead of raising SIGXFSZ); the limit is
// lifted again before it returns `write`'s answer.
bool WithFileSizeLimit(uint64_t bytes, const std::function<bool()>& write);

}  // namespace testsupport

// Skips the rest of the test when an outside program is missing, naming it
// (a failure under CI).
#define BV_REQUIRE_TOOLS(...)                                                                  \
    if (const std::string bv_missing_tools_ = ::testsupport::MissingTools({__VA_ARGS__});   \
        bv_missing_tools_.empty()) {                                                            \
    } else                                                                                      \
        GTEST_SKIP() << "missing outside tools: " << bv_missing_tools_
