/*
 * Tests the resampling behind the image-size step on three levels: the whole step driven by a
 * parameter block through RunStep or the algorithm thread, the resize methods called directly, and
 * the row and kernel helpers beneath them. Expected pixels come from references worked out here,
 * from another resize method, or from ImageMagick's convert with a tolerance. The edition, the
 * algorithm thread and its listener are shared by the whole process, so tests that replace them
 * put them back or set them before relying on them. Pictures are built from formulas or fixed
 * seeds, which makes exact byte comparisons repeatable.
 */
#include "algorithms/geometry/CImageSize.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numeric>

#include "../ImageDumps.h"
#include "../TestImages.h"
#include "algorithms/geometry/Resampling.h"
#include "core/AlgorithmTestSupport.h"
#include "core/algorithm/CAlgorithmListener.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/document/CBVDoc.h"
#include "core/edition/Edition.h"
#include "support/TestSupport.h"

namespace imagesizetest {

namespace {

// A smooth picture: gentle gradients and a few waves, alpha varying too.
void FillSmooth(PixelBuffer16& img, int32_t w, int32_t h)
{
    // A failed ASSERT returns from this helper alone, so a caller goes on with an empty picture
    // and fails in its own checks. GoogleTest allows ASSERT macros just in functions returning
    // void, which is why the picture is an output parameter.
    ASSERT_TRUE(img.Create(w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            // The formulas stay inside 16 bits, so the casts never wrap: this wave runs from 12768
            // to 52768, the two ramps end just below 65535, and alpha moves between 55000 and
            // 65000.
            p[0] = static_cast<uint16_t>(32768 + 20000 * std::sin(x * 0.05) * std::cos(y * 0.07));
            p[1] = static_cast<uint16_t>(65535.0 * x / w);
            p[2] = static_cast<uint16_t>(65535.0 * y / h);
            p[3] = static_cast<uint16_t>(60000 + 5000 * std::sin((x + y) * 0.03));
        }
}

// Serialises a block in which only the size and the method differ from the defaults; tests that
// need another detail or sharpen set them on the object's own block.
std::vector<uint8_t> Block(int32_t w, int32_t h, int32_t method)
{
    ImageSizeParams p;
    p.width = w;
    p.height = h;
    p.method = method;
    return WriteParamBlock(p);
}

// Runs the step in one of two modes. With a null document it resizes src into dst; with null
// pictures it resizes the document itself. The document is set on each run, null included, so a
// CImageSize reused from a document run does not keep hold of that document.
int RunStep(CImageSize& a, const PixelBuffer16* src, PixelBuffer16* dst, const std::vector<uint8_t>& block,
            CBVDoc* doc = nullptr)
{
    a.SetImages(const_cast<PixelBuffer16*>(src), dst, nullptr);
    a.SetParameterBlock(block.data(), block.size());
    a.SetDocument(doc);
    return a.Run();
}

// An enlarger that records its calls and answers with nearest neighbour.
class RecordingEnlarger : public ImageEnlarger {
public:
    // Mutable because Enlarge is const in the interface, yet the test has to count its calls and
    // read back the last requested size.
    mutable int calls = 0;
    mutable int32_t lastW = 0, lastH = 0;
    int Enlarge(CImageSize& owner, const PixelBuffer16& src, PixelBuffer16& dst, int32_t W,
                int32_t H) const override
    {
        ++calls;
        lastW = W;
        lastH = H;
        // Answering with a real resize lets the caller's run succeed, and the result takes the
        // size that was asked for, so the tests can read the size from the output as well.
        return owner.ResizeNearest(&src, &dst, W, H);
    }
};

// An edition whose enlarger is the recording one, installed for a scope.
class EnlargingEdition : public Edition {
public:
    // Holds a plain pointer without owning it, so the enlarger must outlive the installed edition.
    explicit EnlargingEdition(const ImageEnlarger* e) : e_(e) {}
    const ImageEnlarger* Enlarger() const override { return e_; }

private:
    const ImageEnlarger* e_;
};

// Installs the edition for a scope. The destructor installs null rather than the edition that was
// there before, so scopes should not be nested: the end of the inner one would also remove the
// outer one's enlarger.
class ScopedEnlarger {
public:
    explicit ScopedEnlarger(const ImageEnlarger* e) { InstallEdition(std::make_unique<EnlargingEdition>(e)); }
    ~ScopedEnlarger() { InstallEdition(nullptr); }
};

}  // namespace

// Pins the byte layout of a stored block: fields lie at fixed offsets with the low byte first, and
// moving one would make blocks that are already stored read differently.
TEST(ImageSize, BlockIsFortyBytesWithAZeroDocumentSlot)
{
    ImageSizeParams p;
    p.width = 640;
    p.height = 480;
    p.method = 4;
    p.detail = 90;
    p.sharpen = 100;
    p.batchRule = 3;
    const std::vector<uint8_t> b = WriteParamBlock(p);
    ASSERT_EQ(b.size(), 40u);
    EXPECT_EQ(b[0], 40);
    // 640 is 2 x 256 + 128, so the low byte at offset 4 is 128.
    EXPECT_EQ(b[4], 640 & 255);
    EXPECT_EQ(b[12], 4);
    for (int i = 16; i < 20; ++i) EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(b[20], 1);  // clear edges default
    EXPECT_EQ(b[24], 90);
    EXPECT_EQ(b[36], 3);
    // A short stored block fills its leading fields; the rest keep defaults.
    std::vector<uint8_t> shortBlock(b.begin(), b.begin() + 16);
    // The first field holds the block's own length, so it has to say 16 once the block is cut to
    // 16 bytes.
    shortBlock[0] = 16;
    ImageSizeParams q;
    ReadParamBlock(q, shortBlock);
    EXPECT_EQ(q.width, 640);
    EXPECT_EQ(q.method, 4);
    // Detail sits at offset 24, beyond the 16 bytes kept, so q has the default 100 and not the 90
    // written above.
    EXPECT_EQ(q.detail, 100);
    // The length read back is that of the full block, not the 16 of the stored one.
    EXPECT_EQ(q.length, 40);
}

// Checks how a batch rule turns the requested size W x H and the picture size w x h into a target
// size, and which requests are refused.
TEST(ImageSize, SchemeTargetSizeRules)
{
    struct Case {
        int32_t rule, W, H, w, h;
        bool ok;
        int32_t tw, th;
    };
    // Rule 1 fixes the width and derives the height, 1200 x 800 / 1600 = 600. Rule 2 fixes the
    // height, 1600 x 300 / 1200 = 400. Rule 3 fixes the longer side, 1000 in its three cases, and
    // rule 4 takes both numbers as given. A side may reach 20000 but not 20001. The last case
    // fails because a 16000 x 1 picture at width 800 would be 0.05 pixels high.
    const Case cases[] = {
        {1, 800, 0, 1600, 1200, true, 800, 600},     {2, 0, 300, 1600, 1200, true, 400, 300},
        {3, 1000, 500, 1600, 1200, true, 1000, 750}, {3, 500, 1000, 1200, 1600, true, 750, 1000},
        {3, 500, 1000, 1000, 1000, true, 1000, 1000}, {4, 800, 600, 1600, 1200, true, 800, 600},
        {4, 20000, 20000, 20000, 20000, true, 20000, 20000},
        {0, 800, 600, 1600, 1200, false, 0, 0},       {5, 800, 600, 1600, 1200, false, 0, 0},
        {1, 0, 600, 1600, 1200, false, 0, 0},         {1, -5, 600, 1600, 1200, false, 0, 0},
        {1, 20001, 600, 1600, 1200, false, 0, 0},     {1, 800, 0, 16000, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        ImageSizeParams p;
        p.batchRule = c.rule;
        p.width = c.W;
        p.height = c.H;
        int32_t tw = 0, th = 0;
        EXPECT_EQ(SchemeTargetSize(p, c.w, c.h, &tw, &th), c.ok) << c.rule << " " << c.W << "x" << c.H;
        // The output values are compared for accepted cases alone; the zeros in the refused rows
        // are just fillers.
        if (c.ok) {
            EXPECT_EQ(tw, c.tw);
            EXPECT_EQ(th, c.th);
        }
    }
}

TEST(ImageSize, BilinearEnlargesOnlyWhenBothSidesGrow)
{
    PixelBuffer16 src;
    FillRandom(src, 100, 100, 7);
    // 300 x 200: the 8-bit bilinear arithmetic, checked against a plain
    // reading of it.
    CImageSize a;
    PixelBuffer16 out;
    ASSERT_TRUE(RunStep(a, &src, &out, Block(300, 200, RESIZE_BILINEAR)));
    ASSERT_EQ(out.width, 300);
    for (int32_t y : {0, 1, 57, 198, 199})
        for (int32_t x : {0, 2, 151, 298, 299}) {
            // Source positions are target index x source size / target size, without half-pixel
            // centring. Column 2 maps to 0.667, which is source column 0 with weight 170 of 256;
            // row 57 maps to 28.5, which is row 28 with weight 128.
            const double cx = x * 100.0 / 300, cy = y * 100.0 / 200;
            int32_t x0 = int32_t(cx), y0 = int32_t(cy), x1 = x0 + 1, y1 = y0 + 1;
            int32_t fx = int32_t((cx - x0) * 256), fy = int32_t((cy - y0) * 256);
            // Column 99 is the last one, and targets 298 and 299 map to 99.33 and 99.67. Without
            // this they would read column 100, outside the row.
            if (x0 >= 99) x1 = x0, fx = 0;
            if (y0 >= 99) y1 = y0, fy = 0;
            for (int c = 0; c < 4; ++c) {
                // The shift rounds falling differences down: a difference of -1 at weight 128
                // gives -128 >> 8 = -1, where a division would give 0. The enlarger has to round
                // the same way for the bytes to match.
                const int32_t top = src.At(x0, y0)[c] + (((src.At(x1, y0)[c] - src.At(x0, y0)[c]) * fx) >> 8);
                const int32_t bot = src.At(x0, y1)[c] + (((src.At(x1, y1)[c] - src.At(x0, y1)[c]) * fx) >> 8);
                EXPECT_EQ(out.At(x, y)[c], top + (((bot - top) * fy) >> 8)) << x << "," << y;
            }
        }
    // 300 x 100 keeps the height: the smooth resampler does it.
    PixelBuffer16 viaStep, smooth;
    ASSERT_TRUE(RunStep(a, &src, &viaStep, Block(300, 100, RESIZE_BILINEAR)));
    // A second object, so the direct call cannot pick up anything left in the first by its two
    // runs.
    CImageSize direct;
    ASSERT_TRUE(direct.ResizeSmooth(&src, &smooth, 300, 100));
    EXPECT_TRUE(Same(viaStep, smooth));
}

TEST(ImageSize, NearestReadsInsideTheSource)
{
    // The picture's size and the target size, chosen to cover reduction, enlargement, a ratio just
    // above 1 and an unchanged size.
    struct Case {
        int32_t sw, sh, W, H;
    };
    for (const Case& c : {Case{7, 5, 3, 2}, Case{3, 2, 7, 5}, Case{1000, 3, 999, 1}, Case{5, 5, 5, 5}}) {
        PixelBuffer16 src, out;
        ASSERT_TRUE(src.Create(c.sw, c.sh));
        for (int32_t y = 0; y < c.sh; ++y)
            for (int32_t x = 0; x < c.sw; ++x) {
                // Each pixel stores its own coordinates, so an output pixel tells which source
                // pixel it was read from.
                src.At(x, y)[0] = uint16_t(x);
                src.At(x, y)[1] = uint16_t(y);
            }
        CImageSize a;
        ASSERT_TRUE(a.ResizeNearest(&src, &out, c.W, c.H));
        // The index is x x sw / W rounded down, which stays below sw for the last x: reducing 1000
        // to 999 reads column 998 x 1000 / 999 = 998, and enlarging 3 to 7 reads 6 x 3 / 7 = 2.
        EXPECT_EQ(out.At(c.W - 1, 0)[0], (c.W - 1) * c.sw / c.W);
        EXPECT_EQ(out.At(0, c.H - 1)[1], (c.H - 1) * c.sh / c.H);
    }
}

TEST(ImageSize, UnknownMethodFailsAndLeavesTheDocument)
{
    PixelBuffer16 img;
    FillRandom(img, 40, 30, 3);
    CBVDoc doc;
    ASSERT_NE(doc.AddLayerFromImage(img, u"bg"), nullptr);
    // Methods just outside the valid numbers on both sides, and a negative one. A refused run
    // returns 0 and must leave both the document's size and its pixels as they were.
    for (int32_t method : {0, 6, -1}) {
        CImageSize a;
        EXPECT_EQ(RunStep(a, nullptr, nullptr, Block(20, 15, method), &doc), 0) << method;
        EXPECT_EQ(doc.width, 40);
        EXPECT_TRUE(Same(doc.layers[0]->image, img));
    }
    // Sizes a scheme cannot ask for fail the same way.
    for (auto [w, h] : {std::pair{0, 15}, {20, -1}, {20001, 15}}) {
        CImageSize a;
        EXPECT_EQ(RunStep(a, nullptr, nullptr, Block(w, h, RESIZE_NEAREST), &doc), 0);
        EXPECT_EQ(doc.width, 40);
        PixelBuffer16 out;
        // The same sizes are refused in picture mode too, so the range check does not depend on
        // having a document.
        EXPECT_EQ(RunStep(a, &img, &out, Block(w, h, RESIZE_NEAREST)), 0);
    }
    // The document's own size changes nothing, whatever the method.
    doc.changed = 0;
    CImageSize a;
    // Method 0 failed above at 20 x 15 but succeeds here, because a request for the present size
    // is answered before the method is looked at. The run returns 1 and still does not mark the
    // document as changed.
    EXPECT_EQ(RunStep(a, nullptr, nullptr, Block(40, 30, 0), &doc), 1);
    EXPECT_EQ(doc.changed, 0);
}

// Resizes a document from 100 x 80 to 150 x 60, a factor of 1.5 across and 0.75 down. Unequal
// factors make a swap of width and height show up in the layers, the selection and the saved mask.
TEST(ImageSize, DocumentLayersScaleWithRoundedSizesAndOffsets)
{
    PixelBuffer16 bg, l1, l2;
    FillRandom(bg, 100, 80, 1);
    FillRandom(l1, 30, 20, 2);
    FillRandom(l2, 51, 33, 3);
    CBVDoc doc;
    doc.AddLayerFromImage(bg, u"bg");
    CBVLayer* a1 = doc.AddLayerFromImage(l1, u"one");
    CBVLayer* a2 = doc.AddLayerFromImage(l2, u"two");
    a1->x = 10;
    a1->y = 7;
    // A negative offset checks the rounding below zero, where adding a half and truncating differs
    // from rounding half up by floor.
    a2->x = -5;
    a2->y = 40;
    ASSERT_TRUE(doc.selection.Create(100, 80));
    std::fill(doc.selection.pixels, doc.selection.pixels + doc.selection.size, 200);
    // The document takes the raw pointer, and the test reads m again after the run, so the resize
    // has to change this SavedMask in place instead of replacing it.
    auto* m = new SavedMask;
    ASSERT_TRUE(m->mask.Create(21, 9));
    std::fill(m->mask.pixels, m->mask.pixels + m->mask.size, 255);
    m->x = 3;
    m->y = 11;
    m->canvasWidth = 100;
    m->canvasHeight = 80;
    doc.savedMasks.push_back(m);

    CImageSize a;
    ASSERT_EQ(RunStep(a, nullptr, nullptr, Block(150, 60, RESIZE_BCSPLINE), &doc), 1);
    EXPECT_EQ(doc.width, 150);
    EXPECT_EQ(doc.height, 60);
    EXPECT_EQ(doc.changed, 1);
    EXPECT_EQ(doc.layers[0]->image.width, 150);
    EXPECT_EQ(doc.layers[0]->image.height, 60);
    // 30 x 1.5 = 45, 20 x 0.75 = 15; 51 x 1.5 = 76.5 -> 77, 33 x 0.75 = 24.75 -> 25.
    EXPECT_EQ(doc.layers[1]->image.width, 45);
    EXPECT_EQ(doc.layers[1]->image.height, 15);
    // Offsets scale like sizes: 10 x 1.5 = 15 across, and 7 x 0.75 = 5.25, rounded to 5, down.
    EXPECT_EQ(doc.layers[1]->x, 15);
    EXPECT_EQ(doc.layers[1]->y, 5);
    EXPECT_EQ(doc.layers[2]->image.width, 77);
    EXPECT_EQ(doc.layers[2]->image.height, 25);
    EXPECT_EQ(doc.layers[2]->x, -7);  // -7.5 + 0.5 truncated
    EXPECT_EQ(doc.layers[2]->y, 30);
    EXPECT_EQ(doc.selection.width, 150);
    EXPECT_EQ(doc.selection.height, 60);
    // 21 x 1.5 = 31.5 -> 32, 9 x 0.75 = 6.75 -> 7; position 4.5 -> 5, 8.25 -> 8.
    EXPECT_EQ(m->mask.width, 32);
    EXPECT_EQ(m->mask.height, 7);
    EXPECT_EQ(m->x, 5);
    EXPECT_EQ(m->y, 8);
    // The mask's own size and position scale, but the canvas width recorded with it stays at 100
    // although the document is now 150 wide.
    EXPECT_EQ(m->canvasWidth, 100);
}

TEST(ImageSize, DoublingGoesThroughTheEditionsEnlargerAndIgnoresTheSize)
{
    // Declared before the scope that installs it, so it is destroyed after the edition that points
    // to it has been removed.
    RecordingEnlarger rec;
    ScopedEnlarger use(&rec);
    PixelBuffer16 img, out;
    FillRandom(img, 20, 10, 4);
    CImageSize a;
    // The block asks for 50 x 50, but doubling a 20 x 10 picture gives 40 x 20 whatever size is
    // requested.
    ASSERT_EQ(RunStep(a, &img, &out, Block(50, 50, RESIZE_DOUBLE)), 1);
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(out.width, 40);
    EXPECT_EQ(out.height, 20);

    CBVDoc doc;
    doc.AddLayerFromImage(img, u"bg");
    // The document has a single layer, so the run adds exactly one call to the enlarger.
    ASSERT_EQ(RunStep(a, nullptr, nullptr, Block(50, 50, RESIZE_DOUBLE), &doc), 1);
    EXPECT_EQ(rec.calls, 2);
    EXPECT_EQ(doc.width, 40);
    EXPECT_EQ(doc.height, 20);

    // Best quality above 1x asks the same entry; reductions do not.
    ASSERT_EQ(RunStep(a, &img, &out, Block(30, 8, RESIZE_BEST)), 1);
    EXPECT_EQ(rec.calls, 3);
    // 30 x 8 grows across (1.5) and shrinks down (0.8), so one growing side is enough to reach the
    // enlarger, and it is handed the final size.
    EXPECT_EQ(rec.lastW, 30);
    EXPECT_EQ(rec.lastH, 8);
    // Both sides are halved here, so the call count must stay at 3.
    ASSERT_EQ(RunStep(a, &img, &out, Block(10, 5, RESIZE_BEST)), 1);
    EXPECT_EQ(rec.calls, 3);
}

TEST(ImageSize, WithoutAnEnlargerOfItsOwnTheEditionEnlargesEdgeDirected)
{
    // Removes an edition an earlier test may have left behind, so the outcome does not depend on
    // the order of the tests.
    InstallEdition(nullptr);
    PixelBuffer16 img, out, twice, best, strips, spline;
    FillRandom(img, 20, 10, 4);
    CImageSize a, b, c, d;
    // A size of 0 x 0, which fails with the nearest method, is accepted here because doubling does
    // not use the size.
    ASSERT_EQ(RunStep(a, &img, &out, Block(0, 0, RESIZE_DOUBLE)), 1);
    ASSERT_TRUE(b.EnlargeDouble(&img, &twice));
    EXPECT_TRUE(Same(out, twice));
    // 31 x 17 is no whole multiple of 20 x 10: best quality must give the bytes of the strip-wise
    // enlargement at any such size, while doubling has its own entry above.
    ASSERT_TRUE(c.ResizeBest(&img, &best, 31, 17));
    ASSERT_TRUE(c.EnlargeInStrips(&img, &strips, 31, 17));
    EXPECT_TRUE(Same(best, strips));
    // The reduced edition's answer: the BC-spline resampler.
    ASSERT_TRUE(SplineImageEnlarger().Double(d, img, out));
    ASSERT_TRUE(d.ResizeBCSpline(&img, &spline, 40, 20, CImageSize::kSplineB, CImageSize::kSplineC));
    EXPECT_TRUE(Same(out, spline));
}

TEST(ImageSize, DoublingKeepsFlatShadowsAndDarkGradients)
{
    // Deep shadows and dark colours keep their level through the 2x
    // enlargement (its finishing deconvolution once rounded them down to
    // a multiple of 256, and colours toward green).
    InstallEdition(nullptr);
    for (uint16_t v : {uint16_t(200), uint16_t(1000), uint16_t(5000), uint16_t(40000)}) {
        PixelBuffer16 img, out;
        // The green channel gets half the level of the other two, so a shift toward green shows in
        // the channel means and not just as a change of brightness.
        FillFlat(img, 120, 90, v, static_cast<uint16_t>(v / 2), v);
        CImageSize a;
        ASSERT_TRUE(a.EnlargeDouble(&img, &out));
        ASSERT_EQ(out.width, 240);
        // The film grain of the enlargement varies single pixels; the
        // level of each channel stays (within 1 %, and 8 levels of 65535
        // for the grain the sharpening cuts off at black).
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (size_t i = 0; i < out.count; ++i) sum += out.pixels[i * 4 + c];
            // Channel 1 was filled with v / 2, the others with v.
            const double want = c == 1 ? v / 2 : v;
            // The darker levels are the sensitive ones. Rounded down to a multiple of 256, 200
            // would become 0 against a tolerance of 10, 1000 would become 768 against 18, and 5000
            // would become 4864 against 58; at 40000 the loss of 64 stays within the tolerance of
            // 408.
            EXPECT_NEAR(sum / out.count, want, want * 0.01 + 8) << v << " channel " << c;
        }
    }
}

// Compares channel means with ImageMagick's and not single pixels, since the two enlargers use
// different filters and only the overall level has to agree.
TEST(ImageSize, DoublingADarkGradientKeepsImageMagicksMean)
{
    BV_REQUIRE_TOOLS("convert");
    InstallEdition(nullptr);
    testsupport::ScopedTempDir dir;
    PixelBuffer16 src, ours;
    ASSERT_TRUE(src.Create(96, 64));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            uint16_t* p = src.At(x, y);
            // The three ramps end at 2000, 1875 and 1630, so the whole picture lies in the deepest
            // shadows, where a small rounding loss is large in proportion.
            p[0] = static_cast<uint16_t>(100 + x * 20);
            p[1] = static_cast<uint16_t>(300 + y * 25);
            p[2] = static_cast<uint16_t>(50 + (x + y) * 10);
            // Opaque alpha keeps ImageMagick's alpha-weighted resizing from shifting the colour
            // means.
            p[3] = 65535;
        }
    CImageSize a;
    ASSERT_TRUE(a.EnlargeDouble(&src, &ours));
    ASSERT_TRUE(WriteTiff16(dir.File("in.tif"), src));
    ASSERT_EQ(testsupport::RunCommand("convert " + dir.File("in.tif") + " -resize 200% -depth 16 " + dir.File("out.tif")),
              0);
    PixelBuffer16 theirs;
    ASSERT_TRUE(ReadTiff16(dir.File("out.tif"), theirs));
    // The sums below walk both pictures with one count, so the sizes must be equal before they
    // start.
    ASSERT_EQ(theirs.width, ours.width);
    ASSERT_EQ(theirs.height, ours.height);
    for (int c = 0; c < 3; ++c) {
        double a1 = 0, a2 = 0;
        for (size_t i = 0; i < ours.count; ++i) {
            a1 += ours.pixels[i * 4 + c];
            a2 += theirs.pixels[i * 4 + c];
        }
        EXPECT_NEAR(a1 / a2, 1.0, 0.01) << "channel " << c << ": ours " << a1 / ours.count << ", theirs "
                                        << a2 / theirs.count;
    }
}

// Checks which resampler best quality hands the work to, by comparing its bytes with a direct
// call. 500 x 400 is exactly half and goes to the area average; a single extra column, 501, moves
// it to the filtered sampling; keeping the width at 1000 selects the smooth resampler.
TEST(ImageSize, BestQualityPicksItsWayByScale)
{
    PixelBuffer16 src;
    FillRandom(src, 1000, 800, 9);
    struct Case {
        int32_t W, H;
        int way;  // 0 copy, 1 smooth, 2 area average, 3 filtered
    };
    for (const Case& c : {Case{1000, 800, 0}, Case{500, 400, 2}, Case{501, 400, 3}, Case{1000, 400, 1}}) {
        CImageSize best, direct;
        // Both objects get the same settings, chosen away from the defaults, so the comparison
        // also shows that detail and sharpening reach the resampler that was picked.
        best.block.detail = direct.block.detail = 80;
        best.block.sharpen = direct.block.sharpen = 40;
        PixelBuffer16 got, want;
        ASSERT_TRUE(best.ResizeBest(&src, &got, c.W, c.H));
        switch (c.way) {
        case 0: ASSERT_TRUE(want.CopyFrom(src)); break;
        case 1: ASSERT_TRUE(direct.ResizeSmooth(&src, &want, c.W, c.H)); break;
        case 2: ASSERT_TRUE(direct.ResizeAreaAverage(&src, &want, c.W, c.H)); break;
        case 3: ASSERT_TRUE(direct.ResizeFiltered(&src, &want, c.W, c.H)); break;
        }
        EXPECT_TRUE(Same(got, want)) << c.W << "x" << c.H;
    }
    // The four ways differ from each other on this picture.
    CImageSize a;
    PixelBuffer16 s, f;
    a.ResizeSmooth(&src, &s, 501, 400);
    a.ResizeFiltered(&src, &f, 501, 400);
    // If these two gave the same bytes here, the loop above could not tell a wrong choice between
    // them from a right one.
    EXPECT_FALSE(Same(s, f));
}

// Checks the 5 x 5 shrink kernel for several sharpening strengths. Weights that sum to one keep
// flat areas at their level, whatever the strength.
TEST(ImageSize, ShrinkKernelSumsToOne)
{
    for (double s : {0.0, 50.0, 100.0, 250.0, -30.0}) {
        SampleKernel k;
        BuildShrinkKernel(k, s);
        double sum = 0;
        for (auto& row : k) sum += std::accumulate(row, row + 5, 0.0);
        EXPECT_NEAR(sum, 1.0, 1e-12) << s;
        // Sharpening takes weight from the outer cells and adds it to the centre. At strength 100
        // this cell is -300 / 1920 = -0.15625 and the centre (1 + 1.667) / 9 = 0.296; at -30 the
        // signs turn round and the kernel softens.
        EXPECT_NEAR(k[0][2], -3 * s / 1920, 1e-15);
        EXPECT_NEAR(k[2][2], (1 + s / 60) / 9, 1e-15);
    }
    SampleKernel k0, box;
    BuildShrinkKernel(k0, 0);
    BuildBoxKernel(box);
    // At strength 0 the outer weights vanish, leaving the same cells in use as in the box kernel.
    // A weight of -0.0 compares equal to 0, so it counts as unused too.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_EQ(k0[i][j] == 0, box[i][j] == 0);
}

TEST(ImageSize, AreaAverageFootprintFollowsDetail)
{
    // Eight columns 1000 x i, four equal rows, reduced to 2 x 1.
    PixelBuffer16 src;
    ASSERT_TRUE(src.Create(8, 4));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x)
            for (int c = 0; c < 4; ++c) src.At(x, y)[c] = uint16_t(1000 * x);
    // The expected means of two target pixels for one detail setting, on the normal or the centred
    // grid.
    struct Case {
        int32_t detail;
        bool centred;
        uint16_t left, right;
    };
    // Detail 100: columns 0-1 and 2-5 (the footprint's far edge weighs 0).
    // Detail 0: widened by a quarter pixel a side: columns 0-2 and 1-6.
    // On the centred grid each target pixel takes its own four columns
    // (0-3 and 4-7), widened: 0-4 and 3-7.
    for (const Case& c : {Case{100, false, 500, 3500}, Case{0, false, 1000, 3500}, Case{100, true, 1500, 5500},
                          Case{0, true, 2000, 5000}}) {
        CImageSize a;
        a.block.detail = c.detail;
        a.centredGrid = c.centred;
        PixelBuffer16 out;
        ASSERT_TRUE(a.ResizeAreaAverage(&src, &out, 2, 1));
        // On the normal grid the first footprint is centred on column 0 and cut at the picture's
        // edge, so it averages just 0 and 1000 to 500, while the second averages 2000 to 5000 to
        // 3500. Widened at detail 0, the first takes 0, 1000 and 2000 and gives 1000.
        EXPECT_EQ(out.At(0, 0)[0], c.left) << c.detail << " " << c.centred;
        EXPECT_EQ(out.At(1, 0)[0], c.right) << c.detail << " " << c.centred;
    }
}

