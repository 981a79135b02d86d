#pragma once
// Turns and flips of JPEG data (internal to core).  Both ways keep the
// file's colour space, component count, sampling and quantisation tables
// (turned with the picture) and write a stream without APPn and COM
// segments: the caller puts the source's own segments back in
// (JpegSegments), so both ways treat the metadata the same.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec {

// The eight ways a pixel grid can be turned or mirrored onto itself.
enum class GridTurn {
    None,
    FlipHorizontal,
    FlipVertical,
    Rotate180,
    Transpose,   // mirrored about the top-left to bottom-right diagonal
    Transverse,  // mirrored about the other diagonal
    Rotate90,    // clockwise
    Rotate270,   // clockwise (90 anticlockwise)
};

// True when the turn makes columns of rows (width and height swap).
bool TurnSwapsAxes(GridTurn t);
// The turn that does a first, then b.
GridTurn ThenTurn(GridTurn a, GridTurn b);
// Turns a grid of w x h pixels of `bytes` bytes each (h x w after a turn
// that swaps the axes).
void TurnGrid(GridTurn t, const uint8_t* in, size_t w, size_t h, size_t bytes, std::vector<uint8_t>* out);

class JpegTransform {
public:
    // True when the file's block grid lets the turn move whole blocks: no
    // partial block row or column would land on the top or left edge.
    // Reads the header only.
    static bool CanTurnPerfectly(const uint8_t* p, size_t n, GridTurn t);
    // Moves the file's DCT blocks; no pixel changes.  Progressive stays
    // progressive.  False on any damage in the data or when the grid does
    // not allow it.  `endedEarly`: the data ran out before its end marker
    // (the caller put one in), so a progression that is not complete is a
    // file cut between two scans, not a choice of its encoder.
    static bool TurnPerfectly(const uint8_t* p, size_t n, GridTurn t, std::vector<uint8_t>* out,
                              bool endedEarly = false);
    // Decodes the components at their own resolution (no colour conversion,
    // no chroma resampling), turns each plane and encodes them again with
    // the file's own quantisation tables, sampling, restart interval and
    // coding (progressive, arithmetic).  False on any damage in the data.
    static bool TurnByReencoding(const uint8_t* p, size_t n, GridTurn t, std::vector<uint8_t>* out,
                                 bool endedEarly = false);
};

}  // namespace codec
