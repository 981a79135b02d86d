/*
 * Presented pixels land in a screen image in memory, while window state such as the frame and the
 * maximised flag is kept in plain fields that tests can set and read back. One mutex guards the
 * client size, the screen, the present counters, the wait record and the hit test, which the
 * render thread and a test may touch together. WaitEvents returns without sleeping unless a modal
 * rule is set; then it times the stretch without posts and ends it with an Escape.
 */
#include "support/FakeWindowBackend.h"

#include <cstring>

#include "platform/window/VirtualKeys.h"

FakeWindowBackend::FakeWindowBackend(int width, int height, double dpi) : width_(width), height_(height), dpi_(dpi)
{
    screen_.assign(static_cast<size_t>(width) * height, 0);
    // Only the current frame takes the given size; restoredFrame_ keeps its own default until
    // SetWindowFrame is called.
    frame_[2] = width;
    frame_[3] = height;
}

bool FakeWindowBackend::CreateMainWindow(const std::u16string& title)
{
    if (failCreate_) return false;
    title_ = title;
    alive_ = true;
    return true;
}

void FakeWindowBackend::GetClientSize(int* width, int* height) const
{
    std::lock_guard<std::mutex> g(m_);
    *width = width_;
    *height = height_;
}

void FakeWindowBackend::SetClientSize(int width, int height)
{
    std::lock_guard<std::mutex> g(m_);
    width_ = width;
    height_ = height;
    // The image must match the new width, since pixels are indexed as y * width_ + x; earlier
    // content is dropped and reads as 0.
    screen_.assign(static_cast<size_t>(width) * height, 0);
}

void FakeWindowBackend::PresentRect(const uint8_t* bgra, size_t stride, int x, int y, int width, int height)
{
    std::lock_guard<std::mutex> g(m_);
    ++presents_;
    for (int r = 0; r < height; ++r) {
        const int sy = y + r;
        // Parts outside the client area are dropped, not written past the image: at width 800, a
        // rectangle at x = 790 that is 20 wide keeps its first 10 columns.
        if (sy < 0 || sy >= height_) continue;
        for (int c = 0; c < width; ++c) {
            const int sx = x + c;
            if (sx < 0 || sx >= width_) continue;
            uint32_t v;
            // On a little-endian machine the four BGRA bytes read as 0xAARRGGBB; memcpy also
            // allows a source that is not aligned.
            std::memcpy(&v, bgra + r * stride + 4 * static_cast<size_t>(c), 4);
            screen_[static_cast<size_t>(sy) * width_ + sx] = v;
        }
    }
}

void FakeWindowBackend::WaitEvents(MessageQueue& queue, uint32_t timeoutMs)
{
    {
        std::lock_guard<std::mutex> g(m_);
        // A loop nobody answers calls this for ever: the record stays bounded.
        if (eventWaits_.size() == kKeptWaits) eventWaits_.pop_front();
        eventWaits_.push_back(timeoutMs);
        ++eventWaitCount_;
    }
    // UINT64_MAX marks that no stretch is being timed. A wait of 0 ms or a closed modal run resets
    // to it, so quiet time from before does not count.
    if (!modalOpen_ || timeoutMs == 0 || !modalOpen_()) {
        stretchPosts_ = UINT64_MAX;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const uint64_t posts = queue.PostCount();
    // The first wait of a stretch also comes here, as the marker differs from the real count; it
    // notes the start and returns at once.
    if (posts != stretchPosts_) {  // something came since the last wait
        stretchPosts_ = posts;
        stretchStart_ = now;
        return;
    }
    constexpr uint32_t kRealSliceMs = 5;
    if (queue.WaitForPost(posts, kRealSliceMs)) return;
    if (std::chrono::steady_clock::now() - stretchStart_ < std::chrono::milliseconds(unansweredAfterMs_)) return;
    ++unansweredEscapes_;
    // This post changes the count as well, so the next wait begins a new stretch and Escape is not
    // pressed again until the full time has passed once more.
    queue.Post(WM_KEYDOWN, VK_ESCAPE, 1);
}

void FakeWindowBackend::SetUnansweredModalRule(std::function<bool()> modalOpen, uint32_t afterRealMs)
{
    modalOpen_ = std::move(modalOpen);
    unansweredAfterMs_ = afterRealMs;
    stretchPosts_ = UINT64_MAX;
}

std::vector<uint32_t> FakeWindowBackend::EventWaits() const
{
    std::lock_guard<std::mutex> g(m_);
    return {eventWaits_.begin(), eventWaits_.end()};
}

uint64_t FakeWindowBackend::EventWaitCount() const
{
    std::lock_guard<std::mutex> g(m_);
    return eventWaitCount_;
}

uint32_t FakeWindowBackend::ScreenPixel(int x, int y) const
{
    std::lock_guard<std::mutex> g(m_);
    // Outside the window the answer is 0, the same as for a pixel nothing was presented to.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return screen_[static_cast<size_t>(y) * width_ + x];
}

int FakeWindowBackend::PresentCount() const
{
    std::lock_guard<std::mutex> g(m_);
    return presents_;
}

bool FakeWindowBackend::SetHitTest(WindowHitTest test)
{
    std::lock_guard<std::mutex> g(m_);
    hitTest_ = std::move(test);
    return true;
}

bool FakeWindowBackend::HasHitTest() const
{
    std::lock_guard<std::mutex> g(m_);
    return static_cast<bool>(hitTest_);
}

WindowHit FakeWindowBackend::HitTestAt(int x, int y, bool press, std::optional<uint32_t> pressTime) const
{
    WindowHitTest test;
    {
        std::lock_guard<std::mutex> g(m_);
        // The function is copied under the lock but called without it, so it may call back into
        // this object; m_ is not recursive.
        test = hitTest_;
    }
    return test ? test(x, y, press, pressTime) : WindowHit::Client;
}

void FakeWindowBackend::Maximize()
{
    // A new fake starts out maximised, so this does nothing until Restore has been called.
    if (maximized_) return;
    maximized_ = true;
    std::lock_guard<std::mutex> g(m_);
    const int whole[4] = {0, 0, width_, height_};
    std::memcpy(frame_, whole, sizeof frame_);
}

void FakeWindowBackend::Restore()
{
    maximized_ = false;
    std::memcpy(frame_, restoredFrame_, sizeof frame_);
}

bool FakeWindowBackend::GetWindowFrame(int* x, int* y, int* width, int* height) const
{
    *x = frame_[0];
    *y = frame_[1];
    *width = frame_[2];
    *height = frame_[3];
    return true;
}

void FakeWindowBackend::SetWindowFrame(int x, int y, int width, int height)
{
    // Both rectangles are set, so a later Maximize and Restore comes back to this one. The
    // maximised flag stays as it was.
    frame_[0] = restoredFrame_[0] = x;
    frame_[1] = restoredFrame_[1] = y;
    frame_[2] = restoredFrame_[2] = width;
    frame_[3] = restoredFrame_[3] = height;
}

void FakeWindowBackend::MoveWindow(int x, int y, int width, int height)
{
    ++moveCalls_;
    SetWindowFrame(x, y, width, height);
}
