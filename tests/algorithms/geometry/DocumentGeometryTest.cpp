#include "algorithms/geometry/DocumentGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "../ImageDumps.h"
#include "../TestImages.h"
#include "algorithms/geometry/PerspectiveCrop.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/document/CBVDoc.h"
#include "core/pixels/ImageMemoryBudget.h"
#include "support/TestSupport.h"

namespace {

// A 1 x n column whose pixel y holds y + 1 in every channel.
void FillColumn(PixelBuffer16& img, int32_t n)
{
    ASSERT_TRUE(img.Create(1, n));
    for (int32_t y = 0; y < n; ++y)
        for (int c = 0; c < 4; ++c) img.At(0, y)[c] = uint16_t(y + 1);
}

SavedMask* AddSavedMask(CBVDoc& doc, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t seed)
{
    auto* m = new SavedMask;
    m->mask.Create(w, h);
    for (size_t i = 0; i < m->mask.size; ++i) m->mask.pixels[i] = uint8_t(seed * 31 + i * 7);
    m->x = x;
    m->y = y;
    m->canvasWidth = doc.width;
    m->canvasHeight = doc.height;
    doc.savedMasks.push_back(m);
    return m;
}

// A document of 60 x 40 with a background, a layer covering the canvas, an
// off-centre layer hanging over the edge, a selection and two saved masks.
void BuildDocument(CBVDoc& doc)
{
    PixelBuffer16 bg, full, part;
    FillRandom(bg, 60, 40, 1);
    FillRandom(full, 60, 40, 2);
    FillRandom(part, 17, 9, 3);
    doc.AddLayerFromImage(bg, u"bg");
    CBVLayer* f = doc.AddLayerFromImage(full, u"full");
    f->x = f->y = 0;
    CBVLayer* p = doc.AddLayerFromImage(part, u"part");
    p->x = 50;
    p->y = -3;
    doc.selection.Create(60, 40);
    for (size_t i = 0; i < doc.selection.size; ++i) doc.selection.pixels[i] = uint8_t(i * 13);
    AddSavedMask(doc, 5, 6, 11, 7, 1);
    AddSavedMask(doc, 40, 30, 20, 10, 2);
}

bool SameMask(const MaskBuffer8& a, const MaskBuffer8& b)
{
    return a.width == b.width && a.height == b.height && std::memcmp(a.pixels, b.pixels, a.size) == 0;
}

void ExpectSameDocument(const CBVDoc& a, const CBVDoc& b)
{
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_EQ(a.layers.size(), b.layers.size());
    for (size_t i = 0; i < a.layers.size(); ++i) {
        EXPECT_TRUE(Same(a.layers[i]->image, b.layers[i]->image)) << i;
        EXPECT_EQ(a.layers[i]->x, b.layers[i]->x) << i;
        EXPECT_EQ(a.layers[i]->y, b.layers[i]->y) << i;
    }
    EXPECT_TRUE(SameMask(a.selection, b.selection));
    ASSERT_EQ(a.savedMasks.size(), b.savedMasks.size());
    for (size_t i = 0; i < a.savedMasks.size(); ++i) {
        EXPECT_TRUE(SameMask(a.savedMasks[i]->mask, b.savedMasks[i]->mask)) << i;
        EXPECT_EQ(a.savedMasks[i]->x, b.savedMasks[i]->x) << i;
        EXPECT_EQ(a.savedMasks[i]->y, b.savedMasks[i]->y) << i;
        EXPECT_EQ(a.savedMasks[i]->canvasWidth, b.savedMasks[i]->canvasWidth) << i;
    }
}

}  // namespace

TEST(DocumentGeometry, ColumnTurnsIntoARow)
{
    PixelBuffer16 img;
    FillColumn(img, 5);
    ASSERT_TRUE(RotateImageRight(img));
    ASSERT_EQ(img.width, 5);
    ASSERT_EQ(img.height, 1);
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(img.At(x, 0)[0], 5 - x);  // bottom to top
    FillColumn(img, 5);
    ASSERT_TRUE(RotateImageLeft(img));
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(img.At(x, 0)[0], x + 1);  // top to bottom
}

TEST(DocumentGeometry, MaskFormsFollowTheImageForms)
{
    PixelBuffer16 img;
    FillRandom(img, 13, 7, 4);
    MaskBuffer8 mask;
    ASSERT_TRUE(mask.Create(13, 7));
    for (size_t i = 0; i < mask.size; ++i) mask.pixels[i] = uint8_t(img.pixels[i * 4]);
    using ImageOp = bool (*)(PixelBuffer16&);
    using MaskOp = bool (*)(MaskBuffer8&);
    const std::pair<ImageOp, MaskOp> ops[] = {{RotateImageRight, RotateMaskRight},
                                              {RotateImageLeft, RotateMaskLeft},
                                              {FlipImageHorizontal, FlipMaskHorizontal},
                                              {FlipImageVertical, FlipMaskVertical}};
    for (const auto& [io, mo] : ops) {
        ASSERT_TRUE(io(img));
        ASSERT_TRUE(mo(mask));
        ASSERT_EQ(mask.width, img.width);
        for (size_t i = 0; i < mask.size; ++i) ASSERT_EQ(mask.pixels[i], uint8_t(img.pixels[i * 4]));
    }
}

