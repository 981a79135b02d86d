// JPEG decoding and encoding over the libjpeg API.  libjpeg reports errors
// by calling error_exit, which jumps back to the setjmp of the running call;
// everything such a jump could leave half-changed lives in a heap state
// owned from before the setjmp, so nothing is lost or leaked.
#include <algorithm>
#include <array>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <jpeglib.h>
#include <jerror.h>
extern "C" {
#include <jpegint.h>
// The optimal table from symbol counts (exported by the library, declared
// in one of its private headers).
void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);
}

#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/ByteCopy.h"
#include "core/codec/Codecs.h"
#include "core/codec/JpegDamage.h"
#include "core/pixels/HotKernel.h"
#include "core/pixels/RasterBuffer.h"
#include "core/pixels/RowsReady.h"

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
    // Has the picture's fresh pages while the rows decode into it.
    std::thread pages;
    // Ends the page thread before the picture can go (after a failure too).
    void EndPages()
    {
        if (pages.joinable()) pages.join();
    }
    ~DecodeState()
    {
        EndPages();
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// A compressor writing to memory: a whole encoding, the file written from
// the blocks, or one band's transform.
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
    int32_t minWidth = opt.minWidth, minHeight = opt.minHeight;
    if (opt.minimumFor)
        opt.minimumFor(static_cast<int32_t>(ci.image_width), static_cast<int32_t>(ci.image_height), &minWidth,
                       &minHeight);
    if (minWidth > 0 || minHeight > 0) {
        for (unsigned num = 1; num <= 8; ++num) {
            if (opt.halvingsOnly && (num & (num - 1)) != 0) continue;
            const uint64_t sw = (uint64_t(ci.image_width) * num + 7) / 8;
            const uint64_t sh = (uint64_t(ci.image_height) * num + 7) / 8;
            if (num == 8 || (sw >= uint64_t(minWidth) && sh >= uint64_t(minHeight))) {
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
    // The rows come one band at a time on this thread; the picture's fresh
    // pages are had meanwhile on several others (a page the rows reach
    // first is had by this thread, as without them).
    try {
        s->pages = std::thread([image = &s->image] { PrefaultBytesInParts(image->pixels, image->size); });
    } catch (const std::system_error&) {
        TouchBytesInParts(s->image.pixels, s->image.size);
    }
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
    if (opt.endedEarly) *opt.endedEarly = s->err.ranOut;
    s->EndPages();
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

// Creates the compressor of s writing into s's memory and sets it up for
// src.  Call it after the setjmp of the frame that owns s: a library error
// inside jumps back there.
void CreateCompress(EncodeState* s, const PixelBuffer8& src, const JpegEncodeOptions& opt)
{
    jpeg_compress_struct& ci = s->cinfo;
    jpeg_create_compress(&ci);
    s->created = true;
    jpeg_mem_dest(&ci, &s->mem, &s->memSize);
    SetUpCompress(ci, static_cast<JDIMENSION>(src.width), static_cast<JDIMENSION>(src.height), opt);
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
    if (opt.rowsReady) opt.rowsReady->Await(src.height);
    auto s = std::make_unique<EncodeState>();
    jpeg_compress_struct& ci = s->cinfo;
    ci.err = &s->err.pub;
    InstallErrors(&s->err);
    if (setjmp(s->err.jump)) return false;
    CreateCompress(s.get(), src, opt);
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
// its own compressor whose entropy step is replaced by a visitor of the
// blocks.  The blocks themselves are never stored (128 bytes each, three
// times the picture's own size at 4:2:0): as they come, each band writes
// its symbols, one 4-byte word each, and counts them (the optimised Huffman
// tables come from the counts of all blocks in file order, added per band
// and then in order).  Then every band is coded from its words with the
// tables of the whole picture.  A band whose words would outgrow their room
// (busy pictures at the highest qualities) drops them, counts the rest as
// it goes, and is transformed again to be coded.  One compressor writes the
// markers and tables around the coded bands: the bytes of the one-pass
// encoding with optimised coding.

// Where each component's blocks lie in an MCU, which of them lie on the
// picture, and each component's Huffman table.
struct BlockLayout {
    JDIMENSION widthInBlocks[3] = {};
    JDIMENSION heightInBlocks[3] = {};
    int hSamp[3] = {}, vSamp[3] = {};
    int tableOf[3] = {};
    JDIMENSION mcusPerRow = 0, mcuRows = 0;
};

// What a band's compressor hands its MCUs to: Visitor::Block(component,
// block) is called for every block in coding order, with null for a
// padding block (beyond the picture).
struct BandVisit {
    const BlockLayout* layout = nullptr;
    JDIMENSION firstMcuRow = 0;
    JDIMENSION mcu = 0;  // MCUs seen so far in this band
};

template <typename Visitor>
boolean VisitMcu(j_compress_ptr c, JBLOCKROW* data)
{
    auto* visitor = static_cast<Visitor*>(c->client_data);
    const BlockLayout& p = *visitor->layout;
    const JDIMENSION row = visitor->firstMcuRow + visitor->mcu / p.mcusPerRow, col = visitor->mcu % p.mcusPerRow;
    ++visitor->mcu;
    int blkn = 0;
    for (int k = 0; k < c->comps_in_scan; ++k) {
        const int ci = c->cur_comp_info[k]->component_index;
        const int h = p.hSamp[ci], v = p.vSamp[ci];
        for (int yy = 0; yy < v; ++yy) {
            const JDIMENSION br = row * JDIMENSION(v) + JDIMENSION(yy);
            for (int xx = 0; xx < h; ++xx, ++blkn) {
                const JDIMENSION bc = col * JDIMENSION(h) + JDIMENSION(xx);
                const bool real = br < p.heightInBlocks[ci] && bc < p.widthInBlocks[ci];
                visitor->Block(ci, real ? static_cast<const JCOEF*>(data[blkn][0]) : nullptr);
            }
        }
    }
    return TRUE;
}

// MCU rows [firstMcu, endMcu) of src transformed, their blocks handed to
// visitor; false when the library failed or not every MCU came.
template <typename Visitor>
bool TransformBand(const PixelBuffer8& src, const JpegEncodeOptions& opt, JDIMENSION firstMcu, JDIMENSION endMcu,
                   int mcuHeight, Visitor& visitor)
{
    auto s = std::make_unique<EncodeState>();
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
    single.optimizeCoding = false;  // one pass: every MCU goes straight to the visitor
    SetUpCompress(ci, static_cast<JDIMENSION>(src.width), static_cast<JDIMENSION>(bottom - top), single);
    visitor.firstMcuRow = firstMcu;
    visitor.mcu = 0;
    ci.client_data = &visitor;
    jpeg_start_compress(&ci, TRUE);
    ci.entropy->encode_mcu = VisitMcu<Visitor>;
    WriteRows(ci, src, top);
    jpeg_abort_compress(&ci);
    return visitor.mcu == (endMcu - firstMcu) * visitor.layout->mcusPerRow;
}

// Huffman symbol counts of two tables (0 luma, 1 chroma), DC and AC, as
// the gathering pass of the optimised coding counts them.
struct SymbolCounts {
    long dc[2][257] = {};
    long ac[2][257] = {};
};

inline int BitLength(unsigned v) { return v ? 32 - __builtin_clz(v) : 0; }

// Zigzag index of each natural (row by row) position, and the natural
// position of each zigzag index.
constexpr uint8_t kZigzagOfNatural[DCTSIZE2] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
    41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
    46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};
constexpr std::array<uint8_t, DCTSIZE2> NaturalOfZigzag()
{
    std::array<uint8_t, DCTSIZE2> out{};
    for (int p = 0; p < DCTSIZE2; ++p) out[kZigzagOfNatural[p]] = static_cast<uint8_t>(p);
    return out;
}
constexpr std::array<uint8_t, DCTSIZE2> kNaturalOfZigzag = NaturalOfZigzag();

// For byte i of a mask of natural positions (bits 8i to 8i + 7) and each
// value of it, the same positions as a mask of zigzag indices.
using ZigzagBitsOfByte = std::array<std::array<uint64_t, 256>, 8>;
constexpr ZigzagBitsOfByte MakeZigzagBitsOfByte()
{
    ZigzagBitsOfByte out{};
    for (int i = 0; i < 8; ++i)
        for (int v = 0; v < 256; ++v)
            for (int b = 0; b < 8; ++b)
                if (v >> b & 1) out[size_t(i)][size_t(v)] |= uint64_t(1) << kZigzagOfNatural[8 * i + b];
    return out;
}
constexpr ZigzagBitsOfByte kZigzagBitsOfByte = MakeZigzagBitsOfByte();

// Bit k set when the AC coefficient at zigzag index k is not zero.
inline uint64_t NonZeroAcInZigzagOrder(const JCOEF* block)
{
    uint64_t natural = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i * 16));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i * 16 + 8));
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        natural |= uint64_t(~unsigned(_mm_movemask_epi8(zeros)) & 0xFFFFu) << (i * 16);
    }
