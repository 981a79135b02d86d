/*
 * Tests the mount watcher with real mounts, made in a forked child that has namespaces of its own.
 * The child reports through its exit code: 0 for success, 2 to 6 for a step of the watcher that
 * failed, and 10 or more when the machine would not allow the setup. The last test needs no mounts
 * and covers stopping and starting again.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/files/MountWatcher.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// Opens existing files only, as there is no O_CREAT, and sends the text in one write, because the
// kernel takes an id map in a single write.
bool WriteText(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// In a child with mount and user namespaces of its own (the mounts touch
// nothing outside): 0 when a mount and an unmount are each told, else the
// step that failed.
int MountAndUnmountInAPrivateNamespace(const std::string& point)
{
    // The ids are read before unshare: in the new user namespace they show as the overflow id
    // until the maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 10;
    // An unprivileged process may write gid_map only once setgroups is denied, so this has to come
    // first.
    WriteText("/proc/self/setgroups", "deny");
    // With user id 1000 the line is "0 1000 1": id 0 inside stands for 1000 outside, for one id.
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")) return 11;
    if (!WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) return 12;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 13;
    std::atomic<int> calls{0};
    MountWatcher watch;
    if (!watch.Start([&] { ++calls; })) return 2;
    if (::mount("none", point.c_str(), "tmpfs", 0, "size=64k") != 0) return 14;
    if (!WaitUntil("the mount to be told", [&] { return calls.load() >= 1; })) return 3;
    // One mount may be told more than once, so the unmount is measured against the count reached
    // by now.
    const int afterMount = calls.load();
    if (::umount(point.c_str()) != 0) return 15;
    if (!WaitUntil("the unmount to be told", [&] { return calls.load() > afterMount; })) return 4;
    watch.Stop();
    if (watch.IsRunning()) return 5;
    // Compared only after Stop, when no further call can change either number.
    if (watch.ChangesSeen() != calls.load()) return 6;
    return 0;
}

}  // namespace

TEST(MountWatcher, AMountAndAnUnmountAreEachToldWithoutLookingNowAndThen)
{
    ScopedTempDir dir;
    const std::string point = dir.File("point");
    ASSERT_EQ(0, ::mkdir(point.c_str(), 0700));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips destructors and exit handlers, so the child does not delete the scratch
    // directory the parent still uses or go on to run other tests.
    if (child == 0) ::_exit(MountAndUnmountInAPrivateNamespace(point));
    int status = 0;
    ASSERT_TRUE(WaitForExit(child, "the mounting child", &status));
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    EXPECT_LT(code, 10) << "this machine gives no private mount namespace (step " << code << ")";
    EXPECT_EQ(0, code) << "2: not started, 3: the mount not told, 4: the unmount not told, 5: still running, "
                          "6: a call left uncounted";
}

TEST(MountWatcher, StopEndsTheWaitAndNothingIsToldWithoutAChange)
{
    std::atomic<int> calls{0};
    MountWatcher watch;
    ASSERT_TRUE(watch.Start([&] { ++calls; }));
    EXPECT_TRUE(watch.IsRunning());
    watch.Stop();  // returns only once the thread, asleep in poll, has ended
    EXPECT_FALSE(watch.IsRunning());
    EXPECT_EQ(0, calls.load());
    // Started again after a stop, it watches as before.
    ASSERT_TRUE(watch.Start([&] { ++calls; }));
    watch.Stop();
    EXPECT_EQ(0, watch.ChangesSeen());
}