TEST(DocumentGeometry, TurnsAndFlipsUndoThemselves)
{
    using Op = bool (*)(CBVDoc&);
    const std::pair<Op, Op> pairs[] = {{RotateDocumentRight, RotateDocumentLeft},
                                       {RotateDocumentLeft, RotateDocumentRight},
                                       {FlipDocumentHorizontal, FlipDocumentHorizontal},
                                       {FlipDocumentVertical, FlipDocumentVertical}};
    for (const auto& [there, back] : pairs) {
        CBVDoc doc, orig;
        BuildDocument(doc);
        ASSERT_TRUE(orig.CopyFrom(doc));
        ASSERT_TRUE(there(doc));
        // A layer covering the canvas keeps covering it.
        EXPECT_EQ(doc.layers[1]->x, 0);
        EXPECT_EQ(doc.layers[1]->y, 0);
        EXPECT_EQ(doc.layers[1]->image.width, doc.width);
        EXPECT_EQ(doc.savedMasks[0]->canvasWidth, 60);
        ASSERT_TRUE(back(doc));
        ExpectSameDocument(doc, orig);
    }
    // Offsets of a turn: right maps (x, y) of a w x h layer to (H - y - h, x).
    CBVDoc doc;
    BuildDocument(doc);
    ASSERT_TRUE(RotateDocumentRight(doc));
    EXPECT_EQ(doc.width, 40);
    EXPECT_EQ(doc.height, 60);
    EXPECT_EQ(doc.layers[2]->x, 40 - (-3) - 9);
    EXPECT_EQ(doc.layers[2]->y, 50);
    EXPECT_EQ(doc.savedMasks[0]->x, 40 - 6 - 7);
    EXPECT_EQ(doc.savedMasks[0]->y, 5);
}

