#pragma once
// Images the controls that draw at device pixels make at their density.  At
// density 1 they make nothing: the controls draw their unit images.
#include "core/pixels/PixelBuffer8.h"

// The dense form of a control's image: the skin file of that density (see
// CUIPainter::LoadSkinImage) when it is exactly `density` times the unit
// image, else the unit image enlarged.  Frees `out` at density 1 or without a
// unit image.
void MakeDenseImage(const PixelBuffer8& unit, const char16_t* file, int density, PixelBuffer8& out);
// The same for an image of the program's own "basic" folder only.
void MakeDenseBasicImage(const PixelBuffer8& unit, const char16_t* file, int density, PixelBuffer8& out);
