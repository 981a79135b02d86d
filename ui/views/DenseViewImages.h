#pragma once
// The pictures the list and tree views draw at device density: a skin image
// or strip from the set of a density (its own 2x file, else the 1x image
// enlarged), and an image enlarged pixel for pixel.
#include <string_view>

#include "core/ImageList.h"
#include "core/PixelBuffer8.h"

// Each pixel `density` times as wide and tall.  false when there is nothing
// to enlarge or no memory.
bool EnlargeViewImage(const PixelBuffer8& src, int density, PixelBuffer8& out);
// "skin/<name>", else "basic/<name>" (with `basicOnly` only the latter) at
// `density` pixels a unit.  1 or 0.
int LoadViewSkinImage(PixelBuffer8& out, std::u16string_view name, int density, bool basicOnly = false);
// A strip of frames `frameWidth` units wide at `density` pixels a unit,
// replacing what `out` held.  1 or 0.
int LoadViewSkinStrip(ImageList& out, std::u16string_view name, int frameWidth, int density, bool basicOnly = false);
