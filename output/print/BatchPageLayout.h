#pragma once
// The batch print's page layout: every copy of every photo laid out on
// printer pages by halving.  The largest copies go first, each into the
// free rectangle with the smallest fitting side, which is halved across its
// longer side as long as the copy still fits a half; the halves left over
// stay free.  Units are tenths of a millimetre (inches x 254, truncated); a
// page is the printable area.
//
// Copies are named by photo and copy index, never by address: the photo
// and copy lists may change while a layout is shown, and the dialog clears
// the layout whenever they do.
#include <cstdint>
#include <string>
#include <vector>

#include "core/pixels/Rect.h"

// A cell's room beyond the copy: a copy fits a cell up to 5 units larger
// than it in either direction.
constexpr int32_t kLayoutSlack = 5;
// A free half whose smaller side is this or less is dropped.
constexpr int32_t kLayoutSmallestSide = 50;

struct LayoutCopy {
    int photo = 0;        // index in the dialog's photos
    int copy = 0;         // index in that photo's copies
    double width = 0;     // inches
    double height = 0;
    std::u16string name;  // the photo's display name (the sort's second key)
};

struct PlacedCopy {
    int photo = 0;
    int copy = 0;
    double width = 0;  // inches
    double height = 0;
    int page = -1;
    Rect cell;         // units on that page
};

struct PageLayout {
    int pages = 0;
    std::vector<PlacedCopy> placed;  // in placing order
    // Copies larger than the printable area: never placed.
    std::vector<LayoutCopy> unplaced;
};

// Inches in units, truncated.
int32_t InchesToUnits(double inches);
// A copy of W x H units fits a rectangle of w x h in either orientation,
// with the slack.
bool CopyFits(int32_t W, int32_t H, int32_t w, int32_t h);
// The layout of the copies on pages of pageWidth x pageHeight units (the
// printable area, whose inches are pageInchesW x pageInchesH).  The copies'
// order: area, largest first, then display name ignoring letter case, then
// photo index, then copy index; the same copies always give the same layout.
PageLayout ArrangeCopies(std::vector<LayoutCopy> copies, int32_t pageWidth, int32_t pageHeight, double pageInchesW,
                         double pageInchesH);

// Where a copy of W x H units goes in its cell: turned (H wide, W high) when
// it does not fit the cell unturned, centred.  A copy larger than the cell
// by no more than the slack is scaled down into the cell, its shape kept
// (the layout gives such cells).  An empty rect when it does not fit even so.
Rect CopyBoxInCell(int32_t W, int32_t H, const Rect& cell);
// A rectangle in units on the page as device pixels of a page of
// pageWidth x pageHeight units shown as devWidth x devHeight pixels.
Rect UnitsToDevice(const Rect& units, int32_t pageWidth, int32_t pageHeight, int32_t devWidth, int32_t devHeight);
