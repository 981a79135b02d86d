/*
 * Turns pictures into PNG bytes and back with libpng, and file paths into two line-based URI texts
 * and back. Encoding is one call to libpng's simplified API; decoding reads rows through its
 * lower-level API, whose errors jump back into DecodePng. Both text readers split their input with
 * Lines and let PathFromFileUri decide which lines name a file. Nothing is kept between calls, and
 * a pixel buffer that cannot be allocated gives false, not an exception.
 */
#include "platform/clipboard/ClipboardCodecs.h"

#include <png.h>
#include "platform/files/PngReading.h"
#include <unistd.h>

#include <cctype>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <climits>
#include <new>

// ---- PNG ---------------------------------------------------------------------

bool EncodePng(const ClipboardImage& image, std::vector<uint8_t>& out)
{
    out.clear();
    if (!image.Valid()) return false;
    return EncodePng(image.width, image.height, image.bgra.data(), out);
}

bool EncodePng(uint32_t width, uint32_t height, const uint8_t* bgra, std::vector<uint8_t>& out)
{
    out.clear();
    // The width limit keeps the stride of 4 x width inside a signed 32-bit value: 536870911 pixels
    // give 2147483644 bytes.
    if (!bgra || width == 0 || height == 0 || width > INT32_MAX / 4) return false;
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    info.width = width;
    info.height = height;
    info.format = PNG_FORMAT_BGRA;
    // The clipboard's PNG is made while another program waits for it and
    // lives only until the next copy: speed counts more than its size.  The
    // image is encoded once, into room for the largest PNG it can give
    // (asking libpng for the exact size first would encode it twice).
    info.flags = PNG_IMAGE_FLAG_FAST;
    const png_int_32 stride = static_cast<png_int_32>(width) * 4;
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(info);
    try {
        out.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // On entry `size` is the room in `out`; on success it is the number of bytes written, to which
    // the buffer is then cut.
    if (!png_image_write_to_memory(&info, out.data(), &size, 0, bgra, stride, nullptr)) {
        out.clear();
        return false;
    }
    out.resize(size);
    out.shrink_to_fit();
    return true;
}

namespace {

// A libpng error handler must not return: the jump lands at the setjmp in DecodePng, which then
// gives false.
[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// Owns all that a decode allocates, so every return from DecodePng, the one after an error jump
// included, frees the libpng structures.
struct PngReader {
    pngreading::MemorySource source;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    ~PngReader()
    {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

}  // namespace

bool DecodePng(std::span<const uint8_t> png, ClipboardImage& out, uint64_t maxPixels)
{
    out = ClipboardImage{};
    // 24 bytes reach just to the end of the height: signature at 0, chunk length at 8, "IHDR" at
    // 12, width at 16, height at 20.
    if (png.size() < 24 || png_sig_cmp(png.data(), 0, 8) != 0 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
        return false;
    // The size is checked against the limit and against what the data can
    // hold before libpng reads anything.
    const uint64_t width = png_get_uint_32(png.data() + 16), height = png_get_uint_32(png.data() + 20);
    if (width == 0 || height == 0 || width > INT32_MAX / 4 || width * height > maxPixels ||
        width * height > SIZE_MAX / 4 || !pngreading::DataCanHold(png.size(), width, height))
        return false;
    // The pixels and rows change after setjmp; a plain local changed there would be indeterminate
    // after the jump, but the pointer `r` itself stays the same.
    auto r = std::make_unique<PngReader>();
    r->source = {png.data(), png.size(), 0};
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!r->png) return false;
    r->info = png_create_info_struct(r->png);
    if (!r->info) return false;
    pngreading::Apply(r->png, PNG_UINT_31_MAX);
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_set_read_fn(r->png, &r->source, pngreading::ReadFromMemory);
    png_read_info(r->png, r->info);
    // The checks above read the raw header bytes, so libpng's own reading of the size has to agree
    // before buffers are sized from it.
    if (png_get_image_width(r->png, r->info) != width || png_get_image_height(r->png, r->info) != height)
        return false;
    pngreading::RequestBgra8(r->png, r->info);
    // The row pointers below lie 4 x width bytes apart; a longer row would be written past its
    // place.
    if (png_get_rowbytes(r->png, r->info) != size_t(width) * 4) return false;
    try {
        r->pixels.resize(size_t(width * height) * 4);
        r->rows.resize(size_t(height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t y = 0; y < size_t(height); ++y) r->rows[y] = r->pixels.data() + y * size_t(width) * 4;
    // The last libpng call that can jump: `out` is filled only after it, so a damaged picture
    // leaves it empty.
    png_read_image(r->png, r->rows.data());
    out.bgra = std::move(r->pixels);
    out.width = uint32_t(width);
    out.height = uint32_t(height);
    return true;
}

// ---- URI lists and copied files ------------------------------------------------

namespace {

// Splits into lines (LF, with an optional CR before it).
std::vector<std::string_view> Lines(std::string_view text)
{
    // The views point into `text` and live no longer than it does. A final LF adds no empty line,
    // but an empty line in the middle is kept.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Without this break npos + 1 would wrap to 0, nothing would be removed and the loop would
        // not end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::string EncodeUriList(const std::vector<std::string>& paths)
{
    std::string list;
    for (const std::string& p : paths) list += FileUri(p) + "\r\n";
    return list;
}

std::vector<std::string> ParseUriList(std::string_view text)
{
    std::vector<std::string> paths;
    for (std::string_view line : Lines(text)) {
        if (line.empty() || line[0] == '#') continue;
        std::string path = PathFromFileUri(line);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

std::string EncodeCopiedFiles(const std::vector<std::string>& paths, bool cut)
{
    std::string text = cut ? "cut" : "copy";
    // The LF goes before each URI, so the text ends without one: two paths give three lines.
    for (const std::string& p : paths) text += "\n" + FileUri(p);
    return text;
}

bool ParseCopiedFiles(std::string_view text, std::vector<std::string>& paths, bool& cut)
{
    paths.clear();
    cut = false;
    std::vector<std::string_view> lines = Lines(text);
    if (lines.empty() || (lines[0] != "copy" && lines[0] != "cut")) return false;
    cut = lines[0] == "cut";
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string path = PathFromFileUri(lines[i]);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    // When no line gave a path the call fails, and a "cut" already read must not reach the caller.
    if (paths.empty()) cut = false;
    return !paths.empty();
}
