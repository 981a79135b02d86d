// Reading the X clipboard from another program that hands a large picture
// out slowly, piece by piece: the read goes on as long as pieces keep
// coming, and gives up only on an owner that stops answering.  The owner is
// tests/programs/SlowSelectionOwner on the suite's private X server.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// ---- types made on request --------------------------------------------------

namespace {

// A making held until the test lets it go; counts its runs.
class HeldMaking {
public:
    std::function<std::vector<uint8_t>()> Make(std::vector<uint8_t> bytes)
    {
        return [this, bytes = std::move(bytes)] {
            ++runs_;
            std::unique_lock<std::mutex> g(lock_);
            cv_.wait(g, [this] { return open_; });
            return bytes;
        };
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            open_ = true;
        }
        cv_.notify_all();
    }
    int Runs() const { return runs_.load(); }
    ~HeldMaking() { Open(); }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool open_ = false;
    std::atomic<int> runs_{0};
};

// Another program (xclip) reading the clipboard as `target`, in the
// background.
class BackgroundRead {
public:
    explicit BackgroundRead(const std::string& target)
        : thread_([this, target] {
              const std::string command = "timeout " + std::to_string(testsupport::kWaitLimit.count()) +
                                          " xclip -selection clipboard -o -t " + ShellQuote(target) + " > " +
                                          ShellQuote(dir_.File("read")) + " 2>/dev/null";
              ok_ = testsupport::RunCommand(command) == 0;
              done_ = true;
          })
    {
    }
    ~BackgroundRead() { thread_.join(); }
    bool Done() const { return done_.load(); }
    // What it read; nullopt when it was refused.
    std::optional<std::vector<uint8_t>> Got()
    {
        EXPECT_TRUE(testsupport::WaitUntil("the read to end", [&] { return Done(); }));
        if (!ok_) return std::nullopt;
        return fsys::ReadFileBytes(dir_.File("read"));
    }

private:
    ScopedTempDir dir_;
    std::atomic<bool> done_{false};
    bool ok_ = false;
    std::thread thread_;
};

}  // namespace

// The bytes of a type made on request are made once, at the first request,
// off the serving thread: TARGETS and the other types are answered while
// they are made, and every reader waiting gets the same bytes once they are.
TEST_F(X11SelectionRead, ATypeMadeOnRequestIsMadeOnceWhileTheRestIsAnswered)
{
    const std::vector<uint8_t> bytes = Pattern(3 * 65536 + 17);  // in pieces
    X11Selection owner;  // goes after the making is let go
    HeldMaking making;
    ASSERT_TRUE(owner.Own({{"text/plain", {'h', 'i'}}}, {{"image/png", making.Make(bytes)}}));
    EXPECT_EQ(making.Runs(), 0) << "made before anybody asked";

    X11Selection other;
    const std::vector<std::string> targets = other.Targets();
    EXPECT_NE(std::find(targets.begin(), targets.end(), "image/png"), targets.end());
    EXPECT_EQ(making.Runs(), 0) << "TARGETS made the bytes";

    BackgroundRead first("image/png"), second("image/png");
    ASSERT_TRUE(testsupport::WaitUntil("the making to begin", [&] { return making.Runs() == 1; }));
    // Held: the owner still answers.
    EXPECT_EQ(other.Targets(), targets);
    EXPECT_EQ(other.Fetch("text/plain", 16), (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_FALSE(first.Done());
    making.Open();
    EXPECT_EQ(first.Got(), bytes);
    EXPECT_EQ(second.Got(), bytes);
    EXPECT_EQ(other.Fetch("image/png", 1 << 24), bytes) << "a later read gets the bytes made";
    EXPECT_EQ(making.Runs(), 1);
}

// A reader waiting for bytes being made is refused at once when the
// clipboard takes something else meanwhile, never handed the old offer's.
TEST_F(X11SelectionRead, AReaderWaitingForBytesIsRefusedWhenTheClipboardChanges)
{
    X11Selection owner;
    HeldMaking making;
    ASSERT_TRUE(owner.Own({}, {{"image/png", making.Make(Pattern(1000))}}));
    BackgroundRead read("image/png");
    ASSERT_TRUE(testsupport::WaitUntil("the making to begin", [&] { return making.Runs() == 1; }));
    ASSERT_TRUE(owner.Own({{"text/plain", {'x'}}}));
    EXPECT_FALSE(read.Got().has_value());  // while the making is still held
    making.Open();
    EXPECT_EQ(making.Runs(), 1);
}

// The program ending while a reader waits for bytes being made: the bytes
// are still handed over before the connection goes.
TEST_F(X11SelectionRead, StoppingAnswersTheReadersAlreadyWaiting)
{
    const std::vector<uint8_t> bytes = Pattern(2 * 65536);
    auto owner = std::make_unique<X11Selection>();
    HeldMaking making;
    ASSERT_TRUE(owner->Own({}, {{"image/png", making.Make(bytes)}}));
    BackgroundRead read("image/png");
    ASSERT_TRUE(testsupport::WaitUntil("the making to begin", [&] { return making.Runs() == 1; }));
    std::thread stopping([&] { owner->Stop(); });
    making.Open();
    EXPECT_EQ(read.Got(), bytes);
    stopping.join();
}