// The two halves the editor runs apart: the making reads the document only
// (it stays as it was), the placing gives what the one-go form gives, and a
// place on a document whose shape changed meanwhile changes nothing.
TEST(DocumentGeometry, MadeApartAndPlacedTheChangeIsTheOneGoFormsAndAChangedDocumentRefusesIt)
{
    struct Case {
        const char* what;
        std::function<bool(const CBVDoc&, ReshapedDocument&)> make;
        std::function<bool(CBVDoc&)> oneGo;
    };
    const Case cases[] = {
        {"turn right", [](const CBVDoc& d, ReshapedDocument& m) { return MakeTurnedDocument(d, DocumentTurn::Right, m); },
         RotateDocumentRight},
        {"turn left", [](const CBVDoc& d, ReshapedDocument& m) { return MakeTurnedDocument(d, DocumentTurn::Left, m); },
         RotateDocumentLeft},
        {"flip horizontally",
         [](const CBVDoc& d, ReshapedDocument& m) { return MakeTurnedDocument(d, DocumentTurn::FlipH, m); },
         FlipDocumentHorizontal},
        {"flip vertically",
         [](const CBVDoc& d, ReshapedDocument& m) { return MakeTurnedDocument(d, DocumentTurn::FlipV, m); },
         FlipDocumentVertical},
        {"crop", [](const CBVDoc& d, ReshapedDocument& m) { return MakeCroppedDocument(d, 45, 2, 10, 30, m); },
         [](CBVDoc& d) { return CropDocument(d, 45, 2, 10, 30); }},
        {"canvas size",
         [](const CBVDoc& d, ReshapedDocument& m) {
             const uint16_t fill[4] = {1, 2, 3, 4};
             return MakeResizedCanvas(d, 70, 45, 4, 2, fill, m);
         },
         [](CBVDoc& d) {
             const uint16_t fill[4] = {1, 2, 3, 4};
             return ResizeCanvas(d, 70, 45, 4, 2, fill);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBVDoc doc, orig, oneGo;
        BuildDocument(doc);
        ASSERT_TRUE(orig.CopyFrom(doc));
        ASSERT_TRUE(oneGo.CopyFrom(doc));
        ASSERT_TRUE(c.oneGo(oneGo));
        ReshapedDocument made;
        ASSERT_TRUE(c.make(doc, made));
        ExpectSameDocument(doc, orig);
        ASSERT_TRUE(PlaceReshapedDocument(doc, made));
        ExpectSameDocument(doc, oneGo);
        // A layer added between the making and the placing: refused.
        CBVDoc other;
        BuildDocument(other);
        ReshapedDocument stale;
        ASSERT_TRUE(c.make(other, stale));
        PixelBuffer16 extra;
        FillRandom(extra, 4, 4, 9);
        other.AddLayerFromImage(extra, u"extra");
        CBVDoc before;
        ASSERT_TRUE(before.CopyFrom(other));
        EXPECT_FALSE(PlaceReshapedDocument(other, stale));
        ExpectSameDocument(other, before);
    }
}

TEST(DocumentGeometry, CropWithReversedCornersCutsTheSameRectangle)
{
    CBVDoc a, b;
    BuildDocument(a);
    BuildDocument(b);
    ASSERT_TRUE(CropDocument(a, 10, 5, 49, 30));
    ASSERT_TRUE(CropDocument(b, 49, 30, 10, 5));
    ExpectSameDocument(a, b);
    EXPECT_EQ(a.width, 40);
    EXPECT_EQ(a.height, 26);
    // The full canvas changes nothing.
    CBVDoc c, orig;
    BuildDocument(c);
    orig.CopyFrom(c);
    ASSERT_TRUE(CropDocument(c, 59, 39, 0, 0));
    ExpectSameDocument(c, orig);
}

TEST(DocumentGeometry, CropKeepsLayersThatOverlapByOneColumn)
{
    CBVDoc doc;
    BuildDocument(doc);  // the part layer spans columns 50..66, rows -3..5
    ASSERT_TRUE(CropDocument(doc, 0, 0, 50, 39));
    ASSERT_EQ(doc.layers.size(), 3u);
    EXPECT_EQ(doc.layers[2]->image.width, 1);
    EXPECT_EQ(doc.layers[2]->image.height, 6);
    EXPECT_EQ(doc.layers[2]->x, 50);
    EXPECT_EQ(doc.layers[2]->y, 0);
    // Two columns: two pixels wide.
    CBVDoc two;
    BuildDocument(two);
    ASSERT_TRUE(CropDocument(two, 0, 0, 51, 39));
    EXPECT_EQ(two.layers[2]->image.width, 2);
    // A layer wholly outside goes; a crop to one column keeps the background.
    CBVDoc thin;
    BuildDocument(thin);
    const int active = thin.activeLayer;
    EXPECT_EQ(active, 2);
    ASSERT_TRUE(CropDocument(thin, 7, 0, 7, 39));
    ASSERT_EQ(thin.layers.size(), 2u);
    EXPECT_EQ(thin.width, 1);
    EXPECT_EQ(thin.layers[0]->image.width, 1);
    EXPECT_GE(thin.activeLayer, 0);
    EXPECT_LT(thin.activeLayer, 2);
}

// The pixels inside the crop frame are what the crop keeps: a layer or a
// saved mask whose last column or row lies inside it keeps that column or
// row with its own values (dropping it would change the picture inside the
// frame), and a mask overlapping by one row stays one row high.
TEST(DocumentGeometry, CropKeepsTheOneColumnOrRowOfALayerOrSavedMaskInsideTheFrame)
{
    CBVDoc doc, orig;
    BuildDocument(doc);  // part layer: columns 50..66, rows -3..5; mask 2: (40, 30) 20 x 10
    orig.CopyFrom(doc);
    ASSERT_TRUE(CropDocument(doc, 0, 0, 50, 30));
    ASSERT_EQ(doc.layers.size(), 3u);
    const PixelBuffer16& part = orig.layers[2]->image;
    ASSERT_EQ(doc.layers[2]->image.width, 1);
    ASSERT_EQ(doc.layers[2]->image.height, 6);
    for (int32_t y = 0; y < 6; ++y)
        EXPECT_EQ(std::memcmp(doc.layers[2]->image.At(0, y), part.At(0, y + 3), 8), 0) << y;
    ASSERT_EQ(doc.savedMasks.size(), 2u);
    const SavedMask& kept = *doc.savedMasks[1];
    ASSERT_EQ(kept.mask.width, 11);  // columns 40..50
    ASSERT_EQ(kept.mask.height, 1);  // row 30
    EXPECT_EQ(kept.x, 40);
    EXPECT_EQ(kept.y, 30);
    EXPECT_EQ(std::memcmp(kept.mask.Row(0), orig.savedMasks[1]->mask.Row(0), 11), 0);
    // A one-row crop of the canvas keeps the background one row high.
    CBVDoc row;
    BuildDocument(row);
    ASSERT_TRUE(CropDocument(row, 0, 12, 59, 12));
    EXPECT_EQ(row.height, 1);
    ASSERT_GE(row.layers.size(), 1u);
    EXPECT_EQ(row.layers[0]->image.height, 1);
    EXPECT_EQ(std::memcmp(row.layers[0]->image.Row(0), orig.layers[0]->image.Row(12), 60 * 8), 0);
}

TEST(DocumentGeometry, CropDropsAnEmptySelectionAndKeepsRecordedCanvasSizes)
{
    CBVDoc doc;
    BuildDocument(doc);
    std::memset(doc.selection.pixels, 0, doc.selection.size);
    doc.selection.Row(35)[55] = 255;  // selected only outside the crop
    ASSERT_TRUE(CropDocument(doc, 0, 0, 30, 20));
    EXPECT_FALSE(doc.selection.HasPixels());
    ASSERT_EQ(doc.savedMasks.size(), 1u);  // the mask at (40, 30) is gone
    EXPECT_EQ(doc.savedMasks[0]->canvasWidth, 60);
    EXPECT_EQ(doc.savedMasks[0]->canvasHeight, 40);
    // A selection partly inside is cut.
    CBVDoc part;
    BuildDocument(part);
    ASSERT_TRUE(CropDocument(part, 0, 0, 30, 20));
    ASSERT_TRUE(part.selection.HasPixels());
    EXPECT_EQ(part.selection.width, 31);
}

TEST(DocumentGeometry, RectanglesOutsideTheImageFailUnchanged)
{
    CBVDoc doc, orig;
    BuildDocument(doc);
    orig.CopyFrom(doc);
    EXPECT_FALSE(CropDocument(doc, -1, 0, 10, 10));
    EXPECT_FALSE(CropDocument(doc, 0, 0, 60, 10));
    EXPECT_FALSE(CropDocument(doc, 0, 0, 10, 40));
    ExpectSameDocument(doc, orig);
    PixelBuffer16 img, copy;
    FillRandom(img, 8, 8, 2);
    copy.CopyFrom(img);
    EXPECT_FALSE(CropImage(img, 0, 0, 8, 3));
    EXPECT_FALSE(CropImage(img, 2, -2, 4, 3));
    EXPECT_TRUE(Same(img, copy));
    ASSERT_TRUE(CropImage(img, 5, 6, 2, 1));
    EXPECT_EQ(img.width, 4);
    EXPECT_EQ(img.height, 6);
    EXPECT_EQ(std::memcmp(img.At(0, 0), copy.At(2, 1), 8 * 4), 0);
}

// A turn or crop without the memory for every result (room for the first
// layer's but not the second's) fails and leaves the whole document as it
// was: no layer turned or cut while the canvas stays, no layer deleted.
TEST(DocumentGeometry, TurnsAndCropsWithoutMemoryLeaveTheDocumentAsItWas)
{
    struct RestoreBudget {
        ~RestoreBudget() { SetImageMemoryBudget(0); }
    } restore;
    using Op = std::function<bool(CBVDoc&)>;
    const std::pair<const char*, Op> ops[] = {
        {"right", RotateDocumentRight},
        {"left", RotateDocumentLeft},
        {"crop", [](CBVDoc& d) { return CropDocument(d, 0, 0, 58, 39); }},
        {"crop off the part", [](CBVDoc& d) { return CropDocument(d, 2, 8, 45, 39); }},
    };
    for (const auto& [name, op] : ops) {
        CBVDoc doc, orig;
        BuildDocument(doc);
        ASSERT_TRUE(orig.CopyFrom(doc));
        SetImageMemoryBudget(ImageMemoryInUse() + doc.layers[0]->image.size + 64);
        EXPECT_FALSE(op(doc)) << name;
        SetImageMemoryBudget(0);
        ExpectSameDocument(doc, orig);
        // With the memory it runs.
        EXPECT_TRUE(op(doc)) << name;
    }
}

// A flip moves the pixels where they lie: without memory for a second
// picture it still runs and gives the flip made with that memory.
TEST(DocumentGeometry, FlipsWithoutMemoryForASecondPictureGiveTheMadeFlip)
{
    struct RestoreBudget {
        ~RestoreBudget() { SetImageMemoryBudget(0); }
    } restore;
    for (const DocumentTurn turn : {DocumentTurn::FlipH, DocumentTurn::FlipV}) {
        SCOPED_TRACE(turn == DocumentTurn::FlipH ? "flip h" : "flip v");
        CBVDoc doc, made;
        BuildDocument(doc);
        ASSERT_TRUE(made.CopyFrom(doc));
        ReshapedDocument pictures;
        ASSERT_TRUE(MakeTurnedDocument(made, turn, pictures));
        ASSERT_TRUE(PlaceReshapedDocument(made, pictures));
        SetImageMemoryBudget(ImageMemoryInUse() + 64);
        EXPECT_TRUE(turn == DocumentTurn::FlipH ? FlipDocumentHorizontal(doc) : FlipDocumentVertical(doc));
        SetImageMemoryBudget(0);
        ExpectSameDocument(doc, made);
    }
}

TEST(DocumentGeometry, CanvasSize)
{
    const uint16_t fill[4] = {1, 2, 3, 4};
    // The current size changes nothing, whatever the offset.
    CBVDoc doc, orig;
    BuildDocument(doc);
    orig.CopyFrom(doc);
    doc.changed = 0;
    ASSERT_TRUE(ResizeCanvas(doc, 60, 40, 7, -9, fill));
    ExpectSameDocument(doc, orig);
    EXPECT_EQ(doc.changed, 0);
    // Growing places the background at the offset over the fill.
    ASSERT_TRUE(ResizeCanvas(doc, 70, 45, 4, 2, fill));
    EXPECT_EQ(doc.width, 70);
    EXPECT_EQ(doc.changed, 1);
    const PixelBuffer16& bg = doc.layers[0]->image;
    EXPECT_EQ(bg.width, 70);
    EXPECT_EQ(std::memcmp(bg.At(0, 0), fill, 8), 0);
    EXPECT_EQ(std::memcmp(bg.At(4, 2), orig.layers[0]->image.At(0, 0), 8), 0);
    EXPECT_EQ(std::memcmp(bg.At(63, 41), orig.layers[0]->image.At(59, 39), 8), 0);
    EXPECT_EQ(std::memcmp(bg.At(64, 41), fill, 8), 0);
    EXPECT_EQ(doc.layers[2]->x, 54);
    EXPECT_EQ(doc.layers[2]->y, -1);
    EXPECT_EQ(doc.savedMasks[0]->x, 9);
    EXPECT_EQ(doc.savedMasks[0]->canvasWidth, 60);
    EXPECT_EQ(doc.selection.Row(2)[4], orig.selection.Row(0)[0]);
    EXPECT_EQ(doc.selection.Row(0)[0], 0);
    // Shrinking with a negative offset cuts and uses no fill.
    CBVDoc small;
    BuildDocument(small);
    ASSERT_TRUE(ResizeCanvas(small, 20, 10, -5, -3, fill));
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(std::memcmp(small.layers[0]->image.At(x, y), orig.layers[0]->image.At(x + 5, y + 3), 8), 0);
    // No background layer: nothing to place.
    CBVDoc empty;
    empty.width = 10;
    empty.height = 10;
    EXPECT_FALSE(ResizeCanvas(empty, 20, 20, 0, 0, fill));
}

TEST(DocumentGeometry, ImageMagickAgreesOnTurnsFlipsAndCrops)
{
    BV_REQUIRE_TOOLS("convert", "compare");
    testsupport::ScopedTempDir dir;
    PixelBuffer16 src;
    FillRandom(src, 37, 23, 12);
    for (size_t i = 3; i < src.count * 4; i += 4) src.pixels[i] = 65535;  // opaque: no alpha questions
    ASSERT_TRUE(WriteTiff16(dir.File("in.tif"), src));
    const std::pair<const char*, std::function<bool(PixelBuffer16&)>> cases[] = {
        {"-rotate 90", RotateImageRight},
        {"-rotate -90", RotateImageLeft},
        {"-flop", FlipImageHorizontal},
        {"-flip", FlipImageVertical},
        {"-crop 11x7+20+9 +repage", [](PixelBuffer16& i) { return CropImage(i, 30, 15, 20, 9); }},
    };
    for (const auto& [args, op] : cases) {
        PixelBuffer16 ours;
        ours.CopyFrom(src);
        ASSERT_TRUE(op(ours)) << args;
        ASSERT_TRUE(WriteTiff16(dir.File("ours.tif"), ours));
        ASSERT_EQ(testsupport::RunCommand("convert " + dir.File("in.tif") + " " + args + " -depth 16 " +
                                          dir.File("theirs.tif")),
                  0);
        std::string out;
        testsupport::RunCommand("compare -metric AE " + dir.File("ours.tif") + " " + dir.File("theirs.tif") +
                                    " null: 2>&1",
                                &out);
        EXPECT_EQ(out.substr(0, 1), "0") << args << ": " << out;
    }
}

// ------------------------------------------------------------ perspective

TEST(PerspectiveCrop, WholeImageQuadDropsTheLastRowAndColumn)
{
    PixelBuffer16 img;
    FillRandom(img, 40, 30, 5);
    CBVDoc doc;
    doc.AddLayerFromImage(img, u"bg");
    doc.selection.Create(40, 30);
    AddSavedMask(doc, 1, 1, 3, 3, 1);
    const PerspectiveCrop::Quad q = {0, 0, 39, 0, 0, 29, 39, 29};
    PerspectiveCrop pc;
    ASSERT_TRUE(pc.Apply(doc, q));
    EXPECT_EQ(doc.width, 39);
    EXPECT_EQ(doc.height, 29);
    const PixelBuffer16& out = doc.layers[0]->image;
    for (int32_t y = 0; y < 29; ++y)
        for (int32_t x = 0; x < 39; ++x) {
            for (int c = 0; c < 3; ++c) ASSERT_EQ(out.At(x, y)[c], img.At(x, y)[c]) << x << "," << y;
            ASSERT_EQ(out.At(x, y)[3], 65535);
        }
    EXPECT_FALSE(doc.selection.HasPixels());
    EXPECT_TRUE(doc.savedMasks.empty());
    EXPECT_EQ(doc.changed, 1);
}

TEST(PerspectiveCrop, NarrowQuadsAndTinySourcesFail)
{
    PixelBuffer16 img;
    FillRandom(img, 200, 120, 5);
    CBVDoc doc;
    doc.AddLayerFromImage(img, u"bg");
    PerspectiveCrop pc;
    // Sides 4 and 4.47 wide: a mean of 4.24 pixels gives an output 4 wide.
    const PerspectiveCrop::Quad four = {10, 10, 14, 10, 10, 110, 14, 112};
    pc.ComputeOutputSize(four);
    EXPECT_EQ(pc.OutputWidth(), 4);
    EXPECT_EQ(pc.OutputHeight(), 101);
    EXPECT_FALSE(pc.Apply(doc, four));
    EXPECT_EQ(doc.width, 200);
    EXPECT_TRUE(Same(doc.layers[0]->image, img));
    // A source one pixel wide cannot be sampled in pairs.
    PixelBuffer16 column;
    FillRandom(column, 1, 50, 2);
    CBVDoc thin;
    thin.AddLayerFromImage(column, u"bg");
    const PerspectiveCrop::Quad tall = {0, 0, 10, 0, 0, 49, 10, 49};
    EXPECT_FALSE(pc.Apply(thin, tall));
    EXPECT_EQ(thin.width, 1);
}

// The warp's rows spread over the help threads: a skewed crop gives the
// same bytes on the calling thread alone and on any number of help threads.
TEST(PerspectiveCrop, TheSameBytesWhateverTheNumberOfHelpThreads)
{
    PixelBuffer16 img;
    FillRandom(img, 320, 240, 9);
    const PerspectiveCrop::Quad q = {17, 9, 301, 30, 4, 229, 315, 210};
    const auto warp = [&](int helpers) {
        GetAlgorithmThread().Stop();
        if (helpers > 0) GetAlgorithmThread().Start(helpers);
        PerspectiveCrop pc;
        pc.SetCorners(q);
        pc.ComputeOutputSize(q);
        PixelBuffer16 out;
        out.CopyFrom(img);
        EXPECT_TRUE(pc.WarpImage(out)) << helpers;
        GetAlgorithmThread().Stop();
        return out;
    };
    const PixelBuffer16 alone = warp(0);
    ASSERT_GT(alone.height, 16 * 4) << "rows for several chunks";
    for (int helpers : {1, 3, 8}) {
        const PixelBuffer16 shared = warp(helpers);
        ASSERT_EQ(shared.width, alone.width);
        ASSERT_EQ(shared.height, alone.height);
        EXPECT_EQ(std::memcmp(shared.pixels, alone.pixels, alone.size), 0) << helpers;
    }
}

TEST(PerspectiveCrop, TurnedQuadTurnsTheImage)
{
    PixelBuffer16 img;
    FillRandom(img, 30, 20, 6);
    PerspectiveCrop pc;
    // P0 at the top-right, P1 bottom-right, P2 top-left, P3 bottom-left.
    const PerspectiveCrop::Quad q = {29, 0, 29, 19, 0, 0, 0, 19};
    pc.SetCorners(q);
    pc.ComputeOutputSize(q);
    EXPECT_EQ(pc.OutputWidth(), 19);
    EXPECT_EQ(pc.OutputHeight(), 29);
    PixelBuffer16 out;
    out.CopyFrom(img);
    ASSERT_TRUE(pc.WarpImage(out));
    // Output (c, r) reads source (29 - r, c).
    for (int32_t r = 0; r < 29; ++r)
        for (int32_t c = 0; c < 19; ++c) ASSERT_EQ(out.At(c, r)[1], img.At(29 - r, c)[1]) << c << "," << r;
}

TEST(PerspectiveCrop, SkewedQuadMatchesImageMagicksBilinearMapping)
{
    BV_REQUIRE_TOOLS("convert");
    testsupport::ScopedTempDir dir;
    PixelBuffer16 img;
    ASSERT_TRUE(img.Create(160, 120));
    for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 160; ++x) {
            uint16_t* p = img.At(x, y);
            p[0] = uint16_t(32768 + 30000 * std::sin(x * 0.09));
            p[1] = uint16_t(32768 + 30000 * std::cos(y * 0.11));
            p[2] = uint16_t(400 * x + 100 * y);
            p[3] = 65535;
        }
    ASSERT_TRUE(WriteTiff16(dir.File("in.tif"), img));
    const PerspectiveCrop::Quad q = {20, 10, 140, 25, 12, 100, 150, 112};
    PerspectiveCrop pc;
    pc.SetCorners(q);
    pc.ComputeOutputSize(q);
    const int32_t W = pc.OutputWidth(), H = pc.OutputHeight();
    PixelBuffer16 ours;
    ours.CopyFrom(img);
    ASSERT_TRUE(pc.WarpImage(ours));
    // The output pixel (c, r) reads the bilinear image of (c / W, r / H),
    // pixel centres on whole numbers; ImageMagick puts centres on halves,
    // so its control points are the corners moved by half a pixel.  Plain
    // bilinear look-ups (no area filter), as ours.
    char args[512];
    std::snprintf(args, sizeof args,
                  " -virtual-pixel edge -filter point -interpolate bilinear -define distort:viewport=%dx%d+0+0"
                  " -distort BilinearReverse '%g,%g 0.5,0.5 %g,%g %g,0.5 %g,%g 0.5,%g %g,%g %g,%g' -depth 16 ",
                  W, H, q[0] + 0.5, q[1] + 0.5, q[2] + 0.5, q[3] + 0.5, W + 0.5, q[4] + 0.5, q[5] + 0.5, H + 0.5,
                  q[6] + 0.5, q[7] + 0.5, W + 0.5, H + 0.5);
    ASSERT_EQ(testsupport::RunCommand("convert " + dir.File("in.tif") + args + dir.File("theirs.tif")), 0);
    PixelBuffer16 theirs;
    ASSERT_TRUE(ReadTiff16(dir.File("theirs.tif"), theirs));
    ASSERT_EQ(theirs.width, W);
    ASSERT_EQ(theirs.height, H);
    const double psnr = Psnr16(ours, theirs);
    std::printf("perspective crop %dx%d against ImageMagick: PSNR %.1f dB\n", W, H, psnr);
    EXPECT_GT(psnr, 30.0);
}

// A flip where the pixels lie gives, byte for byte, the flip made into new
// pictures and placed (layers, offsets, selection, saved masks), on
// canvases of odd and even sides, one pixel wide or high, and large enough
// for many chunks, with no help thread and with 1, 3 and 8: the result
// does not depend on how the rows were shared.  Flipped twice the document
// is back as it was.
TEST(DocumentGeometry, AFlipWhereThePixelsLieIsTheMadeFlipOnAnyCanvasAndThreadCount)
{
    struct Size {
        int32_t w, h;
    };
    const Size sizes[] = {{1, 1}, {1, 7}, {9, 1}, {60, 40}, {61, 41}, {301, 257}};
    for (const int helpers : {0, 1, 3, 8}) {
        GetAlgorithmThread().Stop();
        if (helpers > 0) GetAlgorithmThread().Start(helpers);
        for (const Size s : sizes)
            for (const DocumentTurn turn : {DocumentTurn::FlipH, DocumentTurn::FlipV}) {
                SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << ", " << helpers << " help threads, "
                                                << (turn == DocumentTurn::FlipH ? "horizontal" : "vertical"));
                CBVDoc doc;
                PixelBuffer16 bg, upper;
                FillRandom(bg, s.w, s.h, uint32_t(s.w * 7 + s.h));
                FillRandom(upper, std::max(1, s.w / 3), std::max(1, s.h / 2), 5);
                doc.AddLayerFromImage(bg, u"bg");
                CBVLayer* u = doc.AddLayerFromImage(upper, u"upper");
                u->x = s.w / 2;
                u->y = -1;
                doc.selection.Create(s.w, s.h);
                for (size_t i = 0; i < doc.selection.size; ++i) doc.selection.pixels[i] = uint8_t(i * 13 + 1);
                AddSavedMask(doc, 0, 0, std::max(1, s.w - 1), std::max(1, s.h / 2 + 1), 3);
                CBVDoc orig, made;
                ASSERT_TRUE(orig.CopyFrom(doc));
                ASSERT_TRUE(made.CopyFrom(doc));
                ReshapedDocument pictures;
                ASSERT_TRUE(MakeTurnedDocument(made, turn, pictures));
                ASSERT_TRUE(PlaceReshapedDocument(made, pictures));
                ASSERT_TRUE(FlipDocumentWhereItLies(doc, turn));
                ExpectSameDocument(doc, made);
                ASSERT_TRUE(FlipDocumentWhereItLies(doc, turn));
                ExpectSameDocument(doc, orig);
            }
        GetAlgorithmThread().Stop();
    }
}

