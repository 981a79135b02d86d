// The render thread's pause between busy frames ends when a frame is
// hurried (a preview the user waits for), whether the hurry comes during
// the pause or just before it; the loop's end ends it too.
#include <gtest/gtest.h>

#include <atomic>

#include "support/Deadline.h"
#include "ui/window/render/RenderThread.h"

namespace {

// Far longer than any test waits: a pause that is not ended never returns
// in time.
constexpr uint32_t kLongPauseMs = 3600 * 1000;

TEST(RenderThreadHurry, AHurryEndsThePauseBetweenFrames)
{
    RenderThread render;
    std::atomic<int> pausesEnded{0};
    std::atomic<bool> pausing{false};
    render.Start([&] {
        pausing = true;
        render.PauseUnlessHurried(kLongPauseMs);
        // The next frame takes the hurry; a hurry given before the next
        // pause ends that one at once.
        render.TakeWake();
        ++pausesEnded;
        render.PauseUnlessHurried(kLongPauseMs);
        ++pausesEnded;
        while (!render.Stopping()) render.PauseUnlessHurried(kLongPauseMs);
    });
    ASSERT_TRUE(testsupport::WaitUntil("the pause to begin", [&] { return pausing.load(); }));
    render.Hurry();
    ASSERT_TRUE(testsupport::WaitUntil("the hurried pause to end", [&] { return pausesEnded.load() >= 1; }));
    render.Hurry();
    ASSERT_TRUE(testsupport::WaitUntil("the second hurried pause to end", [&] { return pausesEnded.load() >= 2; }));
    render.Stop();  // the loop's end ends the last pause: Stop returns
    EXPECT_FALSE(render.Running());
}

}  // namespace
