/*
 * Gives tests temporary folders, shell commands and checks for outside tools. The tool checks come
 * down to OnPath, which asks the shell through RunCommand and looks only at the exit status;
 * HaveTool then adds the CI policy. SetTestTmpdir keeps its path in a file-level string, so that
 * RestoreTestTmpdir can put $TMPDIR back after a test changed it.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

ScopedTempDir::ScopedTempDir()
{
    const char* base = std::getenv("BV_TEST_TMP");
    std::string root = base && *base ? base : (std::filesystem::temp_directory_path() / "bv-test").string();
    std::filesystem::create_directories(root);
    std::string pattern = root + "/t-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    // mkdtemp fills in the X's in place, hence the writable, null-terminated copy. If it fails,
    // path_ stays empty and the destructor removes nothing.
    if (mkdtemp(buf.data())) path_ = buf.data();
}

ScopedTempDir::~ScopedTempDir()
{
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string ShellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped quote and reopens it: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''"; else q += c;
    }
    return q + "'";
}

bool OnPath(const std::string& name)
{
    return RunCommand("command -v " + ShellQuote(name) + " >/dev/null 2>&1") == 0;
}

namespace {
std::string g_testTmpdir;
}

void SetTestTmpdir(const std::string& path)
{
    g_testTmpdir = path;
    RestoreTestTmpdir();
}

void RestoreTestTmpdir()
{
    if (g_testTmpdir.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", g_testTmpdir.c_str(), 1);
}

bool InCI()
{
    const char* ci = std::getenv("CI");
    if (!ci) return false;
    const std::string v = ci;
    return !v.empty() && v != "0" && v != "false";
}

bool HaveTool(const std::string& name)
{
    if (OnPath(name)) return true;
    if (InCI()) {
        ADD_FAILURE() << "missing outside tool: " << name << " (under CI every tool must be installed)";
    } else {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::printf("[ LEFT OUT ] %s%s%s: missing outside tool %s; the checks that use it are left out\n",
                    test ? test->test_suite_name() : "", test ? "." : "", test ? test->name() : "", name.c_str());
        std::fflush(stdout);
    }
    return false;
}

std::string MissingTools(std::initializer_list<const char*> names)
{
    std::string missing;
    for (const char* name : names)
        if (!OnPath(name)) missing += (missing.empty() ? "" : " ") + std::string(name);
    return missing;
}

int RunCommand(const std::string& command, std::string* out)
{
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::array<char, 4096> buf;
    size_t n;
    // Reads to the end even without out, so the command cannot block on a full pipe.
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        if (out) out->append(buf.data(), n);
    int st = pclose(p);
    // A command ended by a signal gives -1, like a failed popen.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string CommandOutput(const std::string& command)
{
    std::string out;
    RunCommand(command, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::string DataFile(const std::string& name) { return std::string(BV_TEST_DATA_DIR) + "/" + name; }

bool WithFileSizeLimit(uint64_t bytes, const std::function<bool()>& write)
{
    rlimit saved{};
    if (getrlimit(RLIMIT_FSIZE, &saved) != 0) return write();
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops, so it can be raised again without privileges. SIGXFSZ is ignored
    // before this and restored after the limit is lifted, since its default action would end the
    // test program.
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool answer = write();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    return answer;
}

}  // namespace testsupport
