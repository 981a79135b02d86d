#pragma once
// The colour range selection's maths, without the dialog: a membership from
// 0 to 255 for every canvas pixel from the active layer's hue (a soft hue
// range), its tone (highlights, midtones, shadows) and the strength of the
// edges around it; the intersection with the selection, the preview picture
// and the way the mask goes into the document's selection.
#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"

class CBVDoc;

// What the dialog's check boxes and range selector say.
struct ColorRangeConditions {
    int hue = 0;
    int highlight = 0;
    int midtone = 0;
    int shadow = 0;
    int edge = 0;
    std::array<int32_t, 4> corners{};  // c0..c3 of the range selector
    int32_t hueOffset = 0;

    bool AnyTicked() const { return hue || highlight || midtone || shadow || edge; }
};

// The tone thresholds: 16-bit linear values of the sRGB levels 64, 100,
// 160 and 192.
inline constexpr int kToneS64 = 3334;
inline constexpr int kToneS100 = 8283;
inline constexpr int kToneS160 = 22840;
inline constexpr int kToneS192 = 34244;

// Rising from a to b, 255 from b to c, falling from c to d, 0 from d on
// (integer division toward zero).  Callers never pass v below a.
int TrapezoidWeight(int a, int b, int c, int d, int v);

// The membership of one layer pixel (B, G, R words) under the conditions;
// `hueTable` is BuildHueRangeTable's table of the range.
uint8_t ColorRangeMembership(const ColorRangeConditions& conditions, const uint8_t* hueTable, int blue, int green,
                             int red);

// The canvas-sized mask of the document's active layer: pixels of the canvas
// outside the layer stay 0; with the edge condition the edge strength is
// applied.  0 without an active layer or when the mask cannot be made.
// Rows are shared out over the help threads; the bytes are those of one
// pass.  Takes the document's and the layer's locks.
// `stop`, when given and risen meanwhile, ends the work early: 0 then.
int BuildColorRangeMask(const CBVDoc& doc, const ColorRangeConditions& conditions, MaskBuffer8& mask,
                        const std::atomic<bool>* stop = nullptr);

// Keeps the mask where the layer (at x offset, y offset on the canvas the
// mask covers) has edges: the border of the layer's box on the canvas
// becomes 0, every other pixel of the box is scaled by the larger of the
// vertical and horizontal 3 x 3 gradients of the layer's sRGB grey.
// Nothing changes for a box narrower or lower than 3 px.  0 only when the
// grey image cannot be made.
int ApplyEdgeStrength(MaskBuffer8& mask, const PixelBuffer16& layer, int xOffset, int yOffset);

// Every byte becomes mask x selection / 255.  0 (mask unchanged) without a
// selection of the mask's size.
int IntersectWithSelection(MaskBuffer8& mask, const MaskBuffer8* selection);

// The preview modes.
inline constexpr int kPreviewGrey = 1;
inline constexpr int kPreviewTransparent = 2;

// The canvas-sized preview: the active layer in 8 bits (transparent black
// outside it), the membership as grey (mode 1) or as alpha (mode 2), then
// everything not opaque over a checkerboard of 8-px squares.  0 when the
// mask is not canvas-sized, there is no active layer or no memory.
int RenderColorRangePreview(const CBVDoc& doc, const MaskBuffer8& mask, int previewMode, PixelBuffer8& preview);

// The combination modes.
inline constexpr int kCombineReplace = 0;
inline constexpr int kCombineAdd = 1;
inline constexpr int kCombineSubtract = 2;

// OK's change of the document's selection.  When the document has a
// selection: with source 0 (the current selected area) the mask is first
// intersected with it, and the selection is kept as the saved mask named
// `lastAreaName`.  Then the selection becomes the mask, gets it added, or
// loses it; subtracting from no selection leaves none.  Marks the document
// changed.  The mask may be taken over (it is left empty or holding the old
// selection).  Always 1: nothing is allocated.
int CombineWithSelection(CBVDoc& doc, MaskBuffer8& mask, int source, int mode, std::u16string_view lastAreaName);

// The presets of the preset menu (ids 1..7).
struct ColorRangePreset {
    int id;
    const char16_t* textKey;
    const char16_t* itemKey;
    std::array<int32_t, 4> corners;
    int32_t hueOffset;
    bool midtone;
};
inline constexpr int kColorRangePresetCount = 7;
extern const std::array<ColorRangePreset, kColorRangePresetCount> kColorRangePresets;
// The preset of an id, or null.
const ColorRangePreset* FindColorRangePreset(int id);