TEST(ImageSize, AreaAverageSharpenBrightensTwiceAsMuch)
{
    // A 5 x 5 target pattern duplicated so that the average returns it
    // exactly: source column i belongs to target column (i + 1) / 2.
    struct Case {
        uint16_t centre, expected;
    };
    // With 21200 the blurred centre is (169600 + 800000) / 48 = 20200, and the full difference of
    // 1000 is added: 22200. With 18800 it is 19800, and just half the difference is taken off:
    // 18300.
    for (const Case& c : {Case{21200, 22200}, Case{18800, 18300}}) {
        PixelBuffer16 target, src;
        ASSERT_TRUE(target.Create(5, 5));
        for (size_t i = 0; i < target.count * 4; ++i) target.pixels[i] = 20000;
        // Alpha keeps 20000 in the centre as well, so the pattern has no alpha detail.
        for (int k = 0; k < 3; ++k) target.At(2, 2)[k] = c.centre;
        ASSERT_TRUE(src.Create(10, 10));
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 10; ++x)
                std::memcpy(src.At(x, y), target.At(std::min(4, (x + 1) / 2), std::min(4, (y + 1) / 2)), 8);
        CImageSize plain, sharp;
        sharp.block.sharpen = 100;
        PixelBuffer16 a, b;
        ASSERT_TRUE(plain.ResizeAreaAverage(&src, &a, 5, 5));
        // The unsharpened average has to return the pattern exactly, so that any difference in the
        // second result comes from the sharpening alone.
        ASSERT_TRUE(Same(a, target));
        ASSERT_TRUE(sharp.ResizeAreaAverage(&src, &b, 5, 5));
        // Blurred centre: (8 c + 40 x 20000) / 48, 1000 away from c.
        EXPECT_EQ(b.At(2, 2)[0], c.expected);
        EXPECT_EQ(b.At(2, 2)[2], c.expected);
        EXPECT_EQ(b.At(2, 2)[3], 20000);                 // alpha untouched
        EXPECT_EQ(b.At(0, 2)[0], a.At(0, 2)[0]);         // border untouched
    }
}

