#pragma once
// Sharpen: an unsharp mask with a shaped response.  The difference between
// a pixel and its Gaussian blur is looked up in a 65,536-entry response
// table, scaled by the amount and added back: in full where the pixel is
// brighter than its surroundings, by half where it is darker.  Bands whose
// overlap follows the blur radius; alpha never changes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "algorithms/base/ParamBlock.h"
#include "algorithms/tone/ToneTable.h"
#include "core/algorithm/CAlgorithm.h"

// The 32-byte block.  The response table travels beside it (its slot is
// written as 0 and never read).
struct SharpenParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 32;
    double radius = 0.8;  // sigma of the blur, in pixels
    int32_t amount = 30;
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);  // the high half of the size word
        v.Spare(4);
        v.Field(radius);
        v.Field(amount);
        v.Pointer();  // the response table
        v.Spare(8);
    }
};

class CSharpen : public CAlgorithm {
public:
    // A radius beyond this many pixels is taken as this one.
    static constexpr double kMaxRadius = 1000.0;

    SharpenParams params;

    // The block alone (the response table is set apart).
    void SetParameterBlock(const void* data, size_t size)
    {
        SetParameters(const_cast<void*>(data));
        m_block.Set(data, size);
        m_blockSet = true;
    }
    // The caller's response table; it must outlive the run.  Without one
    // the response is the identity (a plain unsharp mask).
    void SetResponse(const ToneTable* table) { m_response = table; }

    // The stored record: the block, then the response curve packed right
    // behind the block's own length.  Loading refuses a record shorter than
    // that length plus the packed curve; an empty record keeps the defaults.
    static std::vector<uint8_t> StoreRecord(const SharpenParams& p, const ToneTable& response);
    int LoadRecord(std::span<const uint8_t> record);

    // Reduction factor of the blur and the band overlap for a radius.
    static int32_t OverlapFor(double radius, int32_t* factor = nullptr);

    int Run() override;
    int ProcessBand(BandTask* task) override;
    // Sharpens one image (or band) into another of its size.  1 or 0.
    int SharpenBand(const PixelBuffer16& src, PixelBuffer16& dst);

private:
    const ToneTable& Response();

    ParamBlockSource m_block;
    bool m_blockSet = false;
    const ToneTable* m_response = nullptr;
    std::vector<ToneTable> m_owned;  // a loaded or default response
};
