#pragma once
// How many rows of a picture, from the top, another thread has finished:
// passes that read the rows as they come (the JPEG save codes the top of
// the picture while the dither still makes the rows below) wait on it.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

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
    void Await(int32_t rows, const std::function<bool()>& enough = nullptr) const
    {
        if (Rows() >= rows) return;
        std::unique_lock<std::mutex> hold(m_lock);
        m_moved.wait(hold, [&] { return Rows() >= rows || (enough && enough()); });
    }
    // Makes every Await ask its `enough` again.
    void Wake() const
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_moved.notify_all();
    }

private:
    std::atomic<int32_t> m_rows{0};
    std::atomic<bool> m_failed{false};
    mutable std::mutex m_lock;
    mutable std::condition_variable m_moved;
};