// Runs each resampler with one and with eight help threads and compares the bytes. Rows are shared
// out among the threads, so a result that depended on where a share begins would differ between
// the two.
TEST(ImageSize, ResamplersGiveTheSameBytesOnOneAndEightThreads)
{
    PixelBuffer16 src;
    FillRandom(src, 301, 203, 11);
    using Fn = std::function<int(CImageSize&, PixelBuffer16&)>;
    const std::pair<const char*, Fn> cases[] = {
        {"nearest", [&](CImageSize& a, PixelBuffer16& o) { return a.ResizeNearest(&src, &o, 517, 97); }},
        {"bilinear", [&](CImageSize& a, PixelBuffer16& o) { return a.ResizeBilinear(&src, &o, 517, 397); }},
        {"smooth", [&](CImageSize& a, PixelBuffer16& o) { return a.ResizeSmooth(&src, &o, 200, 203); }},
        {"bcspline", [&](CImageSize& a, PixelBuffer16& o) {
             return a.ResizeBCSpline(&src, &o, 97, 350, CImageSize::kSplineB, CImageSize::kSplineC);
         }},
        {"filtered", [&](CImageSize& a, PixelBuffer16& o) { return a.ResizeFiltered(&src, &o, 200, 150); }},
        {"area", [&](CImageSize& a, PixelBuffer16& o) { return a.ResizeAreaAverage(&src, &o, 71, 50); }},
    };
    // Called directly while the algorithm thread idles, the row passes use
    // its help threads.
    for (const auto& [name, fn] : cases) {
        PixelBuffer16 a, b;
        for (auto [helpers, out] : {std::pair{1, &a}, {8, &b}}) {
            // A new thread scope for each run; it ends before the next one starts with the other
            // number of helpers.
            ScopedAlgorithmThread thread(helpers);
            CImageSize size;
            // A sharpening amount above 0 makes the area average run its sharpening pass on the
            // threads too.
            size.block.sharpen = 60;
            ASSERT_TRUE(fn(size, *out)) << name;
        }
        EXPECT_TRUE(Same(a, b)) << name;
    }
}

