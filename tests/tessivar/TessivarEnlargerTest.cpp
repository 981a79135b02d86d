/*
 * Checks the Tessivar enlarging engine by rebuilding its results from single steps (smoothing,
 * spline doubling, twelve-tap resampling, edge shrink) and comparing the pixels byte for byte. The
 * input is synthetic: a noisy picture that is the same on every run, and flat pictures on which no
 * detail may appear. The installed edition and the algorithm thread are process-wide, so the tests
 * that change them set them up and take them down themselves. Runs with one and with eight help
 * threads must agree exactly, and a cancelled or refused run must leave its destination as it was.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/geometry/CImageSize.h"
#include "algorithms/filters/CResEnhance.h"
#include "algorithms/base/ParamBlock.h"
#include "core/AlgorithmTestSupport.h"
#include "core/algorithm/CAlgorithmListener.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/edition/Edition.h"
#include "platform/system/SystemInfo.h"
#include "shell/window/BrisvaneEdition.h"
#include "support/Deadline.h"
#include "tessivar/C2XDetailEnlarge.h"
#include "tessivar/TessivarEdition.h"
#include "tessivar/TessivarEnlarger.h"

namespace tessivarenlargertest {

namespace {

// A picture with smooth gradients, hard edges and fine texture, alpha varying.
void FillPhoto(PixelBuffer16& img, int32_t w, int32_t h, uint32_t seed = 7)
{
    ASSERT_TRUE(img.Create(w, h));
    // The fixed seed makes each call with the same size give the same picture. The generator
    // relies on unsigned arithmetic wrapping at 32 bits.
    uint32_t r = seed;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            r = r * 1664525u + 1013904223u;
            // The top 10 bits give 0 to 1023, so the noise runs from -512 to 511. Times 8 that is
            // as much as 4096 either way, which is why the sums are clamped before the cast to 16
            // bits.
            const int noise = static_cast<int>(r >> 22) - 512;
            uint16_t* p = img.At(x, y);
            const bool inside = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (h / 3) * (h / 3);
            // The max keeps a picture one pixel wide from dividing by zero; the alpha line does
            // the same for the height.
            p[0] = static_cast<uint16_t>(std::clamp(x * 60000 / std::max(1, w - 1) + noise * 8, 0, 65535));
            p[1] = static_cast<uint16_t>(std::clamp((inside ? 50000 : 9000) + noise * 4, 0, 65535));
            p[2] = static_cast<uint16_t>(((x / 3 + y / 3) % 2) ? 52000 : 14000);
            p[3] = static_cast<uint16_t>(30000 + y * 30000 / std::max(1, h - 1));
        }
}

void FillFlat(PixelBuffer16& img, int32_t w, int32_t h, uint16_t v)
{
    ASSERT_TRUE(img.Create(w, h));
    // Each channel gets its own value, such as 4000, 4001, 4002 and 4003, so swapped channels show
    // up even in a flat picture. v must be at most 65532 or the last one wraps.
    for (size_t i = 0; i < img.count * 4; ++i) img.pixels[i] = static_cast<uint16_t>(v + i % 4);
}

bool Same(const PixelBuffer16& a, const PixelBuffer16& b)
{
    // Two empty buffers do not count as the same, so a step that produced nothing can't pass.
    // These tests also come before memcmp, which needs both pointers; a pixel is four samples of
    // two bytes, hence 8.
    return a.width == b.width && a.height == b.height && a.HasPixels() && b.HasPixels() &&
           std::memcmp(a.pixels, b.pixels, a.count * 8) == 0;
}

// The edition installed for one test.
struct EditionScope {
    explicit EditionScope(std::unique_ptr<Edition> e) { InstallEdition(std::move(e)); }
    ~EditionScope() { InstallEdition(nullptr); }
};

// The nice value of the calling thread, read from /proc.
int ThreadNice()
{
    std::ifstream in("/proc/thread-self/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the thread's name in parentheses and may itself contain spaces or
    // parentheses, so the search is for the last one. Two characters on, field 3 begins, and the
    // 17 reads of the loop end at field 19.
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    for (int i = 0; i <= 16 && rest >> field; ++i) {
    }
    return std::stoi(field);  // field 19: nice
}

// ------------------------------------------------------------ help threads

TEST(TessivarEngine, HelpThreadsOfBothEditions)
{
    struct Row {
        const char* edition;
        std::function<std::unique_ptr<Edition>()> make;
        int threads;
        int niceAbove;
    };
    // The test may itself have been started with a raised nice value, so the rows are relative to
    // it. Linux stops at 19: from a base of 0 the helper gets 5, from a base of 17 only 2 more.
    const int base = ThreadNice();
    const Row rows[] = {
        {"Brisvane", [] { return std::make_unique<BrisvaneEdition>(u"3.1"); }, std::min(ProcessorCount(), 8), 0},
        {"Tessivar", [] { return std::make_unique<TessivarEdition>(); }, 1, std::min(5, 19 - base)},
    };
    for (const Row& r : rows) {
        EditionScope edition(r.make());
        // The edition must be installed by now, since the number of help threads expected below
        // depends on it.
        GetAlgorithmThread().InitInstance();
        EXPECT_EQ(GetAlgorithmThread().HelpThreadCount(), r.threads) << r.edition;
        // A row pass from this (idle-thread) caller: the first chunk a help
        // thread takes reads its nice value; this thread's chunks wait for it.
        std::atomic<int> helperNice{-100};
        std::mutex m;
        std::condition_variable cv;
        RunAllRows(32, [&](int32_t, int32_t) {
            if (IsHelpThread()) {
                int expected = -100;
                // Only the first help thread replaces the marker; later chunks find another value
                // and change nothing.
                if (helperNice.compare_exchange_strong(expected, ThreadNice())) {
                    // The value is stored before the lock is taken. Holding the mutex here keeps
                    // the notification from falling between the waiter's check and its sleep,
                    // where it would be lost.
                    std::lock_guard<std::mutex> lock(m);
                    cv.notify_all();
                }
            } else {
                std::unique_lock<std::mutex> lock(m);
                // Without this wait the calling thread could finish all 32 rows before a help
                // thread wakes. The deadline ends the wait if none ever comes, and the check after
                // the pass reports that.
                cv.wait_until(lock, testsupport::Deadline().When(), [&] { return helperNice.load() != -100; });
            }
            return 1;
        });
        // Stopped before the ASSERT, which leaves the function and would otherwise leave the
        // threads running.
        GetAlgorithmThread().Stop();
        ASSERT_NE(helperNice.load(), -100) << r.edition << ": no help thread took a chunk";
        EXPECT_EQ(helperNice.load(), base + r.niceAbove) << r.edition;
    }
}

// The addresses are compared, so an edition must hand out the one shared enlarger and not an equal
// copy.
TEST(TessivarEngine, EnlargerOfEachEdition)
{
    {
        EditionScope edition(std::make_unique<TessivarEdition>());
        EXPECT_EQ(&CurrentImageEnlarger(), &TessivarImageEnlarger());
    }
    {
        EditionScope edition(std::make_unique<BrisvaneEdition>(u"3.1"));
        EXPECT_EQ(&CurrentImageEnlarger(), &EdgeDirectedImageEnlarger());
    }
}

// ------------------------------------------------------------ twelve taps

TEST(TessivarEngine, BicubicTableSumsAndReach)
{
    const BicubicTable& t = BuildBicubicTable();
    EXPECT_EQ(&t, &BuildBicubicTable());  // built once
    for (int pv = 0; pv < 64; ++pv)
        for (int ph = 0; ph < 64; ++ph) {
            int sum = 0;
            for (int k = 0; k < kBicubicTaps; ++k) {
                sum += t.weight[pv][ph][k];
                const double dx = kBicubicTapOffsets[k][0] - ph / 64.0, dy = kBicubicTapOffsets[k][1] - pv / 64.0;
                // Distances are in 64ths of a pixel, so 128 is two pixels, the reach of the
                // profile. A tap two pixels to the right is at 128 when ph is 0 and must weigh
                // nothing; at ph 1 it is at 127 and may count.
                if (std::lround(std::sqrt(dx * dx + dy * dy) * 64) >= 128) {
                    ASSERT_EQ(t.weight[pv][ph][k], 0) << pv << "," << ph << " tap " << k;
                }
            }
            ASSERT_EQ(sum, t.sum[pv][ph]);
            // The weights are whole numbers with 256 standing for one, so rounding can leave a sum
            // between 250 and 262. The table has to record the real sum for each position.
            ASSERT_LE(std::abs(sum - 256), 6) << pv << "," << ph;
        }
    // The profile: 1 at the centre, 0 at 1 and from 2 on, a negative lobe between.
    EXPECT_DOUBLE_EQ(BicubicProfile(0), 1.0);
    EXPECT_DOUBLE_EQ(BicubicProfile(1), 0.0);
    EXPECT_DOUBLE_EQ(BicubicProfile(2), 0.0);
    EXPECT_LT(BicubicProfile(1.5), 0.0);
    // The sample point on a pixel: that pixel weighs most.
    EXPECT_GT(t.weight[0][0][3], 200);
}

TEST(TessivarEngine, BicubicKeepsFlatClampsStepsAndResamplesAlpha)
{
    CImageSize owner;
    PixelBuffer16 flat, out;
    FillFlat(flat, 13, 9, 4000);
    ASSERT_TRUE(ResizeBicubic(owner, &flat, &out, 40, 31));
    // Equality is exact on purpose: a weight sum of 262 treated as 256 would turn 4000 into about
    // 4094.
    for (size_t i = 0; i < out.count * 4; ++i) ASSERT_EQ(out.pixels[i], 4000 + i % 4);

    // A black and white step, alpha the same step: the lobes overshoot,
    // which must end at 0 and 65535, never wrap.
    PixelBuffer16 step;
    ASSERT_TRUE(step.Create(16, 4));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 16; ++x)
            for (int c = 0; c < 4; ++c) step.At(x, y)[c] = x < 8 ? 0 : 65535;
    ASSERT_TRUE(ResizeBicubic(owner, &step, &out, 40, 10));
    bool sawZero = false, sawFull = false;
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            const uint16_t* p = out.At(x, y);
            // The output column in source pixels. Column 14 is at 5.6 and must be black, column 23
            // at 9.2 and must be white; those from 6 up to 9 are in the transition and are checked
            // only for equal channels.
            const double at = x * 16.0 / 40;
            if (at < 6) {
                ASSERT_EQ(p[0], 0) << x;  // would wrap to near 65535
            }
            if (at >= 9) {
                ASSERT_EQ(p[0], 65535) << x;
            }
            sawZero |= p[0] == 0;
            sawFull |= p[0] == 65535;
            ASSERT_EQ(p[3], p[0]) << "alpha like the colours at " << x;
            ASSERT_EQ(p[1], p[0]);
        }
    EXPECT_TRUE(sawZero && sawFull);

    // Equal size copies; the same pixels with 1 and 8 help threads.
    PixelBuffer16 photo, a, b;
    FillPhoto(photo, 37, 29);
    ASSERT_TRUE(ResizeBicubic(owner, &photo, &a, 37, 29));
    EXPECT_TRUE(Same(a, photo));
    for (auto [helpers, dst] : {std::pair{1, &a}, {8, &b}}) {
        ScopedAlgorithmThread thread(helpers);
        CImageSize size;
        ASSERT_TRUE(ResizeBicubic(size, &photo, dst, 97, 75));
    }
    EXPECT_TRUE(Same(a, b));
}

// ------------------------------------------------------------ method 4

TEST(TessivarEngine, BestQualityBranches)
{
    PixelBuffer16 src;
    FillPhoto(src, 40, 30);
    const TessivarEnlarger& enlarger = static_cast<const TessivarEnlarger&>(TessivarImageEnlarger());
    auto smooth = [&](int32_t W, int32_t H, PixelBuffer16& o) {
        CImageSize s;
        return s.ResizeSmooth(&src, &o, W, H);
    };
    // From twice the size on, the spline doubles first and the twelve taps go from 80 x 60 to the
    // target. At exactly 80 x 60 the doubled picture is already the result.
    auto doubling = [&](int32_t W, int32_t H, PixelBuffer16& o) {
        CImageSize s;
        PixelBuffer16 twice;
        if (!s.ResizeBCSpline(&src, &twice, 80, 60, CImageSize::kSplineB, CImageSize::kSplineC)) return 0;
        if (W == 80 && H == 60) return o.CopyFrom(twice);
        return ResizeBicubic(s, &twice, &o, W, H);
    };
    auto taps = [&](int32_t W, int32_t H, PixelBuffer16& o) {
        CImageSize s;
        return ResizeBicubic(s, &src, &o, W, H);
    };
    auto copy = [&](int32_t, int32_t, PixelBuffer16& o) { return o.CopyFrom(src); };
    struct Row {
        const char* what;
        int32_t W, H, reserved;
        std::function<int(int32_t, int32_t, PixelBuffer16&)> expected;
    };
    // The rows sit on both sides of each decision: 79 x 59 is just short of twice the size and is
    // still smoothed, 80 x 60 is not. A reserved word other than 0 leaves out the doubling and
    // samples the source directly.
    const Row rows[] = {
        {"equal size", 40, 30, 0, copy},
        {"wider, lower", 50, 25, 0, smooth},
        {"wider, same height", 60, 30, 0, smooth},
        {"1.99x", 79, 59, 0, smooth},  // 79 / 40 = 1.975
        {"2x", 80, 60, 0, doubling},
        {"2.5x", 100, 75, 0, doubling},
        {"2.5x, reserved word set", 100, 75, 1, taps},
    };
    for (const Row& r : rows) {
        CImageSize owner;
        // Clearing of edges is on by default, as the default-constructed owner further down shows,
        // so it is switched off to compare the plain branches.
        owner.block.clearEdges = 0;
        owner.block.reserved = r.reserved;
        PixelBuffer16 got, want;
        ASSERT_TRUE(enlarger.Enlarge(owner, src, got, r.W, r.H)) << r.what;
        ASSERT_TRUE(r.expected(r.W, r.H, want)) << r.what;
        EXPECT_TRUE(Same(got, want)) << r.what;
    }
    // Clear edges: the edge shrink at strength s over the plain result.
    CImageSize plain, clear;
    plain.block.clearEdges = 0;
    PixelBuffer16 p, c, shrunk;
    ASSERT_TRUE(enlarger.Enlarge(plain, src, p, 100, 75));
    ASSERT_TRUE(enlarger.Enlarge(clear, src, c, 100, 75));
    CResEnhance shrink;
    // 2.5 is the enlargement itself, 100 / 40 and likewise 75 / 30.
    shrink.SetStrength(2.5);
    ASSERT_TRUE(shrunk.CopyFrom(p));
    shrink.SetImages(&p, &shrunk, nullptr);
    ASSERT_TRUE(shrink.Run());
    EXPECT_TRUE(Same(c, shrunk));
    // Guards the comparison above: if the shrink changed nothing, that one would pass without
    // proving anything.
    EXPECT_FALSE(Same(c, p));
}

TEST(TessivarEngine, MethodFourThroughTheStepInTessivar)
{
    EditionScope edition(std::make_unique<TessivarEdition>());
    PixelBuffer16 src, got, want;
    FillPhoto(src, 40, 30);
    CImageSize step, direct;
    step.block.method = RESIZE_BEST;
    ASSERT_TRUE(step.Resize(&src, &got, 40, 30));
    EXPECT_TRUE(Same(got, src));  // equal size is a copy, not a smoothing
    ASSERT_TRUE(step.Resize(&src, &got, 100, 75));
    // Both objects keep their default settings apart from the method, so a difference could come
    // only from the way through Resize.
    ASSERT_TRUE(TessivarImageEnlarger().Enlarge(direct, src, want, 100, 75));
    EXPECT_TRUE(Same(got, want));
}

TEST(TessivarEngine, SizesUpToTheLimitAndNoFurther)
{
    PixelBuffer16 line, out;
    // 10000 doubles to exactly 20000, the widest result allowed; 10001 would need 20002 and is
    // refused.
    FillFlat(line, 10000, 1, 1000);
    CImageSize owner;
    owner.block.clearEdges = 0;
    ASSERT_TRUE(TessivarImageEnlarger().Enlarge(owner, line, out, 20000, 2));
    EXPECT_EQ(out.width, 20000);
    ASSERT_TRUE(TessivarImageEnlarger().Double(owner, line, out));
    EXPECT_EQ(out.width, 20000);
    PixelBuffer16 wider, kept;
    FillFlat(wider, 10001, 1, 1000);
    FillFlat(kept, 3, 3, 77);
    EXPECT_FALSE(TessivarImageEnlarger().Enlarge(owner, wider, kept, 20002, 2));
    EXPECT_FALSE(TessivarImageEnlarger().Double(owner, wider, kept));
    // The refused calls must not have touched the destination, which still has its own size and
    // first value.
    EXPECT_EQ(kept.width, 3);
    EXPECT_EQ(kept.pixels[0], 77);
}

// ------------------------------------------------------------ method 5

TEST(TessivarEngine, DetailCurveValues)
{
    C2XDetailEnlarge e;
    const std::pair<int, int> values[] = {{0, 0}, {1, 1}, {6, 8}, {11, 11}, {12, 12}, {16, 16}, {17, 17}, {100, 25}};
    for (auto [a, v] : values) {
        EXPECT_EQ(C2XDetailEnlarge::DetailCurveAt(a), v) << a;
        EXPECT_EQ(C2XDetailEnlarge::DetailCurveAt(-a), -v) << a;
        if (a <= 127) {
            // The table is centred on index 128 so that negative differences have a place too: a
            // difference of 6 is at index 134 and holds 8.
            EXPECT_EQ(e.DetailCurve()[128 + a], v);
        }
    }
}

int Doubled(const PixelBuffer16& src, PixelBuffer16& out)
{
    CImageSize owner;
    return TessivarImageEnlarger().Double(owner, src, out);
}

// The same doubling without the detail step, with clear edges on. The tests below take it as the
// base that Double may add detail to.
int MethodFourDoubled(const PixelBuffer16& src, PixelBuffer16& out)
{
    CImageSize owner;
    owner.block.clearEdges = 1;
    return TessivarImageEnlarger().Enlarge(owner, src, out, src.width * 2, src.height * 2);
}

TEST(TessivarEngine, DoublingOfTinyAndFlatImagesAddsNoDetail)
{
    PixelBuffer16 one, flat, got, plain;
    FillFlat(one, 1, 1, 20000);
    ASSERT_TRUE(Doubled(one, got));
    EXPECT_EQ(got.width, 2);
    EXPECT_EQ(got.height, 2);
    ASSERT_TRUE(MethodFourDoubled(one, plain));
    EXPECT_TRUE(Same(got, plain));
    {
        C2XDetailEnlarge e;
        ASSERT_TRUE(e.UpscaleSource(one));
        ASSERT_TRUE(e.BuildEdgeMap());
        // A single pixel has no neighbour to differ from, so its enlarged picture must give an
        // edge map of zeros.
        for (size_t i = 0; i < e.EdgeMap().size; ++i) EXPECT_EQ(e.EdgeMap().pixels[i], 0);
    }
    FillFlat(flat, 30, 20, 30000);
    ASSERT_TRUE(Doubled(flat, got));
    ASSERT_TRUE(MethodFourDoubled(flat, plain));
    EXPECT_TRUE(Same(got, plain));
}

TEST(TessivarEngine, DoublingTransfersDetailKeepsAlphaAndIgnoresThreadCount)
{
    PixelBuffer16 photo, a, b, plain;
    FillPhoto(photo, 64, 48);
    for (auto [helpers, dst] : {std::pair{1, &a}, {8, &b}}) {
        ScopedAlgorithmThread thread(helpers);
        ASSERT_TRUE(Doubled(photo, *dst));
    }
    EXPECT_TRUE(Same(a, b));
    ASSERT_TRUE(MethodFourDoubled(photo, plain));
    ASSERT_EQ(a.width, 128);
    ASSERT_EQ(a.height, 96);
    size_t changed = 0;
    for (size_t i = 0; i < a.count; ++i) {
        ASSERT_EQ(a.pixels[i * 4 + 3], plain.pixels[i * 4 + 3]) << "alpha of pixel " << i;
        // Six bytes are the three colour samples; alpha was compared separately on the line
        // before.
        changed += std::memcmp(a.pixels + i * 4, plain.pixels + i * 4, 6) != 0;
    }
    // Of the 128 x 96 = 12288 pixels more than 614 must differ, so a transfer that hardly does
    // anything fails.
    EXPECT_GT(changed, a.count / 20) << "detail reached the edges";
}

TEST(TessivarEngine, BestMatchOfABlockWithoutEdges)
{
    PixelBuffer16 flat;
    FillFlat(flat, 30, 20, 30000);
    C2XDetailEnlarge e;
    e.SetImages(&flat, nullptr, nullptr);
    ASSERT_TRUE(e.ExtractDetail(flat));
    ASSERT_TRUE(e.UpscaleSource(flat));
    ASSERT_TRUE(e.BuildEdgeMap());
    // No edge weight: every candidate is skipped and nothing is applied.
    EXPECT_DOUBLE_EQ(e.FindBestMatch(8, 8, 8).cost, 152587.890625);
    // The 30 x 20 source doubles to 60 x 40, so this position is the first one past both the right
    // and the bottom border.
    EXPECT_DOUBLE_EQ(e.FindBestMatch(60, 40, 8).cost, 100000000.0);  // outside: empty
}

// Also run under ThreadSanitizer: one help thread, a cancel part way.
TEST(TessivarAlgorithmThread, CancelledDoublingLeavesTheDestination)
{
    EditionScope edition(std::make_unique<TessivarEdition>());
    PixelBuffer16 photo, dst;
    FillPhoto(photo, 300, 240);
    FillFlat(dst, 5, 4, 123);
    for (intptr_t at : {1, 9, 30}) {
        // The thread is started and stopped for each cancel point, so no run begins with what the
        // one before left behind.
        GetAlgorithmThread().Start(1);
        CancelAt listener(at);
        SetAlgorithmListener(&listener);
        ImageSizeParams p;
        p.method = RESIZE_DOUBLE;
        const std::vector<uint8_t> block = WriteParamBlock(p);
        CImageSize step;
        step.SetParameterBlock(block.data(), block.size());
        // -1 is not a value the test expects, so a listener that never delivers a result can't be
        // mistaken for a cancelled run, which gives 0.
        intptr_t result = -1;
        ASSERT_TRUE(StartAlgorithm(&step, &photo, &dst, const_cast<uint8_t*>(block.data()), 7));
        EXPECT_TRUE(listener.Wait(&result));
        // The run must be over before the listener is taken away and the destination is read; the
        // parameter block and the listener also live only until the end of this pass.
        GetAlgorithmThread().WaitWhileBusy();
        SetAlgorithmListener(nullptr);
        GetAlgorithmThread().Stop();
        EXPECT_EQ(result, 0) << at;
        // A completed doubling would have made the destination 600 wide.
        EXPECT_EQ(dst.width, 5) << at;
        EXPECT_EQ(dst.pixels[0], 123) << at;
    }
}

}  // namespace

}  // namespace tessivarenlargertest
