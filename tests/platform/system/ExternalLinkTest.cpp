/*
 * Checks which targets the link opener accepts, what it hands to the launcher and how the
 * launcher's result comes back. Two tests record the handed-on text in a lambda, passed directly
 * or installed with SetLinkLauncher. The last clears the installed launcher and puts a script
 * named xdg-open first on PATH, which reports its arguments through a pipe. The launcher and PATH
 * outlast a test, so a test that changes them puts the old value back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include "platform/system/ExternalLink.h"
#include "platform/files/FileSystem.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

using testsupport::ScopedTempDir;
using namespace desktop;

TEST(ExternalLinkTest, OnlyWebAddressesAndWhereAllowedExistingAbsoluteFilesAreHandedOn)
{
    ScopedTempDir dir;
    const std::string page = dir.File("help.html");
    ASSERT_TRUE(fsys::WriteFileBytes(page, std::vector<uint8_t>{'x'}));
    struct Case {
        std::string target;
        bool web, webOrFile;
    };
    const Case cases[] = {
        {"https://example.org/help?q=35.500000N,139.750000E", true, true},
        {"http://example.org/", true, true},
        {page, false, true},
        {dir.Path(), false, false},  // a folder is not a file to open
        {dir.File("missing.html"), false, false},
        {"help.html", false, false},  // relative: would depend on the current folder
        {"--help", false, false},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"ftp://example.org/", false, false},
        {"https://", false, false},
        {"https://example.org/a b", false, false},
        {"https://example.org/\"x", false, false},
        {"https://example.org/\n--x", false, false},
        {"HTTPS://example.org/", false, false},  // schemes are matched exactly
        {"", false, false},
    };
    for (const Case& c : cases) {
        for (const LinkKind kind : {LinkKind::Web, LinkKind::WebOrLocalFile}) {
            const bool expected = kind == LinkKind::Web ? c.web : c.webOrFile;
            std::vector<std::string> opened;
            // Returns 1 so that a result of 0 can only come from a refusal, not from the launcher.
            const LinkLauncher record = [&opened](const std::string& t) {
                opened.push_back(t);
                return 1;
            };
            EXPECT_EQ(IsOpenableLink(c.target, kind), expected) << c.target;
            EXPECT_EQ(OpenExternalLink(c.target, kind, record), expected ? 1 : 0) << c.target;
            // A refused target must not reach the launcher at all. This is an ASSERT because
            // opened[0] is read next.
            ASSERT_EQ(opened.size(), expected ? 1u : 0u) << c.target;
            if (expected) {
                EXPECT_EQ(opened[0], c.target);
            }
        }
    }
}

TEST(ExternalLinkTest, AFailedLauncherIsReportedAndTheProcessLauncherIsUsedByDefault)
{
    EXPECT_EQ(OpenExternalLink("https://example.org/", LinkKind::Web, [](const std::string&) { return 0; }), 0);
    std::vector<std::string> opened;
    const LinkLauncher previous = SetLinkLauncher([&opened](const std::string& t) {
        opened.push_back(t);
        return 1;
    });
    EXPECT_EQ(OpenExternalLink(std::u16string_view(u"https://example.org/\u00e4"), LinkKind::Web), 1);
    SetLinkLauncher(previous);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://example.org/\xc3\xa4");  // UTF-8 at the boundary
}

TEST(ExternalLinkTest, TheDesktopOpenerReceivesTheLinkAsItsOneArgument)
{
    ScopedTempDir dir;
    // The stand-in opener reports its arguments through a pipe it inherits.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const std::string opener = dir.File("xdg-open");
    {
        // The inner scope closes the script before it is run; its text would otherwise still sit
        // in the stream's buffer.
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >&" << report[1] << "\n";
    }
    ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", (dir.Path() + ":" + savedPath).c_str(), 1);
    const LinkLauncher previous = SetLinkLauncher({});
    // The ampersand and $(id) would be changed by a shell, so their literal arrival shows that the
    // link was passed as plain data.
    const int started = OpenExternalLink(std::string("https://example.org/x?a=1&b=$(id)"), LinkKind::Web);
    ::setenv("PATH", savedPath.c_str(), 1);
    SetLinkLauncher(previous);
    ::close(report[1]);
    ASSERT_EQ(started, 1);
    std::string text;
    char buffer[256];
    const testsupport::Deadline deadline;
    // A read returns 0 only when no write end is left open, which is why this process closed its
    // own copy first. The poll keeps a silent opener from blocking the test past the deadline.
    for (;;) {
        pollfd p{report[0], POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, deadline.RemainingMs()), 1) << "the opener never reported";
        const ssize_t n = ::read(report[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    ::close(report[0]);
    EXPECT_EQ(text, "1|https://example.org/x?a=1&b=$(id)\n");
}
