#pragma once
// The base of the algorithms whose parameters come as a stored block (the
// step table, the dialogs' previews): where the block lies and how long it
// is, and the first steps of a run.  ReadBlock reads the parameters from the
// block over their defaults (the checked reader, ParamBlock.h); InPlaceImages
// takes the images: the destination is required, a missing source becomes
// the destination (the run works in place) and the source must have pixels.
#include <cstddef>

#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/PixelBuffer16.h"

template <class Params>
class CBlockAlgorithm : public CAlgorithm {
public:
    Params params;

    void SetParameterBlock(const void* data, size_t size)
    {
        SetParameters(const_cast<void*>(data));
        m_block.Set(data, size);
    }

protected:
    // params become the defaults, then what the block holds of them.
    void ReadBlock()
    {
        params = Params{};
        m_block.Read(params, Parameters());
    }
    // The destination, the source set to it when there is none; null
    // without a destination or when the source has no pixels.
    PixelBuffer16* InPlaceImages()
    {
        PixelBuffer16* dst = Destination();
        if (!dst) return nullptr;
        if (!Source()) SetSource(dst);
        return Source()->HasPixels() ? dst : nullptr;
    }

    ParamBlockSource m_block;
};
