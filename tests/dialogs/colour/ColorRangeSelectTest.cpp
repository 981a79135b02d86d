// Colour range selection: the trapezoid, the membership per condition and
// their combinations, the edge strength and the layer's box, the
// intersection with the selection, the preview in both modes, OK's replace,
// add and subtract with "Lastarea" kept only when there was a selection, the
// presets, and the dialog's OK, refusal and timer-driven preview.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/colour/CColorAdjust.h"
#include "algorithms/geometry/DocumentGeometry.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/document/CBVDoc.h"
#include "core/pixels/ColorTables.h"
#include "core/document/SavedMask.h"
#include "core/algorithm/SeededRandom.h"
#include "dialogs/colour/CSelColorDlg.h"
#include "dialogs/colour/ColorRangeMask.h"
#include "ui/DialogHarness.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/dialogs/DialogControls.h"
#include "ui/skin/CUIResource.h"

namespace {

// A document of one layer of w x h pixels, each from fill(x, y) as B, G, R.
template <typename F>
void MakeDoc(CBVDoc& doc, int w, int h, F fill)
{
    PixelBuffer16 image;
    ASSERT_EQ(image.Create(w, h), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = image.At(x, y);
            const std::array<uint16_t, 3> bgr = fill(x, y);
            p[0] = bgr[0];
            p[1] = bgr[1];
            p[2] = bgr[2];
            p[3] = 65535;
        }
    ASSERT_NE(doc.AddLayerFromImage(image, u"Background"), nullptr);
}

ColorRangeConditions RedRange()
{
    const ColorRangePreset* red = FindColorRangePreset(1);
    ColorRangeConditions k;
    k.hue = 1;
    k.corners = red->corners;
    k.hueOffset = red->hueOffset;
    return k;
}

uint8_t Membership(const ColorRangeConditions& k, int b, int g, int r)
{
    std::vector<uint8_t> table(65536);
    const int32_t limits[4] = {k.corners[0], k.corners[1], k.corners[2], k.corners[3]};
    BuildHueRangeTable(limits, k.hueOffset, table.data());
    return ColorRangeMembership(k, table.data(), b, g, r);
}

size_t SavedNamed(const CBVDoc& doc, std::u16string_view name)
{
    size_t n = 0;
    for (const SavedMask* m : doc.savedMasks)
        if (std::u16string_view(m->name) == name) ++n;
    return n;
}

}  // namespace

TEST(ColorRangeMask, TrapezoidRisesHoldsAndFalls)
{
    const struct {
        int a, b, c, d, v, want;
    } cases[] = {
        {0, 100, 200, 300, 0, 0},     {0, 100, 200, 300, 50, 127}, {0, 100, 200, 300, 100, 255},
        {0, 100, 200, 300, 199, 255}, {0, 100, 200, 300, 250, 128}, {0, 100, 200, 300, 300, 0},
        {0, 0, 3334, 8283, 0, 255},   {kToneS160, kToneS192, 65536, 65536, 65535, 255},
        {kToneS160, kToneS192, 65536, 65536, 28542, 127},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrapezoidWeight(c.a, c.b, c.c, c.d, c.v), c.want) << c.a << " " << c.b << " " << c.v;
}

TEST(ColorRangeMask, ToneConditionsFollowTheThresholdsAndUnite)
{
    // Grey pixels: Y equals the value.
    ColorRangeConditions high, mid, shadow, highShadow;
    high.highlight = 1;
    mid.midtone = 1;
    shadow.shadow = 1;
    highShadow.highlight = highShadow.shadow = 1;
    const struct {
        const ColorRangeConditions* k;
        int y, want;
    } cases[] = {
        {&high, 22839, 0},   {&high, kToneS160, 0},  {&high, 28542, 127}, {&high, kToneS192, 255},
        {&high, 65535, 255}, {&mid, 3333, 0},        {&mid, 5808, 127},   {&mid, 10000, 255},
        {&mid, 34244, 0},    {&shadow, 3000, 255},   {&shadow, 8283, 0},  {&highShadow, 3000, 255},
        {&highShadow, 40000, 255}, {&highShadow, 15000, 0},
        // Both ramps part way: 28542 gives highlight 127 and shadow 0.
        {&highShadow, 28542, 127},
    };
    for (const auto& c : cases) EXPECT_EQ(Membership(*c.k, c.y, c.y, c.y), c.want) << c.y;
    // A union of two partial weights: at 5808 midtone gives 127, then
    // shadow 128 joins it.
    ColorRangeConditions midShadow;
    midShadow.midtone = midShadow.shadow = 1;
    EXPECT_EQ(Membership(midShadow, 5808, 5808, 5808), (128 * 255 + (255 - 128) * 127) / 255);
}

TEST(ColorRangeMask, HueNeedsColourAndIsScaledNearBlack)
{
    const ColorRangeConditions red = RedRange();
    EXPECT_EQ(Membership(red, 0, 0, 65535), 255);        // pure red
    EXPECT_EQ(Membership(red, 30000, 30000, 30000), 0);  // grey: no colour
    EXPECT_EQ(Membership(red, 65535, 0, 0), 0);          // blue is out of the range
    // Near black (L 100): scaled down by L / 256.
    EXPECT_EQ(Membership(red, 0, 0, 200), 100 * 256 * 255 / 65536);
    // Near white (L 62000): by (65536 - L) / 22 of 256.
    EXPECT_EQ(Membership(red, 58465, 58465, 65535), (65536 - 62000) / 22 * 256 * 255 / 65536);
    // With a tone condition the hue scales the tone: red's Y is 19660, no
    // highlight.
    ColorRangeConditions redHigh = red;
    redHigh.highlight = 1;
    EXPECT_EQ(Membership(redHigh, 0, 0, 65535), 0);
    ColorRangeConditions redShadow = red;
    redShadow.shadow = 1;
    EXPECT_EQ(Membership(redShadow, 0, 0, 65535), 0);
    EXPECT_EQ(Membership(redShadow, 0, 0, 9000), 255 * Membership(red, 0, 0, 9000) / 255);
}

