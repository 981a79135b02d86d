// Reading the X clipboard from another program that hands a large picture
// out slowly, piece by piece: the read goes on as long as pieces keep
// coming, and gives up only on an owner that stops answering.  The owner is
// tests/programs/SlowSelectionOwner on the suite's private X server.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard/X11Selection.h"
#include "platform/files/FileSystem.h"
#include "support/ClipboardPeer.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

using X11SelectionRead = ClipboardPeerTest;

// The slow owner, started in the background on the suite's display, holding
// `bytes` as "image/png" in pieces of `piece` bytes with `pauseMs` before each.
class SlowOwner {
public:
    SlowOwner(const ScopedTempDir& dir, const std::vector<uint8_t>& bytes, size_t piece, int pauseMs)
    {
        const std::string file = dir.File("offered"), ready = dir.File("owning");
        EXPECT_TRUE(fsys::WriteFileBytes(file, bytes.data(), bytes.size()));
        const std::string command = "exec " + ShellQuote(std::string(BV_BUILD_DIR) + "/tests/slow_selection_owner") +
                                    " image/png " + ShellQuote(file) + " " + std::to_string(piece) + " " +
                                    std::to_string(pauseMs) + " >" + ShellQuote(ready);
        pid_ = fork();
        if (pid_ == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        owning_ = testsupport::WaitUntil("the slow owner to hold the clipboard", [&] {
            const auto text = fsys::ReadFileBytes(ready);
            return text && !text->empty();
        });
    }
    ~SlowOwner()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Owning() const { return owning_; }

private:
    pid_t pid_ = -1;
    bool owning_ = false;
};

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    return v;
}

// What a reader gets as "image/png" from a slow owner of `bytes`, waiting
// `timeoutMs` for its answer.
std::optional<std::vector<uint8_t>> ReadFromSlowOwner(const std::vector<uint8_t>& bytes, size_t piece, int pauseMs,
                                                      int timeoutMs)
{
    ScopedTempDir dir;
    SlowOwner owner(dir, bytes, piece, pauseMs);
    EXPECT_TRUE(owner.Owning());
    X11Selection selection;
    EXPECT_TRUE(selection.Start());
    return selection.Fetch("image/png", bytes.size(), timeoutMs);
}

}  // namespace

// Sixteen pieces of 4 KB 200 ms apart take over 3 s, longer than the 2 s
// the read waits for an answer: it still gets every byte, as each piece
// comes in time and the whole at over 16 KB a second.  (A trickle of a few
// bytes is given up after about the 2 s: HostileSelection.)
TEST_F(X11SelectionRead, AnOwnerThatKeepsSendingPiecesIsReadToTheEnd)
{
    const std::vector<uint8_t> bytes = Pattern(16 * 4096);
    const auto got = ReadFromSlowOwner(bytes, 4096, 200, 2000);
    ASSERT_TRUE(got.has_value()) << "the transfer was given up";
    EXPECT_EQ(*got, bytes);
}

// An owner that sends slower than the read allows for its size is left:
// the read ends empty rather than hold its caller.
TEST_F(X11SelectionRead, AnOwnerThatStopsSendingIsGivenUp)
{
    EXPECT_FALSE(ReadFromSlowOwner(Pattern(2 * 4096), 4096, 1500, 500).has_value());
}
