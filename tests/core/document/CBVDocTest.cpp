#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/document/CBVDoc.h"
#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/document/CTextLayer.h"
#include "core/document/SavedMask.h"
#include "core/document/LayerBlend.h"
#include "core/algorithm/ProgressOwner.h"
#include "core/AlgorithmTestSupport.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include <cstring>
#include <vector>

namespace cbvdoctest {

namespace {

const uint16_t kOpaqueBlack[4] = {0, 0, 0, 65535};

PixelBuffer16 Solid(int w, int h, uint16_t b, uint16_t g, uint16_t r, uint16_t a)
{
    PixelBuffer16 img;
    EXPECT_TRUE(img.Create(w, h));
    for (size_t i = 0; i < img.count; ++i) {
        uint16_t* p = img.pixels + i * 4;
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = a;
    }
    return img;
}

// A varied picture so that misplaced pixels show.
PixelBuffer16 Pattern(int w, int h, uint32_t seed, bool withAlpha)
{
    PixelBuffer16 img;
    EXPECT_TRUE(img.Create(w, h));
    uint32_t s = seed;
    for (size_t i = 0; i < img.count * 4; ++i) {
        s = s * 1664525u + 1013904223u;
        img.pixels[i] = static_cast<uint16_t>(s >> 16);
        if (i % 4 == 3 && !withAlpha) img.pixels[i] = 65535;
    }
    return img;
}

int MaxDifference(const PixelBuffer16& a, const PixelBuffer16& b)
{
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    int worst = 0;
    for (size_t i = 0; i < a.count * 4 && i < b.count * 4; ++i)
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

TEST(CBVDoc, FirstLayerIsTheBackgroundAndLaterOnesAreCentred)
{
    CBVDoc doc;
    doc.SetPath(u"/photos/a.jpg");
    ASSERT_NE(doc.AddLayerFromImage(Solid(301, 200, 1, 2, 3, 65535), u"bg"), nullptr);
    EXPECT_EQ(doc.width, 301);
    EXPECT_EQ(doc.height, 200);
    EXPECT_EQ(doc.layers[0]->movable, 0);
    EXPECT_EQ(doc.Path(), u"");
    CBVLayer* top = doc.AddLayerFromImage(Solid(100, 100, 0, 0, 0, 65535), u"top");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->x, 100);
    EXPECT_EQ(top->y, 50);
    EXPECT_EQ(top->movable, 1);
    EXPECT_EQ(doc.activeLayer, 1);
    // Inserting before layer 1 makes the new layer active at that index.
    CBVLayer* mid = doc.AddLayerFromImage(Solid(10, 10, 0, 0, 0, 65535), u"mid", 1);
    EXPECT_EQ(doc.GetLayer(1), mid);
    EXPECT_EQ(doc.GetLayer(2), top);
    EXPECT_EQ(doc.activeLayer, 1);
    EXPECT_EQ(doc.changed, 1);
}

// A document read elsewhere is handed over whole: layers, canvas,
// selection and saved masks; the one it goes to loses its own first.
TEST(CBVDoc, TakeAllOfHandsOverTheSelectionAndSavedMasksToo)
{
    CBVDoc from;
    ASSERT_NE(from.AddLayerFromImage(Solid(6, 4, 9, 9, 9, 65535), u"bg"), nullptr);
    ASSERT_EQ(from.selection.CreateZeroed(6, 4), 1);
    from.selection.pixels[5] = 77;
    auto* saved = new SavedMask;
    ASSERT_EQ(saved->mask.CreateZeroed(2, 2), 1);
    from.savedMasks.push_back(saved);
    CBVDoc to;
    ASSERT_NE(to.AddLayerFromImage(Solid(3, 3, 1, 1, 1, 65535), u"old"), nullptr);
    to.TakeAllOf(from);
    EXPECT_EQ(to.LayerCount(), 1);
    EXPECT_EQ(to.width, 6);
    ASSERT_NE(to.selection.pixels, nullptr);
    EXPECT_EQ(to.selection.pixels[5], 77);
    ASSERT_EQ(to.savedMasks.size(), 1u);
    EXPECT_EQ(to.savedMasks[0], saved);
    EXPECT_EQ(from.LayerCount(), 0);
    EXPECT_EQ(from.selection.pixels, nullptr);
    EXPECT_TRUE(from.savedMasks.empty());
}

TEST(CBVDoc, ActiveIndexIsClampedAndSafeWithoutLayers)
{
    CBVDoc doc;
    for (int i = 0; i < 3; ++i) doc.AddLayerFromImage(Solid(4, 4, 0, 0, 0, 65535), u"l");
    const struct { int asked, got; } cases[] = {{7, 2}, {-4, 0}, {1, 1}};
    for (const auto& c : cases) {
        doc.SetActiveLayer(c.asked);
        EXPECT_EQ(doc.activeLayer, c.got) << c.asked;
    }
    // Deleting the active top layer selects the new top.
    doc.SetActiveLayer(2);
    doc.DeleteLayer(2);
    EXPECT_EQ(doc.activeLayer, 1);
    // Deleting below the active layer moves the index down with it.
    doc.DeleteLayer(0);
    EXPECT_EQ(doc.activeLayer, 0);
    doc.DeleteLayer(0);
    EXPECT_EQ(doc.activeLayer, -1);
    EXPECT_EQ(doc.GetActiveLayer(), nullptr);
    EXPECT_EQ(doc.GetActiveLayerImage(), nullptr);

    // After Clear, asking for the active image must not index past the list.
    doc.AddLayerFromImage(Solid(4, 4, 0, 0, 0, 65535), u"l");
    doc.AddLayerFromImage(Solid(4, 4, 0, 0, 0, 65535), u"l");
    doc.Clear();
    EXPECT_EQ(doc.GetActiveLayerImage(), nullptr);
    EXPECT_EQ(doc.GetLayer(0), nullptr);
}

TEST(CBVLayer, OpaqueBoundsAndIds)
{
    CBVLayer empty;
    empty.image = Solid(40, 30, 0, 0, 0, 0);
    EXPECT_EQ(empty.GetOpaqueBounds(), Rect(40, 30, 0, 0));
    empty.image.At(5, 7)[3] = 1;
    empty.image.At(20, 9)[3] = 65535;
    EXPECT_EQ(empty.GetOpaqueBounds(), Rect(5, 7, 21, 10));

    CBVLayer a;
    CBVLayer b;
    EXPECT_EQ(b.id, a.id + 1);
    RaiseNextLayerId(a.id + 500);
    CBVLayer c;
    EXPECT_GE(c.id, a.id + 500);
}

TEST(CBVLayer, TextLayerIsDeletedAndCopiedThroughTheBase)
{
    std::unique_ptr<CBVLayer> text(CreateLayerOfType(1));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->IsTextLayer());
    auto* t = static_cast<CTextLayer*>(text.get());
    t->text[0] = u'H';
    t->attributes.size = 20;
    t->image = Solid(8, 8, 1, 1, 1, 65535);
    ASSERT_TRUE(t->mask.Create(8, 8));
    std::unique_ptr<CBVLayer> copy(CreateLayerOfType(1));
    ASSERT_TRUE(copy->CopyFrom(*text));
    auto* tc = static_cast<CTextLayer*>(copy.get());
    EXPECT_EQ(tc->text[0], u'H');
    EXPECT_EQ(tc->attributes.size, 20);
    EXPECT_TRUE(tc->mask.HasPixels());
    EXPECT_NE(tc->id, t->id);
    EXPECT_EQ(CreateLayerOfType(2), nullptr);
}

TEST(CBVDoc, FlattenCoversFullyAndClipsLayersToTheCanvas)
{
    CBVDoc doc;
    doc.AddLayerFromImage(Solid(20, 10, 100, 200, 300, 65535), u"bg");
    CBVLayer* top = doc.AddLayerFromImage(Solid(8, 8, 65535, 40000, 7, 65535), u"top");
    top->x = -3;
    top->y = 5;
    CBVLayer* hidden = doc.AddLayerFromImage(Solid(20, 10, 1, 1, 1, 65535), u"hidden");
    hidden->visible = 0;
    PixelBuffer16 out;
    ASSERT_TRUE(doc.Flatten(&out, kOpaqueBlack));
    ASSERT_EQ(out.width, 20);
    ASSERT_EQ(out.height, 10);
    const uint16_t* p = out.At(0, 5);
    EXPECT_EQ(p[0], 65535);  // full opacity and alpha reach the layer colour exactly
    EXPECT_EQ(p[1], 40000);
    EXPECT_EQ(p[2], 7);
    EXPECT_EQ(p[3], 65535);
    EXPECT_EQ(out.At(4, 9)[1], 40000);
    EXPECT_EQ(out.At(5, 9)[1], 200);  // right of the layer
    EXPECT_EQ(out.At(0, 4)[1], 200);  // above it
}

TEST(CBVDoc, FlattenOverTransparencyBuildsTheAlpha)
{
    CBVDoc doc;
    doc.AddLayerFromImage(Solid(4, 4, 0, 0, 0, 0), u"bg");
    doc.AddLayerFromImage(Solid(4, 4, 65535, 65535, 65535, 32768), u"half");
    const uint16_t clear[4] = {0, 0, 0, 0};
    PixelBuffer16 out;
    ASSERT_TRUE(doc.Flatten(&out, clear));
    EXPECT_EQ(out.At(1, 1)[3], 32768);
    EXPECT_EQ(out.At(1, 1)[0], 65535);
}

namespace {

class RecordedProgress : public ProgressOwner {
public:
    void BeginProgress() override { ++begun; }
    void SetProgressPercent(int percent) override { seen.push_back(percent); }
    void EndProgress() override { ++ended; }
    int begun = 0, ended = 0;
    std::vector<int> seen;
};

}  // namespace

TEST(CBVDoc, FlattenOnAnyNumberOfThreadsEqualsLayerAfterLayer)
{
    // Large enough to spread over the help threads: layers with offsets
    // past the edges, partial alpha, lowered opacity, other blend modes and
    // a hidden one.
    CBVDoc doc;
    doc.AddLayerFromImage(Pattern(1200, 1100, 1, false), u"bg");
    CBVLayer* a = doc.AddLayerFromImage(Pattern(700, 900, 2, true), u"alpha");
    a->x = -50;
    a->y = 400;
    a->opacity = 180;
    CBVLayer* m = doc.AddLayerFromImage(Pattern(900, 300, 3, false), u"multiply");
    m->x = 500;
    m->y = -20;
    m->blendMode = kBlendMultiply;
    CBVLayer* d = doc.AddLayerFromImage(Pattern(400, 1300, 4, true), u"difference");
    d->x = 900;
    d->y = -100;
    d->blendMode = kBlendDifference;
    CBVLayer* hidden = doc.AddLayerFromImage(Pattern(1200, 1100, 5, false), u"hidden");
    hidden->visible = 0;
    for (const uint16_t* background : {kOpaqueBlack, static_cast<const uint16_t*>(nullptr)}) {
        const uint16_t clear[4] = {0, 0, 0, 0};
        const uint16_t* bg = background ? background : clear;
        PixelBuffer16 expected;
        ASSERT_TRUE(expected.Create(doc.width, doc.height));
        for (size_t i = 0; i < expected.count; ++i) std::memcpy(expected.pixels + 4 * i, bg, 8);
        for (const CBVLayer* l : doc.layers)
            if (l->visible) doc.BlendLayer(&expected, *l);
        for (int helpers : {0, 3}) {
            SCOPED_TRACE(helpers);
            std::unique_ptr<ScopedAlgorithmThread> thread;
            if (helpers) thread = std::make_unique<ScopedAlgorithmThread>(helpers);
            PixelBuffer16 plain, shown;
            ASSERT_TRUE(doc.Flatten(&plain, bg));
            RecordedProgress progress;
            ASSERT_TRUE(doc.Flatten(&shown, &progress, bg));
            ASSERT_EQ(0, std::memcmp(plain.pixels, expected.pixels, expected.size));
            ASSERT_EQ(0, std::memcmp(shown.pixels, expected.pixels, expected.size));
            EXPECT_EQ(progress.begun, 1);
            EXPECT_EQ(progress.ended, 1);
            ASSERT_FALSE(progress.seen.empty());
            EXPECT_TRUE(std::is_sorted(progress.seen.begin(), progress.seen.end()));
            EXPECT_EQ(progress.seen.back(), 100);
        }
    }
}

TEST(CBVDoc, FlattenDitheredGivesTheBytesOfFlattenThenDither)
{
    // Large enough to spread over the help threads, with a height that is
    // no multiple of the dither's row groups.  The single full layer takes
    // its rows as they are where they are opaque; the other documents and
    // backgrounds compose each row first.
    struct Case {
        const char* what;
        bool clearBackground;
        void (*build)(CBVDoc& doc);
    };
    const Case cases[] = {
        {"one opaque layer", false, [](CBVDoc& d) { d.AddLayerFromImage(Pattern(1100, 1001, 1, false), u"bg"); }},
        {"one layer with transparent pixels", false,
         [](CBVDoc& d) {
             PixelBuffer16 img = Pattern(1100, 1001, 2, false);
             for (int32_t y = 0; y < img.height; y += 97) img.At(y % img.width, y)[3] = uint16_t(y * 60);
             d.AddLayerFromImage(img, u"bg");
         }},
        {"one layer at lowered opacity", false,
         [](CBVDoc& d) { d.AddLayerFromImage(Pattern(1100, 1001, 3, false), u"bg")->opacity = 200; }},
        {"one layer over transparency", true,
         [](CBVDoc& d) { d.AddLayerFromImage(Pattern(1100, 1001, 4, true), u"bg"); }},
        {"layers with offsets, alpha and modes", false,
         [](CBVDoc& d) {
             d.AddLayerFromImage(Pattern(1100, 1001, 5, false), u"bg");
             CBVLayer* a = d.AddLayerFromImage(Pattern(700, 900, 6, true), u"alpha");
             a->x = -50;
             a->y = 400;
             a->opacity = 180;
             CBVLayer* m = d.AddLayerFromImage(Pattern(900, 300, 7, false), u"multiply");
             m->x = 500;
             m->y = -20;
             m->blendMode = kBlendMultiply;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBVDoc doc;
        c.build(doc);
        const uint16_t clear[4] = {0, 0, 0, 0};
        const uint16_t* bg = c.clearBackground ? clear : kOpaqueBlack;
        PixelBuffer16 flat;
        ASSERT_TRUE(doc.Flatten(&flat, bg));
        PixelBuffer8 expected;
        ASSERT_EQ(flat.ConvertTo8Dithered(&expected), 1);
        for (int helpers : {0, 1, 7}) {
            SCOPED_TRACE(helpers);
            std::unique_ptr<ScopedAlgorithmThread> thread;
            if (helpers) thread = std::make_unique<ScopedAlgorithmThread>(helpers);
            PixelBuffer8 plain, shown;
            ASSERT_EQ(doc.FlattenDithered(&plain, nullptr, bg), 1);
            RecordedProgress progress;
            ASSERT_EQ(doc.FlattenDithered(&shown, &progress, bg), 1);
            ASSERT_EQ(plain.size, expected.size);
            ASSERT_EQ(0, std::memcmp(plain.pixels, expected.pixels, expected.size));
            ASSERT_EQ(0, std::memcmp(shown.pixels, expected.pixels, expected.size));
            EXPECT_EQ(progress.begun, 1);
            EXPECT_EQ(progress.ended, 1);
            ASSERT_GE(progress.seen.size(), 2u);  // one report a band of rows
            EXPECT_TRUE(std::is_sorted(progress.seen.begin(), progress.seen.end()));
            EXPECT_EQ(progress.seen.back(), 100);
        }
    }
}

struct MergeCase {
    const char* what;
    uint8_t lowerOpacity;
    uint8_t upperOpacity;
    uint8_t upperMode;
    int upperX;
    bool upperAlpha;
    bool lowerAlpha;
};

TEST(CBVDoc, MergeDownKeepsTheComposedPicture)
{
    const MergeCase cases[] = {
        {"opaque normal", 255, 255, kBlendNormal, 2, false, true},
        {"lower half opacity", 128, 255, kBlendNormal, 2, false, true},
        {"upper half opacity", 255, 100, kBlendNormal, 2, true, true},
        {"upper beyond the lower", 200, 150, kBlendNormal, 9, true, true},
        // A blend mode other than normal can only be kept exactly where the
        // lower layer is opaque.
        {"multiply over opaque", 255, 180, kBlendMultiply, 3, true, false},
        {"soft light over opaque", 255, 255, kBlendSoftLight, 2, false, false},
    };
    for (const MergeCase& c : cases) {
        CBVDoc doc;
        doc.AddLayerFromImage(Pattern(16, 12, 1, false), u"bg");
        CBVLayer* lower = doc.AddLayerFromImage(Pattern(8, 8, 2, c.lowerAlpha), u"lower");
        lower->x = 1;
        lower->y = 1;
        lower->opacity = c.lowerOpacity;
        CBVLayer* upper = doc.AddLayerFromImage(Pattern(6, 6, 3, c.upperAlpha), u"upper");
        upper->x = c.upperX;
        upper->y = 2;
        upper->opacity = c.upperOpacity;
        upper->blendMode = c.upperMode;
        const uint32_t lowerId = lower->id;
        PixelBuffer16 before, after;
        ASSERT_TRUE(doc.Flatten(&before, kOpaqueBlack));
        ASSERT_TRUE(doc.MergeLayerDown(2)) << c.what;
        ASSERT_EQ(doc.LayerCount(), 2) << c.what;
        EXPECT_EQ(doc.layers[1]->id, lowerId);
        EXPECT_EQ(doc.activeLayer, 1);
        ASSERT_TRUE(doc.Flatten(&after, kOpaqueBlack));
        EXPECT_LE(MaxDifference(before, after), 2) << c.what;
    }
}

TEST(CBVDoc, MergeIntoBackgroundKeepsItsSizeAndIgnoresBadIndexes)
{
    CBVDoc doc;
    doc.AddLayerFromImage(Solid(10, 10, 0, 0, 0, 65535), u"bg");
    CBVLayer* top = doc.AddLayerFromImage(Solid(6, 6, 500, 500, 500, 65535), u"top");
    top->x = 7;
    top->y = 7;
    EXPECT_EQ(doc.MergeLayerDown(0), 1);
    EXPECT_EQ(doc.MergeLayerDown(2), 1);
    EXPECT_EQ(doc.LayerCount(), 2);
    ASSERT_EQ(doc.MergeLayerDown(1), 1);
    ASSERT_EQ(doc.LayerCount(), 1);
    const CBVLayer* bg = doc.layers[0];
    EXPECT_EQ(bg->image.width, 10);
    EXPECT_EQ(bg->x, 0);
    EXPECT_EQ(bg->movable, 0);
    EXPECT_EQ(bg->image.At(9, 9)[0], 500);
    EXPECT_EQ(bg->image.At(6, 6)[0], 0);
}

TEST(CBVDoc, MergeOfLayersFarApartKeepsToTheCanvas)
{
    // A project may place layers tens of thousands of pixels apart; the
    // merged layer holds what shows on the canvas, not the space between.
    CBVDoc doc;
    doc.AddLayerFromImage(Solid(40, 30, 0, 0, 0, 65535), u"bg");
    CBVLayer* lower = doc.AddLayerFromImage(Solid(10, 10, 1000, 0, 0, 65535), u"lower");
    lower->x = -5;
    lower->y = 25;
    CBVLayer* upper = doc.AddLayerFromImage(Solid(8, 8, 0, 2000, 0, 65535), u"upper");
    upper->x = 60000;
    upper->y = -60000;
    PixelBuffer16 before, after;
    ASSERT_TRUE(doc.Flatten(&before, kOpaqueBlack));
    ASSERT_EQ(doc.MergeLayerDown(2), 1);
    ASSERT_EQ(doc.LayerCount(), 2);
    const CBVLayer* merged = doc.layers[1];
    EXPECT_EQ(merged->x, 0);
    EXPECT_EQ(merged->y, 25);
    EXPECT_EQ(merged->image.width, 5);
    EXPECT_EQ(merged->image.height, 5);
    ASSERT_TRUE(doc.Flatten(&after, kOpaqueBlack));
    EXPECT_EQ(MaxDifference(before, after), 0);
}

TEST(CBVDoc, MergeOfTwoEmptyLayersGivesAnEmptyLayer)
{
    CBVDoc doc;
    doc.AddLayerFromImage(Solid(10, 10, 0, 0, 0, 65535), u"bg");
    doc.AddLayerFromImage(Solid(4, 4, 9, 9, 9, 0), u"a");
    doc.AddLayerFromImage(Solid(4, 4, 9, 9, 9, 0), u"b");
    ASSERT_EQ(doc.MergeLayerDown(2), 1);
    ASSERT_EQ(doc.LayerCount(), 2);
    EXPECT_FALSE(doc.layers[1]->image.HasPixels());
    PixelBuffer16 out;
    EXPECT_TRUE(doc.Flatten(&out, kOpaqueBlack));
}

TEST(CBVDoc, CopyIsDeepWithFreshIds)
{
    CBVDoc doc;
    doc.AddLayerFromImage(Pattern(6, 5, 4, false), u"bg");
    doc.SetPath(u"/photos/b.png");
    CBVLayer* t = CreateLayerOfType(1);
    t->image = Solid(3, 3, 1, 2, 3, 65535);
    ASSERT_TRUE(t->mask.Create(3, 3));
    static_cast<CTextLayer*>(t)->text[0] = u'x';
    doc.layers.push_back(t);
    ASSERT_TRUE(doc.selection.Create(6, 5));
    auto* m = new SavedMask();
    ASSERT_TRUE(m->mask.Create(2, 2));
    m->x = 3;
    doc.savedMasks.push_back(m);
    doc.activeLayer = 1;

    CBVDoc copy;
    ASSERT_TRUE(copy.CopyFrom(doc));
    ASSERT_EQ(copy.LayerCount(), 2);
    EXPECT_NE(copy.layers[0], doc.layers[0]);
    EXPECT_NE(copy.layers[0]->id, doc.layers[0]->id);
    EXPECT_EQ(MaxDifference(copy.layers[0]->image, doc.layers[0]->image), 0);
    ASSERT_TRUE(copy.layers[1]->IsTextLayer());
    EXPECT_EQ(static_cast<CTextLayer*>(copy.layers[1])->text[0], u'x');
    EXPECT_TRUE(copy.layers[1]->mask.HasPixels());
    EXPECT_TRUE(copy.selection.HasPixels());
    ASSERT_EQ(copy.savedMasks.size(), 1u);
    EXPECT_EQ(copy.savedMasks[0]->x, 3);
    EXPECT_EQ(copy.activeLayer, 1);
    EXPECT_EQ(copy.Path(), u"/photos/b.png");
    EXPECT_EQ(copy.changed, 0);
}

}  // namespace

namespace {

PixelBuffer8 Cells(int w, int h, bool replicated)
{
    PixelBuffer8 img;
    EXPECT_TRUE(img.Create(w, h));
    uint32_t s = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Replicated: one colour per 2 x 2 cell; otherwise every pixel its own.
            const uint32_t key = replicated ? static_cast<uint32_t>((y / 2) * 1000 + x / 2) : (s = s * 1664525u + 1013904223u);
            uint8_t* p = img.At(x, y);
            p[0] = static_cast<uint8_t>(key * 37);
            p[1] = static_cast<uint8_t>(key * 91 + 40);
            p[2] = static_cast<uint8_t>(key * 13 + 90);
            p[3] = 255;
        }
    return img;
}

// A whole-document change that fails half way leaves nothing of itself; one
// that succeeds stays.  Either way the document counts as changed.
TEST(CBVDoc, AFailedChangeIsUndoneAndAGoodOneStays)
{
    CBVDoc doc;
    doc.AddLayerFromImage(Pattern(6, 5, 7, false), u"bg");
    const PixelBuffer16 before = Pattern(6, 5, 7, false);
    doc.changed = 0;
    EXPECT_FALSE(doc.ChangeOrRestore([](CBVDoc& d) {
        d.layers[0]->image = Solid(6, 5, 1, 1, 1, 65535);
        d.width = 99;
        return false;
    }));
    ASSERT_EQ(doc.LayerCount(), 1);
    EXPECT_EQ(doc.width, 6);
    EXPECT_EQ(MaxDifference(doc.layers[0]->image, before), 0);
    EXPECT_EQ(doc.changed, 1);

    doc.changed = 0;
    EXPECT_TRUE(doc.ChangeOrRestore([](CBVDoc& d) {
        d.layers[0]->image = Solid(6, 5, 1, 1, 1, 65535);
        return true;
    }));
    EXPECT_EQ(MaxDifference(doc.layers[0]->image, Solid(6, 5, 1, 1, 1, 65535)), 0);
    EXPECT_EQ(doc.changed, 1);
}

TEST(SmoothUpsampledChroma, InterpolatesReplicatedChromaAndLeavesDetailAlone)
{
    PixelBuffer8 flat = Cells(9, 7, true);
    PixelBuffer8 before;
    ASSERT_TRUE(before.CopyFrom(flat));
    ASSERT_EQ(SmoothUpsampledChroma(&flat), 1);
    int changed = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool same = std::memcmp(flat.At(x, y), before.At(x, y), 4) == 0;
            if (x % 2 == 0 && y % 2 == 0) {
                EXPECT_TRUE(same) << x << "," << y;  // the cell corners stay
            }
            if (x == 8 || y == 6) {
                EXPECT_TRUE(same) << x << "," << y;  // beyond the last cell
            }
            changed += same ? 0 : 1;
        }
    EXPECT_GT(changed, 10);

    // Detailed pictures, and those too small for a cell, keep every value.
    std::vector<PixelBuffer8> others;
    others.push_back(Cells(9, 7, false));
    others.push_back(Cells(2, 5, true));
    others.push_back(Cells(5, 2, true));
    for (PixelBuffer8& img : others) {
        PixelBuffer8 copy;
        ASSERT_TRUE(copy.CopyFrom(img));
        EXPECT_EQ(SmoothUpsampledChroma(&img), 0);
        EXPECT_EQ(std::memcmp(img.pixels, copy.pixels, img.size), 0);
    }
}

namespace {

// The smoothing written plainly over a whole YCbCr copy of the picture: what
// the banded form must give, byte for byte.
void PlainChromaSmoothing(PixelBuffer8* image)
{
    const int32_t w = image->width, h = image->height;
    PixelBuffer8 ycc;
    ASSERT_TRUE(ycc.CopyFrom(*image));
    ycc.ConvertToYCbCr();
    for (int32_t y = 0; y <= h - 3; y += 2)
        for (int32_t x = 0; x <= w - 3; x += 2)
            for (int c = 0; c < 2; ++c) {
                const int a = ycc.At(x, y)[c], b = ycc.At(x + 2, y)[c];
                const int d = ycc.At(x, y + 2)[c], e = ycc.At(x + 2, y + 2)[c];
                ycc.At(x + 1, y)[c] = static_cast<uint8_t>((a + b) >> 1);
                ycc.At(x, y + 1)[c] = static_cast<uint8_t>((a + d) >> 1);
                ycc.At(x + 1, y + 1)[c] = static_cast<uint8_t>((a + b + d + e) >> 2);
            }
    ycc.ConvertFromYCbCr();
    for (int32_t y = 0; y <= h - 2; ++y)
        for (int32_t x = 0; x <= w - 2; ++x) {
            if ((x % 2 == 0 && y % 2 == 0) || x > ((w - 3) | 1) || y > ((h - 3) | 1)) continue;
            std::memcpy(image->At(x, y), ycc.At(x, y), 3);
        }
}

}  // namespace

TEST(SmoothUpsampledChroma, BandsGiveThePlainWholePictureResult)
{
    // Odd and even sizes, small and large enough to spread over the help
    // threads; luma varies inside each cell (the same step on all three
    // channels keeps the chroma) so the kept luma shows.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{4, 4}, {9, 7}, {10, 8}, {1531, 1203}}) {
        PixelBuffer8 img = Cells(w, h, true);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    img.At(x, y)[c] = static_cast<uint8_t>(std::min<int>(img.At(x, y)[c], 250) + (x + y) % 3);
        PixelBuffer8 want;
        ASSERT_TRUE(want.CopyFrom(img));
        PlainChromaSmoothing(&want);
        ASSERT_EQ(SmoothUpsampledChroma(&img), 1) << w << "x" << h;
        EXPECT_EQ(std::memcmp(img.pixels, want.pixels, img.size), 0) << w << "x" << h;
    }
}