TEST(ColorRangeMask, PresetsPutTheirColourInTheFullPart)
{
    const struct {
        int id;
        uint16_t b, g, r;
    } colours[] = {{1, 0, 0, 65535},     {2, 0, 65535, 65535}, {3, 0, 65535, 0},
                   {4, 65535, 65535, 0}, {5, 65535, 0, 0},     {6, 65535, 0, 65535}};
    for (const auto& c : colours) {
        const ColorRangePreset* p = FindColorRangePreset(c.id);
        ASSERT_NE(p, nullptr);
        ColorRangeConditions k;
        k.hue = 1;
        k.corners = p->corners;
        k.hueOffset = p->hueOffset;
        EXPECT_EQ(Membership(k, c.b, c.g, c.r), 255) << c.id;
        // Every other preset colour is left out.
        for (const auto& o : colours) {
            if (o.id != c.id) {
                EXPECT_LT(Membership(k, o.b, o.g, o.r), 255) << c.id << " " << o.id;
            }
        }
    }
    ASSERT_NE(FindColorRangePreset(7), nullptr);
    EXPECT_TRUE(FindColorRangePreset(7)->midtone);
    EXPECT_EQ(FindColorRangePreset(8), nullptr);
}

TEST(ColorRangeMask, MaskCoversOnlyTheLayerAndEqualsOnePass)
{
    // A background and a smaller random layer at (5, -3), partly off the
    // canvas, as the active layer.
    CBVDoc doc;
    MakeDoc(doc, 40, 30, [](int, int) { return std::array<uint16_t, 3>{0, 0, 65535}; });
    PixelBuffer16 top;
    ASSERT_EQ(top.Create(50, 20), 1);
    SeededRandom random(7);
    for (size_t i = 0; i < top.count * 4; ++i) top.pixels[i] = uint16_t(random.Next32() & 0xFFFF);
    CBVLayer* layer = doc.AddLayerFromImage(top, u"top");
    ASSERT_NE(layer, nullptr);
    layer->x = 5;
    layer->y = -3;
    ColorRangeConditions k = RedRange();
    k.midtone = 1;
    MaskBuffer8 mask;
    ASSERT_EQ(BuildColorRangeMask(doc, k, mask), 1);
    ASSERT_EQ(mask.width, 40);
    ASSERT_EQ(mask.height, 30);
    std::vector<uint8_t> table(65536);
    const int32_t limits[4] = {k.corners[0], k.corners[1], k.corners[2], k.corners[3]};
    BuildHueRangeTable(limits, k.hueOffset, table.data());
    int covered = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const int lx = x - 5, ly = y + 3;
            uint8_t want = 0;
            if (lx >= 0 && lx < 50 && ly >= 0 && ly < 20) {
                const uint16_t* p = layer->image.At(lx, ly);
                want = ColorRangeMembership(k, table.data(), p[0], p[1], p[2]);
                covered += want > 0;
            }
            ASSERT_EQ(mask.Row(y)[x], want) << x << "," << y;
        }
    EXPECT_GT(covered, 20);
    // No active layer: no mask.
    CBVDoc empty;
    EXPECT_EQ(BuildColorRangeMask(empty, k, mask), 0);
}

TEST(ColorRangeMask, HelpThreadsGiveTheBytesOfOnePass)
{
    // Rows that do not fall on chunk sizes; hue, tones and edges at once.
    CBVDoc doc;
    SeededRandom random(11);
    MakeDoc(doc, 613, 419, [&](int x, int y) {
        const uint16_t r = uint16_t(random.Next32() & 0xFFFF);
        return std::array<uint16_t, 3>{uint16_t(x * 100), uint16_t(y * 150), r};
    });
    ColorRangeConditions k = RedRange();
    k.midtone = k.shadow = 1;
    ColorRangeConditions edges;
    edges.edge = 1;
    for (const ColorRangeConditions* c : {&k, &edges}) {
        GetAlgorithmThread().Stop();
        MaskBuffer8 alone;
        ASSERT_EQ(BuildColorRangeMask(doc, *c, alone), 1);
        for (int helpers : {1, 8}) {
            GetAlgorithmThread().Start(helpers);
            MaskBuffer8 shared;
            ASSERT_EQ(BuildColorRangeMask(doc, *c, shared), 1);
            GetAlgorithmThread().Stop();
            ASSERT_EQ(shared.size, alone.size);
            EXPECT_EQ(std::memcmp(shared.pixels, alone.pixels, alone.size), 0) << helpers;
        }
    }
}

