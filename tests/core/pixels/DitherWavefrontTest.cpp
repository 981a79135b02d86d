#include "core/pixels/ColorTables.h"
#include "core/pixels/RowsReady.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "support/Deadline.h"

namespace {

// Colour that changes at every pixel and every row, opaque.
void FillBusyPicture(PixelBuffer16& img, int32_t w, int32_t h)
{
    ASSERT_TRUE(img.Create(w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            p[0] = uint16_t((x * 977u + y * 613u) * 37u);
            p[1] = uint16_t((x * 331u + y * 1499u) * 53u + 12345u);
            p[2] = uint16_t((x * 1811u ^ y * 97u) * 29u);
            p[3] = 65535;
        }
}

}  // namespace

TEST(DitherWhileRowsAreAwaited, ThreadsThatAwaitTheRowsMakeThemWithTheBytesOfThePlainPass)
{
    // The calling thread dithers with a RowsReady while other threads await
    // the rows.  The first group taken holds its thread until a row is
    // asked of the source on another thread: only a waiter that takes a
    // group of its own lets it go on.  Whenever a wait returns, the rows it
    // waited for are final; the result is the plain pass's on every kernel
    // and any number of waiters.
    const int32_t w = 97, h = 150;
    PixelBuffer16 src;
    FillBusyPicture(src, w, h);
    for (int kernel : {0, int(kPortableOnly)})
        for (int waiters : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "kernel " << kernel << ", " << waiters << " waiters");
            const int before = ChoosePixels16To8Kernel(kernel);
            PixelBuffer8 expected, out;
            ASSERT_TRUE(expected.Create(w, h));
            ASSERT_TRUE(out.Create(w, h));
            DitherImage16To8(src, expected);
            RowsReady ready;
            std::mutex lock;
            std::condition_variable asked;
            std::set<std::thread::id> makers;
            const testsupport::Deadline deadline;
            int32_t rowsAsked = 0;
            const DitherRowSource rows = [&](int32_t y, uint16_t* scratch) {
                std::unique_lock<std::mutex> hold(lock);
                ++rowsAsked;
                makers.insert(std::this_thread::get_id());
                asked.notify_all();
                if (y < 16) asked.wait_until(hold, deadline.When(), [&] { return makers.size() >= 2; });
                std::memcpy(scratch, src.Row(y), size_t(w) * 8);
                return static_cast<const uint16_t*>(scratch);
            };
            std::vector<int> stale(size_t(waiters), 0);
            std::vector<std::thread> threads;
            for (int i = 0; i < waiters; ++i)
                threads.emplace_back([&, i] {
                    for (int32_t y = 16 + 16 * i; y < h + 16; y += 16 * waiters) {
                        const int32_t upTo = std::min(y, h);
                        ready.Await(upTo);
                        if (std::memcmp(out.pixels, expected.pixels, size_t(upTo) * size_t(w) * 4) != 0) ++stale[size_t(i)];
                    }
                });
            DitherRows16To8(rows, out, nullptr, 0, nullptr, &ready);
            for (std::thread& t : threads) t.join();
            ChoosePixels16To8Kernel(before);
            EXPECT_EQ(ready.Rows(), h);
            EXPECT_EQ(rowsAsked, h);
            EXPECT_GE(makers.size(), 2u) << "no waiting thread made a row";
            for (int i = 0; i < waiters; ++i) EXPECT_EQ(stale[size_t(i)], 0) << "waiter " << i << " saw rows not final";
            ASSERT_EQ(0, std::memcmp(out.pixels, expected.pixels, out.size));
        }
}
