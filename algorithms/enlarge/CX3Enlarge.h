#pragma once
// Edge-directed 3x enlargement: every source pixel becomes a block of 3 x 3
// sub-pixels.  The colour channels are interpolated along the edge
// directions found in the source, so edges stay sharp and slanted edges lose
// their stair steps; alpha is filled bilinearly only.  Optional finishing
// steps follow: blending of the blocks around local peaks, a 3 x 3
// smoothing, local contrast, an iterative deconvolution and film grain.
//
// Source pixel (r, c) becomes the block whose top-left sub-pixel is
// (3r, 3c); the destination is made exactly 3w x 3h; the source is never
// changed.  Every pass runs as a row pass (RunRows), so an enlargement on
// the algorithm thread uses the help threads and one inside a band stays on
// that band's thread.  A pass that sees a cancel makes the enlargement
// return 0.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "algorithms/enlarge/CIterAntiBlur.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PlaneBuffer16.h"

// The 24-byte block.
struct X3EnlargeParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t size = 24;
    int32_t grain = 32;           // film grain amount; 0 = none
    int32_t deconvolution = 100;  // strength; iterations = strength / 30; 0 = off
    int32_t detail = 1;           // sharpen block centres and blend the blocks around peaks
    int32_t contrast = 1;         // local contrast
    int32_t smoothing = 0;        // 3 x 3 smoothing of the result

    template <class V> void Fields(V& v)
    {
        v.Length(size);
        v.Spare(2);
        v.Field(grain);
        v.Field(deconvolution);
        v.Field(detail);
        v.Field(contrast);
        v.Field(smoothing);
    }
};

// Map entry fields (one u16 a source pixel).
constexpr uint16_t kDirectionBits = 0x000F;       // edge direction 0..15
constexpr int kChoiceShift = 8;                   // cell's diagonal choice: 1 rising, 3 falling
constexpr int kOrientationShift = 10;             // 0 rising, 1 falling, 2 horizontal, 3 vertical
constexpr int kPeakShift = 12;                    // peak strength Z 0..15

// The grain's steps by draw (defined in X3EnlargeShared.h).
struct X3GrainTable;

class CX3Enlarge : public CAlgorithm {
public:
    X3EnlargeParams params;
    // The number of the destination's first row in the whole enlarged image;
    // the grain of a row is seeded from RowSeed(first row + row), so bands of
    // one image draw the grain of the whole image.
    int32_t grainFirstRow = 0;

    void SetParameterBlock(const void* data, size_t size)
    {
        SetParameters(const_cast<void*>(data));
        m_block.Set(data, size);
        m_blockSet = true;
    }

    // Reads the block (when one was given) and enlarges the whole source
    // into the destination.  1 or 0 (failure or cancel).
    int Run() override;
    // The whole enlargement; 1 on success, 0 when memory runs out or a pass
    // is cancelled (dst then holds a partial result).
    int Enlarge(const PixelBuffer16& src, PixelBuffer16& dst);
    // The same enlargement (with the deconvolution, which needs the colour
    // planes) up to its last step, whose pixels are not written: JoinedRow
    // gives any row of the 3x image afterwards, from any thread, so a caller
    // that reads the image row by row needs no 3x image.  1 or 0 as Enlarge
    // (0 also without the deconvolution).
    int EnlargeToPlanes(const PixelBuffer16& src);
    int32_t JoinedWidth() const { return m_big.width; }
    int32_t JoinedHeight() const { return m_big.height; }
    // Row y of the 3x image (JoinedWidth pixels into out), its grain added,
    // after EnlargeToPlanes: the bytes Enlarge writes into that row.  false
    // when memory runs out.
    bool JoinedRow(int32_t y, uint16_t* out) const;

    // Enlargements run side by side may share one set of the
    // deconvolution's planes: each takes `lock` for its deconvolution.
    // Null work: planes of its own.
    void ShareDeconvolution(std::shared_ptr<CIterAntiBlur::Work> work, std::mutex* lock)
    {
        m_deblurWork = std::move(work);
        m_deblurLock = lock;
    }

    // --- the passes, public for the tests ---
    // Direction, cell orientation and peak strength of every source pixel.
    int BuildDirectionMap(const PixelBuffer16& src);
    const PlaneBuffer16& DirectionMap() const { return m_map; }
    // One colour channel: plane (w x h, changed) into out (3w x 3h);
    // blocks is scratch of out's size.
    int EnlargeChannel(PlaneBuffer16& plane, PlaneBuffer16& blocks, PlaneBuffer16& out);
    int SharpenBlockCentres(const PlaneBuffer16& plane, PlaneBuffer16& big);
    int RefineBlocks(PlaneBuffer16& plane, PlaneBuffer16& big);
    // The block of source pixel (r, c) from its neighbours in plane (the
    // sharpened centres), their 3 x 3 means, their weights and the cells'
    // diagonal choices.
    void ComputeBlock(const PlaneBuffer16& plane, const PlaneBuffer16& means, const float* weight, PlaneBuffer16& big,
                      int32_t r, int32_t c) const;
    // The blocks of row r, columns c0 .. c1 - 1 (all at least two from the
    // border), the same values as ComputeBlock one by one.
    void ComputeBlocks(const PlaneBuffer16& plane, const PlaneBuffer16& means, const float* weight, PlaneBuffer16& big,
                       int32_t r, int32_t c0, int32_t c1) const;
    // out becomes in smoothed along the cells' directions (its four
    // outermost rows and columns as they are).
    int SmoothAlongDirections(const PlaneBuffer16& in, PlaneBuffer16& out);