// The preview of an active layer hanging over two edges of the canvas, in
// both modes: the same bytes on the calling thread alone and over any
// number of help threads.
// The mask is the membership of each pixel under every mix of hue and
// tones (random pixels: every luma and hue).
TEST(ColorRangeMask, EveryMixOfHueAndTonesGivesEachPixelsMembership)
{
    CBVDoc doc;
    SeededRandom random(23);
    MakeDoc(doc, 256, 200, [&](int, int) {
        const uint32_t r = random.Next32(), s = random.Next32();
        return std::array<uint16_t, 3>{uint16_t(r), uint16_t(r >> 16), uint16_t(s)};
    });
    struct Mix {
        int hue, highlight, midtone, shadow;
    };
    const Mix mixes[] = {{0, 0, 1, 0}, {0, 1, 0, 1}, {0, 1, 1, 1}, {1, 1, 0, 0}, {1, 0, 1, 1}, {1, 0, 0, 1}};
    for (const Mix& mix : mixes) {
        ColorRangeConditions k = RedRange();
        k.hue = mix.hue;
        k.highlight = mix.highlight;
        k.midtone = mix.midtone;
        k.shadow = mix.shadow;
        MaskBuffer8 mask;
        ASSERT_EQ(BuildColorRangeMask(doc, k, mask), 1);
        std::vector<uint8_t> table(65536);
        const int32_t limits[4] = {k.corners[0], k.corners[1], k.corners[2], k.corners[3]};
        BuildHueRangeTable(limits, k.hueOffset, table.data());
        int some = 0;
        for (int y = 0; y < doc.height; ++y)
            for (int x = 0; x < doc.width; ++x) {
                const uint16_t* p = doc.layers[0]->image.At(x, y);
                const uint8_t want = ColorRangeMembership(k, table.data(), p[0], p[1], p[2]);
                some += want > 0;
                ASSERT_EQ(mask.Row(y)[x], want) << mix.hue << mix.highlight << mix.midtone << mix.shadow << " at " << x
                                                << "," << y;
            }
        EXPECT_GT(some, 0) << mix.hue << mix.highlight << mix.midtone << mix.shadow;
    }
}

TEST(ColorRangeMask, HelpThreadsGiveThePreviewOfOnePass)
{
    CBVDoc doc;
    SeededRandom random(5);
    MakeDoc(doc, 613, 419, [&](int x, int y) {
        return std::array<uint16_t, 3>{uint16_t(x * 90), uint16_t(y * 130), uint16_t(random.Next32() & 0xFFFF)};
    });
    PixelBuffer16 upper;
    ASSERT_EQ(upper.Create(300, 500), 1);
    for (size_t i = 0; i < upper.count; ++i) {
        uint16_t* p = upper.pixels + i * 4;
        const uint32_t r = random.Next32();
        p[0] = uint16_t(r);
        p[1] = uint16_t(r >> 8);
        p[2] = uint16_t(r >> 16);
        p[3] = uint16_t(r >> 3);  // every opacity, so the squares show through
    }
    CBVLayer* layer = doc.AddLayerFromImage(upper, u"upper");
    ASSERT_NE(layer, nullptr);
    layer->x = -37;
    layer->y = 50;
    MaskBuffer8 mask;
    ASSERT_EQ(mask.Create(doc.width, doc.height), 1);
    for (size_t i = 0; i < mask.size; ++i) mask.pixels[i] = uint8_t(random.Next32());
    for (int mode : {kPreviewGrey, kPreviewTransparent}) {
        GetAlgorithmThread().Stop();
        PixelBuffer8 alone;
        ASSERT_EQ(RenderColorRangePreview(doc, mask, mode, alone), 1);
        for (int helpers : {1, 3, 8}) {
            GetAlgorithmThread().Start(helpers);
            PixelBuffer8 shared;
            ASSERT_EQ(RenderColorRangePreview(doc, mask, mode, shared), 1);
            GetAlgorithmThread().Stop();
            ASSERT_EQ(shared.size, alone.size);
            EXPECT_EQ(std::memcmp(shared.pixels, alone.pixels, alone.size), 0) << mode << " " << helpers;
        }
        // Pixel by pixel: the layer's pixel where it covers the canvas,
        // transparent black elsewhere, then the membership and the squares.
        for (int y = 0; y < doc.height; ++y)
            for (int x = 0; x < doc.width; ++x) {
                uint8_t q[4] = {0, 0, 0, 0};
                const int lx = x - layer->x, ly = y - layer->y;
                if (lx >= 0 && ly >= 0 && lx < upper.width && ly < upper.height)
                    ConvertPixel16To8(layer->image.At(lx, ly), q);
                const uint8_t m = mask.Row(y)[x];
                if (mode == kPreviewGrey)
                    q[0] = q[1] = q[2] = m;
                else
                    q[3] = uint8_t(unsigned(q[3]) * m / 255u);
                const int square = ((x / 8 + y / 8) & 1) ? 160 : 240;
                for (int c = 0; c < 3; ++c) {
                    const int want = q[3] == 255 ? q[c] : q[c] + (square - q[c]) * (255 - q[3]) / 255;
                    ASSERT_EQ(alone.At(x, y)[c], want) << mode << " at " << x << "," << y;
                }
                ASSERT_EQ(alone.At(x, y)[3], 255);
            }
    }
}