#else
    for (int p = 0; p < DCTSIZE2; ++p) natural |= uint64_t(block[p] != 0) << p;
#endif
    natural &= ~uint64_t(1);  // the DC
    uint64_t zigzag = 0;
    for (int i = 0; i < 8; ++i) zigzag |= kZigzagBitsOfByte[size_t(i)][(natural >> (8 * i)) & 0xFF];
    return zigzag;
}

// The symbols of one block in coding order, handed to a sink: the DC
// difference (unless withDc is false), then each non-zero AC value with the
// run of zeros before it (runs of 16 and more first as 0xF0 symbols), then
// an end of block unless the last coefficient is non-zero.
template <typename Sink>
inline void WalkBlock(const JCOEF* block, int dcDiff, Sink& sink, bool withDc = true)
{
    if (withDc) sink.Dc(dcDiff);
    int last = 0;
    for (uint64_t nonZero = NonZeroAcInZigzagOrder(block); nonZero; nonZero &= nonZero - 1) {
        const int k = __builtin_ctzll(nonZero);
        int run = k - last - 1;
        last = k;
        for (; run > 15; run -= 16) sink.Zrl();
        sink.Ac(run, block[kNaturalOfZigzag[size_t(k)]]);
    }
    if (last != DCTSIZE2 - 1) sink.Eob();
}