// Saturated cells (the clamps of the conversion back), alpha of every value,
// and pictures whose detailed blocks lie just under and at the tenth that
// turns the smoothing off: the row-wide form gives the plain result, and
// decides as it did.
TEST(SmoothUpsampledChroma, ClampsAlphaAndTheDetailLimitAsThePlainForm)
{
    struct Case {
        int w, h;
        int detailedBlocks;  // blocks given a right neighbour of another colour
        int smoothed;
    };
    // 20 x 20: 9 x 9 blocks counted, the limit 40.
    const Case cases[] = {{20, 20, 0, 1}, {20, 20, 39, 1}, {20, 20, 40, 0}, {33, 17, 5, 1}, {258, 131, 0, 1}};
    for (const Case& c : cases) {
        PixelBuffer8 img;
        ASSERT_TRUE(img.Create(c.w, c.h));
        uint32_t s = 12345;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const uint32_t cell = static_cast<uint32_t>((y / 2) * 977 + x / 2) * 2654435761u;
                uint8_t* p = img.At(x, y);
                // Cells of saturated and dark colours; a luma step inside the
                // cell that may clamp.
                s = s * 1664525u + 1013904223u;
                int step = static_cast<int>(s >> 29) * 9 - 30;
                int v[3];
                for (int k = 0; k < 3; ++k) {
                    v[k] = (cell >> (8 * k + 3) & 1) ? 250 : (cell >> (8 * k) & 1) ? 3 : int(cell >> (8 * k) & 255);
                    // A step that would clamp would change the chroma too.
                    if (v[k] + step < 0 || v[k] + step > 255) step = 0;
                }
                for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(v[k] + step);
                p[3] = static_cast<uint8_t>(s >> 8);
            }
        int made = 0;
        for (int y = 0; y + 2 < c.h && made < c.detailedBlocks; y += 2)
            for (int x = 0; x + 2 < c.w && made < c.detailedBlocks; x += 2, ++made) {
                uint8_t* right = img.At(x + 1, y);
                const uint8_t* own = img.At(x, y);
                right[0] = own[0] > 128 ? 0 : 255;  // blue far from the cell's
                right[1] = own[1];
                right[2] = own[2];
            }
        PixelBuffer8 want;
        ASSERT_TRUE(want.CopyFrom(img));
        if (c.smoothed) PlainChromaSmoothing(&want);
        EXPECT_EQ(SmoothUpsampledChroma(&img), c.smoothed) << c.w << "x" << c.h << " " << c.detailedBlocks;
        EXPECT_EQ(std::memcmp(img.pixels, want.pixels, img.size), 0) << c.w << "x" << c.h << " " << c.detailedBlocks;
    }
}

