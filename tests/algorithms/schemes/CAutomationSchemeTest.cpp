// The scheme runner: steps through the step table, progress, skip-resize,
// strength, nested schemes and their limits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "../TestImages.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/SchemeNesting.h"
#include "algorithms/steps/StepIds.h"
#include "algorithms/steps/StepTable.h"
#include "algorithms/schemes/BatchScheme.h"
#include "algorithms/schemes/CAutomationScheme.h"
#include "algorithms/schemes/SchemeFolders.h"
#include "core/AlgorithmTestSupport.h"
#include "core/algorithm/CAlgorithmListener.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

namespace {

SchemeStep Step(uint16_t id, std::vector<uint8_t> params = {}) { return SchemeStep{id, std::move(params)}; }

std::vector<uint8_t> BlurBytes(double sigma)
{
    std::vector<uint8_t> v(8);
    std::memcpy(v.data(), &sigma, 8);
    return v;
}

std::vector<uint8_t> SizeBytes(int32_t rule, int32_t w, int32_t h, int32_t method = RESIZE_BILINEAR)
{
    ImageSizeParams p;
    p.width = w;
    p.height = h;
    p.method = method;
    p.batchRule = rule;
    return WriteParamBlock(p);
}

int RunScheme(const BatchScheme& scheme, PixelBuffer16& src, PixelBuffer16& dst, int strength = 100,
              bool skipResize = false)
{
    CAutomationScheme runner;
    runner.SetStrength(strength);
    runner.SetSkipResize(skipResize);
    runner.SetImages(&src, &dst, const_cast<BatchScheme*>(&scheme));
    return runner.Run();
}

}  // namespace

TEST(AutomationScheme, EveryStepOfTheTableEqualsRunningItByItselfOneAfterTheOther)
{
    PixelBuffer16 src;
    FillRandom(src, 29, 21, 7);
    BatchScheme scheme;
    for (const StepRunner& row : StepTable::Rows()) {
        if (row.id == STEP_IMAGE_SIZE)
            scheme.steps.push_back(Step(row.id, SizeBytes(SIZE_RULE_WIDTH, 31, 0)));
        else
            scheme.steps.push_back(Step(row.id));
    }
    PixelBuffer16 expected;
    ASSERT_TRUE(expected.CopyFrom(src));
    for (const SchemeStep& s : scheme.steps) {
        SCOPED_TRACE(s.id);
        PixelBuffer16 next;
        StepInput in;
        in.block = s.params;
        in.source = &expected;
        in.destination = &next;
        ASSERT_EQ(StepTable::Run(s.id, in), 1);
        if (next.HasPixels()) expected = std::move(next);

        // The scheme of the steps so far gives the same image.
        BatchScheme head;
        head.steps.assign(scheme.steps.begin(), scheme.steps.begin() + (&s - scheme.steps.data()) + 1);
        PixelBuffer16 got;
        ASSERT_EQ(RunScheme(head, src, got), 1);
        ASSERT_TRUE(Same(got, expected));
    }
}

