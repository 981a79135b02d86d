#pragma once
// The deblur dialog's own algorithm: the part of the photo in view, cut
// into tiles of at most 400 x 400 pixels, each deconvolved on its own (with
// a border read from the photo, edges repeated) by the help threads.  A
// tile reads only the shared source and writes only its own rectangle of
// the destination, so the tiles need no lock of their own; the cancel is
// looked at before each tile.
#include <cstdint>
#include <vector>

#include "algorithms/enlarge/CIterAntiBlur.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/Rect.h"

class CDeblurForDlg : public CAlgorithm {
public:
    static constexpr int32_t kMaxTile = 400;
    // Photos narrower or lower than this are left as they are.
    static constexpr int32_t kSmallest = 100;

    // In image pixels, right and bottom exclusive; empty or larger than the
    // image: the whole image.
    Rect region;
    // The run's copy of the parameter block.
    IterAntiBlurParams block;

    // Parameters(): the IterAntiBlurParams to use.  1 when every tile
    // succeeded; 0 for a failed tile, no memory or a cancel.
    int Run() override;
    // One tile: its bordered copy deconvolved on its own, the inner part
    // written into the destination at the tile's place.
    int ProcessBand(BandTask* task) override;
    // Nothing: ProcessBand wrote the tile.
    void StoreBand(PixelBuffer16* destBand, int32_t first, int32_t end, int32_t offset) override;
    // Reads the tile with its border (twice the kernel's size each side)
    // into sourceBand, clamped to the image; 1.
    int LoadBand(BandTask* task, PixelBuffer16* sourceBand, PixelBuffer16* destBand) override;

    // The tiles of a region, row by row: a task's outerFirst, outerEnd,
    // innerFirst and innerEnd hold the tile's top, bottom, left and right.
    static std::vector<BandTask> MakeTiles(const Rect& region);
    // The bordered tile: (right - left + 2 bx) x (bottom - top + 2 by)
    // pixels, the coordinates clamped to the source.  1 or 0.
    static int LoadTile(const PixelBuffer16& source, const BandTask& tile, int32_t bx, int32_t by, PixelBuffer16& out);

private:
    int32_t BorderX() const { return 2 * block.width; }
    int32_t BorderY() const { return 2 * block.height; }
};
