#pragma once
// Image size: the resize step of the editor and of batch schemes, and the
// toolbox of working-image resamplers that other algorithms call directly
// (nearest, bilinear, smooth, BC-spline, best quality, area average).
//
// The resize step changes either the source image into the destination or,
// when a document is given beside the block, the whole document: every
// layer and its offset, the selection and every saved mask.  The document
// run is all or nothing: nothing changes until every layer and mask has
// been resampled.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"

class CBVDoc;

// Methods of the resize step.
enum : int32_t {
    RESIZE_NEAREST = 1,
    RESIZE_BILINEAR = 2,
    RESIZE_BCSPLINE = 3,
    RESIZE_BEST = 4,
    RESIZE_DOUBLE = 5,
};

// Ways a scheme run fits a stored size to each image.
enum : int32_t {
    SIZE_RULE_NONE = 0,
    SIZE_RULE_WIDTH = 1,
    SIZE_RULE_HEIGHT = 2,
    SIZE_RULE_LONGER_SIDE = 3,
    SIZE_RULE_AREA = 4,
};

// The largest width or height a stored block may ask for (the largest side
// the image loader accepts).
constexpr int32_t kMaxResizeSide = 20000;

// Stored block of the resize step (40 bytes).
struct ImageSizeParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 40;
    int32_t width = 0;
    int32_t height = 0;
    int32_t method = 0;
    // The document slot of the stored form is a pointer slot, written as 0
    // and never read: the document travels beside the block.
    int32_t clearEdges = 1;  // best quality enlarging: clean the edges
    int32_t detail = 100;    // best quality reducing, 0..100
    int32_t sharpen = 0;     // best quality reducing
    int32_t reserved = 0;
    int32_t batchRule = 0;   // SIZE_RULE_*: read by the scheme runner only

    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(width);
        v.Field(height);
        v.Field(method);
        v.Pointer();
        v.Field(clearEdges);
        v.Field(detail);
        v.Field(sharpen);
        v.Field(reserved);
        v.Field(batchRule);
    }
};

// The target size of a scheme's resize step for a w x h image from the
// stored width and height and the block's rule (64-bit products).  False
// for rule 0 or an unknown rule, for a stored or resulting side below 1 or
// above kMaxResizeSide, and for an empty image.
bool SchemeTargetSize(const ImageSizeParams& p, int32_t w, int32_t h, int32_t* outW, int32_t* outH);

class CImageSize : public CAlgorithm {
public:
    // B and C of the BC-spline that the resize step uses.
    static constexpr float kSplineB = 0.33f;
    static constexpr float kSplineC = 0.73f;
    // Sharpening amounts up to this one take their quotients as float
    // products with InverseNotBelow (exact for every value: a test checks).
    static constexpr int32_t kFloatSharpenAmounts = 128;
    // The smallest float not below 1 / d (d above 0).
    static float InverseNotBelow(int32_t d);

    CImageSize();

    // Start and end of the sub-range, in percent of this algorithm's own
    // progress, that the current resampling call reports into; a low end of
    // -1 switches the smooth resampler's reports and cancel test off.
    int32_t rangeLow = 0;
    int32_t rangeHigh = 0;
    // The block (defaults: size 40, method 0, clear edges 1, detail 100).
    // Direct callers set detail, sharpen and clear edges here.
    ImageSizeParams block;
    // The area average's grid.  Off (the default), target pixel k averages
    // the source span centred on k x (source / target), half a target pixel
    // before the span the target pixel covers: the result sits half a
    // target pixel right of and below the source (callers and stored
    // results go by that).  On, it averages [k, k + 1) x (source / target),
    // widened by the detail: the result lies on the source.
    bool centredGrid = false;
    // The stored block with its length in bytes (a history step, a scheme).
    void SetParameterBlock(const void* data, size_t size)
    {
        SetParameters(const_cast<void*>(data));
        m_blockSource.Set(data, size);
    }
    // The document the step resizes (null: source into destination).
    void SetDocument(CBVDoc* document) { m_document = document; }
    CBVDoc* Document() const { return m_document; }

    // The step: reads the block (its length from its first 16 bits), then
    // resizes the document or the source.  1 or 0; a cancelled run is 0
    // and WasCancelled() says so.
    int Run() override;

