/*
 * Tells a picture's format from its leading bytes and hands decoding or encoding to the codec
 * class of a given format. The two steps are separate: the caller passes on the sniffed format or
 * one it chose otherwise. TGA, PCX and WBMP can be decoded but are never sniffed, so the caller
 * must name them.
 */
#include "core/codec/Codecs.h"

#include <cstring>

namespace codec {

CodecFormat SniffFormat(const uint8_t* p, size_t n)
{
    // Four bytes cover each test below except PNG's, which checks for its own eight.
    if (!p || n < 4) return CodecFormat::None;
    if (p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return CodecFormat::Jpeg;
    if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return CodecFormat::Png;
    if (std::memcmp(p, "GIF8", 4) == 0) return CodecFormat::Gif;
    // The zero byte belongs to the signature; a string compare would stop at it.
    if (std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0) return CodecFormat::Tiff;
    if (p[0] == 'B' && p[1] == 'M') return CodecFormat::Bmp;
    if (p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0) return CodecFormat::Ico;
    return CodecFormat::None;
}

DecodeStatus DecodeFormat(CodecFormat format, const uint8_t* p, size_t n, PixelBuffer8* out)
{
    switch (format) {
    case CodecFormat::Jpeg: return JpegCodec::Decode(p, n, out);
    case CodecFormat::Png: return PngCodec::Decode(p, n, out);
    case CodecFormat::Bmp: return BmpCodec::Decode(p, n, out);
    case CodecFormat::Gif: return GifCodec::Decode(p, n, out);
    case CodecFormat::Tiff: return TiffCodec::Decode(p, n, out);
    case CodecFormat::Tga: return TgaCodec::Decode(p, n, out);
    case CodecFormat::Pcx: return PcxCodec::Decode(p, n, out);
    case CodecFormat::Ico: return IcoCodec::Decode(p, n, out);
    case CodecFormat::Wbmp: return WbmpCodec::Decode(p, n, out);
    // None ends here too, so an unmatched sniff result may be passed on unchecked.
    default: return DecodeStatus::Failed;
    }
}

bool EncodeFormat(CodecFormat format, const PixelBuffer8& src, bool withAlpha, std::vector<uint8_t>* out)
{
    switch (format) {
    case CodecFormat::Jpeg: {
        // Saving a JPEG by extension: the encoder's usual quality, 4:2:0.
        JpegEncodeOptions opt;
        opt.quality = 75;
        // withAlpha is not passed on, here or for PCX.
        return JpegCodec::Encode(src, opt, out);
    }
    case CodecFormat::Png: return PngCodec::Encode(src, withAlpha, out);
    case CodecFormat::Bmp: return BmpCodec::Encode(src, withAlpha, out);
    case CodecFormat::Gif: return GifCodec::Encode(src, withAlpha, out);
    case CodecFormat::Tiff: return TiffCodec::Encode(src, withAlpha, out);
    case CodecFormat::Tga: return TgaCodec::Encode(src, withAlpha, out);
    case CodecFormat::Pcx: return PcxCodec::Encode(src, out);
    // ICO and WBMP are read-only here; out stays untouched.
    default: return false;
    }
}

}  // namespace codec
