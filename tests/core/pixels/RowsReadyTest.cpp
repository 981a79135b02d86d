#include "core/pixels/RowsReady.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/Deadline.h"

TEST(RowsReady, AnOfferMadeWhileAThreadSleepsInAwaitIsWorkedByThatThread)
{
    // The waiter is asleep (its `enough` asked before the wait and again
    // under the lock as the wait begins) when the piece is offered: the
    // offer wakes it, and it makes the rows it waits for itself.
    RowsReady ready;
    std::atomic<int> asked{0};
    std::atomic<bool> returned{false};
    std::thread::id waiterId, workerId;
    std::thread waiter([&] {
        waiterId = std::this_thread::get_id();
        ready.Await(16, [&] {
            asked.fetch_add(1);
            return false;
        });
        returned = true;
    });
    ASSERT_TRUE(testsupport::WaitUntil("the waiter to sleep", [&] { return asked.load() >= 2; }));
    std::atomic<int> pieces{0};
    ready.OfferHelp([&] {
        if (pieces.fetch_add(1) > 0) return false;
        workerId = std::this_thread::get_id();
        ready.Publish(16);
        return true;
    });
    const bool woke = testsupport::WaitUntil("the waiter to make its rows", [&] { return returned.load(); });
    ready.Publish(16);  // lets a waiter the offer never reached end
    waiter.join();
    ASSERT_TRUE(woke);
    EXPECT_EQ(workerId, waiterId);
    ready.OfferHelp(nullptr);
    EXPECT_EQ(pieces.load(), 1);
}

TEST(RowsReady, AWithdrawnOfferReturnsOnlyOnceNoThreadWorksAPiece)
{
    RowsReady ready;
    std::mutex lock;
    std::condition_variable moved;
    bool inside = false, release = false, left = false;
    ready.OfferHelp([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (inside) return false;  // one piece only
        inside = true;
        moved.notify_all();
        moved.wait_until(hold, testsupport::Deadline().When(), [&] { return release; });
        left = true;
        return true;
    });
    std::thread waiter([&] { ready.Await(1); });
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(moved.wait_until(hold, testsupport::Deadline().When(), [&] { return inside; }));
    }
    bool leftWhenWithdrawn = false;
    std::thread withdraw([&] {
        ready.OfferHelp(nullptr);
        const std::lock_guard<std::mutex> hold(lock);
        leftWhenWithdrawn = left;
    });
    {
        const std::lock_guard<std::mutex> hold(lock);
        release = true;
        moved.notify_all();
    }
    withdraw.join();
    EXPECT_TRUE(leftWhenWithdrawn);
    // The waiter, its piece done, sleeps until the rows come.
    ready.Publish(1);
    waiter.join();
}

TEST(RowsReady, AnOfferWithNothingLeftIsAskedNoMore)
{
    RowsReady ready;
    int calls = 0;
    ready.OfferHelp([&] {
        ++calls;
        return false;
    });
    int asked = 0;
    // Each wait ends the second time its condition is asked.
    ready.Await(1, [&] { return ++asked % 2 == 0; });
    ready.Await(1, [&] { return ++asked % 2 == 0; });
    EXPECT_EQ(calls, 1);
    ready.OfferHelp(nullptr);
}
