/*
 * Translates between the clipboard backend and the block formats named by CF_ constants, and moves
 * pictures and file lists in and out. CopyClipboardData and SetClipboardBytes convert whole blocks
 * according to the format. Pictures also have a direct route that shares pixel rows instead of
 * encoding a DIB. File paths are held as UTF-8 and must be absolute to be put on the clipboard or
 * parsed from a drop list.
 */
#include "ui/controls/ClipboardHelpers.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/files/ByteStream.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/clipboard/DibImage.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"

namespace {

// Writes each unit low byte first and then a two-byte zero: "A" becomes 41 00 00 00. Empty text
// still yields the terminator.
void AppendUtf16(std::vector<uint8_t>& out, std::u16string_view text)
{
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

// Only absolute paths travel in file lists.
std::vector<std::string> AbsoluteOnly(std::vector<std::string> paths)
{
    std::erase_if(paths, [](const std::string& p) { return p.empty() || p[0] != '/'; });
    return paths;
}

}  // namespace

// Nothing is registered: one exact name maps to a fixed format, any other gives 0.
unsigned RegisterClipboardFormat(std::u16string_view name)
{
    return name == u"Preferred DropEffect" ? CF_PREFERREDDROPEFFECT : 0;
}

// Asks the backend for its own form of the data and builds the requested block from it. Running
// out of memory is reported as false like a missing format, so callers need not catch bad_alloc.
bool CopyClipboardData(unsigned format, std::vector<uint8_t>& out)
{
    out.clear();
    ClipboardBackend& clip = Clipboard();
    try {
        switch (format) {
        case CF_TEXT:
        case CF_UNICODETEXT: {
            std::u16string text;
            if (!clip.GetText(text)) return false;
            if (format == CF_UNICODETEXT) {
                AppendUtf16(out, text);
            } else {
                // CF_TEXT carries UTF-8 here, closed by a single zero byte.
                const std::string utf8 = ToUtf8(text);
                out.assign(utf8.begin(), utf8.end());
                out.push_back(0);
            }
            return true;
        }
        case CF_DIB: {
            ClipboardImage image;
            return clip.GetImage(image) && EncodeDib32(image, out);
        }
        case CF_HDROP:
        // Both formats come from the same GetFiles call: one uses the paths, the other only the
        // cut flag, as a single 32-bit value.
        case CF_PREFERREDDROPEFFECT: {
            std::vector<std::string> paths;
            bool cut = false;
            if (!clip.GetFiles(paths, cut)) return false;
            if (format == CF_HDROP) {
                out = MakeDropFiles(paths);
            } else {
                ByteWriter w;
                w.U32(cut ? DROPEFFECT_MOVE : DROPEFFECT_COPY);
                out = w.Take();
            }
            return true;
        }
        default:
            return false;
        }
    } catch (const std::bad_alloc&) {
        // An allocation may fail halfway through a block, so the partial bytes are dropped.
        out.clear();
        return false;
    }
}

// The caller owns the returned array and frees it with delete[]. On failure the result is null and
// `size`, when given, is 0.
uint8_t* CopyClipboardData(unsigned format, size_t* size)
{
    if (size) *size = 0;
    std::vector<uint8_t> data;
    if (!CopyClipboardData(format, data)) return nullptr;
    // At least one byte is allocated, so an empty block is still told apart from failure by a
    // non-null pointer.
    uint8_t* block = new (std::nothrow) uint8_t[data.size() ? data.size() : 1];
    if (!block) return nullptr;
    std::memcpy(block, data.data(), data.size());
    if (size) *size = data.size();
    return block;
}

// The size is found by building the complete block and discarding it, so for a large picture this
// costs as much as fetching it.
int GetClipboardDataSize(unsigned format)
{
    ClipboardBackend& clip = Clipboard();
    // Asking what is there first keeps a missing format cheap.
    switch (format) {
    case CF_TEXT:
    case CF_UNICODETEXT:
        if (!clip.HasText()) return 0;
        break;
    case CF_DIB:
        if (!clip.HasImage()) return 0;
        break;
    case CF_HDROP:
    case CF_PREFERREDDROPEFFECT:
        if (!clip.HasFiles()) return 0;
        break;
    default:
        return 0;
    }
    std::vector<uint8_t> data;
    if (!CopyClipboardData(format, data)) return 0;
    return static_cast<int>(std::min<size_t>(data.size(), INT32_MAX));
}

int SetClipboardBytes(unsigned format, const void* data, size_t count)
{
    // Null is accepted only with a count of 0, which the text formats treat as empty text.
    if (!data && count) return 0;
    const std::span<const uint8_t> block(static_cast<const uint8_t*>(data), count);
    ClipboardBackend& clip = Clipboard();
    switch (format) {
    case CF_TEXT: {
        // Up to the first zero, never past the block.
        const char* chars = reinterpret_cast<const char*>(block.data());
        const size_t n = block.empty() ? 0 : strnlen(chars, block.size());
        return clip.SetText(FromUtf8(std::string_view(chars, n))) ? 1 : 0;
    }
    case CF_UNICODETEXT: {
        std::u16string text;
        // Stops at the first zero unit or at the block's end. An odd last byte is ignored: 5 bytes
        // hold at most two units.
        for (size_t i = 0; i + 1 < block.size(); i += 2) {
            const char16_t c = static_cast<char16_t>(LoadLE16(block.data() + i));
            if (c == 0) break;
            text += c;
        }
        return clip.SetText(text) ? 1 : 0;
    }
    case CF_DIB: {
        ClipboardImage image;
        return DecodeDib(block, image) && clip.SetImage(image) ? 1 : 0;
    }
    case CF_HDROP: {
        std::vector<std::string> paths;
        // A drop list has no cut flag of its own, so the files are set as a copy.
        return ParseDropFiles(block, paths) && clip.SetFiles(paths, false) ? 1 : 0;
    }
    default:
        return 0;
    }
}

// Hands the pixels to the clipboard without copying them. The size checks come before the move, so
// an image refused by them stays with the caller; after the move the pixels belong to the shared
// holder, even if the backend declines the offer.
int OfferClipboardImage(PixelBuffer8&& image)
{
    if (!image.HasPixels() || image.width <= 0 || image.height <= 0) return 0;
    // The DIB form must be able to hold it: 40 + 4 x width x height bytes
    // in a 32-bit size field.
    const uint64_t bytes = uint64_t(image.width) * uint64_t(image.height) * 4;
    if (bytes + kDibHeaderSize > UINT32_MAX) return 0;
    std::shared_ptr<const PixelBuffer8> held;
    try {
        held = std::make_shared<const PixelBuffer8>(std::move(image));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    SharedClipboardImage shared;
    shared.width = static_cast<uint32_t>(held->width);
    shared.height = static_cast<uint32_t>(held->height);
    // The row pointer must be read before `held` is moved into `keep`, since the move leaves
    // `held` null. From then on `keep` is what holds the rows alive.
    shared.bgra = held->Bytes();
    shared.keep = std::move(held);
    return Clipboard().OfferImage(std::move(shared)) ? 1 : 0;
}

// Offers a deep copy, so the caller can change or free its own image afterwards.
int SetClipboardImage(const PixelBuffer8& image)
{
    if (!image.HasPixels()) return 0;
    PixelBuffer8 copy;
    if (!copy.CopyFrom(image)) return 0;
    return OfferClipboardImage(std::move(copy));
}

namespace {

// The clipboard's picture as 8-bit rows: the program's own one shared as it
// is, any other read into `read` and shared from there.  Empty when there
// is none (`read.unreadKind` tells a bitmap of a kind not read).
SharedClipboardImage PictureOnClipboard(ClipboardImage& read)
{
    ClipboardBackend& clip = Clipboard();
    SharedClipboardImage image = clip.OwnImage();
    if (!image) {
        if (!clip.GetImage(read) || !read.Valid()) return {};
        image.width = read.width;
        image.height = read.height;
        image.bgra = read.bgra.data();
        // The deleter does nothing because `read` is not on the heap and `keep` must not free it.
        image.keep = std::shared_ptr<const void>(&read, [](const void*) {});  // lives on the caller's stack
    }
    // Callers cast both sizes to int32_t, where anything larger would turn negative.
    if (image.width > uint32_t(INT32_MAX) || image.height > uint32_t(INT32_MAX)) return {};
    return image;
}

}  // namespace

int GetClipboardImage(PixelBuffer8& out)
{
    ClipboardImage read;
    const SharedClipboardImage image = PictureOnClipboard(read);
    if (!image) return 0;
    // `out` gets its new size before the rows are requested, so its contents are meaningful only
    // when 1 is returned.
    if (!out.Create(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height))) return 0;
    const uint8_t* rows = image.Pixels();
    if (!rows) return 0;
    // One copy is enough because the shared rows lie back to back, 4 bytes a pixel with no
    // padding.
    std::memcpy(out.pixels, rows, size_t(image.width) * image.height * 4);
    return 1;
}

int ReadClipboardImage(PixelBuffer16& out)
{
    ClipboardImage read;
    const SharedClipboardImage image = PictureOnClipboard(read);
    // Separates a bitmap of a kind that is not read from having no picture, so the caller can tell
    // the user which it was.
    if (!image) return read.unreadKind ? kClipboardImageUnsupported : kClipboardNoImage;
    // The conversion goes into a local buffer, so `out` keeps its old picture on every failure.
    PixelBuffer16 working;
    if (!working.Create(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height)))
        return kClipboardNoImage;
    // Straight from the shared rows: no 8-bit copy of them is made.
    const size_t width = image.width;
    const uint8_t* const src = image.Pixels();
    if (!src) return kClipboardNoImage;
    uint16_t* const dest = working.pixels;
    RunAllRows(
        static_cast<int32_t>(image.height),
        [&](int32_t first, int32_t end) {
            // Each call converts rows `first` up to but not including `end`, so calls write
            // separate parts of `dest`. The same offset serves both buffers because it counts
            // channels: at width 100, row 16 starts at 16 x 100 x 4 = 6400, in bytes for `src` and
            // in 16-bit values for `dest`.
            ConvertPixels8To16FromSrgb(src + size_t(first) * width * 4, dest + size_t(first) * width * 4,
                                       size_t(end - first) * width);
            return 1;
        },
        16);
    out = std::move(working);
    return kClipboardImageRead;
}

