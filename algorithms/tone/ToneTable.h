#pragma once
// Tone tables (65,536 u16 entries: entry v is the output for input v), the
// one builder of their shapes, and the 132-sample packed form in which a
// drawn curve is stored.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class ByteReader;
class ByteWriter;

using ToneTable = std::array<uint16_t, 65536>;
using PackedCurve = std::array<uint16_t, 132>;

inline constexpr size_t kPackedCurveBytes = 264;

// Table types for BuildToneTable: the low 8 bits pick the shape, the
// identity flag asks for table[v] = v first.
inline constexpr uint32_t TONE_IDENTITY = 0x100;
inline constexpr uint32_t TONE_GAIN = 1;
inline constexpr uint32_t TONE_CONTRAST = 3;
inline constexpr uint32_t TONE_SINE = 4;
inline constexpr uint32_t TONE_LEVELS_LINEAR = 5;
inline constexpr uint32_t TONE_LEVELS_DISPLAY = 6;

// Gain, contrast and sine reshape the current entries (so calls compose);
// the two levels shapes overwrite every entry; any other shape leaves the
// table as it is.  Every entry is kept within 0..65535 (a negative gain or
// contrast factor gives 0, never a wrapped value).  `spare` is not read.
// The result carries no meaning (always 1).
int BuildToneTable(ToneTable& table, uint32_t type, uint32_t spare, double a, double b);

// Input position of packed sample k (0..131).
int PackedCurvePosition(size_t k);
void PackCurve(const ToneTable& table, PackedCurve& samples);
// Linear interpolation between consecutive sample positions.
void UnpackCurve(ToneTable& table, const PackedCurve& samples);

// The stored form: 132 u16 little-endian.  Reading fails (the reader stays
// failed, samples zeroed) when fewer than 264 bytes remain.
bool ReadPackedCurve(ByteReader& reader, PackedCurve& samples);
void WritePackedCurve(ByteWriter& writer, const PackedCurve& samples);

// Blocks of consecutive tables, as the curve algorithms take them.
using ToneTableBlock = std::vector<ToneTable>;