    // Dispatch on the block's method; 0 for an unknown method.
    int Resize(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H);
    int ResizeNearest(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H);
    // Bilinear when enlarging in both directions, else the smooth resampler.
    int ResizeBilinear(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H);
    // A box of nine bilinear samples a target pixel.  0 when cancelled.
    int ResizeSmooth(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H);
    int ResizeBCSpline(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H, float B, float C);
    // Exact doubling (2w x 2h), answered by the edition's enlarger.
    int ResizeDouble(const PixelBuffer16* src, PixelBuffer16* dst);
    // The edge-directed doubling: the 2x enlargement in bands of 128 rows,
    // reporting into the current range.  0 on failure or cancel (dst is
    // then unchanged).
    int EnlargeDouble(const PixelBuffer16* src, PixelBuffer16* dst);
    // The edge-directed enlargement above 1x: strips of 100 source rows
    // enlarged three times, brought to W x H bilinearly and, with clear
    // edges, tightened by the edge shrink.  0 on failure or cancel (dst is
    // then unchanged).
    int EnlargeInStrips(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H);
    // Copy, smooth, filtered sampling, area average or enlargement by scale.
    int ResizeBest(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H);
    // Two-pass area average with the block's detail widening and sharpen.
    int ResizeAreaAverage(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H);
    // Rows first .. end - 1 of what ResizeAreaAverage makes of src at W x H
    // (the same bytes), written to out's rows from outFirst on (out is W
    // wide), as one row pass: only the rows of src these need are averaged.
    // 1 or 0.
    int AreaAverageRows(const PixelBuffer16& src, int32_t W, int32_t H, int32_t first, int32_t end, PixelBuffer16& out,
                        int32_t outFirst);
    // The same from a source sw x sh that is never held whole: `row`
    // gives source row y, either written into `scratch` (sw pixels) or in
    // storage of its own, or null when it cannot be had.  It is called from
    // the row pass's threads, for each row a chunk reads (rows next to a
    // chunk's edge more than once).
    using SourceRow = std::function<const uint16_t*(int32_t y, uint16_t* scratch)>;
    int AreaAverageRows(int32_t sw, int32_t sh, const SourceRow& row, int32_t W, int32_t H, int32_t first, int32_t end,
                        PixelBuffer16& out, int32_t outFirst);
    // The sharpened filtered sampling of moderate reductions.  0 when cancelled.
    int ResizeFiltered(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H);

private:
    // At a checkpoint row: reports low + (high - low) x done / total into
    // the current range and tests cancel.  0 when the run is cancelled.
    int RowCheckpoint(std::atomic<int32_t>& done, int32_t total, int32_t low, int32_t high, bool testCancel);
    void ReportRange(int64_t numerator, int64_t denominator);
    int ResizeDocument(const ImageSizeParams& p);
    int ResizeWithKernel(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H,
                         const double (&kernel)[5][5], double spacing, bool quiet);
    int Sharpen(PixelBuffer16* dst, int32_t amount);
    // TransposeImage16 as a row pass.
    int Transpose(const PixelBuffer16& src, PixelBuffer16& dst);

    ParamBlockSource m_blockSource;
    CBVDoc* m_document = nullptr;
};

// How an edition enlarges for the best-quality method (above 1x) and for
// exact doubling (Edition::Enlarger).  The owner gives the progress range and
// the block's clear-edges choice.  1 or 0.
class ImageEnlarger {
public:
    virtual ~ImageEnlarger() = default;
    virtual int Enlarge(CImageSize& owner, const PixelBuffer16& src, PixelBuffer16& dst, int32_t W,
                        int32_t H) const = 0;
    // Exact doubling; the base asks Enlarge for 2w x 2h.
    virtual int Double(CImageSize& owner, const PixelBuffer16& src, PixelBuffer16& dst) const
    {
        return Enlarge(owner, src, dst, src.width * 2, src.height * 2);
    }
};

// The edge-directed enlargers: strips through the 3x enlarger for the
// best-quality method, the 2x enlargement for doubling (EdgeDirectedEnlarger,
// kept with the enlargers in algorithms/enlarge/).
const ImageEnlarger& EdgeDirectedImageEnlarger();
// The BC-spline resampler for both.
const ImageEnlarger& SplineImageEnlarger();
// The enlarger the installed edition answers with, or the edge-directed one
// (the main program's) when it answers none.
const ImageEnlarger& CurrentImageEnlarger();