struct CountSink {
    long* dc;
    long* ac;
    void Dc(int diff) { dc[BitLength(unsigned(diff < 0 ? -diff : diff))]++; }
    void Zrl() { ac[0xF0]++; }
    void Ac(int run, int v) { ac[(run << 4) + BitLength(unsigned(v < 0 ? -v : v))]++; }
    void Eob() { ac[0]++; }
};

// Canonical codes of one Huffman table, by symbol (a size of 0: no code).
struct HuffCodes {
    uint16_t code[256] = {};
    uint8_t size[256] = {};
};

bool MakeHuffCodes(const JHUFF_TBL* table, HuffCodes& out)
{
    if (!table) return false;
    unsigned code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < table->bits[len]; ++i, ++k) {
            if (k >= 256) return false;
            const uint8_t symbol = table->huffval[k];
            out.code[symbol] = static_cast<uint16_t>(code++);
            out.size[symbol] = static_cast<uint8_t>(len);
        }
        if (code > (1u << len)) return false;
        code <<= 1;
    }
    return true;
}

// Bits into bytes, first bit highest; the bytes are not stuffed.  The
// bits not yet whole bytes sit at the top of acc; every Put stores eight
// bytes and moves on by the whole ones, so the buffer needs eight bytes of
// room beyond the last.
struct BitWriter {
    uint8_t* out = nullptr;
    uint64_t acc = 0;
    int count = 0;  // bits held at the top of acc, below 8 between calls
    // length at most 57; bits beyond length are zero.
    void Put(uint64_t bits, int length)
    {
        acc |= bits << ((64 - count - length) & 63);
        count += length;
        const uint64_t bigEndian = __builtin_bswap64(acc);
        std::memcpy(out, &bigEndian, 8);
        const int whole = count >> 3;
        out += whole;
        acc <<= whole * 8;
        count &= 7;
    }
    // The last partial byte (already stored, its low bits zero) taken in.
    void Flush()
    {
        if (count > 0) ++out;
        acc = 0;
        count = 0;
    }
};

struct CodeSink {
    BitWriter& w;
    const HuffCodes& dc;
    const HuffCodes& ac;
    bool missing = false;  // a symbol without a code
    void Value(const HuffCodes& t, int symbol, int v, int bits)
    {
        if (t.size[symbol] == 0) missing = true;
        const uint32_t extra = static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << bits) - 1);
        w.Put((uint32_t(t.code[symbol]) << bits) | extra, t.size[symbol] + bits);
    }
    void Dc(int diff)
    {
        const int bits = BitLength(unsigned(diff < 0 ? -diff : diff));
        Value(dc, bits, diff, bits);
    }
    void Zrl() { Value(ac, 0xF0, 0, 0); }
    void Ac(int run, int v)
    {
        const int bits = BitLength(unsigned(v < 0 ? -v : v));
        Value(ac, (run << 4) + bits, v, bits);
    }
    void Eob() { Value(ac, 0, 0, 0); }
};

// The symbols of a chunk as the coding pass reads them: one word each,
// the symbol in bits 0-7, its table in bits 8-9 (DC 0 or 1, AC 2 or 3) and
// the extra bits of its value from bit 16.
constexpr uint32_t kWordTableShift = 8;
constexpr uint32_t kWordExtraShift = 16;
// The most words one block gives: a DC, then at most one word for each of
// the 63 AC positions (a ZRL stands for 16 of them), and an end of block.
constexpr size_t kMostWordsPerBlock = 1 + 63 + 1;

inline uint32_t ExtraBits(int v, int bits) { return uint32_t(v < 0 ? v - 1 : v) & ((1u << bits) - 1); }

// The value part of each coefficient's word, in natural order: the count
// of its extra bits in bits 0-7 (the bit length of its magnitude, read from
// the exponent of the magnitude as a float, exact below 2^24) and the extra
// bits from bit 16; 0 for a zero.
BV_HOT_KERNEL void ValueWords(const JCOEF* block, uint32_t* out)
{
    for (int p = 0; p < DCTSIZE2; ++p) {
        const int v = block[p];
        const float magnitude = float(v < 0 ? -v : v);
        uint32_t floatBits;
        std::memcpy(&floatBits, &magnitude, 4);
        const int bits = std::max(0, int(floatBits >> 23) - 126);
        const uint32_t extra = uint32_t(v + (v >> 31)) & ((1u << bits) - 1);
        out[p] = uint32_t(bits) | extra << kWordExtraShift;
    }
}

