#pragma once
// Transfer-curve tables and the conversions between the 8-bit sRGB form
// (files, thumbnails, screen) and the 16-bit working form (linear light,
// Adobe RGB primaries), plus the HSL and YCbCr forms the algorithms use.
//
// Scales are 256 and 65,536 (not 255 and 65,535): 8-bit 255 decodes to
// 64,955 through the sRGB curve, and encoding a decoded 8-bit value gives
// the same value back.  None of these functions allocates more than its
// result or takes a lock; the caller guards the buffers.
#include <cstddef>
#include <cstdint>
#include <functional>

class PixelBuffer8;
class RowsReady;
class PixelBuffer16;

// The three shared tables.  They are filled before main() runs and again
// (with the same values) by InitColorTables; read-only afterwards.
extern uint16_t SrgbDecodeTable[256];
extern uint16_t AdobeDecodeTable[256];
extern uint8_t SrgbEncodeTable[65536];

void InitColorTables();

// Runs of pixels (B, G, R, A each), for callers converting row by row.
void ConvertPixels8To16FromSrgb(const uint8_t* src, uint16_t* dest, size_t count);
void ConvertPixels8To16FromAdobeRgb(const uint8_t* src, uint16_t* dest, size_t count);
void ConvertPixels16To8(const uint16_t* src, uint8_t* dest, size_t count);
// The portable loops behind the two sRGB runs above, which take the vector
// kernels where the processor has them; both give the same bytes.
void ConvertPixels8To16FromSrgbPortable(const uint8_t* src, uint16_t* dest, size_t count);
void ConvertPixels16To8Portable(const uint16_t* src, uint8_t* dest, size_t count);
// One vector kernel of ConvertPixels16To8 by name (the tests hold each to
// the portable loop): it converts whole steps from the start and returns
// the pixels done, 0 where the processor lacks it.  kVectorAvx2 reads the
// encode table with gathers, kVectorAvx512 with byte permutes of a reduced
// table (AVX-512 VBMI), kVectorAvx2Curve computes the curve (AVX2 and FMA;
// checked against the table for every value on first use), kVectorAvx2Lookup
// computes the indices in AVX2 and reads the table with plain loads, and
// kVectorAvx2Mantissa computes the curve with one polynomial over the
// mantissa and the codes below 256 in 16-bit lanes (AVX2 and FMA; checked
// through the kernel for every value on first use), and kVectorAvx2Split
// computes blue's and red's codes as kVectorAvx2Mantissa does while green's
// come from the table by plain loads; kVectorAvx2Pairs does the same with
// blue and red side by side in one register and their primaries step in
// 16-bit multiplies (AVX2 and FMA; checked on first use).
// kVectorAvx2Fastest is the one of those six that the program takes where
// there is no VBMI (the fastest on a run of 65,536 pixels when first asked):
// what a processor with AVX2 alone runs.
enum : int { kPortableOnly = -1 };
enum : int { kVectorAvx2 = 1, kVectorAvx512 = 2, kVectorAvx2Curve = 3, kVectorAvx2Lookup = 4, kVectorAvx2Fastest = 5 };
enum : int { kVectorAvx2Mantissa = 10, kVectorAvx2Split = 11, kVectorAvx2Pairs = 12 };
// 8 -> 16 only: sums of small per-byte tables with plain loads (no vector
// instructions, so on any processor), and the same sums in 32-bit lanes of
// AVX2 registers.
enum : int { kTableSums = 6, kVectorAvx2Sums = 7 };
size_t ConvertPixels16To8Vector(int kernel, const uint16_t* src, uint8_t* dest, size_t count);
// The same for 8 -> 16 from sRGB: kVectorAvx2 gathers the table words,
// kVectorAvx2Lookup reads them with plain loads, kVectorAvx2Curve computes
// the decode and the primaries step (AVX2 and FMA; its decode checked
// against the table for every byte on first use), kTableSums adds words
// from tables of 256 entries (checked for every pair on first use),
// kVectorAvx2Sums adds the same sums in vector registers (AVX2, checked the
// same way), and kVectorAvx2Fastest is whichever of the five was fastest on a run of
// 65,536 pixels when first asked (what ConvertPixels8To16FromSrgb takes;
// without AVX2 it takes kTableSums).
size_t ConvertPixels8To16FromSrgbVector(int kernel, const uint8_t* src, uint16_t* dest, size_t count);
// Which kernel every 8 -> 16 conversion from sRGB runs: 0 the default
// (kVectorAvx2Fastest, or kTableSums without AVX2), kPortableOnly, or one of the kernels above, the
// portable loop covering what it leaves.  For tests and benches; returns the
// choice before.
int ChoosePixels8To16Kernel(int kernel);
// Which kernel ConvertPixels16To8 (and so every 16 -> 8 conversion) runs:
// 0, the default, the fastest the processor has; kPortableOnly the portable
// loop; one of the kernels above, with the portable loop for the rest of a
// run and where the processor lacks it.  For tests and benches; returns the
// choice before.
int ChoosePixels16To8Kernel(int kernel);
// The kernel the default choice runs on this processor: kVectorAvx512, the
// AVX2 kernel the timed choice took, or kPortableOnly.  For benches' labels.
int Pixels16To8KernelTaken();
// How ConvertImage16To8 stores the vector steps of a large image:
// kStoresAsChosen (0, the default) plainly on the calling thread alone
// where an AVX2 kernel converts and past the caches otherwise;
// kStoresStreamed past the caches always; kStoresPlain plainly always.  The
// same bytes every way.  For tests and benches; returns the choice before.
enum : int { kStoresAsChosen = 0, kStoresStreamed = 1, kStoresPlain = 2 };
int ChooseStores16To8(int stores);

