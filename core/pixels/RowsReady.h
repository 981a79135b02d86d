#pragma once
// How many rows of a picture, from the top, another thread has finished:
// passes that read the rows as they come (the JPEG save codes the top of
// the picture while the dither still makes the rows below) wait on it.
// The pass that makes the rows may offer pieces of its work: a thread that
// would wait for rows works those pieces instead.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

class RowsReady {
public:
    // Rows [0, rows) are finished; the count never falls.
    void Publish(int32_t rows)
    {
        int32_t seen = m_rows.load(std::memory_order_relaxed);
        while (seen < rows && !m_rows.compare_exchange_weak(seen, rows, std::memory_order_release)) {
        }
        Wake();
    }
    // Every row is finished (`ok`) or never will be (a failed fill): no
    // wait lasts beyond this.
    void Finish(int32_t height, bool ok)
    {
        m_failed.store(!ok, std::memory_order_relaxed);
        Publish(height);
    }
    bool Failed() const { return m_failed.load(std::memory_order_relaxed); }
    int32_t Rows() const { return m_rows.load(std::memory_order_acquire); }
    // Returns once rows [0, rows) are finished, or once `enough` (asked
    // whenever the count moves and on Wake) says the rows are not needed.
    // Meanwhile the caller works the pieces the pass offers (OfferHelp),
    // one at a time, asking again between them.
    void Await(int32_t rows, const std::function<bool()>& enough = nullptr) const
    {
        for (;;) {
            if (Rows() >= rows || (enough && enough())) return;
            if (HelpOnce()) continue;
            // Woken as well by an offer made while this thread sleeps.
            std::unique_lock<std::mutex> hold(m_lock);
            bool offered = false;
            m_moved.wait(hold, [&] {
                if (Rows() >= rows || (enough && enough())) return true;
                offered = m_open;
                return offered;
            });
            if (!offered) return;
        }
    }
    // Makes every Await ask its `enough` again.
    void Wake() const
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_moved.notify_all();
    }
    // From now on a waiting thread calls `piece`, which works one piece of
    // the pass on that thread and returns false once no piece is left to
    // take (then no thread calls it again).  Null withdraws the offer and
    // returns once no thread is inside `piece` any more.
    void OfferHelp(std::function<bool()> piece)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_open = false;
        m_helpersLeft.wait(hold, [this] { return m_helping == 0; });
        m_piece = std::move(piece);
        m_open = static_cast<bool>(m_piece);
        m_moved.notify_all();
    }

private:
    // Works one offered piece; false when none was offered or left.
    bool HelpOnce() const
    {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            if (!m_open) return false;
            ++m_helping;
        }
        // m_piece stays as it is while m_helping counts this thread.
        const bool worked = m_piece();
        const std::lock_guard<std::mutex> hold(m_lock);
        if (!worked) m_open = false;
        if (--m_helping == 0) m_helpersLeft.notify_all();
        return worked;
    }

    std::atomic<int32_t> m_rows{0};
    std::atomic<bool> m_failed{false};
    mutable std::mutex m_lock;
    mutable std::condition_variable m_moved;
    mutable std::condition_variable m_helpersLeft;
    std::function<bool()> m_piece;
    mutable bool m_open = false;
    mutable int32_t m_helping = 0;
};