// Writes a block's words (counted later, from the words).
struct RecordSink {
    uint32_t dcTable;  // the table field of its DC and AC words
    uint32_t acTable;
    uint32_t* at;
    void Dc(int diff)
    {
        const int bits = BitLength(unsigned(diff < 0 ? -diff : diff));
        *at++ = dcTable | uint32_t(bits) | ExtraBits(diff, bits) << kWordExtraShift;
    }
    void Eob() { *at++ = acTable; }
    // The words of a whole block: the symbols WalkBlock gives.
    void Walk(const JCOEF* block, int dcDiff, bool withDc)
    {
        if (withDc) Dc(dcDiff);
        const uint64_t nonZero = NonZeroAcInZigzagOrder(block);
        // A block of few coefficients (most chroma blocks) makes them one
        // by one; the others all 64 at once.
        if (__builtin_popcountll(nonZero) <= kFewCoefficients) {
            WalkNonZero(nonZero, [block](int p) {
                const int v = block[p];
                const int bits = BitLength(unsigned(v < 0 ? -v : v));
                return uint32_t(bits) | ExtraBits(v, bits) << kWordExtraShift;
            });
        } else {
            uint32_t values[DCTSIZE2];
            ValueWords(block, values);
            WalkNonZero(nonZero, [&values](int p) { return values[p]; });
        }
    }
    static constexpr int kFewCoefficients = 8;
    // The AC words of the non-zero coefficients (zigzag mask), the value
    // part of each by its natural position.
    template <typename ValueOf>
    void WalkNonZero(uint64_t nonZero, const ValueOf& valueOf)
    {
        int last = 0;
        uint32_t* out = at;
        for (; nonZero; nonZero &= nonZero - 1) {
            const int k = __builtin_ctzll(nonZero);
            int run = k - last - 1;
            last = k;
            for (; run > 15; run -= 16) *out++ = acTable | 0xF0u;
            *out++ = (acTable | uint32_t(run) << 4) + valueOf(kNaturalOfZigzag[size_t(k)]);
        }
        if (last != DCTSIZE2 - 1) *out++ = acTable;
        at = out;
    }
};

// Adds the symbols of n words to the counts: four partial counts, so that
// runs of one symbol do not wait on each other.
void CountWords(const uint32_t* words, size_t n, SymbolCounts& counts)
{
    std::vector<uint32_t> partial(4 * 1024, 0);
    uint32_t* p0 = partial.data();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        p0[words[i] & 0x3FF]++;
        p0[1024 + (words[i + 1] & 0x3FF)]++;
        p0[2048 + (words[i + 2] & 0x3FF)]++;
        p0[3072 + (words[i + 3] & 0x3FF)]++;
    }
    for (; i < n; ++i) p0[words[i] & 0x3FF]++;
    for (int id = 0; id < 1024; ++id) {
        const long c = long(p0[id]) + long(p0[1024 + id]) + long(p0[2048 + id]) + long(p0[3072 + id]);
        const int table = (id >> kWordTableShift) & 1, symbol = id & 0xFF;
        (id >> (kWordTableShift + 1) ? counts.ac : counts.dc)[table][symbol] += c;
    }
}

// What one chunk of MCU rows needs to know of itself before it is coded:
// its symbol counts (all but the DC difference of each component's first
// block, which needs the DC before the chunk), that first DC and the last,
// and its words while they fit their room (the first DC's word written once
// the DC before the chunk is known).
struct ChunkStats {
    SymbolCounts counts;
    bool hasBlock[3] = {};
    int firstDc[3] = {};
    int lastDc[3] = {};
    int dcBefore[3] = {};  // each component's DC before the chunk, once known
    uint64_t firstBit = 0, bits = 0;  // where its code starts in the scan, and its length
    uint32_t* words = nullptr;  // in the picture's word block; null once they outgrew their room
    size_t wordCount = 0, wordRoom = 0;
    size_t firstDcWord[3] = {};
    std::vector<uint8_t> bytes;
};