// Whole buffers.  The 8 -> 16 pair converts every source pixel that fits in
// the destination; ConvertImage16To8 converts as many pixels as the
// destination counts (and no more than the source has).
// Large images spread over the help threads unless `onThisThread` (the same
// bytes): background work that must leave the help threads, and the
// processors, to what the user waits for.
void ConvertImage8To16FromSrgb(const PixelBuffer8& src, PixelBuffer16& dest, bool onThisThread = false);
void ConvertImage8To16FromAdobeRgb(const PixelBuffer8& src, PixelBuffer16& dest, bool onThisThread = false);
void ConvertImage16To8(const PixelBuffer16& src, PixelBuffer8& dest);
// One pixel: four u16 in, four bytes out.
void ConvertPixel16To8(const uint16_t* src, uint8_t* dest);

// Only the primaries step of ConvertImage16To8, in place (values stay
// 16-bit linear, now with sRGB primaries).
void ConvertToSrgbPrimaries16(PixelBuffer16& image);

// Spreads an error (signed, per channel) from pixel (x, y) to its right,
// lower and lower-right neighbours: 2/5, 2/5 and 1/5.  A pixel in the last
// column or last row spreads nothing.
void DiffuseError16(PixelBuffer16& image, int32_t x, int32_t y, int errR, int errG, int errB);

// The 16-bit working image to 8-bit sRGB with the error of each pixel
// spread as DiffuseError16 spreads it, pixel after pixel, row after row;
// alpha keeps its high byte.  dest must have src's size.  Large images
// spread over the help threads as a wavefront of rows: the same bytes on
// any number of threads.  Where the processor has AVX2, rows run in vector
// lanes unless ChoosePixels16To8Kernel(kPortableOnly) is in force (the same
// bytes).
void DitherImage16To8(const PixelBuffer16& src, PixelBuffer8& dest);

// The same dither from rows handed out one at a time, so that a picture
// made row by row (a document's layers composed) needs no 16-bit copy of
// its own.  `source(y, scratch)` returns row y (dest's width of B G R A
// pixels): its own memory, or `scratch`, which has room for one row.  It is
// called once for each row (with `opaqueRows`, below, for the rows that
// need it), from any of the help threads, and must give the same row on
// any of them.  With `bandDone`, the rows go in bands of
// `bandRows` (rounded down to a multiple of 16, at least 16), and after
// each band bandDone(rows finished) runs on the calling thread.  Besides
// its result it holds 16 rows of spread errors (12 bytes a pixel) and, a
// thread, 16 rows of scratch (8 bytes a pixel) and either 26 KB (vector
// lanes) or 8 rows of spread errors (portable chains).
//
// With `opaqueRows`, opaqueRows(y) may return memory that is row y wherever
// its alpha is 65535 (a layer that covers the canvas, whose other pixels
// are composed over a background), or null.  Such a row is read as far as
// its pixels are opaque, checked a stretch at a time just before they are
// read, so no separate pass over it is made; at its first pixel that is
// not, source(y, scratch) is called for the row instead.
//
// With `ready`, the dither runs on the calling thread alone and publishes
// each group of 16 rows to it as soon as the group is finished, for passes
// on other threads that read the rows as they come (the JPEG save).
using DitherRowSource = std::function<const uint16_t*(int32_t y, uint16_t* scratch)>;
using DitherOpaqueRows = std::function<const uint16_t*(int32_t y)>;
using DitherBandDone = std::function<void(int32_t rowsDone)>;
void DitherRows16To8(const DitherRowSource& source, PixelBuffer8& dest, const DitherBandDone& bandDone = nullptr,
                     int32_t bandRows = 0, const DitherOpaqueRows& opaqueRows = nullptr,
                     RowsReady* ready = nullptr);

// In place over `count` pixels.  HSL puts lightness, saturation, hue into
// slots 0, 1, 2; alpha is untouched.
void ConvertRgbToHsl16(uint16_t* pixels, size_t count);
void ConvertHslToRgb16(uint16_t* pixels, size_t count);
// The YCbCr form of PixelBuffer16::ConvertToYCbCr and its inverse over
// `count` pixels (for callers that convert a row range at a time).
void ConvertToYCbCr16(uint16_t* pixels, size_t count);
void ConvertFromYCbCr16(uint16_t* pixels, size_t count);