    // --- finishing steps ---
    // The steps before the deconvolution work on one colour channel at a
    // time: a 3x plane (changed, and `other` of its size as scratch)
    // through the peak blending, the smoothing and the local contrast into
    // the channel of dst.
    int FinishChannel(PlaneBuffer16& plane, PlaneBuffer16& other, PixelBuffer16& dst, int channel);
    int BlendPeakPlane(const PlaneBuffer16& in, PlaneBuffer16& out);
    int SmoothPlane(const PlaneBuffer16& in, PlaneBuffer16& out);
    // The local contrast's map of the source, then a plane pulled toward
    // its local extremes into the channel of dst.
    int PrepareLocalContrast(const PixelBuffer16& src);
    int PullIntoChannel(const PlaneBuffer16& plane, PixelBuffer16& dst, int channel);
    // The same steps over the three colour channels of a 3x image.
    int BlendPeakBlocks(PixelBuffer16& dst);
    int SmoothResult(PixelBuffer16& dst);
    int EnhanceLocalContrast(const PixelBuffer16& src, PixelBuffer16& dst);
    int Deconvolve(PixelBuffer16& dst);
    int AddGrain(PixelBuffer16& dst);
    // The grain's noise values (32768 +- amount) of a 3w x 3h image.
    int MakeGrainPlane(PlaneBuffer16& noise);

private:
    // FinishChannel into channel `channel` of dst, or (dst null) into the
    // plane out; PullIntoChannel the same way.  split: out is the last of
    // the colour planes, and the three become Y, Cb and Cr as it is made.
    int FinishChannelInto(PlaneBuffer16& plane, PlaneBuffer16& other, PixelBuffer16* dst, PlaneBuffer16* out,
                          int channel, bool split);
    int PullInto(const PlaneBuffer16& plane, PixelBuffer16* dst, PlaneBuffer16* out, int channel, bool split);
    // The colour planes from B, G, R into Y, Cb, Cr, as a row pass.
    int SplitColourPlanes();
    // The colour planes (Y, Cb, Cr) deconvolved, in this enlargement's
    // turn when lanes share the work planes.
    int DeconvolvePlanes();
    // dst's pixels from the deconvolved colour planes and the alpha plane,
    // each row with its grain when asked.
    int JoinColourPlanes(const PlaneBuffer16& alpha, PixelBuffer16& dst, bool grain);
    // Row y joined from the colour planes and alpha (the planes' width), with
    // the grain of `grain` when it is not null.  false when memory runs out.
    bool JoinRow(const PlaneBuffer16& alpha, const X3GrainTable* grain, int32_t y, uint16_t* out) const;
    // Enlarge, with dst null: EnlargeToPlanes.
    int EnlargeInto(const PixelBuffer16& src, PixelBuffer16* dst);
    int ForEachColourPlane(PixelBuffer16& dst, int (CX3Enlarge::*step)(const PlaneBuffer16&, PlaneBuffer16&));

    ParamBlockSource m_block;
    bool m_blockSet = false;
    PlaneBuffer16 m_map;
    // The 3x plane the directional smoothing writes.
    PlaneBuffer16 m_smoothed;
    // Storage kept from run to run, so enlarging many bands of one size in
    // turn does not make it afresh each time: a channel, its 3x plane, the
    // finished colour channels (which the deconvolution takes as planes)
    // and the deconvolution's planes.
    PlaneBuffer16 m_plane, m_big, m_colour[3];
    // The passes' own smaller planes, kept too (made afresh, each would be
    // faulted in and cleared every time): the direction search's channels,
    // the blocks' weights and 3 x 3 means, the local contrast's grey image
    // and its map (and the map blurred).
    PlaneBuffer16 m_channels[3], m_means;
    std::vector<float> m_weight;
    MaskBuffer8 m_grey, m_bimodal, m_bimodalBlurred;
    std::shared_ptr<CIterAntiBlur::Work> m_deblurWork;
    std::mutex* m_deblurLock = nullptr;
    // The grain's table of the last EnlargeToPlanes (null without grain).
    std::shared_ptr<const X3GrainTable> m_grainTable;
};

// Fills each 3 x 3 block of big from its source pixel and the pixel's
// neighbours (the outermost ring: flat blocks).  Rows run through the
// algorithm's row pass.  1 or 0.
int FillBlocksBilinear(CAlgorithm* algorithm, const PlaneBuffer16& plane, PlaneBuffer16& big);

// A pixel whose B, G and R are a + (b - a) x percent / 100 (truncated
// toward zero) and whose alpha is a's.
void InterpolatePixel(int32_t percent, const uint16_t* a, const uint16_t* b, uint16_t* out);

// The share of each 9 x 9 neighbourhood on the dark side of its mid level,
// 1..255 (128 where the neighbourhood is flat or too near the border).
// map gets the grey image's size.  1 or 0.
int BuildBimodalityMap(CAlgorithm* algorithm, const MaskBuffer8& grey, MaskBuffer8& map);