TEST(AutomationScheme, EdgeCases)
{
    PixelBuffer16 src;
    FillFlat(src, 40, 30, 1000, 1000, 1000);
    PixelBuffer16 dst;

    // No steps: the copy, also when blended with itself.
    BatchScheme empty;
    EXPECT_EQ(RunScheme(empty, src, dst, 40), 1);
    EXPECT_TRUE(Same(dst, src));

    // An id that names no operation fails the run at that step; the step
    // before it is already in the working image.
    BatchScheme withSix;
    withSix.steps = {Step(STEP_ROTATE_RIGHT), Step(6), Step(STEP_ROTATE_RIGHT)};
    EXPECT_EQ(RunScheme(withSix, src, dst), 0);
    EXPECT_EQ(dst.width, 30);
    EXPECT_EQ(dst.height, 40);

    // Strength 40: 1,000 doubled to 2,000 ends at 1,400; alpha is the result's.
    BatchScheme brighter;
    brighter.steps = {Step(STEP_BRIGHTNESS_CONTRAST, {12, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0})};
    PixelBuffer16 full;
    ASSERT_EQ(RunScheme(brighter, src, full), 1);
    ASSERT_EQ(RunScheme(brighter, src, dst, 40), 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(dst.At(3, 4)[c], (1000 * 60 + full.At(3, 4)[c] * 40) / 100) << c;
    EXPECT_EQ(dst.At(3, 4)[3], full.At(3, 4)[3]);
    // The strength stays within 0..100.
    CAutomationScheme clamp;
    clamp.SetStrength(-20);
    EXPECT_EQ(clamp.Strength(), 0);
    clamp.SetStrength(250);
    EXPECT_EQ(clamp.Strength(), 100);
    ASSERT_EQ(RunScheme(brighter, src, dst, -20), 1);
    EXPECT_TRUE(Same(dst, src));

    // A quarter turn of a non-square image at 50 is left unblended.
    BatchScheme turn;
    turn.steps = {Step(STEP_ROTATE_LEFT)};
    ASSERT_EQ(RunScheme(turn, src, dst, 50), 1);
    EXPECT_EQ(dst.width, 30);
    EXPECT_EQ(dst.height, 40);
}

TEST(AutomationScheme, ResizeRulesAndSkippingThem)
{
    struct Case {
        int32_t rule, storedW, storedH, w, h;
        int ok;
        int32_t tw, th;
    };
    const Case cases[] = {
        {SIZE_RULE_WIDTH, 80, 0, 400, 300, 1, 80, 60},
        {SIZE_RULE_LONGER_SIDE, 102, 76, 300, 400, 1, 76, 102},
        {SIZE_RULE_AREA, 80, 60, 160, 120, 1, 80, 60},
        {SIZE_RULE_NONE, 80, 60, 160, 120, 0, 0, 0},
        {SIZE_RULE_WIDTH, 0, 60, 160, 120, 0, 0, 0},
        {SIZE_RULE_WIDTH, INT32_MIN, 60, 160, 120, 0, 0, 0},  // 2^31 as stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rule << " " << c.storedW << "x" << c.storedH);
        PixelBuffer16 src, dst;
        FillRandom(src, c.w, c.h, 3);
        BatchScheme scheme;
        scheme.steps = {Step(STEP_IMAGE_SIZE, SizeBytes(c.rule, c.storedW, c.storedH))};
        EXPECT_EQ(RunScheme(scheme, src, dst), c.ok);
        if (c.ok) {
            EXPECT_EQ(dst.width, c.tw);
            EXPECT_EQ(dst.height, c.th);
        }
        // Skipped: the image is unchanged.
        EXPECT_EQ(RunScheme(scheme, src, dst, 100, true), 1);
        EXPECT_TRUE(Same(dst, src));
    }
    // The pixel-count rule at full size: 800 x 600 asked of 1600 x 1200.
    ImageSizeParams p;
    p.width = 800;
    p.height = 600;
    p.batchRule = SIZE_RULE_AREA;
    int32_t tw = 0, th = 0;
    ASSERT_TRUE(SchemeTargetSize(p, 1600, 1200, &tw, &th));
    EXPECT_EQ(tw, 800);
    EXPECT_EQ(th, 600);
}

namespace {

std::vector<uint8_t> BestSizeBytes(int32_t rule, int32_t w, int32_t h)
{
    return SizeBytes(rule, w, h, RESIZE_BEST);
}

// A w x h scene of soft waves and a few sharp bars, fine enough to show a
// resampling fault and smooth enough to survive a 2 x 2 average.
void FillScene(PixelBuffer16& img, int w, int h)
{
    ASSERT_TRUE(img.Create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.Row(y) + size_t(x) * 4;
            const double wave = 0.5 + 0.3 * std::sin(x * 0.031 + y * 0.017) + 0.15 * std::cos(y * 0.043);
            const bool bar = (x / 23) % 5 == 0 && y > h / 4 && y < h * 3 / 4;
            p[0] = uint16_t(std::clamp(wave, 0.0, 1.0) * 60000);
            p[1] = uint16_t(bar ? 64000 : 30000 + 20000 * std::sin(x * 0.011));
            p[2] = uint16_t(bar ? 2000 : std::clamp(1.0 - wave, 0.0, 1.0) * 50000);
            p[3] = 65535;
        }
}

// Each 2 x 2 block averaged, the last row and column repeated where a side
// is odd: the shape of a decoder's 1/2 reduction.
void HalveByBlocks(const PixelBuffer16& src, PixelBuffer16& dst)
{
    const int w = (src.width + 1) / 2, h = (src.height + 1) / 2;
    ASSERT_TRUE(dst.Create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const int sx = std::min(src.width - 1, 2 * x + dx), sy = std::min(src.height - 1, 2 * y + dy);
                        sum += src.Row(sy)[size_t(sx) * 4 + c];
                    }
                dst.Row(y)[size_t(x) * 4 + c] = uint16_t((sum + 2) / 4);
            }
}

// PSNR of two 16-bit pictures of one size over B, G and R, on the 8-bit scale.
double Psnr16(const PixelBuffer16& a, const PixelBuffer16& b)
{
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = (double(a.Row(y)[size_t(x) * 4 + c]) - double(b.Row(y)[size_t(x) * 4 + c])) / 257.0;
                sum += d * d;
            }
    const double mse = sum / (double(a.width) * a.height * 3);
    return mse == 0 ? 1000 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

TEST(AutomationScheme, OnlyALeadingBestResizeToHalfOrLessTakesAReducedSource)
{
    const std::vector<uint8_t> half = BestSizeBytes(SIZE_RULE_WIDTH, 500, 0);
    struct Case {
        const char* what;
        std::vector<SchemeStep> steps;
        bool leads;
        int32_t tw, th;
    } cases[] = {
        {"width to half", {Step(STEP_IMAGE_SIZE, half)}, true, 500, 374},
        {"longer side, then work on pixels",
         {Step(STEP_IMAGE_SIZE, BestSizeBytes(SIZE_RULE_LONGER_SIDE, 200, 0)), Step(STEP_SHARPEN), Step(STEP_BLUR, BlurBytes(1))},
         true, 200, 149},
        {"pixel count", {Step(STEP_IMAGE_SIZE, BestSizeBytes(SIZE_RULE_AREA, 300, 200))}, true, 283, 212},
        {"just over half", {Step(STEP_IMAGE_SIZE, BestSizeBytes(SIZE_RULE_WIDTH, 502, 0))}, false, 0, 0},
        {"height over half", {Step(STEP_IMAGE_SIZE, BestSizeBytes(SIZE_RULE_HEIGHT, 376, 0))}, false, 0, 0},
        {"sharpen before the resize", {Step(STEP_SHARPEN), Step(STEP_IMAGE_SIZE, half)}, false, 0, 0},
        {"a curve before the resize", {Step(STEP_AUTO_LEVEL), Step(STEP_IMAGE_SIZE, half)}, false, 0, 0},
        {"bilinear resize", {Step(STEP_IMAGE_SIZE, SizeBytes(SIZE_RULE_WIDTH, 200, 0))}, false, 0, 0},
        {"no size rule", {Step(STEP_IMAGE_SIZE, BestSizeBytes(SIZE_RULE_NONE, 200, 150))}, false, 0, 0},
        {"no steps", {}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BatchScheme scheme;
        scheme.steps = c.steps;
        int32_t tw = 0, th = 0;
        EXPECT_EQ(CAutomationScheme::LeadingResize(scheme, 1003, 751, &tw, &th), c.leads);
        EXPECT_EQ(tw, c.tw);
        EXPECT_EQ(th, c.th);
    }
    // A scheme marked as a folder runs nothing.
    BatchScheme folder;
    folder.steps = {Step(STEP_IMAGE_SIZE, half)};
    folder.folderFlag = 1;
    int32_t tw = 0, th = 0;
    EXPECT_FALSE(CAutomationScheme::LeadingResize(folder, 1003, 751, &tw, &th));
}

TEST(AutomationScheme, AReducedSourceGivesTheWholePicturesSizeAndNearlyItsPixelsOnAnyThreadCount)
{
    // A 1000 x 750 picture and its 500 x 375 block average, standing for
    // it.  The reduced run gives exactly the size of the whole run, within
    // 40 dB of its pixels, and the same bytes on any number of help threads.
    PixelBuffer16 whole, reduced;
    FillScene(whole, 1000, 750);
    HalveByBlocks(whole, reduced);
    struct Case {
        const char* what;
        std::vector<SchemeStep> steps;
        int32_t w, h;
    } cases[] = {
        {"width 200, then auto level",
         {Step(STEP_IMAGE_SIZE, BestSizeBytes(SIZE_RULE_WIDTH, 200, 0)), Step(STEP_AUTO_LEVEL)}, 200, 150},
        {"longer side 401", {Step(STEP_IMAGE_SIZE, BestSizeBytes(SIZE_RULE_LONGER_SIDE, 401, 0))}, 401, 300},
        {"pixel count", {Step(STEP_IMAGE_SIZE, BestSizeBytes(SIZE_RULE_AREA, 300, 200))}, 283, 212},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BatchScheme scheme;
        scheme.steps = c.steps;
        PixelBuffer16 fromWhole;
        ASSERT_EQ(RunScheme(scheme, whole, fromWhole), 1);
        ASSERT_EQ(fromWhole.width, c.w);
        ASSERT_EQ(fromWhole.height, c.h);
        PixelBuffer16 first;
        for (int helpers : {0, 1, 5}) {
            SCOPED_TRACE(helpers);
            GetAlgorithmThread().Stop();
            if (helpers) {
                ASSERT_EQ(GetAlgorithmThread().Start(helpers), 1);
            }
            CAutomationScheme runner;
            runner.SetPictureSize(1000, 750);
            PixelBuffer16 out;
            runner.SetImages(&reduced, &out, &scheme);
            const int ok = runner.Run();
            GetAlgorithmThread().Stop();
            ASSERT_EQ(ok, 1);
            ASSERT_EQ(out.width, c.w);
            ASSERT_EQ(out.height, c.h);
            EXPECT_GE(Psnr16(out, fromWhole), 40.0);
            if (!first.HasPixels()) {
                ASSERT_TRUE(first.CopyFrom(out));
            }
            else EXPECT_TRUE(Same(out, first));
        }
    }
    // A reduced source with a scheme that works on its pixels first is
    // refused, not run at the wrong size.
    BatchScheme sharpenFirst;
    sharpenFirst.steps = {Step(STEP_SHARPEN), Step(STEP_IMAGE_SIZE, BestSizeBytes(SIZE_RULE_WIDTH, 200, 0))};
    CAutomationScheme runner;
    runner.SetPictureSize(1000, 750);
    PixelBuffer16 out;
    runner.SetImages(&reduced, &out, &sharpenFirst);
    EXPECT_EQ(runner.Run(), 0);
    // The picture's own size given: an ordinary run.
    CAutomationScheme plain;
    plain.SetPictureSize(1000, 750);
    PixelBuffer16 again;
    plain.SetImages(&whole, &again, &sharpenFirst);
    ASSERT_EQ(plain.Run(), 1);
    PixelBuffer16 expected;
    ASSERT_EQ(RunScheme(sharpenFirst, whole, expected), 1);
    EXPECT_TRUE(Same(again, expected));
}

TEST(AutomationScheme, ProgressFollowsTheWeightsAndSkippedResizeStillCounts)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 24, 16, 5);
    // Blur (35) then noise reduction (80): T = 116, 30 then 99.
    BatchScheme scheme;
    scheme.steps = {Step(STEP_BLUR, BlurBytes(0.8)), Step(STEP_NOISE_REDUCTION)};
    std::vector<uint16_t> ids = {STEP_BLUR, STEP_NOISE_REDUCTION};
    SchemeProgress progress(ids);
    EXPECT_EQ(progress.Total(), 116);
    EXPECT_EQ(progress.UpperEnd(0), 30);
    EXPECT_EQ(progress.UpperEnd(1), 99);

    // The runner under a parent range 0..100 ends at 99; a skipped resize
    // step (weight 15) still ends its share at 93.
    CAlgorithm parent;
    CAutomationScheme runner;
    runner.SetParent(&parent, 0, 100);
    runner.SetImages(&src, &dst, &scheme);
    ASSERT_EQ(runner.Run(), 1);
    EXPECT_EQ(runner.ProgressCurrent(), 99);
    BatchScheme resize;
    resize.steps = {Step(STEP_IMAGE_SIZE, SizeBytes(SIZE_RULE_WIDTH, 10, 0))};
    runner.SetSkipResize(true);
    runner.SetImages(&src, &dst, &resize);
    ASSERT_EQ(runner.Run(), 1);
    EXPECT_EQ(runner.ProgressCurrent(), 93);
    EXPECT_TRUE(Same(dst, src));
}

