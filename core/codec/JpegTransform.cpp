// Turning JPEG data.  A JPEG picture is a grid of 8 x 8 blocks grouped into
// MCUs (up to 32 x 32 pixels with subsampled colour) that always starts at
// the top-left corner; only the right and bottom edges may hold partial
// MCUs.  A turn that keeps those partial MCUs on the right and bottom only
// moves whole blocks, which changes no pixel (TurnPerfectly).  Any other
// turn, say a 4:2:0 photo of 4000 x 3000 turned clockwise, puts the partial
// MCU row on the left edge: every block of the result then straddles blocks
// of the source, so no block can be carried over and no part of the picture
// can be moved losslessly - the block grid of the whole picture is shifted.
// Cutting the partial row (as some tools offer) would lose pixels, so the
// picture is encoded again (TurnByReencoding) in the way that loses least:
//   - each component is decoded at its own resolution and turned there, so
//     there is no colour conversion and no chroma resampling (a grey file
//     stays grey, CMYK stays CMYK);
//   - each quantisation table is turned with the picture, so every
//     frequency is quantised again with the very step it had: most
//     coefficients come back to the value they had;
//   - the sampling factors are turned too (4:2:2 becomes its upright
//     counterpart), as the lossless turn does, so chroma is not resampled.
// The only loss is the rounding of the new blocks' coefficients.
#include "core/codec/JpegTransform.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>
#include <turbojpeg.h>

#include "core/codec/Codecs.h"
#include "core/codec/JpegDamage.h"

namespace codec {
namespace {

// The most pixels one byte of entropy data can stand for (see JpegCodec):
// sizes the data cannot hold are refused before planes are allocated.
constexpr uint64_t kPixelsPerByte = 8 * 64 * 16;
constexpr uint64_t kSlackPixels = uint64_t(1) << 16;

// A 2x2 integer matrix acting on (x, y) with y pointing down.
struct Matrix {
    int a, b, c, d;  // (x, y) -> (a x + b y, c x + d y)
    Matrix operator*(const Matrix& o) const
    {
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d};
    }
    bool operator==(const Matrix&) const = default;
};

struct TurnInfo {
    GridTurn turn;
    Matrix m;
    int tjOp;
    // How an output pixel finds its source: with transpose, output x runs
    // along the source's y; reverseX / reverseY say whether output x / y
    // run backwards along their source axis.
    bool transpose, reverseX, reverseY;
};

constexpr TurnInfo kTurns[] = {
    {GridTurn::None, {1, 0, 0, 1}, TJXOP_NONE, false, false, false},
    {GridTurn::FlipHorizontal, {-1, 0, 0, 1}, TJXOP_HFLIP, false, true, false},
    {GridTurn::FlipVertical, {1, 0, 0, -1}, TJXOP_VFLIP, false, false, true},
    {GridTurn::Rotate180, {-1, 0, 0, -1}, TJXOP_ROT180, false, true, true},
    {GridTurn::Transpose, {0, 1, 1, 0}, TJXOP_TRANSPOSE, true, false, false},
    {GridTurn::Transverse, {0, -1, -1, 0}, TJXOP_TRANSVERSE, true, true, true},
    {GridTurn::Rotate90, {0, -1, 1, 0}, TJXOP_ROT90, true, true, false},
    {GridTurn::Rotate270, {0, 1, -1, 0}, TJXOP_ROT270, true, false, true},
};

const TurnInfo& InfoOf(GridTurn t)
{
    for (const TurnInfo& i : kTurns)
        if (i.turn == t) return i;
    return kTurns[0];
}

// ---- libjpeg plumbing ----

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool ranOut = false;  // the data ended before the end marker
};

[[noreturn]] void OnError(j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1); }

// A turn rewrites the file: data that ended early or is broken (the decoder
// would go on with invented blocks) stops it, so a damaged photo is never
// replaced by a turned copy of its damage.
void OnMessage(j_common_ptr c, int level)
{
    if (level >= 0) return;
    if (IsJpegEndOfDataWarning(c->err->msg_code)) reinterpret_cast<ErrorManager*>(c->err)->ranOut = true;
    if (IsJpegDamageWarning(c->err->msg_code)) std::longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1);
}

void InstallErrors(ErrorManager* e)
{
    jpeg_std_error(&e->pub);
    e->pub.error_exit = OnError;
    e->pub.emit_message = OnMessage;
}

