// Merging aligned shots for less noise: the accumulator, the bilinear
// resampling onto the reference and the whole merge as an algorithm run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "algorithms/merge/CResampleAffine.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/ColorTables.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

namespace resampleaffinetest {

namespace {

// A smooth colour scene with fine noise: value at (x, y) of channel c.
uint8_t SceneValue(double x, double y, int c)
{
    const double v = 128 + 60 * std::sin(x * 0.05 + c) + 40 * std::cos(y * 0.07 - c);
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

// The scene seen with its point (x + dx, y + dy) at pixel (x, y), with
// noise of amplitude `noise` from `seed`.
PixelBuffer8 Shot(int32_t w, int32_t h, double dx, double dy, int noise = 0, uint32_t seed = 1)
{
    PixelBuffer8 p;
    EXPECT_TRUE(p.Create(w, h));
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* px = p.At(x, y);
            for (int c = 0; c < 3; ++c) {
                int v = SceneValue(x + dx, y + dy, c);
                if (noise) v += static_cast<int>(rng() % (2 * noise + 1)) - noise;
                px[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
            px[3] = 255;
        }
    return p;
}

AlignTransform Shift(double dx, double dy)
{
    AlignTransform t;
    t.t[2] = dx;
    t.t[5] = dy;
    return t;
}

AlignTransform Rotation(double degrees, double cx, double cy, double dx = 0, double dy = 0)
{
    const double a = degrees * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
    AlignTransform t;
    t.t[0] = c;
    t.t[1] = -s;
    t.t[2] = cx - c * cx + s * cy + dx;
    t.t[3] = s;
    t.t[4] = c;
    t.t[5] = cy - s * cx - c * cy + dy;
    return t;
}

// The 8-bit pixel a merged pixel stands for.
const uint8_t* Level(const PixelBuffer16& merged, int32_t x, int32_t y)
{
    static thread_local uint8_t out[4];
    ConvertPixel16To8(merged.At(x, y), out);
    return out;
}
// The merged form of an 8-bit pixel.
const uint16_t* Opened(const uint8_t* px)
{
    static thread_local uint16_t out[4];
    const uint8_t in[4] = {px[0], px[1], px[2], 255};
    ConvertPixels8To16FromSrgb(in, out, 1);
    return out;
}

// Runs the merge of `shots` under `transforms` on the calling thread.
CResampleAffine::Status Merge(const std::vector<PixelBuffer8>& shots, const std::vector<AlignTransform>& transforms,
                              PixelBuffer16& merged, size_t* count = nullptr)
{
    CResampleAffine merge;
    merge.SetJob(
        shots.size(),
        [&](size_t i, PixelBuffer8& image) { return image.CopyFrom(shots[i]); }, transforms.data());
    merge.Run();
    if (count) *count = merge.MergedCount();
    merged = std::move(merge.Merged());
    return merge.Outcome();
}

}  // namespace

TEST(ResampleAffine, IdenticalShotsUnderTheIdentityGiveTheShotWithNoBlackBorder)
{
    // 300 shots: beyond what 16-bit sums of 8-bit values could hold.
    for (const size_t n : {size_t{2}, size_t{3}, size_t{300}}) {
        const PixelBuffer8 shot = Shot(61, 37, 0, 0, 20);
        std::vector<PixelBuffer8> shots(n);
        for (PixelBuffer8& s : shots) ASSERT_TRUE(s.CopyFrom(shot));
        PixelBuffer16 merged;
        ASSERT_EQ(Merge(shots, std::vector<AlignTransform>(n), merged), CResampleAffine::Status::kMerged) << n;
        ASSERT_EQ(merged.width, 61);
        ASSERT_EQ(merged.height, 37);
        // The shot as it opens in the editor, to the last row and column.
        PixelBuffer16 opened;
        ASSERT_EQ(opened.FromImage8(&shot, 1), 1);
        ASSERT_EQ(merged.size, opened.size);
        EXPECT_EQ(std::memcmp(merged.pixels, opened.pixels, merged.size), 0) << n << " shots";
    }
}

TEST(ResampleAffine, ShiftedShotsMergeIntoTheReferenceWhereAllCoverIt)
{
    constexpr int32_t w = 120, h = 90;
    // Shot i shows the scene moved by (dx, dy): the reference point (x, y)
    // lies at (x - dx, y - dy) in it.
    const std::vector<std::pair<double, double>> moves = {{0, 0}, {3, -2}, {-4.5, 1.25}, {0.5, 0.5}, {-2, -3.75}};
    std::vector<PixelBuffer8> shots;
    std::vector<AlignTransform> transforms;
    for (const auto& [dx, dy] : moves) {
        shots.push_back(Shot(w, h, dx, dy));
        transforms.push_back(Shift(-dx, -dy));
    }
    PixelBuffer16 merged;
    size_t count = 0;
    ASSERT_EQ(Merge(shots, transforms, merged, &count), CResampleAffine::Status::kMerged);
    EXPECT_EQ(count, moves.size());
    // Inside the part every shot covers, the blend of a smooth scene stays
    // within one level of the reference (bilinear rounding down included).
    int worst = 0;
    for (int32_t y = 6; y < h - 6; ++y)
        for (int32_t x = 6; x < w - 6; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(Level(merged, x, y)[c] - shots[0].At(x, y)[c]));
    EXPECT_LE(worst, 1);
}

TEST(ResampleAffine, APixelOnlyOneShotCoversKeepsItsValue)
{
    constexpr int32_t w = 50, h = 40;
    const PixelBuffer8 reference = Shot(w, h, 0, 0, 30, 3);
    const PixelBuffer8 other = Shot(w, h, 10, 0, 30, 4);
    std::vector<PixelBuffer8> shots(2);
    ASSERT_TRUE(shots[0].CopyFrom(reference));
    ASSERT_TRUE(shots[1].CopyFrom(other));
    // The second shot covers reference columns 0 .. w - 11 only.
    PixelBuffer16 merged;
    ASSERT_EQ(Merge(shots, {Shift(0, 0), Shift(10, 0)}, merged), CResampleAffine::Status::kMerged);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = w - 10; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(merged.At(x, y)[c], Opened(reference.At(x, y))[c]) << x << "," << y;
    // Where both cover, the mean (rounded down) of the two.
    uint8_t mean[4];
    for (int c = 0; c < 3; ++c) mean[c] = static_cast<uint8_t>((reference.At(5, 5)[c] + other.At(15, 5)[c]) / 2);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(merged.At(5, 5)[c], Opened(mean)[c]);
}

TEST(ResampleAffine, ShotsOfAnotherSizeOrInvalidTransformsAreLeftOut)
{
    std::vector<PixelBuffer8> shots;
    shots.push_back(Shot(40, 30, 0, 0));
    shots.push_back(Shot(30, 40, 0, 0));
    shots.push_back(Shot(40, 30, 0, 0));
    std::vector<AlignTransform> transforms(3);
    PixelBuffer16 merged;
    size_t count = 0;
    EXPECT_EQ(Merge(shots, transforms, merged, &count), CResampleAffine::Status::kMerged);
    EXPECT_EQ(count, 2u);
    transforms[2].valid = 0;
    EXPECT_EQ(Merge(shots, transforms, merged, &count), CResampleAffine::Status::kTooFew);
    EXPECT_EQ(count, 1u);
    EXPECT_FALSE(merged.HasPixels());
    // A transform that is not a number covers nothing.
    transforms[2] = AlignTransform();
    transforms[2].t[0] = std::nan("");
    EXPECT_EQ(Merge(shots, transforms, merged, &count), CResampleAffine::Status::kTooFew);
}

TEST(ResampleAffine, AShotThatCannotBeLoadedEndsTheMerge)
{
    const std::vector<AlignTransform> transforms(3);
    CResampleAffine merge;
    int loads = 0;
    merge.SetJob(
        3,
        [&](size_t i, PixelBuffer8& image) {
            ++loads;
            if (i == 1) return 0;
            image = Shot(20, 20, 0, 0);
            return 1;
        },
        transforms.data());
    merge.Run();
    EXPECT_EQ(merge.Outcome(), CResampleAffine::Status::kLoadFailed);
    EXPECT_EQ(merge.FailedIndex(), 1u);
    EXPECT_EQ(loads, 2) << "nothing is loaded after the failure";
    EXPECT_FALSE(merge.Merged().HasPixels());
}

namespace {

// The merge run on the algorithm thread with n help threads.
void MergeOnAlgorithmThread(int helpThreads, const std::vector<PixelBuffer8>& shots,
                            const std::vector<AlignTransform>& transforms, PixelBuffer16& merged)
{
    GetAlgorithmThread().Stop();
    ASSERT_EQ(GetAlgorithmThread().Start(helpThreads), 1);
    CResampleAffine merge;
    merge.SetJob(
        shots.size(), [&](size_t i, PixelBuffer8& image) { return image.CopyFrom(shots[i]); }, transforms.data());
    ASSERT_EQ(StartAlgorithm(&merge, nullptr, nullptr, nullptr, 0), 1);
    GetAlgorithmThread().WaitWhileBusy();
    GetAlgorithmThread().Stop();
    EXPECT_EQ(merge.Outcome(), CResampleAffine::Status::kMerged);
    merged = std::move(merge.Merged());
}

std::atomic<int> g_chunksSeen{0};

}  // namespace

TEST(ResampleAffine, TheMergeIsTheSameWithOneAndEightHelpThreads)
{
    constexpr int32_t w = 333, h = 251;
    std::vector<PixelBuffer8> shots;
    std::vector<AlignTransform> transforms;
    for (int i = 0; i < 4; ++i) {
        shots.push_back(Shot(w, h, i * 0.7, -i * 0.4, 25, static_cast<uint32_t>(10 + i)));
        transforms.push_back(Rotation(0.3 * (i - 2), w / 2.0, h / 2.0, -i * 0.7, i * 0.4));
    }
    PixelBuffer16 one, eight;
    MergeOnAlgorithmThread(1, shots, transforms, one);
    MergeOnAlgorithmThread(8, shots, transforms, eight);
    ASSERT_TRUE(one.HasPixels());
    ASSERT_TRUE(eight.HasPixels());
    ASSERT_EQ(one.size, eight.size);
    EXPECT_EQ(std::memcmp(one.pixels, eight.pixels, one.size), 0);
}

TEST(ResampleAffine, ACancelledMergeEndsWithoutAResult)
{
    std::vector<PixelBuffer8> shots;
    for (int i = 0; i < 3; ++i) shots.push_back(Shot(200, 300, 0, 0, 10, static_cast<uint32_t>(i)));
    const std::vector<AlignTransform> transforms(3, Rotation(0.5, 100, 150));
    ASSERT_EQ(GetAlgorithmThread().Start(2), 1);
    g_chunksSeen = 0;
    // Cancel as the second shot's rows are handed out.
    SetChunkObserver([](CAlgorithm*, int32_t, int32_t) {
        if (++g_chunksSeen == RowChunkCount(300, 8) + 1) GetAlgorithmThread().Cancel();
    });
    CResampleAffine merge;
    merge.SetJob(
        3, [&](size_t i, PixelBuffer8& image) { return image.CopyFrom(shots[i]); }, transforms.data());
    ASSERT_EQ(StartAlgorithm(&merge, nullptr, nullptr, nullptr, 0), 1);
    GetAlgorithmThread().WaitWhileBusy();
    SetChunkObserver(nullptr);
    GetAlgorithmThread().Stop();
    EXPECT_EQ(merge.Outcome(), CResampleAffine::Status::kCancelled);
    EXPECT_EQ(merge.WasCancelled(), 1);
    EXPECT_FALSE(merge.Merged().HasPixels());
}

TEST(ResampleAffine, TheIdentityMergeMatchesImageMagicksMeanWithinOneLevel)
{
    BV_REQUIRE_TOOLS("convert", "compare");
    testsupport::ScopedTempDir dir;
    constexpr int32_t w = 257, h = 131;
    std::vector<PixelBuffer8> shots;
    std::string names;
    for (int i = 0; i < 5; ++i) {
        shots.push_back(Shot(w, h, 0, 0, 60, static_cast<uint32_t>(100 + i)));
        const std::string path = dir.File("shot" + std::to_string(i) + ".png");
        ASSERT_EQ(shots.back().SaveFile(FromUtf8(path), false), 1);
        names += " " + testsupport::ShellQuote(path);
    }
    PixelBuffer16 merged;
    ASSERT_EQ(Merge(shots, std::vector<AlignTransform>(shots.size()), merged), CResampleAffine::Status::kMerged);
    PixelBuffer8 ours;
    ASSERT_EQ(merged.ConvertTo8(&ours), 1);
    const std::string oursPath = dir.File("ours.png"), theirsPath = dir.File("theirs.png");
    ASSERT_EQ(ours.SaveFile(FromUtf8(oursPath), false), 1);
    ASSERT_EQ(testsupport::RunCommand("convert" + names + " -evaluate-sequence mean " +
                                      testsupport::ShellQuote(theirsPath)),
              0);
    // Pixels more than one level apart in any channel (0.4% admits one
    // level of 255 and no more).
    std::string differing;
    testsupport::RunCommand("compare -metric AE -fuzz 0.4% " + testsupport::ShellQuote(oursPath) + " " +
                                testsupport::ShellQuote(theirsPath) + " null: 2>&1",
                            &differing);
    EXPECT_EQ(differing, "0");
    // And they are not simply equal to one of the shots.
    std::string fromFirst;
    testsupport::RunCommand("compare -metric AE -fuzz 0.4% " + testsupport::ShellQuote(oursPath) + " " +
                                testsupport::ShellQuote(dir.File("shot0.png")) + " null: 2>&1",
                            &fromFirst);
    EXPECT_GT(std::atoi(fromFirst.c_str()), w * h / 2);
}

TEST(ResampleAffine, TheMeanIsTheSumDividedByTheCountRoundedDownForAnyCount)
{
    // Counts from 1 up, some beyond a million; sums anywhere in 0 .. 255 n.
    MergeAccumulator acc;
    ASSERT_EQ(acc.Create(512, 64), 1);
    std::mt19937 rng(5);
    for (int32_t y = 0; y < acc.height; ++y)
        for (int32_t x = 0; x < acc.width; ++x) {
            uint32_t* cell = acc.At(x, y);
            const uint32_t n = y < 60 ? static_cast<uint32_t>(1 + x + 512 * y) : (1u << 20) + static_cast<uint32_t>(x * 977);
            cell[3] = x == 7 && y == 7 ? 0 : n;
            for (int c = 0; c < 3; ++c)
                cell[c] = c == 0 ? 255u * n : c == 1 ? 255u * n - 1 : static_cast<uint32_t>(rng() % (255ull * n + 1));
        }
    PixelBuffer16 merged;
    ASSERT_EQ(FinishMerge(acc, merged), 1);
    for (int32_t y = 0; y < acc.height; ++y)
        for (int32_t x = 0; x < acc.width; ++x) {
            const uint32_t* cell = acc.At(x, y);
            uint8_t want[4] = {0, 0, 0, 255};
            if (cell[3])
                for (int c = 0; c < 3; ++c) want[c] = static_cast<uint8_t>(cell[c] / cell[3]);
            const uint16_t* opened = Opened(want);
            for (int c = 0; c < 4; ++c) ASSERT_EQ(merged.At(x, y)[c], opened[c]) << x << "," << y << " channel " << c;
        }
}

}  // namespace resampleaffinetest