// Builds a header of five 32-bit values, then each name in UTF-16 with its zero, then one more
// zero unit to end the list. For "/a" that is 20 + 6 + 2 = 28 bytes.
std::vector<uint8_t> MakeDropFiles(const std::vector<std::string>& paths)
{
    ByteWriter w;
    w.U32(kDropFilesHeaderSize);  // where the list starts
    w.I32(0);                     // drop point
    w.I32(0);
    w.I32(0);  // not in the non-client area
    w.I32(1);  // wide names
    std::vector<uint8_t> out = w.Take();
    for (const std::string& p : paths) AppendUtf16(out, FromUtf8(p));
    out.push_back(0);
    out.push_back(0);
    return out;
}

bool ParseDropFiles(std::span<const uint8_t> block, std::vector<std::string>& paths)
{
    paths.clear();
    ByteReader r(block);
    const uint32_t offset = r.U32();
    // Passes over the drop point and the non-client flag, three 32-bit values.
    r.Skip(12);
    const int32_t wide = r.I32();
    // An offset inside the header would read header bytes as names, and one past the block would
    // make subspan invalid. An offset equal to the block's size passes but gives an empty list,
    // which ends in false.
    if (!r.Ok() || offset < kDropFilesHeaderSize || offset > block.size()) return false;
    const std::span<const uint8_t> list = block.subspan(offset);
    // Names end at a zero; an empty name ends the list, and a last name the
    // block cuts off (no zero before its end) is dropped, never guessed at.
    if (wide) {
        std::u16string name;
        for (size_t i = 0; i + 1 < list.size(); i += 2) {
            const char16_t c = static_cast<char16_t>(LoadLE16(list.data() + i));
            if (c != 0) {
                name += c;
                continue;
            }
            if (name.empty()) break;
            paths.push_back(ToUtf8(name));
            name.clear();
        }
    } else {
        // Narrow names are kept byte for byte, with no conversion.
        std::string name;
        for (uint8_t c : list) {
            if (c != 0) {
                name += static_cast<char>(c);
                continue;
            }
            if (name.empty()) break;
            paths.push_back(name);
            name.clear();
        }
    }
    // Relative names are dropped one by one and the rest still count; the parse fails only when no
    // absolute name remains.
    paths = AbsoluteOnly(std::move(paths));
    return !paths.empty();
}

