#pragma once
// Runs an algorithm that reads its settings through SetParameterBlock on
// the stored form of a parameter struct.
#include <cstdint>
#include <vector>

#include "algorithms/base/ParamBlock.h"
#include "core/pixels/PixelBuffer16.h"

// Runs Alg (a fresh one, or *alg to inspect it afterwards) from p's stored
// block on the calling thread; returns Run's result.
template <class Alg, class P>
int RunWith(const P& p, const PixelBuffer16& src, PixelBuffer16& dst, Alg* alg = nullptr)
{
    Alg local;
    Alg& a = alg ? *alg : local;
    const std::vector<uint8_t> block = WriteParamBlock(p);
    a.SetImages(const_cast<PixelBuffer16*>(&src), &dst, nullptr);
    a.SetParameterBlock(block.data(), block.size());
    return a.Run();
}