TEST(AutomationScheme, NestedSchemesStayInsideTheFoldersAndNeverLoop)
{
    testsupport::ScopedTempDir dir;
    const std::string shipped = dir.File("shipped"), user = dir.File("user");
    ASSERT_TRUE(fsys::MakeDirectories(shipped));
    ASSERT_TRUE(fsys::MakeDirectories(user));
    SchemeFolders::SetFoldersForTesting(shipped, user);
    PixelBuffer16 src, dst;
    FillRandom(src, 20, 14, 9);

    auto save = [](const std::string& path, std::vector<SchemeStep> steps) {
        std::vector<uint8_t> bytes;
        for (const SchemeStep& s : steps) {
            // Nested steps are written by hand: our writer refuses them.
            const uint32_t n = static_cast<uint32_t>(s.params.size());
            for (uint32_t v : {n + 6}) for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
            bytes.push_back(uint8_t(s.id));
            bytes.push_back(uint8_t(s.id >> 8));
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(n >> (8 * i)));
            bytes.insert(bytes.end(), s.params.begin(), s.params.end());
        }
        ASSERT_TRUE(fsys::WriteFileBytes(path, bytes));
    };
    auto nested = [](const std::string& path) { return Step(STEP_SCHEME, WriteSchemePath(FromUtf8(path))); };

    // A nested scheme runs like its steps.
    save(shipped + "/turn.bvscm", {Step(STEP_ROTATE_RIGHT)});
    save(user + "/outer.bvscm", {nested(shipped + "/turn.bvscm"), Step(STEP_FLIP_VERTICAL)});
    BatchScheme outer;
    ASSERT_EQ(outer.Load(user + "/outer.bvscm"), 1);
    ASSERT_EQ(RunScheme(outer, src, dst), 1);
    BatchScheme flat;
    flat.steps = {Step(STEP_ROTATE_RIGHT), Step(STEP_FLIP_VERTICAL)};
    PixelBuffer16 expected;
    ASSERT_EQ(RunScheme(flat, src, expected), 1);
    EXPECT_TRUE(Same(dst, expected));

    // Each of these fails its run cleanly.
    save(user + "/self.bvscm", {nested(user + "/self.bvscm")});
    save(user + "/a.bvscm", {nested(user + "/b.bvscm")});
    save(user + "/b.bvscm", {nested(user + "/a.bvscm")});
    save(dir.File("outside.bvscm"), {Step(STEP_ROTATE_RIGHT)});
    ASSERT_EQ(::symlink(dir.File("outside.bvscm").c_str(), (user + "/link.bvscm").c_str()), 0);
    save(user + "/to-outside.bvscm", {nested(dir.File("outside.bvscm"))});
    save(user + "/to-link.bvscm", {nested(user + "/link.bvscm")});
    save(user + "/to-missing.bvscm", {nested(user + "/missing.bvscm")});
    std::vector<uint8_t> unterminated = WriteSchemePath(FromUtf8(shipped + "/turn.bvscm"));
    unterminated.resize(unterminated.size() - 2);
    save(user + "/unterminated.bvscm", {Step(STEP_SCHEME, unterminated)});
    // A deep chain of distinct files stops at the depth limit.
    for (int i = 0; i < 12; ++i)
        save(user + "/deep" + std::to_string(i) + ".bvscm", {nested(user + "/deep" + std::to_string(i + 1) + ".bvscm")});
    save(user + "/deep12.bvscm", {Step(STEP_ROTATE_RIGHT)});

    for (const char* name : {"self", "a", "to-outside", "to-link", "to-missing", "unterminated", "deep0"}) {
        SCOPED_TRACE(name);
        BatchScheme s;
        ASSERT_EQ(s.Load(user + "/" + name + ".bvscm"), 1);
        EXPECT_EQ(RunScheme(s, src, dst), 0);
    }
    // A chain within the limit runs.
    BatchScheme shallow;
    ASSERT_EQ(shallow.Load(user + "/deep8.bvscm"), 1);
    EXPECT_EQ(RunScheme(shallow, src, dst), 1);
}

