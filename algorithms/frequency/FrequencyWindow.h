#pragma once
// Moving square windows of one channel between a band and an FftMatrix,
// shared by the frequency-domain filters (descreen, anti-shake).  Values
// travel as 8-bit sRGB numbers held in doubles: read through the sRGB
// encode table, written back rounded, limited to 0..255 and decoded.
#include <cstdint>

class PixelBuffer16;
struct FftMatrix;

namespace freqwindow {

// The image column that window column x reads: mirrored about the first
// and last columns without repeating them, reflected again as often as it
// takes, so it always lies in 0..width - 1 (a 1-column image reads 0).
int32_t MirrorColumn(int32_t x, int32_t width);

// Fills the n x n matrix with channel `slot` of band rows 0.. (rows beyond
// the last repeat it) and columns x0.. (mirrored).
void FillWindow(FftMatrix& m, const PixelBuffer16& band, int32_t x0, int slot);

// Writes the matrix back into channel `slot`: window rows below
// min(n, band height) and the window's columns that lie in the band.
void StoreWindow(const FftMatrix& m, PixelBuffer16& band, int32_t x0, int slot);

}  // namespace freqwindow
