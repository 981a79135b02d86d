/*
 * Replaces a real window with a screen held in memory, so that painting can be checked pixel by
 * pixel without a display. PresentRect copies pixels in, ScreenPixel and PresentCount read the
 * result back, and one mutex guards the size, the pixels and the count between threads.
 */
#include "platform/FakeWindowBackend.h"

#include <cstring>

FakeWindowBackend::FakeWindowBackend(int width, int height, double dpi) : width_(width), height_(height), dpi_(dpi)
{
    screen_.assign(static_cast<size_t>(width) * height, 0);
}

bool FakeWindowBackend::CreateMainWindow(const std::u16string& title)
{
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
    // The width sets the row length, so old pixels would land in the wrong places; the screen
    // restarts at zero.
    screen_.assign(static_cast<size_t>(width) * height, 0);
}

void FakeWindowBackend::PresentRect(const uint8_t* bgra, size_t stride, int x, int y, int width, int height)
{
    std::lock_guard<std::mutex> g(m_);
    // A present that is clipped away entirely still counts.
    ++presents_;
    for (int r = 0; r < height; ++r) {
        const int sy = y + r;
        if (sy < 0 || sy >= height_) continue;
        for (int c = 0; c < width; ++c) {
            const int sx = x + c;
            if (sx < 0 || sx >= width_) continue;
            uint32_t v;
            // Copied bytewise because the source need not be aligned for 32-bit reads.
            std::memcpy(&v, bgra + r * stride + 4 * static_cast<size_t>(c), 4);
            screen_[static_cast<size_t>(sy) * width_ + sx] = v;
        }
    }
}

void FakeWindowBackend::WaitEvents(MessageQueue&, uint32_t) {}

uint32_t FakeWindowBackend::ScreenPixel(int x, int y) const
{
    std::lock_guard<std::mutex> g(m_);
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return screen_[static_cast<size_t>(y) * width_ + x];
}

int FakeWindowBackend::PresentCount() const
{
    std::lock_guard<std::mutex> g(m_);
    return presents_;
}