namespace {

// Raises cancel on the algorithm thread at the first progress report of at
// least 1 (so inside the first step), keeps that value and the completion.
class CancelOnFirstProgress : public CAlgorithmListener {
public:
    void PostAlgorithmMessage(uint32_t, intptr_t wParam, intptr_t lParam) override
    {
        std::lock_guard<ListenerMutex> lock(m_);
        if (wParam >= 1000) {
            done_ = true;
            result_ = lParam;
            cv_.notify_all();
        } else if (wParam >= 1 && cancelledAt_ < 0) {
            cancelledAt_ = wParam;
            GetAlgorithmThread().Cancel();
        }
    }
    bool Wait()
    {
        std::unique_lock<ListenerMutex> lock(m_);
        return cv_.wait_until(lock, testsupport::Deadline().When(), [&] { return done_; });
    }
    intptr_t Result() { std::lock_guard<ListenerMutex> lock(m_); return result_; }
    intptr_t CancelledAt() { std::lock_guard<ListenerMutex> lock(m_); return cancelledAt_; }

private:
    ListenerMutex m_;  // on the heap: see AlgorithmTestSupport.h
    std::condition_variable_any cv_;
    bool done_ = false;
    intptr_t result_ = -1;
    intptr_t cancelledAt_ = -1;
};

}  // namespace

