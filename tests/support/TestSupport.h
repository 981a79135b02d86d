#pragma once
// Shared helpers for the test programs.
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

// True when an outside program is on PATH (for cross-checks with real tools).
bool HaveTool(const std::string& name);
// Runs a shell command; returns its exit status and, when out is given, its
// standard output.
int RunCommand(const std::string& command, std::string* out = nullptr);
// Quotes a string for the shell.
std::string ShellQuote(const std::string& s);
// Path of a committed fixture under tests/data.
std::string DataFile(const std::string& name);

}  // namespace testsupport
