#pragma once
// What the controls that draw at device pixels share: the shared control
// strip's cells and their own icons at a sprite's density.  At density 1
// everything is the 1x image the controls always drew.
#include "core/ImageList.h"
#include "core/PixelBuffer8.h"

// The shared images the controls draw at two pixels a unit: the 2x set's
// files, loaded once on first use (empty where a file is missing).
struct DenseSharedSkin {
    PixelBuffer8 roundFrameImage;
    PixelBuffer8 scrollBarImage;
    PixelBuffer8 tabTitleImage;
    ImageList controlStrip;
};
const DenseSharedSkin& DenseSkin();

// The control strip's cell at `density` pixels a unit: the shared 1x cell at
// density 1, else the denser set's cell (made into `scratch` when it has to
// be enlarged).  Null when the strip has no such cell.
const PixelBuffer8* ControlStripCell(int cell, int density, PixelBuffer8& scratch);

// The dense form of a control's image: the file from the skin set of that
// density when it is exactly `density` times the unit image, else the unit
// image enlarged.  Frees `out` at density 1 or without a unit image.
void MakeDenseImage(const PixelBuffer8& unit, const char16_t* file, int density, PixelBuffer8& out);

// The same for an image of the program's own "basic" folder only.
void MakeDenseBasicImage(const PixelBuffer8& unit, const char16_t* file, int density, PixelBuffer8& out);

// Each pixel `density` times as wide and tall.  false when it cannot be made.
bool EnlargedImage(const PixelBuffer8& src, int density, PixelBuffer8& out);