// All or nothing: a single relative or empty path changes the filtered count and refuses the whole
// list. A `copy` of 0 marks the files as cut.
int SetClipboardFiles(const std::vector<std::string>& paths, int copy)
{
    const std::vector<std::string> absolute = AbsoluteOnly(paths);
    if (absolute.empty() || absolute.size() != paths.size()) return 0;
    return Clipboard().SetFiles(absolute, copy == 0) ? 1 : 0;
}

// Takes zero-separated names, with `length` in UTF-16 units. Unlike ParseDropFiles it keeps an
// unterminated last name: "/a", a zero and "/b" with length 5 give both paths.
int SetClipboardFiles(const char16_t* list, size_t length, int copy)
{
    if (!list) return 0;
    std::vector<std::string> paths;
    std::u16string name;
    for (size_t i = 0; i < length; ++i) {
        if (list[i] != 0) {
            name += list[i];
            continue;
        }
        if (name.empty()) break;
        paths.push_back(ToUtf8(name));
        name.clear();
    }
    if (!name.empty()) paths.push_back(ToUtf8(name));  // the caller's length ends the last name
    return SetClipboardFiles(paths, copy);
}

int PasteClipboardFiles(const std::u16string& destination, const fileops::OverwriteQuestion& ask,
                        fileops::BatchResult* result)
{
    // Reset first, so the early returns below do not leave figures from an earlier paste in the
    // caller's struct.
    if (result) *result = fileops::BatchResult{};
    const std::string folder = ToUtf8(destination);
    if (!fsys::IsDirectory(folder)) return 0;
    std::vector<std::string> paths;
    bool cut = false;
    if (!Clipboard().GetFiles(paths, cut)) return 0;
    const fileops::BatchResult done = fileops::TransferInto(paths, folder, cut, ask);
    if (result) *result = done;
    // A transfer that is not Ok has still filled `result`, and the clipboard keeps its file list.
    if (!done.Ok()) return 0;
    Clipboard().Clear();
    return 1;
}