// A quarter turn is no flip: refused, and a layer without pixels refuses
// the flip before anything moves.
TEST(DocumentGeometry, AFlipWhereThePixelsLieRefusesATurnAndALayerWithoutPixels)
{
    CBVDoc doc, orig;
    BuildDocument(doc);
    ASSERT_TRUE(orig.CopyFrom(doc));
    EXPECT_FALSE(FlipDocumentWhereItLies(doc, DocumentTurn::Right));
    EXPECT_FALSE(FlipDocumentWhereItLies(doc, DocumentTurn::Left));
    ExpectSameDocument(doc, orig);
    doc.layers[2]->image.Free();
    orig.layers[2]->image.Free();
    EXPECT_FALSE(FlipDocumentWhereItLies(doc, DocumentTurn::FlipH));
    ExpectSameDocument(doc, orig);
}

// A quarter turn where the pixels lie gives, byte for byte, the turn made
// into a new picture, on sides whose common divisor is 32 pixels or more
// (square, wide, tall, the divisor just 32, large enough for many chunks),
// with no help thread and with 1, 3 and 8; four turns the same way give the
// picture back.  Sides sharing a shorter divisor refuse, the picture as it
// was, and so does an image with rows kept above its first.
TEST(DocumentGeometry, AQuarterTurnWhereThePixelsLieIsTheCopyingTurnOnAnySizeAndThreadCount)
{
    struct Size {
        int32_t w, h;
        bool inPlace;
    };
    const Size sizes[] = {{32, 32, true},     {96, 64, true},    {64, 96, true},  {32, 320, true},
                          {352, 96, true},    {600, 400, true},  {1024, 64, true}, {160, 1000, true},
                          {61, 41, false},    {62, 31, false},   {1, 64, false},   {496, 31, false}};
    for (const int helpers : {0, 1, 3, 8}) {
        GetAlgorithmThread().Stop();
        if (helpers > 0) GetAlgorithmThread().Start(helpers);
        for (const Size s : sizes)
            for (const DocumentTurn turn : {DocumentTurn::Right, DocumentTurn::Left}) {
                SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << ", " << helpers << " help threads, "
                                                << (turn == DocumentTurn::Right ? "right" : "left"));
                PixelBuffer16 img, orig, copied;
                FillRandom(img, s.w, s.h, uint32_t(s.w * 3 + s.h));
                ASSERT_TRUE(orig.CopyFrom(img));
                ASSERT_TRUE(TurnImageInto(img, turn, copied));
                const uint16_t* block = img.pixels;
                ASSERT_EQ(TurnImageWhereItLies(img, turn), s.inPlace);
                EXPECT_EQ(img.pixels, block);
                if (!s.inPlace) {
                    EXPECT_TRUE(Same(img, orig));
                    continue;
                }
                ASSERT_EQ(img.width, s.h);
                ASSERT_EQ(img.height, s.w);
                EXPECT_TRUE(Same(img, copied));
                for (int i = 0; i < 3; ++i) ASSERT_TRUE(TurnImageWhereItLies(img, turn));
                EXPECT_TRUE(Same(img, orig));
            }
        GetAlgorithmThread().Stop();
    }
    // Rows kept above the first pixel are laid out for the width: refused.
    PixelBuffer16 above;
    ASSERT_TRUE(above.CreateWithRowsAbove(64, 32, 2));
    EXPECT_FALSE(TurnImageWhereItLies(above, DocumentTurn::Right));
    EXPECT_EQ(above.width, 64);
}

