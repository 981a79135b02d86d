#pragma once
// A window back end in memory, for headless tests and the benchmarks: a
// settable client size and dpi, an injectable clock, a screen image that
// receives what the render thread presents, and synthetic input posted as
// window messages.  It lives with the test support (bv_test_support); the
// benchmark program compiles it in as well.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/WindowBackend.h"

class FakeWindowBackend : public WindowBackend {
public:
    FakeWindowBackend(int width = 800, int height = 600, double dpi = 96);

    bool CreateMainWindow(const std::u16string& title) override;
    void DestroyMainWindow() override { alive_ = false; }
    void ShowMainWindow(bool drawsAtOnce) override
    {
        ++showCalls_;
        shownDrawingAtOnce_ = drawsAtOnce;
    }
    bool IsWindowAlive() const override { return alive_; }
    void SetTitle(const std::u16string& title) override { title_ = title; }
    void GetClientSize(int* width, int* height) const override;
    double DisplayDpi() const override { return dpi_; }
    bool UsableScreenSize(int* width, int* height) const override
    {
        *width = screenW_;
        *height = screenH_;
        return screenW_ > 0 && screenH_ > 0;
    }
    // The display's usable area a test gives (0 x 0: unknown, the default).
    void SetUsableScreenSize(int width, int height)
    {
        screenW_ = width;
        screenH_ = height;
    }
    void SetMinimumSize(int width, int height) override
    {
        minW_ = width;
        minH_ = height;
    }
    // The smallest size last asked for (0 x 0: never).
    int MinimumWidth() const { return minW_; }
    int MinimumHeight() const { return minH_; }
    bool PlannedClientSize(int* width, int* height) const override
    {
        GetClientSize(width, height);
        return *width > 0 && *height > 0;
    }
    void PreparePresent() override
    {
        std::lock_guard<std::mutex> g(m_);
        ++prepares_;
        if (presents_ > 0) preparedAfterPresent_ = true;
    }
    // How often presenting was prepared, and whether once after a present.
    int PrepareCount() const
    {
        std::lock_guard<std::mutex> g(m_);
        return prepares_;
    }
    bool PreparedAfterPresent() const
    {
        std::lock_guard<std::mutex> g(m_);
        return preparedAfterPresent_;
    }
    bool BeginPresent() override { return true; }
    void PresentRect(const uint8_t* bgra, size_t stride, int x, int y, int width, int height) override;
    void EndPresent() override {}
    void WaitEvents(MessageQueue& queue, uint32_t timeoutMs) override;
    void Wake() override {}
    void SetCursor(CursorKind shape) override { cursor_ = shape; imageCursor_ = false; }
    void GetCursorPos(int* x, int* y) const override { *x = cursorX_; *y = cursorY_; }
    uint32_t NowMs() const override { return now_; }
    bool IsKeyDownNow(uint32_t vk) const override { return vk < 256 && keysDown_[vk]; }
    void SetMouseCapture(bool on) override { mouseCaptured_ = on; }
    void SetTextInputRect(int x, int y, int width, int height) override
    {
        textRect_[0] = x;
        textRect_[1] = y;
        textRect_[2] = width;
        textRect_[3] = height;
    }
    bool SetImageCursor(const uint8_t*, size_t, int width, int height, int hotX, int hotY) override
    {
        imageCursor_ = width > 0 && height > 0;
        imageCursorShape_[0] = width;
        imageCursorShape_[1] = height;
        imageCursorShape_[2] = hotX;
        imageCursorShape_[3] = hotY;
        return imageCursor_;
    }

    bool SetHitTest(WindowHitTest test) override;
    void ShowSystemMessage(const std::u16string& title, const std::u16string& text) override
    {
        systemMessages_.push_back(title + u": " + text);
    }
    void Minimize() override { ++minimizeCalls_; }
    void Maximize() override;
    void Restore() override;
    bool IsMaximized() const override { return maximized_; }
    bool GetWindowFrame(int* x, int* y, int* width, int* height) const override;
    void MoveWindow(int x, int y, int width, int height) override;
    void GetScreenCursorPos(int* x, int* y) const override { *x = screenCursorX_; *y = screenCursorY_; }
    int DragFiles(const std::vector<std::string>& paths, int effects) override
    {
        fileDrags_.push_back({paths, effects});
        return dragResult_;
    }