TEST(ImageSize, BCSplineWeightsAndFlatAreas)
{
    const float B = CImageSize::kSplineB, C = CImageSize::kSplineC;
    // The weights leave out the usual division by 6 of the cubic formula: the centre is 6 - 2B,
    // the neighbour at distance 1 is B, and the curve reaches 0 at distance 2.
    EXPECT_FLOAT_EQ(BCSplineWeight(0, 1, B, C), 6 - 2 * B);
    EXPECT_NEAR(BCSplineWeight(1, 1, B, C), B, 1e-5);
    EXPECT_FLOAT_EQ(BCSplineWeight(2, 1, B, C), 0);
    // The second argument divides the distance, and the sign does not matter: -3 at scale 2 weighs
    // the same as 1.5 at scale 1.
    EXPECT_FLOAT_EQ(BCSplineWeight(-3, 2, B, C), BCSplineWeight(1.5f, 1, B, C));
    // A flat picture stays flat through reductions and enlargements.
    PixelBuffer16 flat;
    ASSERT_TRUE(flat.Create(64, 48));
    // Each channel has its own level, 12345 to 12348, so mixed-up channels would show. The exact
    // levels come back only if the weights of each output pixel are normalised.
    for (size_t i = 0; i < flat.count * 4; ++i) flat.pixels[i] = uint16_t(12345 + i % 4);
    for (auto [w, h] : {std::pair{16, 12}, {200, 31}, {64, 48}, {3, 1}}) {
        CImageSize a;
        PixelBuffer16 out;
        ASSERT_TRUE(a.ResizeBCSpline(&flat, &out, w, h, B, C));
        for (size_t i = 0; i < out.count * 4; ++i) ASSERT_EQ(out.pixels[i], 12345 + i % 4) << w << "x" << h;
    }
    // Two resizes with other B and C on other threads do not disturb ours.
    PixelBuffer16 src, ref;
    // The single-threaded result the loop below is held to while another thread resizes the same
    // source with other B and C. Weights kept in storage shared between objects would make the two
    // disturb each other.
    FillSmooth(src, 120, 90);
    CImageSize r;
    ASSERT_TRUE(r.ResizeBCSpline(&src, &ref, 50, 170, B, C));
    std::thread other([&] {
        CImageSize o;
        PixelBuffer16 out;
        for (int i = 0; i < 20; ++i) o.ResizeBCSpline(&src, &out, 50, 170, 1.0f, 0.0f);
    });
    for (int i = 0; i < 20; ++i) {
        PixelBuffer16 out;
        ASSERT_TRUE(r.ResizeBCSpline(&src, &out, 50, 170, B, C));
        ASSERT_TRUE(Same(out, ref));
    }
    // The other thread reads src by reference, so it must finish before src goes out of scope.
    other.join();
}

