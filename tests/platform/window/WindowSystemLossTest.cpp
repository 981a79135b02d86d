#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files/FileSystem.h"
#include "platform/window/WindowSystemLoss.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

namespace {

const char* g_exitMarker = nullptr;

void WriteExitMarker()
{
    if (FILE* f = std::fopen(g_exitMarker, "w")) std::fclose(f);
}

}  // namespace

// When the X server goes, the thread that notices must end the program at
// once: with the library's default the program ran its exit handlers and
// static destructors while other threads still worked (one joined itself,
// "Resource deadlock avoided"), and the open pages were not left for
// recovery.
TEST(WindowSystemLoss, ALostConnectionEndsAtOnceWithoutExitHandlers)
{
    BV_REQUIRE_TOOLS("Xvfb");
    XvfbDisplay x;
    ASSERT_TRUE(x.Ok());
    testsupport::ScopedTempDir dir;
    const std::string marker = dir.File("exit-handlers-ran");
    int ready[2], go[2], err[2];
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(go));
    ASSERT_EQ(0, ::pipe(err));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(err[1], STDERR_FILENO);
        Display* d = XOpenDisplay(nullptr);
        if (!d) ::_exit(3);
        EndOnWindowSystemLoss();
        g_exitMarker = marker.c_str();
        std::atexit(&WriteExitMarker);
        char c = 'r';
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(4);
        for (;;) XSync(d, False);  // the server is gone: the first call fails
    }
    ::close(err[1]);
    char c = 0;
    ASSERT_EQ(1, ::read(ready[0], &c, 1)) << "the child's connection";
    x.Stop();
    ASSERT_EQ(1, ::write(go[1], "g", 1));
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    for (int fd : {ready[0], ready[1], go[0], go[1], err[0]}) ::close(fd);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_FALSE(fsys::Exists(marker)) << "exit handlers ran after the connection was lost";
    EXPECT_NE(said.find("connection to the window system was lost"), std::string::npos) << said;
}
