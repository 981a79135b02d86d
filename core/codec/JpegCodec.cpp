// JPEG decoding and encoding over the libjpeg API.  libjpeg reports errors
// by calling error_exit, which jumps back to the setjmp of the running call;
// everything such a jump could leave half-changed lives in a heap state
// owned from before the setjmp, so nothing is lost or leaked.
#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
extern "C" {
#include <jpegint.h>
// The optimal table from symbol counts (exported by the library, declared
// in one of its private headers).
void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);
}

#include "core/algorithm/CAlgorithm.h"
#include "core/codec/Codecs.h"
#include "core/codec/JpegDamage.h"

namespace codec {
namespace {

// The most pixels one byte of entropy data can stand for: a block of a
// progressive DC scan takes one bit, and a component may cover a sixteenth
// of the picture's blocks.
constexpr uint64_t kPixelsPerByte = 8 * 64 * 16;
constexpr uint64_t kSlackPixels = uint64_t(1) << 16;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool decoding = false;  // set once the output size is known
    bool sawDamage = false;
    bool ranOut = false;  // the data ended before the end marker
};

[[noreturn]] void OnError(j_common_ptr c)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1);
}

void OnMessage(j_common_ptr c, int level)
{
    if (level >= 0) return;  // trace messages
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    c->err->num_warnings++;
    if (IsJpegEndOfDataWarning(c->err->msg_code)) e->ranOut = true;
    if (!IsJpegDamageWarning(c->err->msg_code) || !c->is_decompressor) return;
    e->sawDamage = true;
    // Stop at once rather than decode the rest of a picture the data does
    // not hold.
    if (e->decoding) std::longjmp(e->jump, 1);
}

void InstallErrors(ErrorManager* e)
{
    jpeg_std_error(&e->pub);
    e->pub.error_exit = OnError;
    e->pub.emit_message = OnMessage;
}

// CMYK rows from Adobe files hold inverted values (0 = full ink).
void CmykRowToBgra(const uint8_t* in, uint8_t* out, size_t width, bool inverted)
{
    for (size_t x = 0; x < width; ++x, in += 4, out += 4) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k;
        }
        out[0] = static_cast<uint8_t>((y * k + 127) / 255);
        out[1] = static_cast<uint8_t>((m * k + 127) / 255);
        out[2] = static_cast<uint8_t>((c * k + 127) / 255);
        out[3] = 255;
    }
}