// A progressive file may hold any number of scans, each a pass over the
// whole picture: more than a real encoder ever writes is refused, so a
// small file cannot keep the turn busy for minutes.
constexpr int kMaxScans = 500;

void OnProgress(j_common_ptr c)
{
    if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans)
        std::longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1);
}

// One component's samples, padded to whole MCUs; width x height are the
// samples that belong to the picture.
struct Plane {
    std::vector<uint8_t> samples;
    size_t stride = 0, rows = 0;
    size_t width = 0, height = 0;
    uint8_t* Row(size_t y) { return samples.data() + y * stride; }
    const uint8_t* Row(size_t y) const { return samples.data() + y * stride; }
    // Allocates stride x rows samples; false when memory runs out.
    bool Allocate()
    {
        try {
            samples.assign(stride * rows, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
};

size_t CeilDiv(size_t a, size_t b) { return (a + b - 1) / b; }

struct TurnState {
    jpeg_decompress_struct d;
    jpeg_compress_struct c;
    ErrorManager err;
    bool haveD = false, haveC = false;
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    std::vector<Plane> in, out;
    std::vector<std::vector<JSAMPROW>> rowPointers;
    jpeg_progress_mgr progress{};
    const TurnInfo* info = nullptr;
    ~TurnState()
    {
        if (haveD) jpeg_destroy_decompress(&d);
        if (haveC) jpeg_destroy_compress(&c);
        std::free(mem);
    }
};

// The header facts the perfect test needs.
struct HeaderFacts {
    size_t width = 0, height = 0, mcuWidth = 8, mcuHeight = 8;
    bool progressive = false;
};

bool ReadHeaderFacts(const uint8_t* p, size_t n, HeaderFacts* f)
{
    auto s = std::make_unique<TurnState>();
    s->d.err = &s->err.pub;
    InstallErrors(&s->err);
    if (setjmp(s->err.jump)) return false;
    jpeg_create_decompress(&s->d);
    s->haveD = true;
    jpeg_mem_src(&s->d, p, static_cast<unsigned long>(n));
    if (jpeg_read_header(&s->d, TRUE) != JPEG_HEADER_OK) return false;
    if (!SizeAllowed(s->d.image_width, s->d.image_height)) return false;
    f->width = s->d.image_width;
    f->height = s->d.image_height;
    // A one-component picture is coded in single blocks whatever its
    // sampling factors say.
    if (s->d.num_components > 1) {
        f->mcuWidth = size_t(s->d.max_h_samp_factor) * DCTSIZE;
        f->mcuHeight = size_t(s->d.max_v_samp_factor) * DCTSIZE;
    }
    f->progressive = s->d.progressive_mode != 0;
    return true;
}

// For each output sample along one axis, the source samples it covers and
// how many full-resolution pixels of each: one source sample of weight
// "ratio" wherever the grids line up, two neighbours where a flip of an
// odd-sized subsampled axis shifts the grid by a part of a sample.
struct AxisMap {
    std::vector<uint32_t> first;   // n + 1 offsets into source / weight
    std::vector<uint32_t> source;
    std::vector<uint16_t> weight;
    bool single = true;            // every output sample has one source sample
};

// pixels: the axis length in full-resolution pixels; factor / maxFactor:
// the component's sampling along it; reverse: the output runs backwards.
AxisMap MapAxis(size_t pixels, int factor, int maxFactor, bool reverse, size_t samples)
{
    AxisMap m;
    m.first.reserve(samples + 1);
    for (size_t i = 0; i < samples; ++i) {
        m.first.push_back(static_cast<uint32_t>(m.source.size()));
        // The pixels p with floor(p * factor / maxFactor) == i.
        const size_t from = CeilDiv(i * size_t(maxFactor), size_t(factor));
        const size_t to = std::min(pixels, CeilDiv((i + 1) * size_t(maxFactor), size_t(factor)));
        for (size_t pos = from; pos < to; ++pos) {
            const size_t q = reverse ? pixels - 1 - pos : pos;
            const uint32_t s = static_cast<uint32_t>(q * size_t(factor) / size_t(maxFactor));
            if (m.source.size() > m.first.back() && m.source.back() == s) {
                ++m.weight.back();
            } else {
                m.source.push_back(s);
                m.weight.push_back(1);
            }
        }
        if (m.source.size() - m.first.back() != 1) m.single = false;
    }
    m.first.push_back(static_cast<uint32_t>(m.source.size()));
    return m;
}

// Fills out (width x height set) from in: output x follows mapX, output y
// mapY; with transpose, mapX indexes source rows and mapY source columns.
void TurnPlane(const Plane& in, const AxisMap& mapX, const AxisMap& mapY, bool transpose, Plane* out)
{
    const size_t w = out->width, h = out->height;
    if (mapX.single && mapY.single) {
        const uint32_t* sx = mapX.source.data();
        const uint32_t* sy = mapY.source.data();
        if (!transpose) {
            for (size_t y = 0; y < h; ++y) {
                const uint8_t* src = in.Row(sy[y]);
                uint8_t* dst = out->Row(y);
                for (size_t x = 0; x < w; ++x) dst[x] = src[sx[x]];
            }
            return;
        }
        // Tiles keep both the rows read and the rows written in the cache.
        constexpr size_t kTile = 64;
        for (size_t ty = 0; ty < h; ty += kTile) {
            const size_t yEnd = std::min(h, ty + kTile);
            for (size_t tx = 0; tx < w; tx += kTile) {
                const size_t xEnd = std::min(w, tx + kTile);
                for (size_t y = ty; y < yEnd; ++y) {
                    uint8_t* dst = out->Row(y);
                    const uint8_t* col = in.samples.data() + sy[y];
                    for (size_t x = tx; x < xEnd; ++x) dst[x] = col[size_t(sx[x]) * in.stride];
                }
            }
        }
        return;
    }
    // Weighted: the mean of the covered source samples, each counted by the
    // pixels it stands for.
    for (size_t y = 0; y < h; ++y) {
        uint8_t* dst = out->Row(y);
        for (size_t x = 0; x < w; ++x) {
            uint32_t sum = 0, total = 0;
            for (uint32_t i = mapX.first[x]; i < mapX.first[x + 1]; ++i) {
                for (uint32_t j = mapY.first[y]; j < mapY.first[y + 1]; ++j) {
                    const uint32_t wgt = uint32_t(mapX.weight[i]) * mapY.weight[j];
                    const uint8_t v = transpose ? in.Row(mapX.source[i])[mapY.source[j]]
                                                : in.Row(mapY.source[j])[mapX.source[i]];
                    sum += wgt * v;
                    total += wgt;
                }
            }
            dst[x] = static_cast<uint8_t>(total ? (sum + total / 2) / total : 0);
        }
    }
}

// Repeats the last sample of each row and the last row into the padding,
// as the encoder does for pictures it is given pixel by pixel.
void PadPlane(Plane* p)
{
    if (p->width == 0 || p->height == 0) return;
    for (size_t y = 0; y < p->height; ++y) {
        uint8_t* row = p->Row(y);
        std::fill(row + p->width, row + p->stride, row[p->width - 1]);
    }
    for (size_t y = p->height; y < p->rows; ++y) std::copy(p->Row(p->height - 1), p->Row(p->height - 1) + p->stride, p->Row(y));
}

void TransposeTable(JQUANT_TBL* t)
{
    for (int r = 0; r < DCTSIZE; ++r)
        for (int c = r + 1; c < DCTSIZE; ++c) std::swap(t->quantval[r * DCTSIZE + c], t->quantval[c * DCTSIZE + r]);
}

// Points rows at iMCU row `imcu` of each plane: v_samp * 8 rows each.
void PointRows(TurnState* s, std::vector<Plane>& planes, const jpeg_component_info* comps, int count, size_t imcu,
               JSAMPARRAY* arrays)
{
    for (int k = 0; k < count; ++k) {
        const size_t rows = size_t(comps[k].v_samp_factor) * DCTSIZE;
        std::vector<JSAMPROW>& ptrs = s->rowPointers[size_t(k)];
        ptrs.resize(rows);
        for (size_t r = 0; r < rows; ++r) ptrs[r] = planes[size_t(k)].Row(imcu * rows + r);
        arrays[k] = ptrs.data();
    }
}

struct TjHandle {
    tjhandle h = tjInitTransform();
    ~TjHandle()
    {
        if (h) tjDestroy(h);
    }
};

struct TjBuffer {
    unsigned char* p = nullptr;
    unsigned long size = 0;
    ~TjBuffer() { tjFree(p); }
};

}  // namespace

bool TurnSwapsAxes(GridTurn t) { return InfoOf(t).transpose; }

GridTurn ThenTurn(GridTurn a, GridTurn b)
{
    const Matrix m = InfoOf(b).m * InfoOf(a).m;
    for (const TurnInfo& i : kTurns)
        if (i.m == m) return i.turn;
    return GridTurn::None;
}

void TurnGrid(GridTurn t, const uint8_t* in, size_t w, size_t h, size_t bytes, std::vector<uint8_t>* out)
{
    const TurnInfo& info = InfoOf(t);
    const size_t ow = info.transpose ? h : w, oh = info.transpose ? w : h;
    out->assign(w * h * bytes, 0);
    for (size_t oy = 0; oy < oh; ++oy)
        for (size_t ox = 0; ox < ow; ++ox) {
            const size_t a = info.reverseX ? ow - 1 - ox : ox, b = info.reverseY ? oh - 1 - oy : oy;
            const size_t sx = info.transpose ? b : a, sy = info.transpose ? a : b;
            std::copy_n(in + (sy * w + sx) * bytes, bytes, out->data() + (oy * ow + ox) * bytes);
        }
}

bool JpegTransform::CanTurnPerfectly(const uint8_t* p, size_t n, GridTurn t)
{
    HeaderFacts f;
    if (!ReadHeaderFacts(p, n, &f)) return false;
    const TurnInfo& info = InfoOf(t);
    // A reversed output axis puts the source's far edge at the origin: that
    // edge must end on a whole MCU.
    const bool xWhole = f.width % f.mcuWidth == 0, yWhole = f.height % f.mcuHeight == 0;
    if (info.reverseX && !(info.transpose ? yWhole : xWhole)) return false;
    if (info.reverseY && !(info.transpose ? xWhole : yWhole)) return false;
    return true;
}

// Every block of the file is there and sound: the coefficients read
// without damage and, for a progressive file, with every bit of them.  The
// block-level turn would otherwise copy a file cut between two scans.
static bool CoefficientsWhole(const uint8_t* p, size_t n, bool endedEarly)
{
    auto s = std::make_unique<TurnState>();
    s->d.err = &s->err.pub;
    InstallErrors(&s->err);
    s->err.ranOut = endedEarly;
    s->progress.progress_monitor = OnProgress;
    if (setjmp(s->err.jump)) return false;
    jpeg_create_decompress(&s->d);
    s->haveD = true;
    s->d.progress = &s->progress;
    jpeg_mem_src(&s->d, p, static_cast<unsigned long>(n));
    if (jpeg_read_header(&s->d, TRUE) != JPEG_HEADER_OK) return false;
    if (uint64_t(s->d.image_width) * s->d.image_height > uint64_t(n) * kPixelsPerByte + kSlackPixels) return false;
    if (!jpeg_read_coefficients(&s->d)) return false;
    return JpegProgressionUsable(&s->d, s->err.ranOut);
}

namespace {

// The coding choices of a source that a turn must keep.
struct CodingFacts {
    unsigned restartInterval = 0;  // in MCUs, 0 for none
    bool progressive = false;
    bool arithmetic = false;
};

bool ReadCodingFacts(const uint8_t* p, size_t n, CodingFacts* f)
{
    auto s = std::make_unique<TurnState>();
    s->d.err = &s->err.pub;
    InstallErrors(&s->err);
    if (setjmp(s->err.jump)) return false;
    jpeg_create_decompress(&s->d);
    s->haveD = true;
    jpeg_mem_src(&s->d, p, static_cast<unsigned long>(n));
    if (jpeg_read_header(&s->d, TRUE) != JPEG_HEADER_OK) return false;
    // The restart interval is only known once the first scan's header was
    // read; that reads no entropy data of a baseline file.
    s->d.buffered_image = TRUE;
    if (!jpeg_start_decompress(&s->d)) return false;
    f->restartInterval = s->d.restart_interval;
    f->progressive = s->d.progressive_mode != 0;
    f->arithmetic = s->d.arith_code != 0;
    return true;
}

// Codes the same DCT coefficients again (no block changes) with Huffman
// tables made for them, the given restart interval and the source's kind
// of scans.  This is what the turning library leaves out: it writes the
// standard tables (a photo's optimised tables are lost, up to half again
// the size) and no restart markers.
bool Recode(const std::vector<uint8_t>& in, const CodingFacts& facts, std::vector<uint8_t>* out)
{
    auto s = std::make_unique<TurnState>();
    jpeg_decompress_struct& d = s->d;
    jpeg_compress_struct& c = s->c;
    d.err = &s->err.pub;
    c.err = &s->err.pub;
    InstallErrors(&s->err);
    if (setjmp(s->err.jump)) return false;
    jpeg_create_decompress(&d);
    s->haveD = true;
    jpeg_create_compress(&c);
    s->haveC = true;
    s->progress.progress_monitor = OnProgress;
    d.progress = &s->progress;
    jpeg_mem_src(&d, in.data(), static_cast<unsigned long>(in.size()));
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) return false;
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&d);
    if (!coefficients) return false;
    jpeg_copy_critical_parameters(&d, &c);
    c.write_JFIF_header = FALSE;  // the source's own segments are put back
    c.write_Adobe_marker = d.saw_Adobe_marker;
    c.arith_code = facts.arithmetic ? TRUE : FALSE;
    c.optimize_coding = facts.arithmetic ? FALSE : TRUE;
    c.restart_interval = facts.restartInterval;
    if (facts.progressive) jpeg_simple_progression(&c);
    jpeg_mem_dest(&c, &s->mem, &s->memSize);
    jpeg_write_coefficients(&c, coefficients);
    jpeg_finish_compress(&c);
    jpeg_finish_decompress(&d);
    if (!s->mem || s->memSize == 0) return false;
    out->assign(s->mem, s->mem + s->memSize);
    return true;
}

}  // namespace