TEST(ImageSize, BCSplineIsCloseToImageMagicksCubicOfTheSameBAndC)
{
    BV_REQUIRE_TOOLS("convert");
    testsupport::ScopedTempDir dir;
    PixelBuffer16 src;
    // A smooth picture, because a shift by a fraction of a pixel costs little there, while noise
    // would turn the same shift into a large error.
    FillSmooth(src, 240, 160);
    ASSERT_TRUE(WriteTiff16(dir.File("in.tif"), src));
    for (auto [w, h] : {std::pair{120, 80}, {360, 240}}) {
        CImageSize a;
        PixelBuffer16 ours, theirs;
        ASSERT_TRUE(a.ResizeBCSpline(&src, &ours, w, h, CImageSize::kSplineB, CImageSize::kSplineC));
        // The exclamation mark makes ImageMagick use exactly this size instead of fitting the
        // picture into it by its proportions.
        const std::string size = std::to_string(w) + "x" + std::to_string(h) + "!";
        ASSERT_EQ(testsupport::RunCommand("convert " + dir.File("in.tif") +
                                          " -filter Cubic -define filter:b=0.33 -define filter:c=0.73 -resize " +
                                          size + " -depth 16 " + dir.File("out.tif")),
                  0);
        ASSERT_TRUE(ReadTiff16(dir.File("out.tif"), theirs));
        ASSERT_EQ(theirs.width, w);
        const double psnr = Psnr16(ours, theirs);
        // Stores the figure in the test report, so a slow drift can be seen while it is still
        // above the limit.
        RecordProperty("psnr_" + std::to_string(w), std::to_string(psnr));
        std::printf("BC-spline %dx%d against ImageMagick: PSNR %.1f dB\n", w, h, psnr);
        // Our rows sit at i x n / m without half-pixel centring, so the two
        // differ by a fraction of a pixel; they agree closely all the same.
        EXPECT_GT(psnr, 30.0);
    }
}

// ------------------------------------------------------------ cancelling

namespace {

// Runs the step on the algorithm thread with cancel raised once progress
// reaches `at`; the run's result.
intptr_t RunCancelledAt(CImageSize& a, PixelBuffer16* src, PixelBuffer16* dst, const std::vector<uint8_t>& block,
                        intptr_t at)
{
    GetAlgorithmThread().Start(2);
    // The listener is in place before the algorithm starts, so it sees the first progress report,
    // on which some callers want to cancel.
    CancelAt listener(at);
    SetAlgorithmListener(&listener);
    a.SetParameterBlock(block.data(), block.size());
    // Stays at -1 if the algorithm does not start, which the callers can tell from the 0 of a
    // cancelled run.
    intptr_t result = -1;
    if (StartAlgorithm(&a, src, dst, const_cast<uint8_t*>(block.data()), 7)) {
        EXPECT_TRUE(listener.Wait(&result));
        // The result may arrive while the thread is still finishing. Waiting here keeps the
        // listener, a local object, and the caller's pictures alive until the thread has let go of
        // them.
        GetAlgorithmThread().WaitWhileBusy();
    }
    // Must come before the return, because the global listener pointer would otherwise outlive the
    // local it points to.
    SetAlgorithmListener(nullptr);
    GetAlgorithmThread().Stop();
    return result;
}

}  // namespace

TEST(ImageSize, CancelledSmoothAndFilteredResizesFail)
{
    PixelBuffer16 src;
    FillRandom(src, 300, 400, 5);
    // Bilinear shrinking works through the smooth resampler; best quality
    // to three quarters through the filtered sampling.
    for (const auto& block : {Block(300, 200, RESIZE_BILINEAR), Block(225, 300, RESIZE_BEST)}) {
        CImageSize a;
        PixelBuffer16 dst;
        EXPECT_EQ(RunCancelledAt(a, &src, &dst, block, 1), 0);
        // A refused block also returns 0, so the cancel flag is what shows that the run was
        // stopped and not rejected.
        EXPECT_EQ(a.WasCancelled(), 1);
    }
}

// The cancel comes when the background has already been resized, so an unchanged document shows
// that finished layers are not left in it when a later one fails.
TEST(ImageSize, DocumentResizeCancelledInItsSecondLayerLeavesTheDocument)
{
    PixelBuffer16 bg, top;
    FillRandom(bg, 300, 400, 6);
    FillRandom(top, 200, 300, 8);
    CBVDoc doc;
    doc.AddLayerFromImage(bg, u"bg");
    doc.AddLayerFromImage(top, u"top");
    const int32_t x = doc.layers[1]->x;
    CImageSize a;
    // RunCancelledAt sets the pictures and the block but not the document, so it has to be set
    // here.
    a.SetDocument(&doc);
    // The second layer reports into 40..80.
    EXPECT_EQ(RunCancelledAt(a, nullptr, nullptr, Block(150, 200, RESIZE_BILINEAR), 41), 0);
    EXPECT_EQ(a.WasCancelled(), 1);
    EXPECT_EQ(doc.width, 300);
    EXPECT_TRUE(Same(doc.layers[0]->image, bg));
    EXPECT_TRUE(Same(doc.layers[1]->image, top));
    EXPECT_EQ(doc.layers[1]->x, x);
}