TEST(ColorRangeMask, EdgeAloneKeepsEdgesAndClearsTheBoxBorder)
{
    // Dark left half, light right half: the edge between columns 4 and 5.
    CBVDoc doc;
    MakeDoc(doc, 10, 8, [](int x, int) {
        const uint16_t v = x < 5 ? 2000 : 50000;
        return std::array<uint16_t, 3>{v, v, v};
    });
    ColorRangeConditions k;
    k.edge = 1;
    MaskBuffer8 mask;
    ASSERT_EQ(BuildColorRangeMask(doc, k, mask), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool border = x == 0 || y == 0 || x == 9 || y == 7;
            const bool edge = x == 4 || x == 5;
            EXPECT_EQ(mask.Row(y)[x], border || !edge ? 0 : 255) << x << "," << y;
        }
    // A gentle step: the strength is the 3 x 3 difference of the sRGB grey.
    MaskBuffer8 soft;
    ASSERT_EQ(soft.Create(10, 8), 1);
    std::memset(soft.pixels, 200, soft.size);
    PixelBuffer16 layer;
    ASSERT_EQ(layer.Create(10, 8), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const uint16_t v = x < 5 ? 20000 : 21000;
            uint16_t* p = layer.At(x, y);
            p[0] = p[1] = p[2] = v;
            p[3] = 65535;
        }
    ASSERT_EQ(ApplyEdgeStrength(soft, layer, 0, 0), 1);
    const int step = 3 * (SrgbEncodeTable[21000] - SrgbEncodeTable[20000]);
    EXPECT_EQ(soft.Row(3)[4], 200 * step / 255);
    EXPECT_EQ(soft.Row(3)[2], 0);
    // A layer two pixels wide leaves the mask alone.
    PixelBuffer16 thin;
    ASSERT_EQ(thin.Create(2, 8), 1);
    std::memset(thin.pixels, 0, thin.size);
    std::memset(soft.pixels, 200, soft.size);
    ASSERT_EQ(ApplyEdgeStrength(soft, thin, 3, 0), 1);
    for (size_t i = 0; i < soft.size; ++i) ASSERT_EQ(soft.pixels[i], 200);
    // An offset layer: its box on the canvas is what loses its border.
    std::memset(soft.pixels, 200, soft.size);
    ASSERT_EQ(ApplyEdgeStrength(soft, layer, 6, 2), 1);  // box 6..9 x 2..7
    EXPECT_EQ(soft.Row(1)[7], 200);  // above the box
    EXPECT_EQ(soft.Row(2)[7], 0);    // its first row
    EXPECT_EQ(soft.Row(4)[6], 0);    // its first column
    EXPECT_EQ(soft.Row(4)[5], 200);  // left of it
}

TEST(ColorRangeMask, IntersectionScalesByTheSelection)
{
    MaskBuffer8 mask, selection;
    ASSERT_EQ(mask.Create(4, 1), 1);
    ASSERT_EQ(selection.Create(4, 1), 1);
    const uint8_t m[4] = {255, 200, 100, 0}, s[4] = {255, 128, 0, 255};
    std::memcpy(mask.pixels, m, 4);
    std::memcpy(selection.pixels, s, 4);
    ASSERT_EQ(IntersectWithSelection(mask, &selection), 1);
    EXPECT_EQ(mask.pixels[0], 255);
    EXPECT_EQ(mask.pixels[1], 200 * 128 / 255);
    EXPECT_EQ(mask.pixels[2], 0);
    EXPECT_EQ(mask.pixels[3], 0);
    // No selection, or one of another size: unchanged.
    std::memcpy(mask.pixels, m, 4);
    EXPECT_EQ(IntersectWithSelection(mask, nullptr), 0);
    MaskBuffer8 other;
    ASSERT_EQ(other.Create(2, 2), 1);
    EXPECT_EQ(IntersectWithSelection(mask, &other), 0);
    EXPECT_EQ(std::memcmp(mask.pixels, m, 4), 0);
}

TEST(ColorRangeMask, PreviewShowsGreyOrTransparencyOverTheCheckerboard)
{
    // A 20 x 10 canvas, the active layer 8 x 10 at (4, 0): opaque mid grey.
    CBVDoc doc;
    MakeDoc(doc, 20, 10, [](int, int) { return std::array<uint16_t, 3>{0, 0, 0}; });
    PixelBuffer16 top;
    ASSERT_EQ(top.Create(8, 10), 1);
    for (size_t i = 0; i < top.count; ++i) {
        uint16_t* p = top.pixels + i * 4;
        p[0] = p[1] = p[2] = 8000;
        p[3] = 65535;
    }
    CBVLayer* layer = doc.AddLayerFromImage(top, u"top");
    ASSERT_NE(layer, nullptr);
    layer->x = 4;
    layer->y = 0;
    MaskBuffer8 mask;
    ASSERT_EQ(mask.CreateZeroed(20, 10), 1);
    mask.Row(0)[5] = 255;
    mask.Row(0)[6] = 100;
    uint8_t grey[4];
    ConvertPixel16To8(top.pixels, grey);
    PixelBuffer8 preview;
    ASSERT_EQ(RenderColorRangePreview(doc, mask, kPreviewGrey, preview), 1);
    ASSERT_EQ(preview.width, 20);
    EXPECT_EQ(preview.At(5, 0)[0], 255);
    EXPECT_EQ(preview.At(6, 0)[1], 100);
    EXPECT_EQ(preview.At(7, 0)[2], 0);
    EXPECT_EQ(preview.At(7, 0)[3], 255);
    // Outside the layer: transparent black over the squares (240 here, 160
    // in the next square).
    EXPECT_EQ(preview.At(0, 0)[0], 240);
    EXPECT_EQ(preview.At(13, 0)[0], 160);
    ASSERT_EQ(RenderColorRangePreview(doc, mask, kPreviewTransparent, preview), 1);
    EXPECT_EQ(preview.At(5, 0)[0], grey[0]);  // full membership: the layer
    const int a = 255 * 100 / 255;
    EXPECT_EQ(preview.At(6, 0)[0], grey[0] + (240 - grey[0]) * (255 - a) / 255);
    EXPECT_EQ(preview.At(7, 0)[0], 240);  // none: the square
    EXPECT_EQ(preview.At(7, 0)[3], 255);
    // A mask of another size gives no preview.
    MaskBuffer8 small;
    ASSERT_EQ(small.Create(3, 3), 1);
    EXPECT_EQ(RenderColorRangePreview(doc, small, kPreviewGrey, preview), 0);
}

