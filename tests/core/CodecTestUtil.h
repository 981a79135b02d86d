#pragma once
// Helpers for the codec tests: a known test picture, PAM files as the plain
// exchange format with ImageMagick, and pixel comparison.
#include <cstdint>
#include <string>
#include <vector>

#include "core/pixels/PixelBuffer8.h"

namespace codectest {

// A w x h picture whose every pixel differs; alpha varies when withAlpha.
PixelBuffer8 MakePattern(int w, int h, bool withAlpha);
// Writes a PAM (RGB or RGB_ALPHA) file of the buffer.
bool WritePam(const std::string& path, const PixelBuffer8& img, bool withAlpha);
// Reads a PAM or PPM/PGM file as BGRA (grey expanded, alpha 255 when absent).
bool ReadPam(const std::string& path, PixelBuffer8* img);
// ImageMagick's own decoding of a file, as BGRA.
bool DecodeWithMagick(const std::string& path, PixelBuffer8* img);
// Runs convert with the given (already quoted) arguments; true on status 0.
bool Magick(const std::string& args);
// Largest difference of any channel (colours of pixels clear in both are
// not compared); -1 when the sizes differ.
int MaxDifference(const PixelBuffer8& a, const PixelBuffer8& b, bool compareAlpha = true);
// Mean absolute difference of the colour channels; -1 when the sizes differ.
double MeanColorDifference(const PixelBuffer8& a, const PixelBuffer8& b);
std::vector<uint8_t> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace codectest
