// The tests' own waiting: a helper that stalls for a while is still waited
// for; one that never answers fails the wait at the deadline, naming what
// was awaited.  Both for C++ waits and for the end-to-end scripts' waits.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app/EndToEndSupport.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

using testsupport::Deadline;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;
using testsupport::WaitForExit;
using testsupport::WaitUntil;

namespace {

constexpr std::chrono::seconds kStall{15};

// A helper process that stops itself before it writes `file`, then ends.
// Returns once it has stopped, so it cannot answer before it is let go on:
// on a busy machine the test's own thread may lose the processor for longer
// than any head start given to the helper.
pid_t StartStoppedHelper(const std::string& file)
{
    const pid_t pid = fork();
    if (pid == 0) {
        raise(SIGSTOP);
        std::ofstream(file) << "answer\n";
        _exit(0);
    }
    if (pid > 0) {
        int st = 0;
        pid_t got;
        do got = waitpid(pid, &st, WUNTRACED);
        while (got < 0 && errno == EINTR);
        if (got != pid || !WIFSTOPPED(st)) return -1;
    }
    return pid;
}

// Lets the stopped `pid` go on after kStall.
std::thread ResumeAfterStall(pid_t pid)
{
    return std::thread([pid] {
        std::this_thread::sleep_for(kStall);
        kill(pid, SIGCONT);
    });
}

}  // namespace

TEST(Deadline, AHelperStoppedMidWaitIsStillWaitedFor)
{
    ScopedTempDir dir;
    const std::string answer = dir.File("answer");
    const pid_t helper = StartStoppedHelper(answer);
    ASSERT_GT(helper, 0);
    // Taken before the stall begins: the resuming thread may start its
    // sleep before this thread runs again.
    const auto start = std::chrono::steady_clock::now();
    std::thread resume = ResumeAfterStall(helper);
    EXPECT_TRUE(WaitUntil("the helper's answer", [&] { return std::ifstream(answer).good(); }));
    int status = -1;
    EXPECT_TRUE(WaitForExit(helper, "the helper to end", &status));
    resume.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, kStall);
}

TEST(Deadline, AHelperThatNeverAnswersFailsNamingWhatWasAwaited)
{
    // The only waits allowed a short deadline: those testing the deadline.
    const auto never = WaitUntil("the helper's answer", [] { return false; }, Deadline(std::chrono::milliseconds(300)));
    EXPECT_FALSE(never);
    EXPECT_STREQ(never.message(), "waited 300 ms for the helper's answer");

    const pid_t helper = fork();
    if (helper == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(helper, 0);
    const auto hung = WaitForExit(helper, "the hung helper to end", nullptr, Deadline(std::chrono::seconds(1)));
    kill(helper, SIGKILL);
    waitpid(helper, nullptr, 0);
    EXPECT_FALSE(hung);
    EXPECT_STREQ(hung.message(), "waited 1 s for the hung helper to end");
}

TEST(Deadline, TheDefaultGivesABusyMachineAtLeastAMinute)
{
    EXPECT_GE(testsupport::kWaitLimit, std::chrono::seconds(60));
    EXPECT_EQ(Deadline().Limit(), std::to_string(testsupport::kWaitLimit.count()) + " s");
    EXPECT_GT(Deadline().RemainingMs(), 59000);
}

// The scripts' waits, run with bash (no X server needed).
std::string RunScript(const std::string& script)
{
    std::string out;
    testsupport::RunCommand("bash -c " + ShellQuote(endtoend::ShellWaits() + script) + " 2>&1", &out);
    return out;
}

TEST(ShellWaits, AProgramStoppedMidWaitIsStillWaitedFor)
{
    ScopedTempDir dir;
    const std::string answer = ShellQuote(dir.File("answer"));
    const std::string out = RunScript(
        "(sleep 0.2; echo answer >" + answer + ") & pid=$!\n"
        "kill -STOP $pid; (sleep " + std::to_string(kStall.count()) + "; kill -CONT $pid) &\n"
        "await 'the answer' " + ShellQuote("grep -q answer " + answer) + " && echo GOT-ANSWER\n"
        "await_exit\n");
    EXPECT_NE(out.find("GOT-ANSWER"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
}

TEST(ShellWaits, AnActionIsRepeatedUntilTheConditionHolds)
{
    const std::string out = RunScript("i=0\nawait 'three actions' '[ $i -ge 3 ]' 'i=$((i + 1))' 10 && echo ACTIONS=$i\n");
    EXPECT_NE(out.find("ACTIONS=3\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
}

TEST(ShellWaits, AnActionIsRepeatedOnlyAfterTheConditionWasLookedAtAgain)
{
    // The condition holds from its third look on.  The first action runs
    // before the first look; a repeat comes only after a look just before
    // it found the condition still false, so the second look (before the
    // second action) and the third (after it) leave two actions, not a
    // third that would act on what the second one brought about.
    const std::string out = RunScript(
        "i=0; c=0\n"
        "await 'the third look' 'c=$((c + 1)); [ $c -ge 3 ]' 'i=$((i + 1))' 0 && echo ACTIONS=$i LOOKS=$c\n");
    EXPECT_NE(out.find("ACTIONS=2 LOOKS=3\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
}

TEST(ShellWaits, AProgramThatNeverAnswersGivesUpNamingWhatWasAwaited)
{
    // A one-second deadline for this test only.  After one wait has given
    // up, later ones look once and neither act nor wait.
    const std::string out = RunScript(
        "bv_wait_limit=1\n"
        "sleep 1000 & pid=$!\n"
        "await 'the answer' false || echo RETURNED-1\n"
        "j=0; await 'a later answer' false 'j=$((j + 1))'; echo LATER-ACTIONS=$j\n"
        "await_exit\n");
    EXPECT_NE(out.find("GAVE-UP waiting for the answer\nRETURNED-1"), std::string::npos) << out;
    EXPECT_NE(out.find("GAVE-UP waiting for a later answer\nLATER-ACTIONS=0"), std::string::npos) << out;
    EXPECT_NE(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=137"), std::string::npos) << out;  // killed
}