TEST(ColorRangeMask, CombineReplacesAddsOrSubtractsAndKeepsTheLastArea)
{
    const std::u16string last = u"Lastarea";
    // Mask: left half 255; selection (when there is one): top half 255.
    const struct {
        bool selected;
        int source, mode;
        uint8_t topLeft, topRight, bottomLeft;  // the selection afterwards
        bool noSelection;                       // afterwards
    } cases[] = {
        {true, 1, kCombineReplace, 255, 0, 255, false},
        {true, 0, kCombineReplace, 255, 0, 0, false},  // within the selected area
        {true, 1, kCombineAdd, 255, 255, 255, false},
        {true, 1, kCombineSubtract, 0, 255, 0, false},
        {false, 1, kCombineReplace, 255, 0, 255, false},
        {false, 0, kCombineReplace, 255, 0, 255, false},  // no selection: the mask as it is
        {false, 1, kCombineAdd, 255, 0, 255, false},
        {false, 1, kCombineSubtract, 0, 0, 0, true},  // nothing to subtract from
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.selected) + " " + std::to_string(c.source) + " " + std::to_string(c.mode));
        CBVDoc doc;
        MakeDoc(doc, 8, 8, [](int, int) { return std::array<uint16_t, 3>{0, 0, 0}; });
        if (c.selected) {
            ASSERT_EQ(doc.selection.CreateZeroed(8, 8), 1);
            for (int y = 0; y < 4; ++y) std::memset(doc.selection.Row(y), 255, 8);
        }
        MaskBuffer8 mask;
        ASSERT_EQ(mask.CreateZeroed(8, 8), 1);
        for (int y = 0; y < 8; ++y) std::memset(mask.Row(y), 255, 4);
        doc.changed = 0;
        ASSERT_EQ(CombineWithSelection(doc, mask, c.source, c.mode, last), 1);
        EXPECT_EQ(doc.changed, 1);
        EXPECT_EQ(SavedNamed(doc, last), c.selected ? 1u : 0u);
        if (c.selected) {
            // The old selection: the top half.
            MaskBuffer8 back;
            ASSERT_EQ(back.CreateZeroed(8, 8), 1);
            ASSERT_EQ(SavedMask::CopyToCanvasMask(back, *doc.savedMasks.back()), 1);
            EXPECT_EQ(back.Row(0)[7], 255);
            EXPECT_EQ(back.Row(7)[0], 0);
        }
        if (c.noSelection) {
            EXPECT_EQ(doc.GetSelectionMask(), nullptr);
            continue;
        }
        ASSERT_NE(doc.GetSelectionMask(), nullptr);
        EXPECT_EQ(doc.selection.Row(0)[0], c.topLeft);
        EXPECT_EQ(doc.selection.Row(0)[7], c.topRight);
        EXPECT_EQ(doc.selection.Row(7)[0], c.bottomLeft);
        EXPECT_EQ(doc.selection.Row(7)[7], 0);
    }
}

namespace {

// A 30 x 20 blue document with a red patch at (10, 5) .. (19, 14).
void MakeRedPatchDoc(CBVDoc& doc)
{
    MakeDoc(doc, 30, 20, [](int x, int y) {
        const bool red = x >= 10 && x < 20 && y >= 5 && y < 15;
        return red ? std::array<uint16_t, 3>{2000, 2000, 60000} : std::array<uint16_t, 3>{50000, 9000, 3000};
    });
}

struct SelColorHarness : DialogHarness {
    SelColorHarness() { RegisterToolkitDialogControls(); }
};

bool Checked(CSelColorDlg& d, int id)
{
    auto* box = dynamic_cast<CSCheckBox*>(d.GetDlgItem(id));
    return box && box->checked != 0;
}

}  // namespace

