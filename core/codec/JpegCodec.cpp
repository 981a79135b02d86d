// JPEG decoding and encoding over the libjpeg API.  libjpeg reports errors
// by calling error_exit, which jumps back to the setjmp of the running call;
// everything such a jump could leave half-changed lives in a heap state
// owned from before the setjmp, so nothing is lost or leaked.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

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

bool JpegCodec::Encode(const PixelBuffer8& src, const JpegEncodeOptions& opt, std::vector<uint8_t>* out)
{
    if (!src.pixels || !out) return false;
    auto s = std::make_unique<EncodeState>();
    jpeg_compress_struct& ci = s->cinfo;
    ci.err = &s->err.pub;
    InstallErrors(&s->err);
    if (setjmp(s->err.jump)) return false;
    jpeg_create_compress(&ci);
    s->created = true;
    jpeg_mem_dest(&ci, &s->mem, &s->memSize);
    ci.image_width = static_cast<JDIMENSION>(src.width);
    ci.image_height = static_cast<JDIMENSION>(src.height);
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
    jpeg_start_compress(&ci, TRUE);
    JSAMPROW rows[16];
    while (ci.next_scanline < ci.image_height) {
        JDIMENSION want = ci.image_height - ci.next_scanline;
        if (want > 16) want = 16;
        for (JDIMENSION i = 0; i < want; ++i)
            rows[i] = const_cast<JSAMPROW>(src.Row(static_cast<int32_t>(ci.next_scanline + i)));
        jpeg_write_scanlines(&ci, rows, want);
    }
    jpeg_finish_compress(&ci);
    out->assign(s->mem, s->mem + s->memSize);
    return true;
}

}  // namespace codec