// The metadata an opening hands over is the file's, as a reading of the file
// alone gives it: callers take it instead of parsing the file again.
TEST(CBVDoc, OpenImageHandsOverTheMetadataItRead)
{
    BV_REQUIRE_TOOLS("convert", "exiftool");
    testsupport::ScopedTempDir dir;
    const std::string jpg = dir.File("tagged.jpg");
    ASSERT_EQ(testsupport::RunCommand("convert -size 8x6 xc:'rgb(10,200,30)' " + testsupport::ShellQuote(jpg)), 0);
    ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -Artist='Ann Walker' -Model=X100 "
                                      "-DateTimeOriginal='2024:05:06 07:08:09' " + testsupport::ShellQuote(jpg)),
              0);
    PhotoMetadata read;
    ASSERT_EQ(read.ReadFile(FromUtf8(jpg)), 1);
    ASSERT_EQ(read.artist, u"Ann Walker") << "the fixture must carry the fields";
    CBVDoc doc;
    PhotoMetadata handed;
    OpenedPicture opened;
    ASSERT_NE(doc.OpenImage(FromUtf8(jpg), &opened, {}, &handed), 0);
    EXPECT_EQ(handed.artist, read.artist);
    EXPECT_EQ(handed.model, read.model);
    EXPECT_EQ(handed.items.size(), read.items.size());
    EXPECT_EQ(handed.width, 8);
    EXPECT_EQ(handed.fileName, u"tagged.jpg");
    // A file that cannot be opened hands over nothing.
    PhotoMetadata none;
    EXPECT_EQ(doc.OpenImage(FromUtf8(dir.File("missing.jpg")), nullptr, {}, &none), 0);
    EXPECT_TRUE(none.items.empty());
}

