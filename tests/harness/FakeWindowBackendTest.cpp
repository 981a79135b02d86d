// The headless window back end: its record of event waits stays bounded
// however long a loop runs, and its rule for modal runs nobody answers.
#include <gtest/gtest.h>

#include <thread>

#include "support/FakeWindowBackend.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/VirtualKeys.h"
#include "support/Deadline.h"

TEST(FakeWindowBackend, TheRecordOfWaitsKeepsTheLastOnesAndCountsThemAll)
{
    FakeWindowBackend backend;
    MessageQueue queue;
    const uint64_t calls = FakeWindowBackend::kKeptWaits + 10;
    for (uint64_t i = 0; i < calls; ++i) backend.WaitEvents(queue, static_cast<uint32_t>(i));
    const std::vector<uint32_t> waits = backend.EventWaits();
    ASSERT_EQ(waits.size(), FakeWindowBackend::kKeptWaits);
    EXPECT_EQ(waits.front(), 10u);
    EXPECT_EQ(waits.back(), calls - 1);
    EXPECT_EQ(backend.EventWaitCount(), calls);
}

TEST(FakeWindowBackend, AnUnansweredModalRunGetsEscapeAndOnlyThen)
{
    FakeWindowBackend backend;
    MessageQueue queue;
    bool modal = false;
    backend.SetUnansweredModalRule([&] { return modal; }, 50);
    WindowMessage m;
    // No modal run: the loop's waits never press anything.
    for (int i = 0; i < 20; ++i) backend.WaitEvents(queue, 1000);
    EXPECT_FALSE(queue.Peek(&m));
    // A modal run another thread ends with a post: the waits wait for it.
    modal = true;
    std::thread poster([&] { queue.Post(0x400, 7, 0); });
    const testsupport::Deadline deadline;
    while (!queue.Peek(&m) && !deadline.Passed()) backend.WaitEvents(queue, 1000);
    poster.join();
    EXPECT_EQ(m.message, 0x400u);
    EXPECT_EQ(backend.UnansweredEscapes(), 0);
    // Nothing comes: Escape, once the time has passed.
    m = {};
    while (!queue.Peek(&m) && !deadline.Passed()) backend.WaitEvents(queue, 1000);
    EXPECT_EQ(m.message, WM_KEYDOWN);
    EXPECT_EQ(m.wParam, VK_ESCAPE);
    EXPECT_EQ(backend.UnansweredEscapes(), 1);
    // A wait that may not wait is the caller's poll: it never presses.
    modal = true;
    for (int i = 0; i < 20; ++i) backend.WaitEvents(queue, 0);
    EXPECT_FALSE(queue.Peek(&m));
}
