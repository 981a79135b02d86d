#pragma once
// The editable tone curve: at most 10 control points, ordered by input
// value, in the square 0..65535 x 0..65535, turned into a 65,536-entry
// table (straight lines or a smooth curve through the points).  The mouse
// drags a point (the four-way cursor), adds one on the curve where it is
// pressed near the curve and drags it with the same press, and removes an
// inner point (right click).  The end of a drag and a removal post SPM_CURVE_CHANGED (wParam:
// the control's id) to the parent, which then copies the table.
//
// Laid out in units, drawn at the window's device pixels.  The UI thread
// changes the points and builds the table under the sprite's lock; the
// render thread draws under it.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/tone/ToneTable.h"
#include "core/pixels/Rect.h"
#include "ui/sprites/CMessageSprite.h"

class PixelBuffer16;

struct CurvePoint {
    int x = 0;
    int y = 0;
    // 1 moves only across, 2 only up and down, 3 end point (slides along
    // the border), 4 free.
    int kind = 0;
    Rect handle;  // units, written by the last layout
};

class CCurveBox : public CMessageSprite {
public:
    static constexpr size_t kMaxPoints = 10;
    static constexpr int kSpacing = 100;
    static constexpr int kHoverNone = -1;
    static constexpr int kHoverAdd = -2;

    CCurveBox();

    // 1: the 8-bit view (the axes read 0..255, the curve is built on
    // sRGB-encoded levels); 2: the 16-bit view.  Rebuilds the table.
    void SetBitMode(int valueMode, int axisMode);
    // Replaces the points (at most 10 are kept) and rebuilds the table.
    void SetPoints(const std::vector<CurvePoint>& points);
    std::vector<CurvePoint> Points() const;
    // The table of the present points (copied under the lock).
    void CopyTable(ToneTable& out) const;
    const ToneTable& Table() const { return *table_; }
    void BuildTable();

    // Box coordinates (units) to curve values, decoded to 16-bit values in
    // the 8-bit view.
    int XToValue(int x) const;
    int YToValue(int y) const;
    // Moves point `index` to the values under box point (x, y), keeping it
    // 100 values from its neighbours; end points slide along the border.
    virtual void MovePoint(int index, int x, int y);
    // Adds a point on the curve at the value under box x; false when there
    // is no room (10 points, or within 100 values of a neighbour).
    bool AddPointAt(int x);
    // Removes inner point `index` (not the first, not an end point).
    bool RemovePoint(int index);
    // The plot rectangle for the box's present size.
    virtual Rect PlotRect() const;
    // Shows a table computed elsewhere (an automatic curve) in place of the
    // one built from the points, until the next build.
    void SetTable(const ToneTable& table);

    // The histograms behind the curve: 4096 bins of 16 values each, 0 the
    // luminance ((R + 2G) x 3 + B) / 10, 1 red, 2 green, 3 blue, counted
    // from `histogramSource` (none without a source).
    static constexpr int kHistogramBins = 4096;
    using Histograms = std::array<std::array<uint32_t, kHistogramBins>, 4>;
    void BuildHistograms();
    const Histograms& HistogramsOf() const { return *histograms_; }
    // The bar height of each plot column (device pixels across, `height`
    // the plot's height), as drawn: a uniform image fills a tenth of it.
    std::vector<int> HistogramBars(int width, int height) const;

    int Draw(uint32_t tick) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    // A quick second press (on a point just added, say) is a press too.
    int OnLButtonDblClk(int x, int y, uint32_t flags) override { return OnLButtonDown(x, y, flags); }
    int OnRButtonDown(int x, int y, uint32_t flags) override;
    void OnCaptureReleased() override;
    int OnSetCursor(int x, int y) override;
    bool DrawsAtDeviceDensity() const override { return true; }

    int valueMode = 2;
    int axisMode = 2;
    int smooth = 1;
    int hovered = kHoverNone;
    int dragging = 0;
    int addedOnPress = 0;  // the dragged point was added by this press
    int pressX = 0, pressY = 0;
    uint32_t curveColour = 0xE6E6E6;
    // The curve shown: 0 RGB, 1 red, 2 green, 3 blue, 4 luminance (the
    // histogram of channel % 4; red, green and blue show the other two
    // colour curves of `otherTables` dimmed behind their own).
    int channel = 0;
    uint32_t histogramColour = 0x404040;
    // The owner's five tables (RGB, red, green, blue, luminance), or null.
    const ToneTable* otherTables = nullptr;
    const PixelBuffer16* histogramSource = nullptr;

protected:
    // The start of every redraw: false when nothing is to draw; else the
    // handles are laid out and the buffer is opaque black.
    bool BeginRedraw(uint32_t tick);
    // Fills a rect given in units at the buffer's density.
    void FillUnits(int left, int top, int right, int bottom, uint32_t colour);
    void LayoutHandles();
    int HitPoint(int x, int y) const;
    int DecodeIf8(int v) const;
    void DrawTable(const ToneTable& table, uint32_t colour);
    void DrawHistogram();
    std::vector<CurvePoint> points_;
    size_t keptPoints_ = kMaxPoints;  // how many SetPoints keeps
    std::unique_ptr<ToneTable> table_;
    std::unique_ptr<Histograms> histograms_;
    uint64_t histogramPixels_ = 0;
};