namespace {

// Noise over the full 16-bit range, so every rounding and clamp is met.
void FillNoise(PixelBuffer16& img, int32_t w, int32_t h, uint32_t seed)
{
    ASSERT_TRUE(img.Create(w, h));
    // A linear congruential generator in wrapping 32-bit arithmetic. The upper half of the state
    // is used because the low bits of such a generator repeat after short periods.
    for (size_t i = 0; i < img.count * 4; ++i) img.pixels[i] = static_cast<uint16_t>((seed = seed * 1103515245u + 12345u) >> 16);
}

// Holds three forms of the same filter to one result: FilterRow16 with its last argument true for
// the vector path and false for the portable one, and SampleFilteredPixel for single pixels.
TEST(ImageSizeFilterRows, TheVectorRowEqualsThePortableRowForEverySizeAndKernel)
{
    SampleKernel box, shrink;
    BuildBoxKernel(box);
    BuildShrinkKernel(shrink, 40);
    struct Kernel {
        const SampleKernel* k;
        double spacing;
    };
    struct Size {
        int32_t sw, sh, W, H;
    };
    for (const Kernel& kernel : {Kernel{&box, 0.5}, Kernel{&shrink, 0.6}})
        for (const Size& z : {Size{37, 23, 18, 11}, Size{101, 67, 50, 33}, Size{99, 41, 31, 40}, Size{7, 5, 1, 1},
                              Size{64, 48, 63, 47}, Size{13, 17, 29, 31}, Size{1, 9, 1, 4}}) {
            SCOPED_TRACE(std::to_string(z.sw) + "x" + std::to_string(z.sh) + " -> " + std::to_string(z.W) + "x" +
                         std::to_string(z.H));
            PixelBuffer16 src;
            FillNoise(src, z.sw, z.sh, static_cast<uint32_t>(z.sw * 31 + z.W));
            // A few pixels at the ends of the range.
            for (size_t n = 0; n < src.count * 4; n += 7) src.pixels[n] = (n / 7) % 3 ? 65535 : 0;
            // The row filter gets a list of the nonzero cells only, so kernels with many zeros
            // cost fewer samples per pixel.
            std::vector<KernelCell> cells;
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j)
                    if ((*kernel.k)[i][j] != 0) cells.push_back({i, j, (*kernel.k)[i][j]});
            // Five horizontal taps for each target column, stored side by side at x x 5 + j.
            // Positions can lie outside the source: for 37 to 18 columns at spacing 0.5, the first
            // tap of column 0 is at -1 x 37 / 18 = -2.06, and BilinearTapAt, which also gets the
            // source size, has to deal with it.
            std::vector<BilinearTap> cols(static_cast<size_t>(z.W) * 5);
            for (int32_t x = 0; x < z.W; ++x)
                for (int j = 0; j < 5; ++j)
                    cols[static_cast<size_t>(x) * 5 + j] =
                        BilinearTapAt(((j - 2) * kernel.spacing + x) * z.sw / z.W, z.sw);
            for (int32_t y = 0; y < z.H; ++y) {
                BilinearTap rows[5];
                for (int i = 0; i < 5; ++i) rows[i] = BilinearTapAt(((i - 2) * kernel.spacing + y) * z.sh / z.H, z.sh);
                // Four spare values behind each row hold a marker. Both rows start equal and are
                // compared over their full length, so a vector step writing past the last pixel
                // fails the test.
                std::vector<uint16_t> fast(static_cast<size_t>(z.W) * 4 + 4, 0xABCD), plain(fast);
                FilterRow16(src, cells, cols.data(), rows, z.W, fast.data(), true);
                FilterRow16(src, cells, cols.data(), rows, z.W, plain.data(), false);
                ASSERT_EQ(fast, plain) << "row " << y;
                // Each pixel as SampleFilteredPixel gives it.
                for (int32_t x = 0; x < z.W; x += 3) {
                    uint16_t one[4];
                    // Works out the taps for one pixel from the sizes and the kernel, without the
                    // tables built above, so it also checks those tables.
                    SampleFilteredPixel(src, z.W, z.H, *kernel.k, x, y, kernel.spacing, one);
                    ASSERT_EQ(0, std::memcmp(one, plain.data() + static_cast<size_t>(x) * 4, sizeof one))
                        << x << "," << y;
                }
            }
        }
}

}  // namespace

