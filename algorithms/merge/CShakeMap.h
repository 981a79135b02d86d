#pragma once
// Checks before photos of a series are merged: whether two shots show the
// same scene, their mean luminance, and the affine transform that carries a
// pixel of the reference shot onto the matching pixel of another shot
// (found from the shots' edges, which change far less with exposure than
// their brightness).
#include <cstdint>
#include <vector>

#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"

// A reference pixel (x, y) matches the other shot at
// X = t0 x + t1 y + t2, Y = t3 x + t4 y + t5.  Starts as the identity.
struct AffineTransform {
    int32_t valid = 1;
    double t[6] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
};

// 1 when a and b have equal width and height and, unless sizeOnly is
// non-zero, the brightness relations of their left/right and top/bottom
// halves agree (they survive a change of exposure); else 0.  Images
// narrower or lower than 2 pixels have no halves to compare: 0.
int IsSameScene(const PixelBuffer8& a, const PixelBuffer8& b, int sizeOnly);

// The mean of (6G + 3R + B) / 10 over all pixels, 0..255 (0 when empty).
int GetMeanLuminance(const PixelBuffer8& image);

// The integer mean of the bytes of the rectangle [left, right) x
// [top, bottom) of a plane `width` bytes wide; 0 for an empty rectangle.
// The caller keeps the rectangle inside the plane.
int MeanOfRect(const uint8_t* plane, int32_t width, int32_t left, int32_t top, int32_t right, int32_t bottom);

// Reads `image` at the place the transform gives for (x, y): 1 and blue,
// green, red (alpha 0) in out when the point lies inside the image with a
// neighbour to its right and below; else 0 and out untouched.
int SampleAffineBilinear(int32_t y, int32_t x, const AffineTransform& transform, const PixelBuffer16& image,
                         uint16_t out[4]);

// Finds the transform between two shots of one scene.  Runs on the calling
// thread (the album runs it synchronously); its searches go through row
// passes and stop on cancel.
class CShakeMap : public CAlgorithm {
public:
    // The smallest reference width and height accepted.
    static constexpr int32_t kMinimumSide = 1024;

    struct Block {
        int32_t column = 0;  // grid column and row, 0..9
        int32_t row = 0;
        int32_t left = 0;  // rectangle in the reference, right and bottom exclusive
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        int32_t shiftX = 0;
        int32_t shiftY = 0;
        // One less the correlation of the block with the other shot at its
        // shift: 0 for a perfect match.
        double mismatch = 0.0;
        // The coarse search's best score, and its best score at least 4
        // pixels away from that place: a block on one straight edge scores
        // nearly as well all along the edge.
        double coarseBest = 0.0;
        double runnerUp = 0.0;
    };

    // How the last Run ended.
    enum class Status {
        kNotRun,
        kAligned,   // the transform is in Transform()
        kNoMatch,   // the shots were compared whole and too few blocks matched
        kRefused,   // a shot without pixels, shots of two sizes, or a reference too small
        kStopped,   // cancelled, or a plane found no memory
    };

    // The shots stay the caller's; both must outlive Run.
    void SetShots(const PixelBuffer8* reference, const PixelBuffer8* other);
    // 0 when either shot has no pixels, the shots differ in size, the
    // reference is below kMinimumSide in either dimension, an edge plane
    // cannot be made, the fit finds too few blocks, or the run is
    // cancelled; else 1 with the result in Transform().  Outcome() tells
    // which.
    int Run() override;
    Status Outcome() const { return m_status; }

    const AffineTransform& Transform() const { return m_transform; }
    int32_t GlobalShiftX() const { return m_shiftX; }
    int32_t GlobalShiftY() const { return m_shiftY; }
    // The matched blocks the fit kept: blocks far off the fitted transform
    // are dropped as false matches.
    const std::vector<Block>& Blocks() const { return m_blocks; }

    // Edge strength of every pixel: the larger of the vertical and the
    // horizontal difference of 3-pixel sums of the luminance smoothed by a
    // 5 x 5 box, limited to 255; border pixels 0.  0 when there is no room
    // for the plane.
    int MakeEdgePlane(const PixelBuffer8& image, std::vector<uint8_t>& edges);

private:
    int MakePlanes(const PixelBuffer8& image, std::vector<uint8_t>& lum, std::vector<uint8_t>& edges);
    int SmoothPlane(std::vector<uint8_t>& plane, int32_t w, int32_t h);
    int FindGlobalShift();
    void LayOutBlocks();
    int MatchBlocks();
    int FitTransform();
    int FitLines();
    int FitPlane();

    const PixelBuffer8* m_reference = nullptr;
    const PixelBuffer8* m_other = nullptr;
    std::vector<uint8_t> m_refEdges;
    std::vector<uint8_t> m_otherEdges;
    std::vector<uint8_t> m_refLuminance;  // smoothed, for the block matching
    std::vector<uint8_t> m_otherLuminance;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_shiftX = 0;
    int32_t m_shiftY = 0;
    std::vector<Block> m_blocks;
    AffineTransform m_transform;
    Status m_status = Status::kNotRun;
};