TEST(SelColorDialog, RedPresetAndOkSelectTheRedAreaAndKeepTheOldSelection)
{
    SelColorHarness h;
    CBVDoc doc;
    MakeRedPatchDoc(doc);
    ASSERT_EQ(doc.selection.CreateZeroed(30, 20), 1);
    std::memset(doc.selection.pixels, 255, doc.selection.size);
    CSelColorDlg d(doc);
    ASSERT_EQ(d.Create(CSelColorDlg::kTemplateId), 1);
    h.Script({[&] {
                  EXPECT_EQ(d.source, 1);
                  EXPECT_EQ(d.mode, kCombineReplace);
                  EXPECT_EQ(d.previewMode, kPreviewTransparent);
                  EXPECT_TRUE(Checked(d, CSelColorDlg::kSourceAll));
                  EXPECT_TRUE(Checked(d, CSelColorDlg::kTransparentRadio));
                  EXPECT_FALSE(Checked(d, CSelColorDlg::kHueCheck));
                  EXPECT_EQ(d.GetDlgItem(CSelColorDlg::kPreviewPlace)->visible, 0);
                  EXPECT_EQ(d.previewsMade, 0);  // no preview before a setting
                  // Edge first, then the skin preset: edge unticked, midtone ticked.
                  SpriteMessage toggle;
                  toggle.id = SPM_CHECK_TOGGLE;
                  toggle.wParam = CSelColorDlg::kEdgeCheck;
                  d.OnSpriteMessage(toggle);
                  d.ApplyColorPreset(7);
                  EXPECT_TRUE(Checked(d, CSelColorDlg::kMidtoneCheck));
                  EXPECT_FALSE(Checked(d, CSelColorDlg::kEdgeCheck));
                  EXPECT_EQ(d.range.hueOffset, 18204);
                  d.ApplyColorPreset(1);
                  EXPECT_TRUE(Checked(d, CSelColorDlg::kHueCheck));
                  EXPECT_FALSE(Checked(d, CSelColorDlg::kMidtoneCheck));
                  EXPECT_EQ(d.range.corners[0], 7712);
                  EXPECT_EQ(d.range.hueOffset, 20000);
                  EXPECT_EQ(d.previewDue, 1);
                  // The frame timer starts the preview on its thread.
                  SpriteMessage timer;
                  timer.id = SPM_DIALOG_TIMER;
                  d.OnSpriteMessage(timer);
                  EXPECT_EQ(d.previewDue, 0);
                  EXPECT_TRUE(d.PreviewBusy());
              },
              WaitFor(h, [&] { return !d.PreviewBusy(); }),
              [&] {
                  EXPECT_EQ(d.previewsMade, 1);
                  ASSERT_EQ(d.previewImage.width, 30);
                  EXPECT_GT(d.previewImage.At(15, 10)[2], 200);  // the red layer itself
                  // Transparency: outside the red area the checkerboard.
                  EXPECT_EQ(d.previewImage.At(0, 0)[0], 240);
                  // The grey mode redraws at once.
                  SpriteMessage toggle;
                  toggle.id = SPM_CHECK_TOGGLE;
                  toggle.wParam = CSelColorDlg::kGreyRadio;
                  d.OnSpriteMessage(toggle);
                  EXPECT_TRUE(d.PreviewBusy());
              },
              WaitFor(h, [&] { return !d.PreviewBusy(); }),
              [&] {
                  EXPECT_EQ(d.previewsMade, 2);
                  EXPECT_EQ(d.previewImage.At(15, 10)[0], 255);
                  EXPECT_EQ(d.previewImage.At(0, 0)[0], 0);
                  // The combination mode does not.
                  SpriteMessage toggle;
                  toggle.id = SPM_CHECK_TOGGLE;
                  toggle.wParam = CSelColorDlg::kSubtractRadio;
                  d.OnSpriteMessage(toggle);
                  toggle.wParam = CSelColorDlg::kReplaceRadio;
                  d.OnSpriteMessage(toggle);
                  EXPECT_EQ(d.previewsMade, 2);
                  EXPECT_EQ(d.previewDue, 0);
              },
              h.ClickControl(d, *d.GetDlgItem(1))});
    EXPECT_EQ(d.DoModal(), 1);
    ASSERT_NE(doc.GetSelectionMask(), nullptr);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool red = x >= 10 && x < 20 && y >= 5 && y < 15;
            ASSERT_EQ(doc.selection.Row(y)[x], red ? 255 : 0) << x << "," << y;
        }
    const std::u16string last(UIText(u"Lastarea"));
    EXPECT_EQ(SavedNamed(doc, last), 1u);
}

// The preview is made on a thread of its own: a change while one is being
// made (held here by the document's lock, which the thread takes first)
// stops it, and once it has ended the next is made from the newer
// settings: only the grey picture asked last is shown.  Cancel waits for
// nothing left running.
TEST(SelColorDialog, AChangeWhileThePreviewIsMadeStopsItAndTheNewestSettingsShow)
{
    SelColorHarness h;
    CBVDoc doc;
    MakeRedPatchDoc(doc);
    CSelColorDlg d(doc);
    ASSERT_EQ(d.Create(CSelColorDlg::kTemplateId), 1);
    std::unique_lock<CriticalSection> held(doc.lock, std::defer_lock);
    h.Script({[&] {
                  held.lock();
                  d.ApplyColorPreset(1);
                  SpriteMessage timer;
                  timer.id = SPM_DIALOG_TIMER;
                  d.OnSpriteMessage(timer);
                  ASSERT_TRUE(d.PreviewBusy());
                  // The grey mode, while the transparent one is being made.
                  SpriteMessage toggle;
                  toggle.id = SPM_CHECK_TOGGLE;
                  toggle.wParam = CSelColorDlg::kGreyRadio;
                  d.OnSpriteMessage(toggle);
                  EXPECT_EQ(d.previewDue, 1) << "the next waits for the one being made";
                  EXPECT_EQ(d.previewsMade, 0);
                  held.unlock();
              },
              WaitFor(h, [&] { return !d.PreviewBusy(); }),
              [&] {
                  EXPECT_EQ(d.previewsStopped, 1);
                  EXPECT_EQ(d.previewsMade, 1);
                  EXPECT_EQ(d.previewDue, 0);
                  ASSERT_EQ(d.previewImage.width, 30);
                  EXPECT_EQ(d.previewImage.At(15, 10)[0], 255) << "grey: the red area white";
                  EXPECT_EQ(d.previewImage.At(0, 0)[0], 0) << "grey: the rest black, no checkerboard";
              },
              h.Key(VK_ESCAPE)});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_FALSE(d.PreviewBusy());
}

