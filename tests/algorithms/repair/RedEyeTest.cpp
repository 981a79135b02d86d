// Red-eye correction: the weight tables, the sizes of a usable area, the
// pull of red towards max(G, B), and what stays untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "../TestImages.h"
#include "algorithms/repair/CRedEye.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/MaskBuffer8.h"

namespace {

void Area(MaskBuffer8& m, int w, int h, int left, int top, int aw, int ah, uint8_t value = 255)
{
    ASSERT_TRUE(m.Create(w, h));
    std::memset(m.pixels, 0, m.size);
    for (int y = top; y < top + ah; ++y) std::memset(m.Row(y) + left, value, static_cast<size_t>(aw));
}

int RedEye(PixelBuffer16& src, PixelBuffer16& dst, const MaskBuffer8& mask, CRedEye* alg = nullptr)
{
    CRedEye own;
    CRedEye& a = alg ? *alg : own;
    a.params.mask = &mask;
    a.SetImages(&src, &dst, nullptr);
    return a.Run();
}

// The working pixel of a hue, saturation and lightness.
void PixelFromHsl(uint16_t* p, uint16_t h, uint16_t s, uint16_t l)
{
    p[2] = h;
    p[1] = s;
    p[0] = l;
    p[3] = 65535;
    ConvertHslToRgb16(p, 1);
}

}  // namespace

TEST(RedEye, WeightTables)
{
    auto t = std::make_unique<CRedEye::WeightTable>();
    CRedEye::BuildLightnessWeights(*t);
    struct Case {
        int index, want;
    };
    for (const Case c : {Case{999, 0}, Case{1000, 0}, Case{2999, 169}, Case{3000, 255}, Case{19999, 255},
                         Case{20000, 255}, Case{27500, 127}, Case{35000, 0}, Case{65535, 0}})
        EXPECT_EQ((*t)[c.index], c.want) << "lightness " << c.index;
    CRedEye::BuildHueWeights(*t);
    for (const Case c : {Case{0, 255}, Case{7999, 255}, Case{8000, 255}, Case{10000, 128}, Case{11999, 1},
                         Case{12000, 0}, Case{32768, 0}, Case{65535, 255}, Case{65536 - 9000, 192}})
        EXPECT_EQ((*t)[c.index], c.want) << "hue " << c.index;
    CRedEye::BuildSaturationWeights(*t);
    for (const Case c : {Case{11999, 0}, Case{12000, 0}, Case{17000, 127}, Case{22000, 255}, Case{65535, 255}})
        EXPECT_EQ((*t)[c.index], c.want) << "saturation " << c.index;
}

TEST(RedEye, AreaSizesItAccepts)
{
    struct Case {
        const char* name;
        int w, h, aw, ah, want;
    };
    const Case cases[] = {
        {"4 x 4", 100, 100, 4, 4, 1},
        {"3 wide", 100, 100, 3, 6, 0},
        {"3 high", 100, 100, 6, 3, 0},
        {"50 wide on 100", 100, 100, 50, 20, 1},
        {"51 wide on 100", 100, 100, 51, 20, 0},
        {"51 high on 101", 80, 101, 10, 51, 0},
        {"50 high on 101", 80, 101, 10, 50, 1},
        {"empty", 100, 100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer16 src, dst;
        FillRandom(src, c.w, c.h, 4);
        FillFlat(dst, 3, 3, 7, 7, 7);
        MaskBuffer8 mask;
        Area(mask, c.w, c.h, 10, 10, c.aw, c.ah);
        EXPECT_EQ(RedEye(src, dst, mask), c.want);
        if (!c.want) {
            EXPECT_EQ(dst.width, 3);  // refused: untouched
        }
    }
    // A mask of another size than the image is refused.
    PixelBuffer16 src, dst;
    FillRandom(src, 100, 100, 4);
    MaskBuffer8 mask;
    Area(mask, 90, 100, 10, 10, 8, 8);
    EXPECT_EQ(RedEye(src, dst, mask), 0);
}

TEST(RedEye, ARedPupilLosesItsRedAndOnlyInsideTheArea)
{
    // A dark grey-blue photo with a pupil of saturated red (hue 0,
    // saturation 65535, lightness 10000).
    PixelBuffer16 src, dst;
    FillFlat(src, 120, 100, 9000, 6000, 5000);
    uint16_t red[4];
    PixelFromHsl(red, 0, 65535, 10000);
    ASSERT_GT(red[2], 15000);
    for (int y = 40; y < 56; ++y)
        for (int x = 50; x < 66; ++x) std::memcpy(src.At(x, y), red, 8);
    // A red patch outside the painted area keeps its red.
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x) std::memcpy(src.At(x, y), red, 8);
    MaskBuffer8 mask;
    Area(mask, 120, 100, 46, 36, 24, 24);
    CRedEye alg;
    ASSERT_EQ(RedEye(src, dst, mask, &alg), 1);
    EXPECT_EQ(alg.Bounds().left, 46);
    EXPECT_EQ(alg.Bounds().right, 70);
    // Full redness in the pupil, after softening too: R becomes max(G, B).
    EXPECT_EQ(alg.Redness().Row(12)[12], 255);
    for (int y = 42; y < 54; ++y)
        for (int x = 52; x < 64; ++x) {
            const uint16_t* p = dst.At(x, y);
            ASSERT_EQ(p[2], std::max(p[0], p[1])) << x << "," << y;
            ASSERT_EQ(p[0], red[0]);
            ASSERT_EQ(p[1], red[1]);
            ASSERT_EQ(p[3], 65535);
        }
    // The grey-blue around the pupil is not red: untouched, inside the
    // area and out; and so is the red patch outside it.
    EXPECT_EQ(std::memcmp(dst.At(47, 37), src.At(47, 37), 8), 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 120; ++x)
            if (x < 46 || x >= 70 || y < 36 || y >= 60) {
                ASSERT_EQ(std::memcmp(dst.At(x, y), src.At(x, y), 8), 0);
            }
}

TEST(RedEye, AWeakerStrokeTakesLessRed)
{
    PixelBuffer16 src, full, half;
    uint16_t red[4];
    PixelFromHsl(red, 0, 65535, 10000);
    ASSERT_TRUE(src.Create(60, 60));
    for (size_t i = 0; i < src.count; ++i) std::memcpy(src.pixels + 4 * i, red, 8);
    MaskBuffer8 strong, weak;
    Area(strong, 60, 60, 20, 20, 10, 10, 255);
    Area(weak, 60, 60, 20, 20, 10, 10, 40);
    ASSERT_EQ(RedEye(src, full, strong), 1);
    ASSERT_EQ(RedEye(src, half, weak), 1);
    const uint16_t r = red[2], target = std::max(red[0], red[1]);
    // Redness 40 pulls by k = 80 of 255.
    EXPECT_EQ(half.At(25, 25)[2], (target * 80 + r * (255 - 80)) / 255);
    EXPECT_EQ(full.At(25, 25)[2], target);
}
