#pragma once
// Helpers shared by the algorithm framework tests.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/algorithm/CAlgorithmListener.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/PixelBuffer16.h"
#include "support/Deadline.h"

// The lock of a test listener, held on the heap.  std::mutex never destroys
// its pthread mutex, so ThreadSanitizer does not see a mutex on the stack end:
// a later mutex at the same stack address (an algorithm's band lock in the
// next test, taken before the listener lock) would inherit this one's lock
// order (taken after the listener lock) and show a lock-order inversion no
// program can meet.  Freed heap memory is forgotten by the sanitizer.
class ListenerMutex {
public:
    void lock() { m_->lock(); }
    void unlock() { m_->unlock(); }

private:
    std::unique_ptr<std::mutex> m_ = std::make_unique<std::mutex>();
};

// Records every message posted to it.
class RecordingListener : public CAlgorithmListener {
public:
    struct Message {
        uint32_t id;
        intptr_t wParam;
        intptr_t lParam;
    };
    void PostAlgorithmMessage(uint32_t id, intptr_t wParam, intptr_t lParam) override
    {
        std::lock_guard<ListenerMutex> lock(m_);
        messages_.push_back({id, wParam, lParam});
    }
    std::vector<Message> Messages() const
    {
        std::lock_guard<ListenerMutex> lock(m_);
        return messages_;
    }
    // wParam of the progress messages (below 1000), in order.
    std::vector<intptr_t> Progress() const
    {
        std::vector<intptr_t> out;
        for (const Message& m : Messages())
            if (m.wParam < 1000) out.push_back(m.wParam);
        return out;
    }

private:
    mutable ListenerMutex m_;
    std::vector<Message> messages_;
};

// Raises cancel on the algorithm thread once progress reaches a value, and
// records the completion.
class CancelAt : public CAlgorithmListener {
public:
    explicit CancelAt(intptr_t at) : at_(at) {}
    void PostAlgorithmMessage(uint32_t, intptr_t wParam, intptr_t lParam) override
    {
        std::lock_guard<ListenerMutex> lock(m_);
        if (wParam >= 1000) {
            done_ = true;
            result_ = lParam;
            cv_.notify_all();
        } else if (wParam >= at_) {
            GetAlgorithmThread().Cancel();
        }
    }
    bool Wait(intptr_t* result)
    {
        std::unique_lock<ListenerMutex> lock(m_);
        const bool ok = cv_.wait_until(lock, testsupport::Deadline().When(), [&] { return done_; });
        *result = result_;
        return ok;
    }

private:
    intptr_t at_;
    ListenerMutex m_;
    std::condition_variable_any cv_;
    bool done_ = false;
    intptr_t result_ = -1;
};

// Installs a listener for the scope of a test and clears it afterwards.
class ScopedListener {
public:
    explicit ScopedListener(CAlgorithmListener* l) { SetAlgorithmListener(l); }
    ~ScopedListener() { SetAlgorithmListener(nullptr); }
};

// Runs the algorithm thread with a given number of help threads.
class ScopedAlgorithmThread {
public:
    explicit ScopedAlgorithmThread(int helpers) { GetAlgorithmThread().Start(helpers); }
    ~ScopedAlgorithmThread() { GetAlgorithmThread().Stop(); }
};

// A w x h image whose pixel (x, y) holds B = y, G = x, R = x + y, A = 1000 + y.
inline void FillRowColumnImage(PixelBuffer16& img, int32_t w, int32_t h)
{
    img.Create(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            p[0] = static_cast<uint16_t>(y);
            p[1] = static_cast<uint16_t>(x);
            p[2] = static_cast<uint16_t>(x + y);
            p[3] = static_cast<uint16_t>(1000 + y);
        }
}