// A photo large enough that the decode's picture and the layer have their
// fresh pages on threads of their own (the layer's while the picture
// decodes): the layer is the decoded picture converted, value for value,
// and a reduced opening stays reduced.  The picture is widened into the
// layer pair of rows by pair of rows as its chroma is smoothed: the cases
// are smoothed and left alone, odd heights (a row below the last pair),
// grey, CMYK, Adobe RGB, and a PNG named .jpg, whose alpha the opening
// makes opaque.
TEST(CBVDoc, ALargePhotosLayerIsItsDecodedPictureConverted)
{
    BV_REQUIRE_TOOLS("convert");
    struct Case {
        const char* name;
        int32_t w, h;
        const char* picture;  // what convert makes, before the file
        bool adobe;           // labelled Adobe RGB in its Exif data
    };
    const Case cases[] = {
        {"large.jpg", 3000, 2800, "gradient:'rgb(200,40,90)'-'rgb(20,160,230)' -quality 90", false},
        {"noisy.jpg", 301, 203, "xc:'rgb(90,140,60)' +noise Random -quality 90", false},
        {"odd.jpg", 65, 33, "gradient:'rgb(20,40,250)'-'rgb(250,200,10)' -quality 95", false},
        {"grey.jpg", 120, 81, "gradient:white-black -colorspace Gray", false},
        {"cmyk.jpg", 96, 71, "gradient:'rgb(200,40,90)'-'rgb(20,160,230)' -colorspace CMYK", false},
        {"adobe.jpg", 200, 151, "gradient:'rgb(200,40,90)'-'rgb(20,160,230)' -quality 90", true},
        {"png.jpg", 40, 30, "xc:'rgba(255,0,0,0.5)' png:", false},
    };
    testsupport::ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpg = dir.File(c.name);
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        std::string picture = c.picture;
        std::string out = testsupport::ShellQuote(jpg);
        if (picture.size() > 5 && picture.compare(picture.size() - 4, 4, "png:") == 0) {
            picture.resize(picture.size() - 4);
            out = "png:" + out;
        }
        ASSERT_EQ(testsupport::RunCommand("convert -size " + size + " " + picture + " " + out), 0);
        if (c.adobe) {
            if (!testsupport::HaveTool("exiftool")) continue;
            ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -ExifIFD:ColorSpace#=2 " +
                                              testsupport::ShellQuote(jpg)),
                      0);
        }
        PixelBuffer8 want8;
        ASSERT_EQ(LoadImageFile(FromUtf8(jpg), &want8), 1);
        for (size_t i = 0; i < want8.count; ++i) want8.pixels[i * 4 + 3] = 255;
        SmoothUpsampledChroma(&want8);
        PixelBuffer16 want16;
        ASSERT_EQ(want16.FromImage8(&want8, c.adobe ? 2 : 1), 1);

        CBVDoc doc;
        OpenedPicture opened;
        ASSERT_EQ(doc.OpenImage(FromUtf8(jpg), &opened), 1);
        ASSERT_EQ(doc.LayerCount(), 1);
        const PixelBuffer16& layer = doc.layers[0]->image;
        ASSERT_EQ(layer.width, c.w);
        ASSERT_EQ(layer.height, c.h);
        EXPECT_EQ(std::memcmp(layer.pixels, want16.pixels, want16.size), 0);
        EXPECT_EQ(opened.colorSpace, c.adobe ? 2 : 1);
        ASSERT_EQ(opened.picture.size, want8.size);
        EXPECT_EQ(std::memcmp(opened.picture.pixels, want8.pixels, want8.size), 0);
    }

    const std::string jpg = dir.File("large.jpg");
    const JpegMinimumSize quarter = [](int32_t w, int32_t h, int32_t* minW, int32_t* minH) {
        *minW = w / 4;
        *minH = h / 4;
    };
    CBVDoc doc;
    ASSERT_EQ(doc.OpenImage(FromUtf8(jpg), nullptr, quarter), 1);
    EXPECT_EQ(doc.layers[0]->image.width, 750);
    EXPECT_EQ(doc.layers[0]->image.height, 700);
}