// Counts the symbols of a chunk's blocks as they come, and keeps their
// words until they would outgrow the room.
struct CountVisitor : BandVisit {
    ChunkStats* s = nullptr;
    void Block(int ci, const JCOEF* block)
    {
        const int table = layout->tableOf[ci];
        if (s->words && s->wordRoom - s->wordCount < kMostWordsPerBlock) {
            // This chunk is transformed again to be coded; the words so far
            // are counted, the rest of its blocks as they come.
            FinishWords();
            s->words = nullptr;
            s->wordCount = 0;
        }
        if (!s->words) {
            CountSink sink{s->counts.dc[table], s->counts.ac[table]};
            Walk(ci, block, sink);
            return;
        }
        uint32_t* const start = s->words + s->wordCount;
        RecordSink sink{uint32_t(table) << kWordTableShift, uint32_t(2 + table) << kWordTableShift, start};
        if (block && !s->hasBlock[ci]) {
            s->firstDcWord[ci] = s->wordCount;
            *sink.at++ = 0;  // the first DC difference, written once the DC before is known
        }
        Walk(ci, block, sink);
        s->wordCount += size_t(sink.at - start);
    }
    template <typename Sink>
    void Walk(int ci, const JCOEF* block, Sink& sink)
    {
        if (!block) {
            // A padding block repeats the DC before it and holds no AC: a
            // zero difference and an end of block.
            sink.Dc(0);
            sink.Eob();
            return;
        }
        // The first block's DC difference is counted once the DC before
        // the chunk is known.
        const bool first = !s->hasBlock[ci];
        if (first) {
            s->hasBlock[ci] = true;
            s->firstDc[ci] = block[0];
        }
        if constexpr (std::is_same_v<Sink, RecordSink>) sink.Walk(block, block[0] - s->lastDc[ci], !first);
        else WalkBlock(block, block[0] - s->lastDc[ci], sink, !first);
        s->lastDc[ci] = block[0];
    }
    // Counts the words kept, all but the first DC words (counted once the
    // DC before the chunk is known).
    void FinishWords()
    {
        if (!s->words) return;
        CountWords(s->words, s->wordCount, s->counts);
        for (int c = 0; c < 3; ++c)
            if (s->hasBlock[c]) {
                const uint32_t w = s->words[s->firstDcWord[c]];
                --(w >> (kWordTableShift + 1) ? s->counts.ac : s->counts.dc)[(w >> kWordTableShift) & 1][w & 0xFF];
            }
    }
};

// Codes a chunk's blocks as they come; stops (failed) at a symbol without
// a code or once the bits outgrow the room counted for them.
struct CodeVisitor : BandVisit {
    const HuffCodes (*codes)[2] = nullptr;
    BitWriter w;
    const uint8_t* limit = nullptr;
    int lastDc[3] = {};
    bool failed = false;
    void Block(int ci, const JCOEF* block)
    {
        if (failed) return;
        CodeSink sink{w, codes[0][layout->tableOf[ci]], codes[1][layout->tableOf[ci]]};
        if (!block) {
            sink.Dc(0);
            sink.Eob();
        } else {
            WalkBlock(block, block[0] - lastDc[ci], sink);
            lastDc[ci] = block[0];
        }
        failed = sink.missing || w.out > limit;
    }
};

// Transforms and counts MCU rows [first, end) into s, keeping their words
// in s.words while they fit.
bool CountChunk(const PixelBuffer8& src, const JpegEncodeOptions& opt, const BlockLayout& layout, JDIMENSION first,
                JDIMENSION end, int mcuHeight, ChunkStats& s)
{
    if (opt.rowsReady) opt.rowsReady->Await(std::min<int32_t>(src.height, static_cast<int32_t>(end) * mcuHeight));
    CountVisitor visitor;
    visitor.layout = &layout;
    visitor.s = &s;
    if (!TransformBand(src, opt, first, end, mcuHeight, visitor)) return false;
    visitor.FinishWords();
    return true;
}

// A block of memory from AllocateRasterBlock, freed with its owner.
struct RasterBlock {
    uint8_t* block = nullptr;
    ~RasterBlock() { FreeRasterBlock(block); }
};

// Codes the words of a chunk into s.bytes, the first bit at s.firstBit % 8
// of its first byte (the bits before it zero), with codes[word & 0x3FF]:
// the symbol's code shifted over its value's extra bits in bits 0-31, the
// length of both from bit 32.  Every symbol of the words was counted, and
// every counted symbol has a code (CountedBits), so no entry is empty;
// false when the length differs from the one counted.
bool CodeChunkWords(const uint64_t* codes, ChunkStats& s)
{
    const int lead = static_cast<int>(s.firstBit % 8);
    const size_t expected = size_t((uint64_t(lead) + s.bits + 7) / 8);
    s.bytes.resize(expected + 8);
    uint8_t* const start = s.bytes.data();
    const uint8_t* const limit = start + expected;
    BitWriter w;
    w.out = start;
    w.Put(0, lead);
    const uint32_t* word = s.words;
    const uint32_t* const end = word + s.wordCount;
    // Two words at a time (at most 54 bits), so the writer's steps, which
    // wait on each other, come half as often.
    for (; end - word >= 2; word += 2) {
        const uint32_t v0 = word[0], v1 = word[1];
        const uint64_t e0 = codes[v0 & 0x3FF], e1 = codes[v1 & 0x3FF];
        const uint64_t bits0 = uint32_t(e0) | v0 >> kWordExtraShift, bits1 = uint32_t(e1) | v1 >> kWordExtraShift;
        const int length1 = int(e1 >> 32);
        w.Put(bits0 << length1 | bits1, int(e0 >> 32) + length1);
        if (w.out > limit) return false;
    }
    if (word < end) {
        const uint64_t e = codes[*word & 0x3FF];
        w.Put(uint32_t(e) | *word >> kWordExtraShift, int(e >> 32));
        if (w.out > limit) return false;
    }
    const uint64_t written = uint64_t(w.out - start) * 8 + uint64_t(w.count);
    if (written != uint64_t(lead) + s.bits) return false;
    w.Flush();
    s.bytes.resize(size_t(w.out - start));
    return true;
}

