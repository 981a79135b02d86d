#pragma once
// The one rule for JPEG data that ends early or is broken, shared by every
// reader (the loaders, the thumbnails, the editor and the lossless turn):
// such a file is refused, never handed out with invented grey blocks.
//
// Running out of data is not damage to the picture by itself: a file that
// lacks only its two-byte end marker holds every block and loads whole (the
// decoder marks it as ending early, so the user can be told the file is
// damaged).  Damage is what the
// decoder meets when blocks are missing or broken: a marker (the end it puts
// in for missing data) in the middle of entropy data, a bad code, a lost
// restart, and for a progressive file a progression that never completes
// because the data ran out (a file cut between two scans).  A progressive
// file that ends with its end marker but whose scans leave some bits of
// some coefficients unsent is whole: its encoder chose a coarser picture,
// and that picture is what it holds.
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace codec {

inline bool IsJpegDamageWarning(int code)
{
    return code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_ARITH_BAD_CODE ||
           code == JWRN_MUST_RESYNC || code == JWRN_BOGUS_PROGRESSION;
}

// The decoder ran out of data before the end marker (it puts one in).
inline bool IsJpegEndOfDataWarning(int code) { return code == JWRN_JPEG_EOF; }

// After the whole input was read (jpeg_start_decompress of a progressive
// file, or jpeg_read_coefficients): false when some coefficient never got
// all its bits.  A sequential file is complete by its scans.
inline bool JpegProgressionComplete(j_decompress_ptr d)
{
    if (!d->progressive_mode) return true;
    if (!d->coef_bits) return false;
    for (int c = 0; c < d->num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (d->coef_bits[c][k] != 0) return false;
    return true;
}

// Whether a file read whole may be used: every bit came, or the data did
// not run out (the scans the file's encoder wrote are all there).
inline bool JpegProgressionUsable(j_decompress_ptr d, bool ranOut)
{
    return !ranOut || JpegProgressionComplete(d);
}

}  // namespace codec
