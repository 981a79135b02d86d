#pragma once
// Inpainting: fills a masked area with texture copied from elsewhere in the
// same image.  The area is covered by a grid of square tiles; tile by tile,
// from the edge of the area inwards, the window of known pixels nearby
// whose known surroundings match best is found, brought to the level of
// those surroundings and blended into the tile.  Neighbouring tiles' windows
// overlap by their margins; each hole pixel holds the mean of the windows
// pasted over it, weighted by their feathered margins, so tiles meet in a
// soft overlap and a tile's edge never holds part of what is removed.
// Large tiles search a reduced copy first and refine at full size.  The
// window searches spread their candidate rows over the help threads; the
// winner is the first smallest distance in scan order, so the fill does not
// depend on the number of threads.  Not banded, not a replayable step.
#include <cstdint>
#include <vector>

#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/MaskBuffer8.h"

// In memory only; the mask belongs to the caller.
struct InpaintParams {
    // The area to fill, the image's size; softened in place when feather
    // is set.
    MaskBuffer8* mask = nullptr;
    int32_t patchSize = 10;  // tile side P in pixels
    // Non-zero: no limit on the area's size, only the tiles on the soft
    // edge of the area are filled, and a tile without a match is skipped.
    int32_t borderOnly = 0;
    int32_t reserved = 1;
    int32_t feather = 0;  // non-zero: soften the mask first
    // How far around a tile the search for its window goes, in tile sides
    // (4 to 16).  Small tiles in a wide area need more: a tile at one
    // side of a brush spot must reach the known pixels beyond the spot's
    // far side, or beside a frame only windows across the frame are left.
    int32_t searchReach = 4;
};

struct InpaintTile {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;  // exclusive
    int32_t bottom = 0; // exclusive
    bool done = false;
    bool skip = false;
    int64_t priority = 0;  // context pixels around it at the last count
};

// The sizes a patch size gives.
struct InpaintGeometry {
    int32_t borderMargin = 2;  // margin the border test uses
    int32_t margin = 2;        // m: blending margin around a tile, 2..8
    int32_t window = 14;       // d = P + 2m
    int32_t scale = 1;         // c: reduction of the coarse search
};

class CImageInpainting : public CAlgorithm {
public:
    // Larger patch sizes are refused.
    static constexpr int32_t kMaxPatchSize = 256;

    InpaintParams params;

    static InpaintGeometry Geometry(int32_t patchSize);

    // 1 on success (also when there is nothing to fill); 0 for a patch size
    // out of range, a mask of another size than the image, an area above a
    // third of the image (unless borderOnly), a tile without any match
    // (unless borderOnly), lack of memory, or a cancel.  Refusals leave the
    // destination untouched; otherwise it holds the source with the tiles
    // filled so far.
    int Run() override;

    // After a run: the tile grid and whether the padded path was taken.
    const std::vector<InpaintTile>& Tiles() const { return m_tiles; }
    bool TookPaddedPath() const { return m_padded; }

private:
    enum class Fill { Filled, NoMatch, Stopped };
    struct Match {
        int64_t distance = -1;  // -1: none
        int32_t x = 0;
        int32_t y = 0;
    };

    int RunDirect(const PixelBuffer16& src, PixelBuffer16& dst);
    int RunPadded(const PixelBuffer16& src, PixelBuffer16& dst, int32_t pad);
    int Feather(double sigma, const MaskBuffer8& src, MaskBuffer8& dst);
    int SelectTile(bool recount);
    Fill FillTile(InpaintTile& tile, PixelBuffer16& dst, const MaskBuffer8& mask);
    // The best window over candidate rows [y0, y1) and columns [x0, x1)
    // taken every `step` pixels; reduced: the coarse distance.
    int Search(const PixelBuffer16& dst, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t step, bool reduced,
               Match& best);
    // The best window within `reach` pixels around a tile, on the coarse
    // grid: the search area, the unknown counts over it and the margin of
    // the refinement around it, and the search.
    int SearchAround(const PixelBuffer16& dst, const InpaintTile& tile, int32_t reach, Match& best);
    bool Valid(int32_t x, int32_t y) const;
    bool InPhoto(int32_t x, int32_t y) const;
    void ClearContextOutsidePhoto(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    int64_t Distance(const PixelBuffer16& dst, int32_t x, int32_t y, int64_t bound) const;
    int64_t ReducedDistance(int32_t x, int32_t y, int64_t bound) const;
    // The shift that brings a source window to the level of the tile's
    // surroundings: B, G, R per window pixel.
    void LevelShift(const PixelBuffer16& from, std::vector<int32_t>& shift) const;
    void Paste(PixelBuffer16& dst, const MaskBuffer8& mask, int32_t tx, int32_t ty, int32_t sx, int32_t sy);
    void Reduce(const PixelBuffer16& dst, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
    void FadeUnfilledTiles(PixelBuffer16& dst, const MaskBuffer8& mask);
    // The filled hole pixels, mixed with what was there by their mask value.
    void MixFilled(PixelBuffer16& dst, const MaskBuffer8& mask);
    // The hole pixels of tiles without a match, filled smoothly from the
    // pixels around them; 0 on a cancel.
    int FillSmoothly(PixelBuffer16& dst, const MaskBuffer8& mask);
    // The fill of a pixel of the m_fill area: level and grain.
    uint16_t FillValue(int32_t fx, int32_t fy, int k) const;

    bool m_nested = false;
    bool m_padded = false;
    // The nested run's padding around the photo: never a source, never
    // context (0 on the direct path).
    int32_t m_pad = 0;
    int32_t m_P = 10;
    InpaintGeometry m_g;
    MaskBuffer8 m_hole;
    MaskBuffer8 m_known;
    MaskBuffer8 m_context;
    MaskBuffer8 m_blend;
    PixelBuffer16 m_window;
    PixelBuffer16 m_windowSmall;
    PixelBuffer16 m_small;
    std::vector<InpaintTile> m_tiles;
    // Over the tile windows (origin m_fillLeft, m_fillTop): the mean level
    // of the windows pasted over each hole pixel (B, G, R) and the sum of
    // their blend weights (A), and the pixels as they were before the fill.
    PixelBuffer16 m_fill;
    PixelBuffer16 m_original;
    // Over the same area: the weighted mean (B, G, R, offset by 32768) and
    // root mean square of the grain of those windows; m_fill then holds
    // the mean of their levels (their 5 x 5 means).
    PixelBuffer16 m_grainMean;
    PixelBuffer16 m_grainRms;
    int32_t m_fillLeft = 0;
    int32_t m_fillTop = 0;
    // Per search: where the context pixels of the window buffer lie, and
    // the count of unknown pixels above and left of each point of the
    // search area (validity in constant time).
    std::vector<int32_t> m_contextAt;
    std::vector<int32_t> m_contextSmallAt;
    std::vector<int32_t> m_unknownSum;
    int32_t m_sumLeft = 0;
    int32_t m_sumTop = 0;
    int32_t m_sumWidth = 0;
};

// A tile side (8 or more) for a mask: the sigma at which the masked area
// blurs away, found by doubling from 8 and bisecting (at most 63).
int32_t EstimatePatchSize(const MaskBuffer8& mask);