TEST(SelColorDialog, OkWithoutAConditionRefusesAndCancelLeavesTheSelection)
{
    SelColorHarness h;
    CBVDoc doc;
    MakeDoc(doc, 10, 10, [](int, int) { return std::array<uint16_t, 3>{0, 0, 60000}; });
    CSelColorDlg d(doc);
    ASSERT_EQ(d.Create(CSelColorDlg::kTemplateId), 1);
    int resultAfterRefusal = -1;
    h.Script({h.ClickControl(d, *d.GetDlgItem(1)),
              // The message box ("atleastonesel") is up; Return closes it.
              h.Key(VK_RETURN),
              [&] {
                  resultAfterRefusal = d.result;
                  d.ApplyColorPreset(1);
              },
              h.Key(VK_ESCAPE)});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(resultAfterRefusal, 0) << "OK without a condition was refused and the dialog stayed open";
    EXPECT_EQ(doc.GetSelectionMask(), nullptr);
    EXPECT_TRUE(doc.savedMasks.empty());
}

namespace {

// A 40 x 30 photo of red, skin and blue patches with soft borders and an old
// selection of its left half.
void MakeRangePhoto(CBVDoc& doc)
{
    MakeDoc(doc, 40, 30, [](int x, int y) {
        const uint16_t t = static_cast<uint16_t>(x * 1500 + y * 700);
        if (x < 14) return std::array<uint16_t, 3>{static_cast<uint16_t>(3000 + t / 4), 4000, 58000};
        if (x < 27) return std::array<uint16_t, 3>{20000, 30000, static_cast<uint16_t>(40000 + t / 8)};
        return std::array<uint16_t, 3>{static_cast<uint16_t>(50000 + y * 300), 9000, 3000};
    });
    ASSERT_EQ(doc.selection.CreateZeroed(40, 30), 1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x) doc.selection.Row(y)[x] = static_cast<uint8_t>(100 + x);
}

// Runs the dialog on `doc` with the skin preset and add, then OK; with
// `work` the OK leaves its selection there.
int RunSkinAddAndOk(CBVDoc& doc, ColorRangeWork* work)
{
    SelColorHarness h;
    CSelColorDlg d(doc);
    d.deferredWork = work;
    EXPECT_EQ(d.Create(CSelColorDlg::kTemplateId), 1);
    h.Script({[&] {
                  d.ApplyColorPreset(7);
                  SpriteMessage toggle;
                  toggle.id = SPM_CHECK_TOGGLE;
                  toggle.wParam = CSelColorDlg::kAddRadio;
                  d.OnSpriteMessage(toggle);
              },
              h.ClickControl(d, *d.GetDlgItem(1))});
    return d.DoModal();
}

std::vector<uint8_t> MaskBytes(const MaskBuffer8& m)
{
    return m.pixels ? std::vector<uint8_t>(m.pixels, m.pixels + m.size) : std::vector<uint8_t>{};
}

}  // namespace

// The OK can leave its selection to the caller: the dialog closes with the
// document untouched, the work makes the mask on another thread, and its
// place gives the selection and "Lastarea" byte for byte as the OK that
// makes them itself.  A photo whose size changed meanwhile is refused.
TEST(SelColorDialog, AnOkLeftToTheCallerGivesTheSameSelectionAndRefusesAChangedPhoto)
{
    CBVDoc itself, later, turned;
    MakeRangePhoto(itself);
    MakeRangePhoto(later);
    MakeRangePhoto(turned);
    ASSERT_EQ(RunSkinAddAndOk(itself, nullptr), 1);
    ASSERT_NE(itself.GetSelectionMask(), nullptr);
    ASSERT_EQ(itself.savedMasks.size(), 1u);

    const std::vector<uint8_t> before = MaskBytes(later.selection);
    ColorRangeWork work;
    ASSERT_EQ(RunSkinAddAndOk(later, &work), 1);
    ASSERT_TRUE(work);
    EXPECT_EQ(MaskBytes(later.selection), before) << "nothing changes before the work is placed";
    EXPECT_TRUE(later.savedMasks.empty());
    ColorRangePlace place;
    const std::atomic<bool> never{false};
    std::thread([&] { place = work(never); }).join();
    ASSERT_TRUE(place);
    EXPECT_EQ(MaskBytes(later.selection), before) << "the work itself writes nothing";
    ASSERT_TRUE(place());
    EXPECT_EQ(MaskBytes(later.selection), MaskBytes(itself.selection));
    EXPECT_NE(MaskBytes(later.selection), before);
    ASSERT_EQ(later.savedMasks.size(), 1u);
    EXPECT_EQ(std::u16string(later.savedMasks[0]->name), std::u16string(itself.savedMasks[0]->name));
    EXPECT_EQ(MaskBytes(later.savedMasks[0]->mask), MaskBytes(itself.savedMasks[0]->mask));

    ColorRangeWork turnedWork;
    ASSERT_EQ(RunSkinAddAndOk(turned, &turnedWork), 1);
    ColorRangePlace turnedPlace = turnedWork(never);
    ASSERT_TRUE(RotateDocumentRight(turned));
    const std::vector<uint8_t> turnedSelection = MaskBytes(turned.selection);
    EXPECT_FALSE(turnedPlace());
    EXPECT_EQ(MaskBytes(turned.selection), turnedSelection);
    EXPECT_TRUE(turned.savedMasks.empty());
}