// A turned document with pictures of both kinds (a background and a saved
// mask that turn where they lie, the selection too; an upper layer and a
// mask whose sides share no long divisor): the two halves, and the one-go
// form, give the made and placed turn byte for byte with every offset, on
// help threads; turned back it is as it was.  The moved pixels keep their
// block, and a layer without pixels refuses before anything moves.
TEST(DocumentGeometry, ADocumentTurnedWhereItsPixelsLieIsTheMadeTurn)
{
    GetAlgorithmThread().Start(3);
    const auto build = [](CBVDoc& doc) {
        PixelBuffer16 bg, upper;
        FillRandom(bg, 768, 512, 11);
        FillRandom(upper, 37, 20, 12);
        doc.AddLayerFromImage(bg, u"bg");
        CBVLayer* u = doc.AddLayerFromImage(upper, u"upper");
        u->x = 740;
        u->y = -5;
        doc.selection.Create(768, 512);
        for (size_t i = 0; i < doc.selection.size; ++i) doc.selection.pixels[i] = uint8_t(i * 13 + 1);
        AddSavedMask(doc, 0, 0, 512, 256, 3);
        AddSavedMask(doc, 100, 30, 33, 21, 4);
    };
    for (const DocumentTurn turn : {DocumentTurn::Right, DocumentTurn::Left})
        for (const bool halves : {true, false}) {
            SCOPED_TRACE(testing::Message() << (turn == DocumentTurn::Right ? "right" : "left")
                                            << (halves ? ", two halves" : ", one go"));
            CBVDoc doc, orig, made;
            build(doc);
            ASSERT_TRUE(orig.CopyFrom(doc));
            ASSERT_TRUE(made.CopyFrom(doc));
            ReshapedDocument pictures;
            ASSERT_TRUE(MakeTurnedDocument(made, turn, pictures));
            ASSERT_TRUE(PlaceReshapedDocument(made, pictures));
            const uint16_t* block = doc.layers[0]->image.pixels;
            if (halves) {
                ReshapedDocument moved;
                ASSERT_TRUE(MakeTurnedDocumentWhereItLies(doc, turn, moved));
                EXPECT_EQ(doc.width, 768) << "the shape waits for the place";
                EXPECT_EQ(doc.layers[0]->image.width, 768);
                EXPECT_FALSE(moved.layers[0].HasPixels()) << "the background moved where it lies";
                EXPECT_TRUE(moved.layers[1].HasPixels()) << "the upper layer made new";
                ASSERT_TRUE(PlaceReshapedDocument(doc, moved));
            } else {
                ASSERT_TRUE(TurnDocumentWhereItLies(doc, turn));
            }
            EXPECT_EQ(doc.layers[0]->image.pixels, block);
            ExpectSameDocument(doc, made);
            const DocumentTurn back = turn == DocumentTurn::Right ? DocumentTurn::Left : DocumentTurn::Right;
            ASSERT_TRUE(TurnDocumentWhereItLies(doc, back));
            ExpectSameDocument(doc, orig);
        }
    CBVDoc doc, orig;
    build(doc);
    ASSERT_TRUE(orig.CopyFrom(doc));
    doc.layers[1]->image.Free();
    orig.layers[1]->image.Free();
    ReshapedDocument moved;
    EXPECT_FALSE(MakeTurnedDocumentWhereItLies(doc, DocumentTurn::Right, moved));
    ExpectSameDocument(doc, orig);
    GetAlgorithmThread().Stop();
}