TEST(AutomationScheme, CancelDuringALongStepOnTheAlgorithmThreadEndsTheRunUnblended)
{
    // A strong blur of a large picture, then a quarter turn, at strength 60.
    PixelBuffer16 src, dst;
    FillRandom(src, 3000, 2000, 11);
    BatchScheme scheme;
    scheme.steps = {Step(STEP_BLUR, BlurBytes(40.0)), Step(STEP_ROTATE_RIGHT)};
    const SchemeProgress progress(std::vector<uint16_t>{STEP_BLUR, STEP_ROTATE_RIGHT});

    GetAlgorithmThread().Start(2);
    CancelOnFirstProgress listener;
    SetAlgorithmListener(&listener);
    CAutomationScheme runner;
    runner.SetStrength(60);
    ASSERT_EQ(StartAlgorithm(&runner, &src, &dst, &scheme, 7), 1);
    EXPECT_TRUE(listener.Wait());
    GetAlgorithmThread().WaitWhileBusy();
    SetAlgorithmListener(nullptr);
    GetAlgorithmThread().Stop();

    // Cancelled inside the blur's share of the progress.
    EXPECT_GE(listener.CancelledAt(), 1);
    EXPECT_LT(listener.CancelledAt(), progress.UpperEnd(0));
    EXPECT_EQ(listener.Result(), 0);
    EXPECT_EQ(runner.WasCancelled(), 1);
    // The turn did not run.
    ASSERT_EQ(dst.width, 3000);
    ASSERT_EQ(dst.height, 2000);
    // No blend: the working image is either the source (the blur stopped
    // part way) or the whole blur (it ended first), never a mix of the two.
    if (!Same(dst, src)) {
        PixelBuffer16 blurred;
        const std::vector<uint8_t> block = BlurBytes(40.0);
        StepInput in;
        in.block = block;
        in.source = &src;
        in.destination = &blurred;
        ASSERT_EQ(StepTable::Run(STEP_BLUR, in), 1);
        EXPECT_TRUE(Same(dst, blurred));
    }
}