TEST(CBVDoc, OpenImageMakesOneBackgroundLayer)
{
    BV_REQUIRE_TOOLS("convert");
    testsupport::ScopedTempDir dir;
    const std::string png = dir.File("clear.png");
    ASSERT_EQ(testsupport::RunCommand("convert -size 6x4 xc:'rgba(255,0,0,0.5)' " + testsupport::ShellQuote(png)), 0);
    CBVDoc doc;
    ASSERT_EQ(doc.OpenImage(FromUtf8(png)), 1);
    ASSERT_EQ(doc.LayerCount(), 1);
    EXPECT_EQ(doc.width, 6);
    EXPECT_EQ(doc.height, 4);
    EXPECT_EQ(doc.activeLayer, 0);
    EXPECT_EQ(doc.layers[0]->movable, 0);
    EXPECT_EQ(std::u16string(doc.layers[0]->name), u"clear.png");
    EXPECT_EQ(doc.Path(), FromUtf8(png));
    EXPECT_EQ(doc.pathFromProject, 0);
    const uint16_t* p = doc.layers[0]->image.At(2, 2);
    EXPECT_NEAR(p[3], 32896, 300);  // PNG keeps its alpha
    EXPECT_GT(p[2], 40000);  // sRGB red lies inside the wider working primaries
    EXPECT_LT(p[1], 10000);

    const std::string jpg = dir.File("photo.jpg");
    ASSERT_EQ(testsupport::RunCommand("convert -size 8x8 xc:'rgb(10,200,30)' " + testsupport::ShellQuote(jpg)), 0);
    EXPECT_EQ(doc.OpenImage(FromUtf8(jpg)), 1);
    EXPECT_EQ(doc.layers[0]->image.At(0, 0)[3], 65535);
    if (testsupport::HaveTool("exiftool")) {
        ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -ExifIFD:ColorSpace#=65535 " +
                                          testsupport::ShellQuote(jpg)),
                  0);
        EXPECT_EQ(doc.OpenImage(FromUtf8(jpg)), 2);
    }

    // A file that cannot be read leaves the document as it was.
    EXPECT_EQ(doc.OpenImage(FromUtf8(dir.File("missing.jpg"))), 0);
    EXPECT_EQ(doc.LayerCount(), 1);
    EXPECT_EQ(doc.width, 8);
}

}  // namespace

}  // namespace cbvdoctest
