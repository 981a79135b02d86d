#pragma once
// Tests of an edit page's long edits (turns, crops, Delete, paste): the
// window's messages are delivered until the page's run is applied, its wake
// being one of them, so a check that follows sees the finished edit.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "editor/page/CSEditPage.h"
#include "platform/window/MessageQueue.h"
#include "support/Deadline.h"
#include "ui/window/window/CRenderWindow.h"

inline void PumpUntilTheEditRunIsDone(CRenderWindow& window, CSEditPage& page)
{
    for (;;) {
        WindowMessage m;
        while (window.queue.Peek(&m)) window.DispatchWindowMessage(m);
        if (!page.Busy()) return;
        ASSERT_TRUE(testsupport::WaitUntil("the page's run", [&] { return window.queue.Size() > 0; }));
    }
}

// Holds every edit run of the process on its thread until the test lets it
// go (at the latest when the hold goes), so input surely comes while the
// run is busy.
class HeldRuns {
public:
    HeldRuns()
    {
        EditRunner::HoldRunsForTesting([this] {
            std::unique_lock<std::mutex> g(lock_);
            gate_.wait_until(g, testsupport::Deadline().When(), [this] { return open_; });
        });
    }
    ~HeldRuns()
    {
        Open();
        EditRunner::HoldRunsForTesting(nullptr);
    }
    HeldRuns(const HeldRuns&) = delete;
    HeldRuns& operator=(const HeldRuns&) = delete;
    void Open()
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            open_ = true;
        }
        gate_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable gate_;
    bool open_ = false;
};
