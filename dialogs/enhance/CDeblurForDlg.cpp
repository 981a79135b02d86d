/*
 * Deconvolves a rectangle of the photo tile by tile. Run copies the parameters and the source
 * picture, settles the region and passes the tiles to RunBands; LoadBand prepares a bordered copy,
 * and ProcessBand deconvolves it and writes back only the part inside the border. The border size
 * comes from the stored block, so that must be set before tiles are loaded.
 */
#include "dialogs/enhance/CDeblurForDlg.h"

#include <algorithm>
#include <cstring>

std::vector<BandTask> CDeblurForDlg::MakeTiles(const Rect& region)
{
    std::vector<BandTask> tiles;
    const int32_t w = region.Width(), h = region.Height();
    if (w <= 0 || h <= 0) return tiles;
    // Divides by the rounded-up number of tiles, which keeps the step within kMaxTile. A width of
    // 1000 gives 1399 / 400 = 3 and a step of 333; the remaining pixel becomes a fourth, narrow
    // tile.
    const int32_t tw = std::max(1, w / ((w + kMaxTile - 1) / kMaxTile));
    const int32_t th = std::max(1, h / ((h + kMaxTile - 1) / kMaxTile));
    for (int32_t y = region.top; y < region.bottom; y += th)
        for (int32_t x = region.left; x < region.right; x += tw) {
            BandTask t;
            t.outerFirst = y;
            t.outerEnd = std::min(y + th, region.bottom);
            t.innerFirst = x;
            t.innerEnd = std::min(x + tw, region.right);
            tiles.push_back(t);
        }
    return tiles;
}

int CDeblurForDlg::LoadTile(const PixelBuffer16& source, const BandTask& tile, int32_t bx, int32_t by,
                            PixelBuffer16& out)
{
    const int32_t w = tile.innerEnd - tile.innerFirst + 2 * bx;
    const int32_t h = tile.outerEnd - tile.outerFirst + 2 * by;
    if (!source.HasPixels() || w <= 0 || h <= 0 || !out.Create(w, h)) return 0;
    for (int32_t r = 0; r < h; ++r) {
        // Rows beyond the photo repeat its edge row. With a 9 x 9 kernel the border is 18, so a
        // tile at the top reads row 0 for its rows 0 to 18.
        const int32_t sy = std::clamp(tile.outerFirst - by + r, 0, source.height - 1);
        const uint16_t* s = source.Row(sy);
        uint16_t* d = out.Row(r);
        for (int32_t c = 0; c < w; ++c) {
            const int32_t sx = std::clamp(tile.innerFirst - bx + c, 0, source.width - 1);
            std::memcpy(d + size_t(c) * 4, s + size_t(sx) * 4, PixelBuffer16::kBytesPerPixel);
        }
    }
    return 1;
}

int CDeblurForDlg::LoadBand(BandTask* task, PixelBuffer16* sourceBand, PixelBuffer16* destBand)
{
    // A tile whose bordered copy cannot be had is left empty: it fails.
    if (!m_source || !LoadTile(*m_source, *task, BorderX(), BorderY(), *sourceBand)) sourceBand->Free();
    destBand->Free();
    return 1;
}

void CDeblurForDlg::StoreBand(PixelBuffer16*, int32_t, int32_t, int32_t) {}

int CDeblurForDlg::ProcessBand(BandTask* task)
{
    if (CheckCancel()) return 1;  // the run is stopped; it reports so
    const int32_t bx = BorderX(), by = BorderY();
    // A run of one tile is handed to this thread without loading.
    PixelBuffer16 ownSource, ownDest;
    PixelBuffer16* source = task->sourceBand;
    PixelBuffer16* dest = task->destBand ? task->destBand : &ownDest;
    if (!source) {
        if (!m_source || !LoadTile(*m_source, *task, bx, by, ownSource)) return 0;
        source = &ownSource;
    }
    if (!source->HasPixels()) return 0;
    dest->Free();
    CIterAntiBlur tile;
    // Each tile changes its own copy of the parameters, as the shared block is read by the other
    // tiles too.
    tile.params = block;
    tile.params.banding = 0;  // one band for the whole tile
    tile.params.mode = 2;
    tile.SetParent(this, 0, 0);
    tile.SetImages(source, dest, &tile.params);
    if (!tile.Run()) return 0;
    // The offsets below assume a result with the same border as the input, so another size fails
    // the tile.
    if (dest->width != source->width || dest->height != source->height || !m_destination) return 0;
    const int32_t w = task->innerEnd - task->innerFirst;
    // Skips the border: for a tile starting at row 100 with a border of 18, photo row 100 comes
    // from result row 18.
    for (int32_t r = task->outerFirst; r < task->outerEnd; ++r)
        std::memcpy(m_destination->Row(r) + size_t(task->innerFirst) * 4, dest->Row(r - task->outerFirst + by) + size_t(bx) * 4,
                    size_t(w) * PixelBuffer16::kBytesPerPixel);
    return 1;
}

int CDeblurForDlg::Run()
{
    const auto* p = static_cast<const IterAntiBlurParams*>(Parameters());
    PixelBuffer16* src = Source();
    PixelBuffer16* dst = Destination();
    if (!p || !src || !dst || !src->HasPixels()) return 0;
    block = *p;
    // Everything outside the region, and the whole of a photo too small to treat, keeps the
    // source's pixels through this copy.
    if (dst != src && !dst->CopyFrom(*src)) return 0;
    if (src->width < kSmallest || src->height < kSmallest) return 1;
    Rect r = region;
    if (r.IsEmpty() || r.left < 0 || r.top < 0 || r.Width() > src->width || r.Height() > src->height ||
        r.right > src->width || r.bottom > src->height)
        r = Rect(0, 0, src->width, src->height);
    SetBandTasks(MakeTiles(r));
    // A cancelled tile returns 1 from ProcessBand, so the cancel is asked for separately here.
    return RunBands(this) && !WasCancelled();
}