struct DecodeState {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    bool created = false;
    PixelBuffer8 image;
    std::vector<uint8_t> cmyk;
    ~DecodeState()
    {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

struct EncodeState {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    bool created = false;
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    ~EncodeState()
    {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(mem);
    }
};

}  // namespace

bool JpegCodec::ReadSize(const uint8_t* p, size_t n, int32_t* w, int32_t* h)
{
    if (!p || n < 4) return false;
    auto s = std::make_unique<DecodeState>();
    s->cinfo.err = &s->err.pub;
    InstallErrors(&s->err);
    if (setjmp(s->err.jump)) return false;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    jpeg_mem_src(&s->cinfo, p, static_cast<unsigned long>(n));
    if (jpeg_read_header(&s->cinfo, TRUE) != JPEG_HEADER_OK) return false;
    if (s->cinfo.image_width > 0x7fffffffu || s->cinfo.image_height > 0x7fffffffu) return false;
    *w = static_cast<int32_t>(s->cinfo.image_width);
    *h = static_cast<int32_t>(s->cinfo.image_height);
    return true;
}

DecodeStatus JpegCodec::Decode(const uint8_t* p, size_t n, PixelBuffer8* out, const JpegDecodeOptions& opt)
{
    if (!p || n < 4 || !out) return DecodeStatus::Failed;
    auto s = std::make_unique<DecodeState>();
    jpeg_decompress_struct& ci = s->cinfo;
    ci.err = &s->err.pub;
    InstallErrors(&s->err);
    if (setjmp(s->err.jump)) return DecodeStatus::Failed;
    jpeg_create_decompress(&ci);
    s->created = true;
    jpeg_mem_src(&ci, p, static_cast<unsigned long>(n));
    if (jpeg_read_header(&ci, TRUE) != JPEG_HEADER_OK) return DecodeStatus::Failed;
    const DecodeStatus sizeStatus = CheckHeaderSize(ci.image_width, ci.image_height);
    if (sizeStatus != DecodeStatus::Ok) return sizeStatus;
    // Every block of a scan costs at least one bit: a size the rest of the
    // data cannot hold is refused before anything is allocated.
    if (uint64_t(ci.image_width) * ci.image_height > uint64_t(n) * kPixelsPerByte + kSlackPixels)
        return DecodeStatus::Failed;

    const bool cmyk = ci.jpeg_color_space == JCS_CMYK || ci.jpeg_color_space == JCS_YCCK;
    ci.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    if (opt.minWidth > 0 || opt.minHeight > 0) {
        for (unsigned num = 1; num <= 8; ++num) {
            const uint64_t sw = (uint64_t(ci.image_width) * num + 7) / 8;
            const uint64_t sh = (uint64_t(ci.image_height) * num + 7) / 8;
            if (num == 8 || (sw >= uint64_t(opt.minWidth) && sh >= uint64_t(opt.minHeight))) {
                ci.scale_num = num;
                ci.scale_denom = 8;
                break;
            }
        }
    }
    s->err.decoding = true;
    jpeg_start_decompress(&ci);
    // A progressive file has been read whole by now: cut between two scans,
    // it would show a coarser picture as if it were the photo.  One whose
    // scans end short of every bit by its encoder's choice is what it holds.
    if (s->err.sawDamage || !JpegProgressionUsable(&ci, s->err.ranOut)) return DecodeStatus::Failed;
    if (!s->image.Create(static_cast<int32_t>(ci.output_width), static_cast<int32_t>(ci.output_height)))
        return DecodeStatus::Failed;
    const size_t width = ci.output_width;
    if (cmyk) s->cmyk.resize(width * 4);
    JSAMPROW rows[16];
    while (ci.output_scanline < ci.output_height) {
        const JDIMENSION y = ci.output_scanline;
        if (cmyk) {
            rows[0] = s->cmyk.data();
            if (jpeg_read_scanlines(&ci, rows, 1) != 1) return DecodeStatus::Failed;
            CmykRowToBgra(s->cmyk.data(), s->image.Row(static_cast<int32_t>(y)), width, ci.saw_Adobe_marker);
            continue;
        }
        JDIMENSION want = ci.output_height - y;
        if (want > 16) want = 16;
        for (JDIMENSION i = 0; i < want; ++i) rows[i] = s->image.Row(static_cast<int32_t>(y + i));
        if (jpeg_read_scanlines(&ci, rows, want) == 0) return DecodeStatus::Failed;
    }
    // A file cut short or broken decodes to grey below the damage: refuse
    // it rather than hand out a damaged picture as if it were whole.
    if (s->err.sawDamage) return DecodeStatus::Failed;
    jpeg_finish_decompress(&ci);
    out->Swap(s->image);
    return DecodeStatus::Ok;
}

namespace {

// Every encoding of ours: BGRX rows in, YCbCr out with 2x2 or 1x1 luma
// sampling, the quality's tables (luminance replaced when asked), JFIF at
// 72 dpi.  Huffman optimisation is the caller's choice.
void SetUpCompress(jpeg_compress_struct& ci, JDIMENSION width, JDIMENSION height, const JpegEncodeOptions& opt)
{
    ci.image_width = width;
    ci.image_height = height;
    ci.input_components = 4;
    ci.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&ci);
    jpeg_set_colorspace(&ci, JCS_YCbCr);
    const int luma = opt.fullChroma ? 1 : 2;
    ci.comp_info[0].h_samp_factor = luma;
    ci.comp_info[0].v_samp_factor = luma;
    for (int c = 1; c < 3; ++c) {
        ci.comp_info[c].h_samp_factor = 1;
        ci.comp_info[c].v_samp_factor = 1;
    }
    jpeg_set_quality(&ci, opt.quality, TRUE);
    if (opt.luminance && opt.luminance[0] != 0) {
        unsigned int table[64];
        for (int i = 0; i < 64; ++i) table[i] = opt.luminance[i];
        jpeg_add_quant_table(&ci, 0, table, jpeg_quality_scaling(opt.quality), TRUE);
    }
    ci.write_JFIF_header = TRUE;
    ci.density_unit = 1;
    ci.X_density = 72;
    ci.Y_density = 72;
    ci.optimize_coding = opt.optimizeCoding ? TRUE : FALSE;
}

// Feeds rows [first, first + count) of src to a started compressor.
void WriteRows(jpeg_compress_struct& ci, const PixelBuffer8& src, int32_t first)
{
    JSAMPROW rows[16];
    while (ci.next_scanline < ci.image_height) {
        JDIMENSION want = ci.image_height - ci.next_scanline;
        if (want > 16) want = 16;
        for (JDIMENSION i = 0; i < want; ++i)
            rows[i] = const_cast<JSAMPROW>(src.Row(first + static_cast<int32_t>(ci.next_scanline + i)));
        jpeg_write_scanlines(&ci, rows, want);
    }
}

bool EncodeWhole(const PixelBuffer8& src, const JpegEncodeOptions& opt, std::vector<uint8_t>* out)
{
    auto s = std::make_unique<EncodeState>();
    jpeg_compress_struct& ci = s->cinfo;
    ci.err = &s->err.pub;
    InstallErrors(&s->err);
    if (setjmp(s->err.jump)) return false;
    jpeg_create_compress(&ci);
    s->created = true;
    jpeg_mem_dest(&ci, &s->mem, &s->memSize);
    SetUpCompress(ci, static_cast<JDIMENSION>(src.width), static_cast<JDIMENSION>(src.height), opt);
    jpeg_start_compress(&ci, TRUE);
    WriteRows(ci, src, 0);
    jpeg_finish_compress(&ci);
    out->assign(s->mem, s->mem + s->memSize);
    return true;
}

// ---- the same file from bands of rows ------------------------------------
//
// The quantised blocks of a band of whole MCU rows do not depend on any
// other row, so bands are transformed at once on the help threads, each by
// its own compressor whose entropy step is replaced by a copy of the
// blocks into the whole picture's coefficient arrays.  The symbol counts of
// the optimised Huffman tables are sums over the blocks in file order
// (added per band, then in order).  One compressor then writes the file
// from the coefficients with those tables: the bytes of the one-pass
// encoding with optimised coding.

// The blocks of the whole picture, one array per component, and where a
// band's compressor puts its blocks.
struct BlockPlanes {
    JBLOCKARRAY rows[3] = {};
    JDIMENSION widthInBlocks[3] = {};
    JDIMENSION heightInBlocks[3] = {};
    int hSamp[3] = {}, vSamp[3] = {};
    JDIMENSION mcusPerRow = 0, mcuRows = 0;
};

struct BandCapture {
    const BlockPlanes* planes = nullptr;
    JDIMENSION firstMcuRow = 0;
    JDIMENSION mcu = 0;  // MCUs seen so far in this band
};

boolean CaptureMcu(j_compress_ptr c, JBLOCKROW* data)
{
    auto* cap = static_cast<BandCapture*>(c->client_data);
    const BlockPlanes& p = *cap->planes;
    const JDIMENSION row = cap->firstMcuRow + cap->mcu / p.mcusPerRow, col = cap->mcu % p.mcusPerRow;
    ++cap->mcu;
    int blkn = 0;
    for (int k = 0; k < c->comps_in_scan; ++k) {
        const int ci = c->cur_comp_info[k]->component_index;
        const int h = p.hSamp[ci], v = p.vSamp[ci];
        for (int yy = 0; yy < v; ++yy) {
            const JDIMENSION br = row * JDIMENSION(v) + JDIMENSION(yy);
            for (int xx = 0; xx < h; ++xx, ++blkn) {
                const JDIMENSION bc = col * JDIMENSION(h) + JDIMENSION(xx);
                if (br < p.heightInBlocks[ci] && bc < p.widthInBlocks[ci])
                    std::memcpy(p.rows[ci][br][bc], data[blkn][0], sizeof(JBLOCK));
            }
        }
    }
    return TRUE;
}

struct BandState {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    bool created = false;
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    ~BandState()
    {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(mem);
    }
};

// MCU rows [firstMcu, endMcu) of src into the planes.
bool TransformBand(const PixelBuffer8& src, const JpegEncodeOptions& opt, BlockPlanes& planes, JDIMENSION firstMcu,
                   JDIMENSION endMcu, int mcuHeight)
{
    auto s = std::make_unique<BandState>();
    jpeg_compress_struct& ci = s->cinfo;
    ci.err = &s->err.pub;
    InstallErrors(&s->err);
    if (setjmp(s->err.jump)) return false;
    jpeg_create_compress(&ci);
    s->created = true;
    jpeg_mem_dest(&ci, &s->mem, &s->memSize);
    const int32_t top = static_cast<int32_t>(firstMcu) * mcuHeight;
    const int32_t bottom = std::min<int32_t>(src.height, static_cast<int32_t>(endMcu) * mcuHeight);
    JpegEncodeOptions single = opt;
    single.optimizeCoding = false;  // one pass: every MCU goes straight to the capture
    SetUpCompress(ci, static_cast<JDIMENSION>(src.width), static_cast<JDIMENSION>(bottom - top), single);
    BandCapture capture;
    capture.planes = &planes;
    capture.firstMcuRow = firstMcu;
    ci.client_data = &capture;
    jpeg_start_compress(&ci, TRUE);
    ci.entropy->encode_mcu = CaptureMcu;
    WriteRows(ci, src, top);
    jpeg_abort_compress(&ci);
    return capture.mcu == (endMcu - firstMcu) * planes.mcusPerRow;
}

// Huffman symbol counts of two tables (0 luma, 1 chroma), DC and AC, as
// the gathering pass of the optimised coding counts them.
struct SymbolCounts {
    long dc[2][257] = {};
    long ac[2][257] = {};
};

inline int BitLength(int v)
{
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

void CountBlock(const JCOEF* block, int lastDc, long* dc, long* ac)
{
    int t = block[0] - lastDc;
    if (t < 0) t = -t;
    dc[BitLength(t)]++;
    int run = 0;
    for (int k = 1; k < DCTSIZE2; ++k) {
        int v = block[jpeg_natural_order[k]];
        if (v == 0) {
            ++run;
            continue;
        }
        while (run > 15) {
            ac[0xF0]++;
            run -= 16;
        }
        if (v < 0) v = -v;
        ac[(run << 4) + BitLength(v)]++;
        run = 0;
    }
    if (run > 0) ac[0]++;
}

// Counts MCU rows [first, end); lastDc holds each component's DC before
// the first of them.
void CountMcuRows(const BlockPlanes& p, const int* tableOf, JDIMENSION first, JDIMENSION end, int* lastDc,
                  SymbolCounts& counts)
{
    for (JDIMENSION row = first; row < end; ++row)
        for (JDIMENSION col = 0; col < p.mcusPerRow; ++col)
            for (int ci = 0; ci < 3; ++ci) {
                long* dc = counts.dc[tableOf[ci]];
                long* ac = counts.ac[tableOf[ci]];
                for (int yy = 0; yy < p.vSamp[ci]; ++yy) {
                    const JDIMENSION br = row * JDIMENSION(p.vSamp[ci]) + JDIMENSION(yy);
                    for (int xx = 0; xx < p.hSamp[ci]; ++xx) {
                        const JDIMENSION bc = col * JDIMENSION(p.hSamp[ci]) + JDIMENSION(xx);
                        if (br < p.heightInBlocks[ci] && bc < p.widthInBlocks[ci]) {
                            const JCOEF* block = p.rows[ci][br][bc];
                            CountBlock(block, lastDc[ci], dc, ac);
                            lastDc[ci] = block[0];
                        } else {
                            // A padding block repeats the DC before it and
                            // holds no AC: a zero difference and an end of block.
                            dc[0]++;
                            ac[0]++;
                        }
                    }
                }
            }
}

// The DC of each component's last real block in MCU row `row`'s last MCU.
void LastDcOfMcuRow(const BlockPlanes& p, JDIMENSION row, int* lastDc)
{
    const JDIMENSION col = p.mcusPerRow - 1;
    for (int ci = 0; ci < 3; ++ci)
        for (int yy = 0; yy < p.vSamp[ci]; ++yy) {
            const JDIMENSION br = row * JDIMENSION(p.vSamp[ci]) + JDIMENSION(yy);
            for (int xx = 0; xx < p.hSamp[ci]; ++xx) {
                const JDIMENSION bc = col * JDIMENSION(p.hSamp[ci]) + JDIMENSION(xx);
                if (br < p.heightInBlocks[ci] && bc < p.widthInBlocks[ci]) lastDc[ci] = p.rows[ci][br][bc][0];
            }
        }
}

bool EncodeInBands(const PixelBuffer8& src, const JpegEncodeOptions& opt, std::vector<uint8_t>* out)
{
    // Everything a jump out of the library could cut short lives on the
    // heap from before the setjmp.
    auto s = std::make_unique<EncodeState>();
    auto counted = std::make_unique<std::vector<SymbolCounts>>();
    jpeg_compress_struct& ci = s->cinfo;
    ci.err = &s->err.pub;
    InstallErrors(&s->err);
    if (setjmp(s->err.jump)) return false;
    jpeg_create_compress(&ci);
    s->created = true;
    jpeg_mem_dest(&ci, &s->mem, &s->memSize);
    SetUpCompress(ci, static_cast<JDIMENSION>(src.width), static_cast<JDIMENSION>(src.height), opt);
    const bool optimise = ci.optimize_coding != 0;
    ci.optimize_coding = FALSE;  // the tables are built here from the counts

    BlockPlanes planes;
    const int maxH = ci.comp_info[0].h_samp_factor, maxV = ci.comp_info[0].v_samp_factor;
    const JDIMENSION w = ci.image_width, h = ci.image_height;
    planes.mcusPerRow = (w + JDIMENSION(8 * maxH) - 1) / JDIMENSION(8 * maxH);
    planes.mcuRows = (h + JDIMENSION(8 * maxV) - 1) / JDIMENSION(8 * maxV);
    jvirt_barray_ptr arrays[3];
    int tableOf[3];
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info& comp = ci.comp_info[c];
        planes.hSamp[c] = comp.h_samp_factor;
        planes.vSamp[c] = comp.v_samp_factor;
        planes.widthInBlocks[c] = JDIMENSION((uint64_t(w) * comp.h_samp_factor + 8 * maxH - 1) / (8 * maxH));
        planes.heightInBlocks[c] = JDIMENSION((uint64_t(h) * comp.v_samp_factor + 8 * maxV - 1) / (8 * maxV));
        const JDIMENSION paddedW = planes.mcusPerRow * JDIMENSION(comp.h_samp_factor);
        const JDIMENSION paddedH = planes.mcuRows * JDIMENSION(comp.v_samp_factor);
        arrays[c] = ci.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&ci), JPOOL_IMAGE, FALSE, paddedW,
                                                paddedH, paddedH);
        tableOf[c] = std::clamp(comp.dc_tbl_no, 0, 1);
        if (comp.ac_tbl_no != comp.dc_tbl_no) return EncodeWhole(src, opt, out);
    }
    jpeg_write_coefficients(&ci, arrays);
    for (int c = 0; c < 3; ++c)
        planes.rows[c] = ci.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&ci), arrays[c], 0,
                                                    planes.mcuRows * JDIMENSION(planes.vSamp[c]), TRUE);

    // The bands, then the counts of each chunk, added in order.
    const int mcuHeight = 8 * maxV;
    const int32_t mcuRows = static_cast<int32_t>(planes.mcuRows);
    std::atomic<bool> failed{false};
    RunAllRows(mcuRows, [&](int32_t first, int32_t end) {
        if (!TransformBand(src, opt, planes, JDIMENSION(first), JDIMENSION(end), mcuHeight)) failed = true;
        return 1;
    });
    if (failed) return false;
    if (optimise) {
        const int32_t chunks = RowChunkCount(mcuRows);
        std::vector<SymbolCounts>& counts = *counted;
        counts.resize(static_cast<size_t>(chunks));
        RunAllRows(chunks, [&](int32_t first, int32_t end) {
            for (int32_t k = first; k < end; ++k) {
                const RowChunk rows = RowChunkAt(mcuRows, k);
                int lastDc[3] = {0, 0, 0};
                if (rows.first > 0) LastDcOfMcuRow(planes, JDIMENSION(rows.first - 1), lastDc);
                CountMcuRows(planes, tableOf, JDIMENSION(rows.first), JDIMENSION(rows.end), lastDc,
                             counts[static_cast<size_t>(k)]);
            }
            return 1;
        });
        counts.emplace_back();
        SymbolCounts& total = counts.back();
        for (int32_t k = 0; k < chunks; ++k) {
            const SymbolCounts& c = counts[static_cast<size_t>(k)];
            for (int t = 0; t < 2; ++t)
                for (int i = 0; i < 257; ++i) {
                    total.dc[t][i] += c.dc[t][i];
                    total.ac[t][i] += c.ac[t][i];
                }
        }
        for (int t = 0; t < 2; ++t) {
            if (!ci.dc_huff_tbl_ptrs[t]) ci.dc_huff_tbl_ptrs[t] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&ci));
            if (!ci.ac_huff_tbl_ptrs[t]) ci.ac_huff_tbl_ptrs[t] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&ci));
            jpeg_gen_optimal_table(&ci, ci.dc_huff_tbl_ptrs[t], total.dc[t]);
            jpeg_gen_optimal_table(&ci, ci.ac_huff_tbl_ptrs[t], total.ac[t]);
        }
    }
    jpeg_finish_compress(&ci);
    out->assign(s->mem, s->mem + s->memSize);
    return true;
}

}  // namespace

bool JpegCodec::Encode(const PixelBuffer8& src, const JpegEncodeOptions& opt, std::vector<uint8_t>* out)
{
    if (!src.pixels || !out || src.width <= 0 || src.height <= 0) return false;
    if (uint64_t(src.width) * uint64_t(src.height) >= opt.bandsFromPixels) return EncodeInBands(src, opt, out);
    return EncodeWhole(src, opt, out);
}

}  // namespace codec