TEST(SelColorDialog, PresetMenuChoosesAndOtherMenusDoNot)
{
    SelColorHarness h;
    CBVDoc doc;
    MakeDoc(doc, 12, 8, [](int, int) { return std::array<uint16_t, 3>{0, 0, 60000}; });
    CSelColorDlg d(doc);
    ASSERT_EQ(d.Create(CSelColorDlg::kTemplateId), 1);
    h.Script({[&] {
                  d.ShowPresetMenu();
                  EXPECT_NE(d.presetMenu.FindItem(u"S", 7), -1);
                  EXPECT_EQ(d.presetMenu.FindItem(nullptr, 8), -1);
                  // A menu command from elsewhere (the preview's zoom menu)
                  // is no preset.
                  SpriteMessage other;
                  other.id = SPM_MENU_COMMAND;
                  other.wParam = 5;
                  other.senderSerial = d.previewView.serial;
                  d.OnSpriteMessage(other);
                  EXPECT_FALSE(Checked(d, CSelColorDlg::kHueCheck));
                  other.senderSerial = d.presetMenu.serial;
                  d.OnSpriteMessage(other);
                  EXPECT_TRUE(Checked(d, CSelColorDlg::kHueCheck));
                  EXPECT_EQ(d.range.hueOffset, 42016);
              },
              h.Key(VK_ESCAPE), h.Key(VK_ESCAPE)});
    EXPECT_EQ(d.DoModal(), 2);
}

// A preset chosen from the menu with its key is previewed without any
// frame of the dialog: the window stops drawing frames once nothing changes
// on it, and may do so before the dialog's frame timer comes round.  Here
// only the menu gets the one frame that ends its fade; the red preview must
// still be made and handed to the view.
TEST(SelColorDialog, PresetChosenFromTheMenuIsPreviewedWhileTheWindowDrawsNoFrames)
{
    SelColorHarness h;
    CBVDoc doc;
    MakeRedPatchDoc(doc);
    CSelColorDlg d(doc);
    ASSERT_EQ(d.Create(CSelColorDlg::kTemplateId), 1);
    h.Script({[&] { d.ShowPresetMenu(); },
              h.Key('R'),
              [&] { h.Frame(d.presetMenu); },  // the render thread ends the menu's fade
              WaitFor(h, [&] { return d.previewsMade == 1 && !d.PreviewBusy(); }),
              [&] {
                  EXPECT_TRUE(Checked(d, CSelColorDlg::kHueCheck));
                  EXPECT_EQ(d.range.hueOffset, 20000) << "the red preset";
                  EXPECT_EQ(d.previewDue, 0);
                  ASSERT_EQ(d.previewImage.width, 30);
                  EXPECT_GT(d.previewImage.At(15, 10)[2], 200) << "the red area shows";
                  EXPECT_EQ(d.previewImage.At(0, 0)[0], 240) << "the checkerboard elsewhere";
                  EXPECT_EQ(d.previewShown, 1);
              },
              h.Key(VK_ESCAPE)});
    EXPECT_EQ(d.DoModal(), 2);
}

TEST(SelColorDialog, DenseScreenKeepsTheLayoutInUnitsAndDrawsThePreview)
{
    // Display scale 2: the dialog, its range selector and its preview draw
    // at device pixels; the places stay in units, as at scale 1.
    Rect plain, rangePlain;
    {
        SelColorHarness h1;
        CBVDoc doc;
        MakeDoc(doc, 12, 8, [](int, int) { return std::array<uint16_t, 3>{0, 0, 60000}; });
        CSelColorDlg d(doc);
        ASSERT_EQ(d.Create(CSelColorDlg::kTemplateId), 1);
        h1.Script({[&] {
                       plain = d.previewView.GetRect();
                       rangePlain = d.range.GetRect();
                   },
                   h1.Key(VK_ESCAPE)});
        EXPECT_EQ(d.DoModal(), 2);
    }
    struct DenseHarness : DialogHarness {
        DenseHarness() : DialogHarness(192) { RegisterToolkitDialogControls(); }
    } h;
    CBVDoc doc;
    MakeDoc(doc, 12, 8, [](int, int) { return std::array<uint16_t, 3>{0, 0, 60000}; });
    CSelColorDlg d(doc);
    ASSERT_EQ(d.Create(CSelColorDlg::kTemplateId), 1);
    h.Script({[&] {
                  EXPECT_EQ(d.previewView.GetRect(), plain);
                  EXPECT_EQ(d.range.GetRect(), rangePlain);
                  EXPECT_EQ(d.previewView.density, 2);
                  d.ApplyColorPreset(1);
                  SpriteMessage timer;
                  timer.id = SPM_DIALOG_TIMER;
                  d.OnSpriteMessage(timer);
              },
              WaitFor(h, [&] { return !d.PreviewBusy(); }),
              [&] {
                  EXPECT_EQ(d.previewsMade, 1);
                  h.Frame(d);
                  h.Frame(d.previewView);
                  EXPECT_EQ(d.previewView.backBuffer.width, plain.Width() * 2);
              },
              h.Key(VK_ESCAPE)});
    EXPECT_EQ(d.DoModal(), 2);
}