    // Test controls.
    void SetClientSize(int width, int height);
    void Advance(uint32_t ms) { now_.fetch_add(ms); }
    void SetNow(uint32_t ms) { now_ = ms; }
    void SetCursorPosition(int x, int y) { cursorX_ = x; cursorY_ = y; }
    // Screen pixel (physical) as 0xAARRGGBB.
    uint32_t ScreenPixel(int x, int y) const;
    int PresentCount() const;
    // How long each call of WaitEvents was allowed to wait, in order (the
    // fake never waits: it returns at once).  Only the last kKeptWaits are
    // kept; EventWaitCount counts them all.
    static constexpr size_t kKeptWaits = 4096;
    std::vector<uint32_t> EventWaits() const;
    uint64_t EventWaitCount() const;
    // A headless window has no user: a modal run nobody scripted would go
    // round its loop for ever.  With this rule, while modalOpen() says a
    // modal run is on, a wait that finds nothing posted since the last one
    // waits a little real time for a post (another thread may end the run),
    // and after afterRealMs of real time without any post it presses Escape,
    // as a user would to close what they did not ask for.
    void SetUnansweredModalRule(std::function<bool()> modalOpen, uint32_t afterRealMs);
    // How often the rule pressed Escape.
    int UnansweredEscapes() const { return unansweredEscapes_; }
    const std::u16string& Title() const { return title_; }
    CursorKind Cursor() const { return cursor_; }
    void SetKeyDown(uint32_t vk, bool down) { if (vk < 256) keysDown_[vk] = down; }
    bool MouseCaptured() const { return mouseCaptured_; }
    const int* TextInputRect() const { return textRect_; }  // x, y, width, height
    bool ImageCursorShown() const { return imageCursor_; }
    // The last image cursor's width, height and hot spot (pixels).
    const int* ImageCursorShape() const { return imageCursorShape_; }
    // Asks the installed hit test, as the window system would; Client when
    // none is installed.
    WindowHit HitTestAt(int x, int y, bool press = true, std::optional<uint32_t> pressTime = std::nullopt) const;
    bool HasHitTest() const;
    int MinimizeCalls() const { return minimizeCalls_; }
    // How often the window was mapped, and whether it said it draws at once.
    int ShowCalls() const { return showCalls_; }
    bool ShownDrawingAtOnce() const { return shownDrawingAtOnce_; }
    // The system message boxes shown ("title: text"), and a window that
    // cannot be created.
    const std::vector<std::u16string>& SystemMessages() const { return systemMessages_; }
    void FailWindowCreation(bool fail) { failCreate_ = fail; }
    // The window's screen rectangle (restored), and the pointer on screen.
    void SetWindowFrame(int x, int y, int width, int height);
    void SetScreenCursorPosition(int x, int y) { screenCursorX_ = x; screenCursorY_ = y; }
    int MoveCalls() const { return moveCalls_; }
    // File drags started from the window, and what the next ones answer.
    struct FileDrag {
        std::vector<std::string> paths;
        int effects = 0;
    };
    const std::vector<FileDrag>& FileDrags() const { return fileDrags_; }
    void SetDragResult(int result) { dragResult_ = result; }
    // Answers to drop questions (WM_DROPQUERY), in order: serial, accepted;
    // and the actions answered.
    void AnswerDropQuery(uint32_t serial, int action) override
    {
        dropAnswers_.emplace_back(serial, action != 0);
        dropActions_.push_back(action);
    }
    const std::vector<std::pair<uint32_t, bool>>& DropAnswers() const { return dropAnswers_; }
    const std::vector<int>& DropActions() const { return dropActions_; }
    // The files of a drag as the drop target would know them, and the
    // action its drop was answered with.
    void SetDraggedFiles(std::vector<std::string> paths, int dropAction)
    {
        draggedFiles_ = std::move(paths);
        dropAction_ = dropAction;
    }
    std::vector<std::string> DraggedFiles() override { return draggedFiles_; }
    int DropAction() override { return dropAction_; }

private:
    std::vector<std::pair<uint32_t, bool>> dropAnswers_;
    std::vector<int> dropActions_;
    std::vector<std::string> draggedFiles_;
    int dropAction_ = 0;
    mutable std::mutex m_;
    int width_, height_;
    double dpi_;
    int minW_ = 0, minH_ = 0;
    bool alive_ = false;
    std::u16string title_;
    std::vector<uint32_t> screen_;
    int presents_ = 0;
    int prepares_ = 0;
    bool preparedAfterPresent_ = false;
    std::deque<uint32_t> eventWaits_;
    uint64_t eventWaitCount_ = 0;
    std::function<bool()> modalOpen_;
    uint32_t unansweredAfterMs_ = 0;
    uint64_t stretchPosts_ = UINT64_MAX;
    std::chrono::steady_clock::time_point stretchStart_;
    int unansweredEscapes_ = 0;
    std::atomic<uint32_t> now_{1000};  // the render thread reads it while a test moves it
    CursorKind cursor_ = CursorKind::Arrow;
    int cursorX_ = 0, cursorY_ = 0;
    bool keysDown_[256] = {};
    bool mouseCaptured_ = false;
    int textRect_[4] = {};
    bool imageCursor_ = false;
    int imageCursorShape_[4] = {};
    WindowHitTest hitTest_;
    int minimizeCalls_ = 0;
    int showCalls_ = 0;
    bool shownDrawingAtOnce_ = false;
    bool maximized_ = true;  // a new window is shown maximised
    int frame_[4] = {0, 0, 800, 600};
    int restoredFrame_[4] = {100, 100, 1000, 640};
    int screenCursorX_ = 0, screenCursorY_ = 0;
    int moveCalls_ = 0;
    std::vector<FileDrag> fileDrags_;
    std::vector<std::u16string> systemMessages_;
    bool failCreate_ = false;
    int dragResult_ = kFileDragCopy;
    int screenW_ = 0, screenH_ = 0;
};
