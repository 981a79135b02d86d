#pragma once
// Tessivar's exact doubling: the photo is enlarged to 2w x 2h by the
// best-quality enlarger with clear edges, then every 8 x 8 block near an
// edge takes the fine detail (photo minus its 1 2 1 blur) of the best
// matching block of the photo itself, weighted by how well it matched and
// limited by the local edge strength.  Flat areas are left as enlarged.
// The destination changes only when the whole run succeeded.
#include <cstdint>

#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/MaskBuffer8.h"

class C2XDetailEnlarge : public CAlgorithm {
public:
    C2XDetailEnlarge();

    // Source into the destination (2w x 2h).  1, or 0 on failure or cancel
    // (the destination is then unchanged).
    int Run() override;

    // The best-matching source block for the enlarged block at (x, y) of
    // n x n (0: 8), clipped to the enlarged image: its cost and (u, v).
    struct Match {
        double cost = 0;
        int32_t u = 0, v = 0;
    };
    Match FindBestMatch(int32_t x, int32_t y, int32_t n) const;
    // Adds the detail of source block (u, v) to the result block at (x, y).
    void ApplyDetail(int32_t x, int32_t y, int32_t n, int32_t weight, int32_t u, int32_t v, PixelBuffer16& out) const;

    // The detail curve: entry k for a detail of k - 128 (in 1/256 units).
    const int32_t* DetailCurve() const { return m_curve; }
    static int32_t DetailCurveAt(int32_t i);

    // The steps, exposed for tests; each 1 or 0.
    int ExtractDetail(const PixelBuffer16& src);
    int UpscaleSource(const PixelBuffer16& src);
    int BuildEdgeMap();
    int DilateEdgeMap();
    int TransferDetail(PixelBuffer16& out);

    const PixelBuffer16& Detail() const { return m_detail; }
    const PixelBuffer16& Enlarged() const { return m_enlarged; }
    const MaskBuffer8& EdgeMap() const { return m_edges; }
    const MaskBuffer8& DilatedEdgeMap() const { return m_dilated; }

private:
    int32_t m_curve[256];
    const PixelBuffer16* m_src = nullptr;
    PixelBuffer16 m_detail;
    PixelBuffer16 m_enlarged;
    MaskBuffer8 m_edges;
    MaskBuffer8 m_dilated;
};