bool JpegTransform::TurnPerfectly(const uint8_t* p, size_t n, GridTurn t, std::vector<uint8_t>* out,
                                  bool endedEarly)
{
    HeaderFacts f;
    CodingFacts coding;
    if (!out || !ReadHeaderFacts(p, n, &f) || !ReadCodingFacts(p, n, &coding)) return false;
    if (!CoefficientsWhole(p, n, endedEarly)) return false;
    TjHandle tj;
    if (!tj.h) return false;
    tjtransform xf{};
    xf.op = InfoOf(t).tjOp;
    xf.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;  // the caller puts the segments back
    if (f.progressive) xf.options |= TJXOPT_PROGRESSIVE;
    TjBuffer buf;
    if (tjTransform(tj.h, p, static_cast<unsigned long>(n), 1, &buf.p, &buf.size, &xf,
                    TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0 ||
        !buf.p)
        return false;
    const std::vector<uint8_t> moved(buf.p, buf.p + buf.size);
    return Recode(moved, coding, out);
}

bool JpegTransform::TurnByReencoding(const uint8_t* p, size_t n, GridTurn t, std::vector<uint8_t>* out,
                                     bool endedEarly)
{
    if (!p || n < 4 || !out) return false;
    auto s = std::make_unique<TurnState>();
    s->info = &InfoOf(t);
    jpeg_decompress_struct& d = s->d;
    jpeg_compress_struct& c = s->c;
    d.err = &s->err.pub;
    c.err = &s->err.pub;
    InstallErrors(&s->err);
    s->err.ranOut = endedEarly;
    if (setjmp(s->err.jump)) return false;
    jpeg_create_decompress(&d);
    s->haveD = true;
    jpeg_create_compress(&c);
    s->haveC = true;
    s->progress.progress_monitor = OnProgress;
    d.progress = &s->progress;
    jpeg_mem_src(&d, p, static_cast<unsigned long>(n));
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) return false;
    const TurnInfo& info = *s->info;
    if (!SizeAllowed(d.image_width, d.image_height) || d.data_precision != 8) return false;
    if (uint64_t(d.image_width) * d.image_height > uint64_t(n) * kPixelsPerByte + kSlackPixels) return false;

    // The encoder takes the file's tables, components and sampling as they
    // are now, before any scan is read.
    jpeg_copy_critical_parameters(&d, &c);

    d.raw_data_out = TRUE;
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    // A progressive file cut between two scans has no damaged block, only a
    // coarser picture: it is not turned either.  One whose encoder left some
    // bits unsent is turned as it is.
    if (!JpegProgressionUsable(&d, s->err.ranOut)) return false;
    const int count = d.num_components;
    const size_t width = d.image_width, height = d.image_height;
    const int maxH = d.max_h_samp_factor, maxV = d.max_v_samp_factor;
    const size_t imcuRows = CeilDiv(height, size_t(maxV) * DCTSIZE);
    s->rowPointers.resize(size_t(count));
    s->in.resize(size_t(count));
    for (int k = 0; k < count; ++k) {
        const jpeg_component_info& ci = d.comp_info[k];
        Plane& pl = s->in[size_t(k)];
        pl.width = ci.downsampled_width;
        pl.height = ci.downsampled_height;
        pl.stride = CeilDiv(width, size_t(maxH) * DCTSIZE) * size_t(ci.h_samp_factor) * DCTSIZE;
        pl.rows = imcuRows * size_t(ci.v_samp_factor) * DCTSIZE;
        if (!pl.Allocate()) return false;
    }
    JSAMPARRAY arrays[MAX_COMPONENTS];
    for (size_t row = 0; d.output_scanline < d.output_height; ++row) {
        if (row >= imcuRows) return false;
        PointRows(s.get(), s->in, d.comp_info, count, row, arrays);
        if (jpeg_read_raw_data(&d, arrays, static_cast<JDIMENSION>(maxV * DCTSIZE)) == 0) return false;
    }
    // The decoder is finished only at the end: finishing frees its
    // component records, which the turn still reads.

    // A step of 0 decodes (as 0) but cannot be divided by: the finest step
    // stands in for it.
    for (JQUANT_TBL* tbl : c.quant_tbl_ptrs)
        if (tbl)
            for (UINT16& q : tbl->quantval) q = std::max<UINT16>(q, 1);
    // The encoder's picture: turned sizes, sampling and tables.
    if (info.transpose) {
        std::swap(c.image_width, c.image_height);
        for (int k = 0; k < c.num_components; ++k) std::swap(c.comp_info[k].h_samp_factor, c.comp_info[k].v_samp_factor);
        for (JQUANT_TBL* tbl : c.quant_tbl_ptrs)
            if (tbl) TransposeTable(tbl);
    }
    // The source's own JFIF and Adobe segments come back with the others.
    c.write_JFIF_header = FALSE;
    c.write_Adobe_marker = FALSE;
    c.raw_data_in = TRUE;
    c.dct_method = JDCT_ISLOW;
    c.arith_code = d.arith_code;
    c.optimize_coding = d.arith_code ? FALSE : TRUE;
    c.restart_interval = d.restart_interval;
    if (d.progressive_mode) jpeg_simple_progression(&c);

    const size_t outWidth = c.image_width, outHeight = c.image_height;
    const int outMaxH = info.transpose ? maxV : maxH, outMaxV = info.transpose ? maxH : maxV;
    const size_t outImcuRows = CeilDiv(outHeight, size_t(outMaxV) * DCTSIZE);
    s->out.resize(size_t(count));
    for (int k = 0; k < count; ++k) {
        const jpeg_component_info& src = d.comp_info[k];
        const jpeg_component_info& dst = c.comp_info[k];
        const Plane& inPlane = s->in[size_t(k)];
        Plane& pl = s->out[size_t(k)];
        pl.width = info.transpose ? inPlane.height : inPlane.width;
        pl.height = info.transpose ? inPlane.width : inPlane.height;
        pl.stride = CeilDiv(outWidth, size_t(outMaxH) * DCTSIZE) * size_t(dst.h_samp_factor) * DCTSIZE;
        pl.rows = outImcuRows * size_t(dst.v_samp_factor) * DCTSIZE;
        if (!pl.Allocate()) return false;
        // Output x runs along the source's x (or y with transpose).
        const AxisMap mapX = info.transpose ? MapAxis(height, src.v_samp_factor, maxV, info.reverseX, pl.width)
                                            : MapAxis(width, src.h_samp_factor, maxH, info.reverseX, pl.width);
        const AxisMap mapY = info.transpose ? MapAxis(width, src.h_samp_factor, maxH, info.reverseY, pl.height)
                                            : MapAxis(height, src.v_samp_factor, maxV, info.reverseY, pl.height);
        TurnPlane(inPlane, mapX, mapY, info.transpose, &pl);
        PadPlane(&pl);
        s->in[size_t(k)] = Plane();  // done with it: halve the peak memory
    }

    jpeg_mem_dest(&c, &s->mem, &s->memSize);
    jpeg_start_compress(&c, TRUE);
    for (size_t row = 0; c.next_scanline < c.image_height; ++row) {
        if (row >= outImcuRows) return false;
        PointRows(s.get(), s->out, c.comp_info, count, row, arrays);
        if (jpeg_write_raw_data(&c, arrays, static_cast<JDIMENSION>(c.max_v_samp_factor * DCTSIZE)) == 0) return false;
    }
    jpeg_finish_compress(&c);
    jpeg_finish_decompress(&d);
    out->assign(s->mem, s->mem + s->memSize);
    return true;
}

}  // namespace codec