// Transforms MCU rows [first, end) again and codes them into s.bytes, the
// first bit at s.firstBit % 8 of its first byte (the bits before it zero);
// false when a symbol has no code or the length differs from the one
// counted.
bool CodeChunk(const PixelBuffer8& src, const JpegEncodeOptions& opt, const BlockLayout& layout,
               const HuffCodes (*codes)[2], JDIMENSION first, JDIMENSION end, int mcuHeight, ChunkStats& s)
{
    const int lead = static_cast<int>(s.firstBit % 8);
    const size_t expected = size_t((uint64_t(lead) + s.bits + 7) / 8);
    // Room for the counted bytes and one block beyond them (a block codes
    // to at most 64 symbols of 27 bits), so coding that outgrows its count
    // is seen before it can write past the end.
    constexpr size_t kBlockRoom = 512 + 8;
    s.bytes.assign(expected + kBlockRoom, 0);
    CodeVisitor visitor;
    visitor.layout = &layout;
    visitor.codes = codes;
    visitor.w.out = s.bytes.data();
    visitor.w.Put(0, lead);
    visitor.limit = s.bytes.data() + expected;
    for (int c = 0; c < 3; ++c) visitor.lastDc[c] = s.dcBefore[c];
    if (!TransformBand(src, opt, first, end, mcuHeight, visitor) || visitor.failed) return false;
    BitWriter& w = visitor.w;
    const uint64_t written = uint64_t(w.out - s.bytes.data()) * 8 + uint64_t(w.count);
    if (written != uint64_t(lead) + s.bits) return false;
    w.Flush();
    const size_t used = size_t(w.out - s.bytes.data());
    s.bytes.resize(used);
    return true;
}

// The bits of a chunk's counts under the given codes; false when a counted
// symbol has no code.
bool CountedBits(const SymbolCounts& c, const HuffCodes (*codes)[2], uint64_t* bits)
{
    uint64_t total = 0;
    for (int t = 0; t < 2; ++t)
        for (int symbol = 0; symbol < 256; ++symbol) {
            if (c.dc[t][symbol]) {
                if (!codes[0][t].size[symbol]) return false;
                total += uint64_t(c.dc[t][symbol]) * uint64_t(codes[0][t].size[symbol] + symbol);
            }
            if (c.ac[t][symbol]) {
                if (!codes[1][t].size[symbol]) return false;
                total += uint64_t(c.ac[t][symbol]) * uint64_t(codes[1][t].size[symbol] + (symbol & 15));
            }
        }
    *bits = total;
    return true;
}

// Appends bytes, each 0xFF followed by a 0 as the scan's data requires.
void AppendStuffed(std::vector<uint8_t>& out, const uint8_t* p, size_t n)
{
    const uint8_t* end = p + n;
    while (p < end) {
        const auto* ff = static_cast<const uint8_t*>(std::memchr(p, 0xFF, size_t(end - p)));
        if (!ff) {
            out.insert(out.end(), p, end);
            return;
        }
        out.insert(out.end(), p, ff + 1);
        out.push_back(0);
        p = ff + 1;
    }
}

// The scan's data from the coded chunks: the byte two chunks share is
// joined, the last partial byte filled with ones.
void JoinChunks(const std::vector<ChunkStats>& chunks, std::vector<uint8_t>& out)
{
    uint8_t pending = 0;
    uint64_t at = 0;  // bits so far
    for (const ChunkStats& s : chunks) {
        if (s.bits == 0) continue;
        const int lead = static_cast<int>(at % 8);
        const uint64_t endBit = uint64_t(lead) + s.bits;
        const uint8_t first = static_cast<uint8_t>(s.bytes[0] | (lead ? pending : 0));
        at += s.bits;
        if (endBit < 8) {
            pending = first;
            continue;
        }
        const size_t whole = size_t(endBit / 8);
        AppendStuffed(out, &first, 1);
        AppendStuffed(out, s.bytes.data() + 1, whole - 1);
        pending = endBit % 8 ? s.bytes[whole] : 0;
    }
    if (at % 8) {
        const uint8_t last = static_cast<uint8_t>(pending | (0xFF >> (at % 8)));
        AppendStuffed(out, &last, 1);
    }
}

