#pragma once
// Threshold: a photo turned into black and white (with optional grey
// transitions) by a soft global threshold, an adaptive threshold following
// the local brightness, error diffusion, or a 4 x 4 ordered halftone.
// Blue, green and red get one value; alpha stays.
#include <cstddef>
#include <cstdint>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"

struct ThresholdParams {
    static constexpr bool kLengthPrefixed = true;
    enum Method : int32_t { kSoft = 0, kAdaptive = 1, kDiffusion = 2, kHalftone = 3 };
    uint16_t length = 20;
    int32_t method = kSoft;  // any other value leaves the copy of the source
    int32_t level = 50;      // percent (soft, adaptive)
    int32_t softness = 0;    // soft, adaptive
    int32_t window = 50;     // neighbourhood size (adaptive)
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(method);
        v.Field(level);
        v.Field(softness);
        v.Field(window);
    }
};

class CThreshold : public CBlockAlgorithm<ThresholdParams> {
public:
    // 1; 0 when the copy, the adaptive method's resize or blur fails, or
    // the run is cancelled (the destination then holds the source copy or
    // whole finished rows).
    int Run() override;

    // The halftone's diffusion over cell values (0..255), in row order:
    // each cell becomes its level 0..17.
    static void DiffuseCells(uint8_t* cells, int32_t columns, int32_t rows);
    static int HalftoneThreshold(int32_t x, int32_t y);

private:
    int Soft(PixelBuffer16& img);
    int Adaptive(const PixelBuffer16& src, PixelBuffer16& img);
    int Diffusion(const PixelBuffer16& src, PixelBuffer16& img);
    int Halftone(PixelBuffer16& img);
};