namespace {

// The smooth resampler as it was first written: every target pixel's nine
// bilinear samples through FilterRow16's portable loop.
void SmoothReference(const PixelBuffer16& src, int32_t W, int32_t H, PixelBuffer16& out)
{
    ASSERT_TRUE(out.Create(W, H));
    SampleKernel box;
    BuildBoxKernel(box);
    std::vector<KernelCell> cells;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            if (box[i][j] != 0) cells.push_back({i, j, box[i][j]});
    // At a spacing of 0.5, tap j + 2 of one column lies at the same place as tap j of the next,
    // since both are x + j / 2. The resampler under test can share such samples; this reference
    // takes each of them anew.
    std::vector<BilinearTap> cols(static_cast<size_t>(W) * 5);
    for (int32_t x = 0; x < W; ++x)
        for (int j = 0; j < 5; ++j)
            cols[static_cast<size_t>(x) * 5 + j] = BilinearTapAt(((j - 2) * 0.5 + x) * double(src.width) / W, src.width);
    for (int32_t y = 0; y < H; ++y) {
        BilinearTap rows[5];
        for (int i = 0; i < 5; ++i) rows[i] = BilinearTapAt(((i - 2) * 0.5 + y) * double(src.height) / H, src.height);
        FilterRow16(src, cells, cols.data(), rows, W, out.Row(y), false);
    }
}

// The plain mean of each kx x ky block (partial blocks at the right and
// bottom take what they have), rounded half up.
void BoxMeans(const PixelBuffer16& src, int32_t kx, int32_t ky, PixelBuffer16& out)
{
    // Rounds up, so leftover columns get a block of their own: 61 columns in blocks of 2 give 31
    // means, the last from a single column.
    const int32_t w = (src.width + kx - 1) / kx, h = (src.height + ky - 1) / ky;
    ASSERT_TRUE(out.Create(w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                uint64_t s = 0, n = 0;
                for (int32_t v = y * ky; v < std::min(src.height, (y + 1) * ky); ++v)
                    for (int32_t u = x * kx; u < std::min(src.width, (x + 1) * kx); ++u, ++n) s += src.At(u, v)[c];
                // Here n counts the pixels the block really has, which is at least 1 because the
                // sizes were rounded up. Adding n / 2 first rounds halves up: 1 and 2 give (3 + 1)
                // / 2 = 2.
                out.At(x, y)[c] = static_cast<uint16_t>((s + n / 2) / n);
            }
}

// The resampler's rows in chunks of `chunk` rows (each chunk starts with
// cold scratch rows, as on the help threads).
void SmoothInChunks(const PixelBuffer16& src, int32_t W, int32_t H, int32_t kx, int32_t ky, bool vector,
                    int32_t chunk, PixelBuffer16& out)
{
    // One prepared resampler serves all chunks. Prepare has to come before the first Rows call,
    // and the output must already have its full size, since Rows fills it piece by piece.
    SmoothResampler sampler;
    ASSERT_TRUE(sampler.Prepare(src, W, H, kx, ky));
    ASSERT_TRUE(out.Create(W, H));
    for (int32_t y = 0; y < H; y += chunk) ASSERT_TRUE(sampler.Rows(y, std::min(H, y + chunk), out, vector));
}

struct SmoothSize {
    int32_t sw, sh, W, H;
};

std::string SizeName(const SmoothSize& z)
{
    return std::to_string(z.sw) + "x" + std::to_string(z.sh) + " -> " + std::to_string(z.W) + "x" + std::to_string(z.H);
}

}  // namespace

TEST(ImageSizeSmooth, TheSharedSampleGridGivesTheNineSampleBytesOnBothPaths)
{
    // Reductions under 2x, one side growing, odd widths (vector bodies and
    // tails), one-pixel sides and the edges of the 16-bit range.
    for (const SmoothSize& z : {SmoothSize{37, 23, 19, 12}, SmoothSize{101, 67, 60, 40}, SmoothSize{99, 41, 131, 40},
                                SmoothSize{7, 5, 1, 1}, SmoothSize{64, 48, 63, 47}, SmoothSize{13, 17, 9, 31},
                                SmoothSize{1, 9, 1, 5}, SmoothSize{9, 1, 5, 1}, SmoothSize{300, 200, 301, 101},
                                SmoothSize{2, 2, 1, 1}, SmoothSize{255, 3, 130, 2}}) {
        SCOPED_TRACE(SizeName(z));
        PixelBuffer16 src;
        FillNoise(src, z.sw, z.sh, static_cast<uint32_t>(z.sw * 17 + z.H));
        for (size_t n = 0; n < src.count * 4; n += 5) src.pixels[n] = (n / 5) % 3 ? 65535 : 0;
        PixelBuffer16 want, fast, plain, direct;
        // The expected bytes come from the plain nine-sample loop; the sampler must match them on
        // the vector and the portable path.
        SmoothReference(src, z.W, z.H, want);
        // Box factors of 1 switch off the reduction that normally comes first, so even 7 x 5 to 1
        // x 1 is sampled straight from the source. The two paths use different chunk lengths, so
        // their cold starts fall on different rows.
        SmoothInChunks(src, z.W, z.H, 1, 1, true, 7, fast);
        SmoothInChunks(src, z.W, z.H, 1, 1, false, 3, plain);
        EXPECT_TRUE(Same(fast, want));
        EXPECT_TRUE(Same(plain, want));
        // The resize itself where no whole-factor reduction comes first.
        if (z.sw >= 2 * z.W || z.sh >= 2 * z.H) continue;
        // Reached only when both sides shrink by less than 2: 37 x 23 to 19 x 12 just qualifies,
        // as 37 is below 38 and 23 below 24.
        CImageSize a;
        ASSERT_TRUE(a.ResizeSmooth(&src, &direct, z.W, z.H));
        EXPECT_TRUE(Same(direct, want));
    }
}

TEST(ImageSizeSmooth, ReductionsOfTwiceOrMoreSampleTheBoxMeansOfWholeFactors)
{
    // The box reduction by floor(s / t) on each side, then the nine samples
    // on the reduced picture: the same bytes as the plain block means
    // resampled by the reference, on both paths, whole images and odd ends.
    struct Case {
        SmoothSize z;
        // The whole factor for each side, never less than 1: 97 / 13 gives 7, 250 / 3 gives 83,
        // and a growing side such as 33 to 40 keeps 1.
        int32_t kx, ky;
    };
    for (const Case& c : {Case{{60, 40, 30, 20}, 2, 2}, Case{{61, 41, 30, 20}, 2, 2}, Case{{120, 80, 50, 33}, 2, 2},
                          Case{{97, 53, 13, 40}, 7, 1}, Case{{33, 90, 40, 11}, 1, 8}, Case{{250, 9, 3, 1}, 83, 9},
                          Case{{35, 35, 5, 5}, 7, 7}, Case{{100, 7, 17, 3}, 5, 2}}) {
        SCOPED_TRACE(SizeName(c.z));
        PixelBuffer16 src;
        FillNoise(src, c.z.sw, c.z.sh, static_cast<uint32_t>(c.z.sw * 5 + c.z.W));
        PixelBuffer16 means, want, fast, plain, direct;
        BoxMeans(src, c.kx, c.ky, means);
        // 60 x 40 in blocks of 2 is already 30 x 20, and the means are the final result. 61 x 41
        // gives 31 x 21, which the nine samples then bring down to 30 x 20.
        if (means.width == c.z.W && means.height == c.z.H)
            ASSERT_TRUE(want.CopyFrom(means));
        else
            SmoothReference(means, c.z.W, c.z.H, want);
        CImageSize a;
        ASSERT_TRUE(a.ResizeSmooth(&src, &direct, c.z.W, c.z.H));
        EXPECT_TRUE(Same(direct, want));
        // No sampling follows in this case, while SmoothInChunks would sample the means once more
        // and soften them.
        if (means.width == c.z.W && means.height == c.z.H) continue;
        SmoothInChunks(src, c.z.W, c.z.H, c.kx, c.ky, true, 5, fast);
        SmoothInChunks(src, c.z.W, c.z.H, c.kx, c.ky, false, 4, plain);
        EXPECT_TRUE(Same(fast, want));
        EXPECT_TRUE(Same(plain, want));
    }
}

TEST(ImageSizeSmooth, WholeFactorReductionsEqualImageMagicksBoxScale)
{
    // A whole-factor reduction is the block mean: ImageMagick's -scale of
    // the same opaque 16-bit picture by a half and by a third gives it within
    // a level.
    BV_REQUIRE_TOOLS("convert");
    testsupport::ScopedTempDir dir;
    PixelBuffer16 src;
    FillSmooth(src, 96, 72);
    // Replaces the varying alpha of the smooth picture, since ImageMagick would otherwise weigh
    // the colours by it and the plain block means would not match.
    for (size_t i = 3; i < src.count * 4; i += 4) src.pixels[i] = 65535;
    ASSERT_TRUE(WriteTiff16(dir.File("in.tif"), src));
    for (int32_t k : {2, 3}) {
        // 96 and 72 divide by both factors, giving 48 x 36 and 32 x 24, so no partial blocks
        // occur.
        const int32_t w = 96 / k, h = 72 / k;
        ASSERT_EQ(testsupport::RunCommand("convert " + dir.File("in.tif") + " -scale " + std::to_string(w) + "x" +
                                          std::to_string(h) + "! -depth 16 " + dir.File("out.tif")),
                  0);
        PixelBuffer16 theirs, ours;
        ASSERT_TRUE(ReadTiff16(dir.File("out.tif"), theirs));
        CImageSize a;
        ASSERT_TRUE(a.ResizeBilinear(&src, &ours, w, h));
        ASSERT_EQ(theirs.width, ours.width);
        ASSERT_EQ(theirs.height, ours.height);
        int worst = 0;
        for (size_t i = 0; i < ours.count * 4; ++i)
            worst = std::max(worst, std::abs(int(ours.pixels[i]) - int(theirs.pixels[i])));
        // One level of difference is allowed for the way each program rounds its means.
        EXPECT_LE(worst, 1) << "factor " << k;
    }
}

TEST(ImageSizeSmooth, ADestinationOfTheTargetSizeKeepsItsStorage)
{
    // Reductions under and over 2x write straight into a destination that
    // already has the size; one of another size gets new storage.
    PixelBuffer16 src;
    FillRandom(src, 300, 200, 12);
    for (auto [w, h] : {std::pair{250, 170}, {150, 100}, {120, 80}}) {
        PixelBuffer16 fresh, kept;
        ASSERT_TRUE(kept.Create(w, h));
        // The address of the pixels before the resize; finding the same one afterwards shows that
        // the buffer was filled in place.
        const uint16_t* storage = kept.pixels;
        CImageSize a;
        ASSERT_TRUE(a.ResizeBilinear(&src, &fresh, w, h));
        ASSERT_TRUE(a.ResizeBilinear(&src, &kept, w, h));
        EXPECT_EQ(kept.pixels, storage) << w << "x" << h;
        EXPECT_TRUE(Same(kept, fresh)) << w << "x" << h;
    }
}

namespace {

// The bilinear enlargement written out pixel by pixel: across on the two
// source rows with 8-bit weights, then down, each step floored.
void EnlargeReference(const PixelBuffer16& src, int32_t W, int32_t H, PixelBuffer16& out)
{
    ASSERT_TRUE(out.Create(W, H));
    // Finds the two source pixels around target k and the weight of the second, from 0 to 255. At
    // the far edge, and in a source one pixel wide, both indices are the same and the weight is 0,
    // so nothing outside is read.
    auto tap = [](int32_t k, int32_t n, int32_t targets, int32_t* a, int32_t* b, int32_t* f) {
        const double p = static_cast<double>(k) * n / targets;
        *a = std::min(static_cast<int32_t>(p), n - 1);
        *b = std::min(*a + 1, n - 1);
        *f = *a == *b ? 0 : static_cast<int32_t>((p - *a) * 256);
    };
    for (int32_t y = 0; y < H; ++y) {
        int32_t ya, yb, fy;
        tap(y, src.height, H, &ya, &yb, &fy);
        for (int32_t x = 0; x < W; ++x) {
            int32_t xa, xb, fx;
            tap(x, src.width, W, &xa, &xb, &fx);
            for (int c = 0; c < 4; ++c) {
                const int32_t p = src.At(xa, ya)[c], q = src.At(xb, ya)[c];
                const int32_t r = src.At(xa, yb)[c], s = src.At(xb, yb)[c];
                // Dividing by 256.0 is exact in a double, so this floor equals the shift by 8
                // bits, also for negative differences. The product stays below 65536 x 256 and
                // fits 32 bits, and the result lies between the two pixels, so the cast below
                // cannot wrap.
                const int32_t top = p + static_cast<int32_t>(std::floor((q - p) * fx / 256.0));
                const int32_t bottom = r + static_cast<int32_t>(std::floor((s - r) * fx / 256.0));
                out.At(x, y)[c] = static_cast<uint16_t>(top + static_cast<int32_t>(std::floor((bottom - top) * fy / 256.0)));
            }
        }
    }
}

}  // namespace

TEST(ImageSizeBilinear, EnlargementsKeepTheirBytes)
{
    // Enlargements by 1.5, barely over 1, 2.4 and one side much more than
    // the other; odd widths, one-pixel sources, the edges of the range.
    struct Case {
        int32_t sw, sh, W, H;
    };
    for (const Case& z : {Case{97, 61, 145, 91}, Case{40, 30, 41, 31}, Case{33, 21, 79, 50}, Case{1, 1, 5, 3},
                          Case{1, 7, 9, 11}, Case{9, 1, 23, 2}, Case{5, 64, 300, 65}, Case{255, 3, 383, 5}}) {
        SCOPED_TRACE(std::to_string(z.sw) + "x" + std::to_string(z.sh) + " -> " + std::to_string(z.W) + "x" +
                     std::to_string(z.H));
        PixelBuffer16 src;
        FillRandom(src, z.sw, z.sh, static_cast<uint32_t>(z.sw * 31 + z.H));
        for (size_t n = 0; n < src.count * 4; n += 7) src.pixels[n] = (n / 7) % 2 ? 65535 : 0;
        PixelBuffer16 want, ours;
        EnlargeReference(src, z.W, z.H, want);
        // The second round finds the output already at its size, so it also covers writing into a
        // used picture.
        for (int helpers : {1, 8}) {
            ScopedAlgorithmThread thread(helpers);
            CImageSize a;
            ASSERT_TRUE(a.ResizeBilinear(&src, &ours, z.W, z.H));
            EXPECT_TRUE(Same(ours, want)) << helpers << " help threads";
        }
        // The enlarger alone on both paths, in chunks of rows that start
        // with cold scratch rows, and into a destination already the size.
        for (bool vector : {false, true})
            for (int32_t chunk : {1, 4, 1000}) {
                BilinearEnlarger enlarger;
                // Prepare builds what depends on the sizes and has to succeed before any Rows
                // call. A chunk length of 1000 is more than any target height here, so that round
                // does the whole picture in one call.
                ASSERT_TRUE(enlarger.Prepare(src, z.W, z.H));
                PixelBuffer16 rows;
                ASSERT_TRUE(rows.Create(z.W, z.H));
                for (int32_t y = 0; y < z.H; y += chunk)
                    ASSERT_TRUE(enlarger.Rows(y, std::min(z.H, y + chunk), rows, vector));
                EXPECT_TRUE(Same(rows, want)) << (vector ? "vector" : "portable") << ", chunks of " << chunk;
            }
        CImageSize a;
        // Taken after the runs above, so it is the storage those runs left behind; the next resize
        // has to reuse it.
        const uint16_t* storage = ours.pixels;
        ASSERT_TRUE(a.ResizeBilinear(&src, &ours, z.W, z.H));
        EXPECT_EQ(ours.pixels, storage);
        EXPECT_TRUE(Same(ours, want));
    }
    // The bytes of one 1.5x enlargement, as first written.
    PixelBuffer16 src, ours;
    FillRandom(src, 97, 61, 2024);
    CImageSize a;
    ASSERT_TRUE(a.ResizeBilinear(&src, &ours, 145, 91));
    // A fixed value catches a change made to the enlarger and to the reference alike. It rests on
    // the pixels FillRandom gives for this seed, so a change there alters it as well.
    EXPECT_EQ(PixelHash(ours), 18352376637454720036ull);
}

// The area average's sharpening takes its quotients as float products for
// amounts up to kFloatSharpenAmounts: every blur dividend (below 24 x 65536)
// over 24 and every |diff| x amount over 100 truncate to the integer
// quotient.
TEST(ImageSize, SharpeningQuotientsAsFloatProductsAreExact)
{
    // The reciprocals must not lie below the true value: with one slightly too small, 24 x (1/24)
    // could come out just under 1 and truncate to 0 where the integer quotient is 1.
    const float over24 = CImageSize::InverseNotBelow(24), over100 = CImageSize::InverseNotBelow(100);
    int64_t wrong = 0;
    // Covers each possible dividend. They all lie below 2^24, so the conversion to float is exact
    // and only the product can go wrong.
    for (int32_t x = 0; x < 24 * 65536; ++x)
        if (static_cast<int32_t>(static_cast<float>(x) * over24) != x / 24) ++wrong;
    EXPECT_EQ(wrong, 0) << "over 24";
    // Counts the differences d for which the float way misses the integer quotient. The product d
    // x amount is exact in a float up to 16777216, which at d = 65535 means amounts up to 256;
    // above that, the conversion rounds too.
    const auto wrongFor = [over100](int32_t amount) {
        int64_t count = 0;
        for (int32_t d = 0; d <= 65535; ++d)
            if (static_cast<int32_t>(static_cast<float>(d * amount) * over100) != d * amount / 100) ++count;
        return count;
    };
    // The bound is the constant the code itself uses, so raising it widens this check along with
    // it.
    for (int32_t amount = 0; amount <= CImageSize::kFloatSharpenAmounts; ++amount)
        ASSERT_EQ(wrongFor(amount), 0) << "amount " << amount;
}

// The area average's values are its double sums taken channel by channel,
// whatever the vector steps: a noisy picture reduced by 1.5 (the 2x
// enlargement's step) and by 3.7, with and without the widened footprint,
// against those sums worked out here.  Also other ratios (whole, odd, tiny,
// enlargements; weights that are quarters, thirty-seconds or neither), and
// pictures whose sums often divide exactly (all white, steps of the
// maximum), where a quotient short of a whole number by a rounding would
// show.
TEST(ImageSize, AreaAverageGivesItsDoubleSumsExactly)
{
    for (int picture = 0; picture < 3; ++picture) {
        SCOPED_TRACE(picture);
        PixelBuffer16 src;
        ASSERT_TRUE(src.Create(57, 33));
        uint32_t s = 77u;
        for (size_t i = 0; i < src.count * 4; ++i) {
            // Advanced for each value in all three pictures, though the all-white one does not use
            // it. The third takes four levels, 0, 21845, 43690 and 65535.
            s = s * 1664525u + 1013904223u;
            src.pixels[i] = picture == 0 ? static_cast<uint16_t>(s >> 16)
                            : picture == 1 ? uint16_t(65535)
                                           : static_cast<uint16_t>((s >> 24) % 4 * 21845);
        }
        struct Span {
            int32_t first, last;
            double firstWeight, lastWeight, total;
        };
        // Works out the footprint of each target pixel. For 57 to 38 without widening, target 1
        // covers 0.75 to 2.25: column 0 weighs 0.25, column 1 weighs 1 and column 2 weighs 0.25,
        // together 1.5.
        auto spans = [](int32_t n, int32_t size, double widen) {
            std::vector<Span> out;
            for (int32_t k = 0; k < n; ++k) {
                const double a = std::max(0.0, (k - 0.5 - widen) * size / n);
                // The cap at size - 1 keeps the last index inside the picture, and the inner
                // maximum keeps the end from falling before the start where an enlargement's
                // footprint lies near the far edge.
                const double z = std::max(a, std::min(size - 1.0, (k + 0.5 + widen) * size / n));
                Span sp{int32_t(a), int32_t(z), 0, 0, 0};
                sp.firstWeight = 1 - (a - sp.first);
                sp.lastWeight = z - sp.last;
                // The last pixel is tested before the first, so a footprint within one pixel takes
                // lastWeight. The weight function below must use the same order, or the sums and
                // the total would not belong together.
                for (int32_t i = sp.first; i <= sp.last; ++i)
                    sp.total += i == sp.last ? sp.lastWeight : i == sp.first ? sp.firstWeight : 1.0;
                // When start and end are the same whole number, the weights add up to 0 and the
                // division would fail; the footprint then becomes that one pixel at full weight.
                if (!(sp.total > 0)) sp = Span{sp.first, sp.first, 1, 1, 1};
                out.push_back(sp);
            }
            return out;
        };
        auto weight = [](const Span& sp, int32_t i) { return i == sp.last ? sp.lastWeight : i == sp.first ? sp.firstWeight : 1.0; };
        struct Case {
            int32_t W, H, detail;
        };
        for (const Case& c : {Case{38, 21, 100}, Case{38, 21, 0}, Case{15, 8, 100}, Case{15, 8, 40}, Case{38, 21, 75},
                              Case{19, 11, 100}, Case{28, 15, 100}, Case{43, 23, 100}, Case{2, 1, 100}, Case{1, 1, 100},
                              Case{57, 33, 100}, Case{85, 46, 100}, Case{114, 66, 100}, Case{76, 41, 100}, Case{3, 2, 50},
                              Case{38, 22, 100}, Case{39, 23, 100}}) {
            SCOPED_TRACE(c.W * 1000 + c.detail);
            // The widening on each side, in target pixels: none at detail 100, 0.0625 at 75 and a
            // quarter at 0.
            const double widen = (100 - c.detail) / 400.0;
            const std::vector<Span> cols = spans(c.W, src.width, widen), rows = spans(c.H, src.height, widen);
            // Holds the picture after the pass across: target width, but still the source height.
            std::vector<uint16_t> mid(size_t(c.W) * size_t(src.height) * 4);
            for (int32_t y = 0; y < src.height; ++y)
                for (int32_t x = 0; x < c.W; ++x)
                    for (int ch = 0; ch < 4; ++ch) {
                        const Span& sp = cols[size_t(x)];
                        double sum = 0;
                        for (int32_t i = sp.first; i <= sp.last; ++i) sum += weight(sp, i) * src.At(i, y)[ch];
                        // The first pass truncates to 16 bits before the second one reads it, so
                        // doing the columns first, or keeping doubles in between, would change the
                        // bytes. A white area also shows a quotient that falls just short:
                        // 65534.99 would become 65534.
                        mid[(size_t(y) * size_t(c.W) + size_t(x)) * 4 + size_t(ch)] = static_cast<uint16_t>(sum / sp.total);
                    }
            CImageSize a;
            a.block.detail = c.detail;
            // Keeps the sharpening pass out, so the output is the averages alone.
            a.block.sharpen = 0;
            PixelBuffer16 out;
            ASSERT_TRUE(a.ResizeAreaAverage(&src, &out, c.W, c.H));
            for (int32_t y = 0; y < c.H; ++y)
                for (int32_t x = 0; x < c.W; ++x)
                    for (int ch = 0; ch < 4; ++ch) {
                        const Span& sp = rows[size_t(y)];
                        double sum = 0;
                        // Adds in rising order, as the pass across does, since a sum of doubles
                        // can depend on the order of its terms.
                        for (int32_t i = sp.first; i <= sp.last; ++i)
                            sum += weight(sp, i) * mid[(size_t(i) * size_t(c.W) + size_t(x)) * 4 + size_t(ch)];
                        ASSERT_EQ(out.At(x, y)[ch], static_cast<uint16_t>(sum / sp.total)) << x << "," << y << "," << ch;
                    }
        }
    }
}

}  // namespace imagesizetest
