// The vector ceiling: a program started with BRISVANE_MAX_VECTOR=avx2 sees no
// AVX-512 in any run-time choice: the feature words that the target_clones
// resolvers test (x86-64-v4) and every __builtin_cpu_supports read.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/pixels/HotKernel.h"

#if BV_VECTOR_CEILING

namespace {

constexpr const char* kReportFd = "BV_VECTOR_CEILING_REPORT_FD";

std::string FeatureReport()
{
    auto bit = [](int answer) { return answer ? "1" : "0"; };
    return std::string("avx512f=") + bit(__builtin_cpu_supports("avx512f")) +
           " avx512bw=" + bit(__builtin_cpu_supports("avx512bw")) +
           " avx512vl=" + bit(__builtin_cpu_supports("avx512vl")) +
           " avx512dq=" + bit(__builtin_cpu_supports("avx512dq")) +
           " x86-64-v4=" + bit(__builtin_cpu_supports("x86-64-v4")) +
           " x86-64-v3=" + bit(__builtin_cpu_supports("x86-64-v3")) + " avx2=" + bit(__builtin_cpu_supports("avx2")) +
           " fma=" + bit(__builtin_cpu_supports("fma")) + " ceiling=" + VectorCeiling();
}

// This test program started again with `ceiling` as BRISVANE_MAX_VECTOR (unset
// when empty), running only the reporting test below; what it reported.
std::string ReportOfAChild(const std::string& ceiling)
{
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        ::close(fds[0]);
        // (Its own test lines are not this run's.)
        if (FILE* quiet = std::freopen("/dev/null", "w", stdout)) (void)quiet;
        if (ceiling.empty())
            unsetenv("BRISVANE_MAX_VECTOR");
        else
            setenv("BRISVANE_MAX_VECTOR", ceiling.c_str(), 1);
        setenv(kReportFd, std::to_string(fds[1]).c_str(), 1);
        execl("/proc/self/exe", "core_tests", "--gtest_filter=VectorCeiling.ChildReportsItsFeatureWords",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(got));
    ::close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return report;
}

}  // namespace

// The child's half of the test below: it hands its feature words to the
// parent.  Run on its own (no ceiling asked for), it checks that none is
// applied.
TEST(VectorCeiling, ChildReportsItsFeatureWords)
{
    const std::string report = FeatureReport();
    if (const char* fd = std::getenv(kReportFd)) {
        ASSERT_EQ(::write(std::atoi(fd), report.data(), report.size()), ssize_t(report.size()));
        return;
    }
    const char* asked = std::getenv("BRISVANE_MAX_VECTOR");
    if (!asked || !*asked) EXPECT_NE(report.find("ceiling=none"), std::string::npos) << report;
}

TEST(VectorCeiling, TheAvx2CeilingHidesAvx512FromEveryChoice)
{
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    EXPECT_EQ(ReportOfAChild("avx2"),
              "avx512f=0 avx512bw=0 avx512vl=0 avx512dq=0 x86-64-v4=0 x86-64-v3=1 avx2=1 fma=1 ceiling=avx2 ceiling");
    // Without the variable (or with a value it does not know) the child sees
    // the processor as it is.
    for (const std::string& value : std::vector<std::string>{"", "avx"}) {
        const std::string report = ReportOfAChild(value);
        EXPECT_NE(report.find("x86-64-v3=1 avx2=1 fma=1 ceiling=none"), std::string::npos) << report;
    }
}

#endif