// The library's pass over the blocks is left out: the scan's data is
// written by the chunks.
boolean SkipCoefficients(j_compress_ptr, JSAMPIMAGE) { return TRUE; }

bool EncodeInBands(const PixelBuffer8& src, const JpegEncodeOptions& opt, std::vector<uint8_t>* out)
{
    // Everything a jump out of the library could cut short lives on the
    // heap from before the setjmp.
    auto s = std::make_unique<EncodeState>();
    auto chunked = std::make_unique<std::vector<ChunkStats>>();
    auto codeTables = std::make_unique<HuffCodes[][2]>(2);
    auto wordCodes = std::make_unique<uint64_t[]>(1024);
    auto wordBlock = std::make_unique<RasterBlock>();
    jpeg_compress_struct& ci = s->cinfo;
    ci.err = &s->err.pub;
    InstallErrors(&s->err);
    if (setjmp(s->err.jump)) return false;
    CreateCompress(s.get(), src, opt);
    const bool optimise = ci.optimize_coding != 0;
    ci.optimize_coding = FALSE;  // the tables are built here from the counts

    BlockLayout layout;
    const int maxH = ci.comp_info[0].h_samp_factor, maxV = ci.comp_info[0].v_samp_factor;
    const JDIMENSION w = ci.image_width, h = ci.image_height;
    layout.mcusPerRow = (w + JDIMENSION(8 * maxH) - 1) / JDIMENSION(8 * maxH);
    layout.mcuRows = (h + JDIMENSION(8 * maxV) - 1) / JDIMENSION(8 * maxV);
    // The library's coefficient arrays are never read (its pass over the
    // blocks is left out), so each holds one block.
    jvirt_barray_ptr arrays[3];
    const int* tableOf = layout.tableOf;
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info& comp = ci.comp_info[c];
        layout.hSamp[c] = comp.h_samp_factor;
        layout.vSamp[c] = comp.v_samp_factor;
        layout.widthInBlocks[c] = JDIMENSION((uint64_t(w) * comp.h_samp_factor + 8 * maxH - 1) / (8 * maxH));
        layout.heightInBlocks[c] = JDIMENSION((uint64_t(h) * comp.v_samp_factor + 8 * maxV - 1) / (8 * maxV));
        arrays[c] = ci.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&ci), JPOOL_IMAGE, FALSE, 1, 1, 1);
        layout.tableOf[c] = std::clamp(comp.dc_tbl_no, 0, 1);
        if (comp.ac_tbl_no != comp.dc_tbl_no) return EncodeWhole(src, opt, out);
    }
    jpeg_write_coefficients(&ci, arrays);

    // Each chunk of MCU rows is transformed and its symbols counted.
    const int mcuHeight = 8 * maxV;
    const int32_t mcuRows = static_cast<int32_t>(layout.mcuRows);
    const int32_t chunkCount = RowChunkCount(mcuRows);
    std::vector<ChunkStats>& chunks = *chunked;
    chunks.resize(static_cast<size_t>(chunkCount));
    // The words of all chunks in one block, each chunk's room its blocks
    // times the words allowed a block.  The room is reserved, not written:
    // only the pages the words reach are touched (none again when the block
    // is a kept one).
    if (opt.symbolWordsPerBlock > 0) {
        int blocksPerMcu = 0;
        for (int c = 0; c < 3; ++c) blocksPerMcu += layout.hSamp[c] * layout.vSamp[c];
        uint64_t total = 0;
        for (int32_t k = 0; k < chunkCount; ++k) {
            const RowChunk rows = RowChunkAt(mcuRows, k);
            const uint64_t blocks = uint64_t(rows.end - rows.first) * layout.mcusPerRow * uint64_t(blocksPerMcu);
            chunks[size_t(k)].wordRoom = size_t(blocks * opt.symbolWordsPerBlock + kMostWordsPerBlock);
            total += chunks[size_t(k)].wordRoom;
        }
        uint8_t* aligned = nullptr;
        if (total <= SIZE_MAX / 8) wordBlock->block = AllocateRasterBlock(size_t(total) * 4, &aligned);
        auto* next = reinterpret_cast<uint32_t*>(aligned);
        for (ChunkStats& c : chunks) {
            c.words = next;
            if (next) next += c.wordRoom;
        }
    }
    std::atomic<bool> failed{false};
    RunAllRows(chunkCount, [&](int32_t first, int32_t end) {
        for (int32_t k = first; k < end; ++k) {
            const RowChunk rows = RowChunkAt(mcuRows, k);
            if (!CountChunk(src, opt, layout, JDIMENSION(rows.first), JDIMENSION(rows.end), mcuHeight,
                            chunks[size_t(k)]))
                failed = true;
        }
        return 1;
    });
    if (failed) return false;

    // The DC before each chunk, the first differences, the totals in order.
    SymbolCounts total;
    int dc[3] = {0, 0, 0};
    for (ChunkStats& c : chunks) {
        for (int comp = 0; comp < 3; ++comp) {
            c.dcBefore[comp] = dc[comp];
            if (!c.hasBlock[comp]) continue;
            const int diff = c.firstDc[comp] - dc[comp];
            const int bits = BitLength(unsigned(diff < 0 ? -diff : diff));
            c.counts.dc[tableOf[comp]][bits]++;
            if (c.words)
                c.words[c.firstDcWord[comp]] = uint32_t(tableOf[comp]) << kWordTableShift | uint32_t(bits) |
                                               ExtraBits(diff, bits) << kWordExtraShift;
            dc[comp] = c.lastDc[comp];
        }
        for (int t = 0; t < 2; ++t)
            for (int i = 0; i < 257; ++i) {
                total.dc[t][i] += c.counts.dc[t][i];
                total.ac[t][i] += c.counts.ac[t][i];
            }
    }
    for (int t = 0; t < 2; ++t) {
        if (optimise) {
            if (!ci.dc_huff_tbl_ptrs[t]) ci.dc_huff_tbl_ptrs[t] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&ci));
            if (!ci.ac_huff_tbl_ptrs[t]) ci.ac_huff_tbl_ptrs[t] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&ci));
            jpeg_gen_optimal_table(&ci, ci.dc_huff_tbl_ptrs[t], total.dc[t]);
            jpeg_gen_optimal_table(&ci, ci.ac_huff_tbl_ptrs[t], total.ac[t]);
        }
        const bool used = tableOf[0] == t || tableOf[1] == t || tableOf[2] == t;
        if (used && (!MakeHuffCodes(ci.dc_huff_tbl_ptrs[t], codeTables[0][t]) ||
                     !MakeHuffCodes(ci.ac_huff_tbl_ptrs[t], codeTables[1][t])))
            return false;
    }

    // What codes a word, by its table and symbol (bits 0-9 of the word), as
    // CodeChunkWords reads it.  A symbol counted must have a code and at
    // most the extra bits of 8-bit samples (11 for a DC difference, 10 for
    // an AC value, as the library allows), so that two words take at most
    // 54 bits.
    for (int kind = 0; kind < 2; ++kind)
        for (int t = 0; t < 2; ++t)
            for (int symbol = 0; symbol < 256; ++symbol) {
                const HuffCodes& codes = codeTables[kind][t];
                const uint32_t extraBits = kind == 0 ? uint32_t(symbol) : uint32_t(symbol & 15);
                const uint32_t size = codes.size[symbol];
                const bool fits = size != 0 && extraBits <= (kind == 0 ? 11u : 10u);
                if (!fits && (kind == 0 ? total.dc : total.ac)[t][symbol] != 0) return false;
                wordCodes[size_t(kind * 512 + t * 256 + symbol)] =
                    fits ? uint64_t(uint32_t(codes.code[symbol]) << extraBits) | uint64_t(size + extraBits) << 32 : 0;
            }

    // Where each chunk's code starts; then the chunks are coded at once,
    // from their words or transformed again.
    uint64_t bit = 0;
    for (ChunkStats& c : chunks) {
        if (!CountedBits(c.counts, codeTables.get(), &c.bits)) return false;
        c.firstBit = bit;
        bit += c.bits;
    }
    RunAllRows(chunkCount, [&](int32_t first, int32_t end) {
        for (int32_t k = first; k < end; ++k) {
            ChunkStats& c = chunks[size_t(k)];
            const RowChunk rows = RowChunkAt(mcuRows, k);
            if (c.words ? !CodeChunkWords(wordCodes.get(), c)
                        : !CodeChunk(src, opt, layout, codeTables.get(), JDIMENSION(rows.first),
                                     JDIMENSION(rows.end), mcuHeight, c))
                failed = true;
        }
        return 1;
    });
    if (failed) return false;

    // The library writes the markers and tables around an empty scan; the
    // chunks' data goes in before the end marker.
    ci.coef->compress_data = SkipCoefficients;
    jpeg_finish_compress(&ci);
    if (s->memSize < 4 || s->mem[s->memSize - 2] != 0xFF || s->mem[s->memSize - 1] != JPEG_EOI) return false;
    out->clear();
    out->reserve(s->memSize + size_t(bit / 8) + size_t(bit / 512) + 16);
    out->assign(s->mem, s->mem + s->memSize - 2);
    JoinChunks(chunks, *out);
    out->push_back(0xFF);
    out->push_back(JPEG_EOI);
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
