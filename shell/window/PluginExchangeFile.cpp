/*
 * Reads a host program's exchange file into the linear working image and writes the edited image
 * back, one row of bytes at a time. Each pixel passes through a 65,536-entry curve table and a
 * mixing of primaries: reading decodes and then mixes, writing unmixes and then encodes, because
 * the mixing holds only for linear values. Read fills a local image and hands it over at the end,
 * so a failed read leaves the caller's image alone.
 */
#include "shell/window/PluginExchangeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include "platform/files/AtomicFile.h"
#include "platform/files/ByteStream.h"

namespace {

// Fractions are dropped, not rounded. The negated comparison sends NaN to 0 as well; casting NaN
// or a value out of range to uint16_t would be undefined.
uint16_t ClampTruncate(double v)
{
    if (!(v > 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<uint16_t>(v);
}

// read may return fewer bytes than asked, so it is repeated until n are in. A call interrupted by
// a signal is tried again; an early end of file is a failure.
bool ReadFully(int fd, uint8_t* data, size_t n)
{
    while (n > 0) {
        const ssize_t r = ::read(fd, data, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        data += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

// Values up to 2650 take the linear part: 2650 / 12.92 gives 205 after truncation. EncodeFormula
// turns 205 into 2648, so a round trip can lose a few steps in dark values.
uint16_t PluginExchangeFile::DecodeFormula(uint16_t v)
{
    double x = v / 65535.0;
    x = x < 0.0404499 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    return ClampTruncate(x * 65535.0);
}

uint16_t PluginExchangeFile::EncodeFormula(uint16_t v)
{
    double x = v / 65535.0;
    x = x < 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
    return ClampTruncate(x * 65535.0);
}

namespace {

std::array<uint16_t, 65536> Tabulate(uint16_t (*curve)(uint16_t))
{
    std::array<uint16_t, 65536> t{};
    // The counter is wider than a sample: a uint16_t would wrap from 65535 to 0 and the loop would
    // not end.
    for (uint32_t v = 0; v < 65536; ++v) t[v] = curve(static_cast<uint16_t>(v));
    return t;
}

}  // namespace

const std::array<uint16_t, 65536>& PluginExchangeFile::DecodeTable()
{
    static const std::array<uint16_t, 65536> table = Tabulate(DecodeFormula);
    return table;
}

const std::array<uint16_t, 65536>& PluginExchangeFile::EncodeTable()
{
    static const std::array<uint16_t, 65536> table = Tabulate(EncodeFormula);
    return table;
}

void PluginExchangeFile::ToWorkingPixel(const uint16_t rgba[4], uint16_t bgra[4])
{
    const auto& decode = DecodeTable();
    const double r = decode[rgba[0]], g = decode[rgba[1]], b = decode[rgba[2]];
    // sRGB primaries to Adobe RGB (1998) ones, on linear values.
    bgra[0] = ClampTruncate(0.958839 * b + 0.041166 * g);
    bgra[1] = static_cast<uint16_t>(g);
    bgra[2] = ClampTruncate(0.715146 * r + 0.284856 * g);
    bgra[3] = rgba[3];
}

void PluginExchangeFile::ConvertPluginPixel(const uint16_t bgra[4], uint16_t rgba[4])
{
    const auto& encode = EncodeTable();
    const double b = bgra[0], g = bgra[1], r = bgra[2];
    // Undoes the mixing of ToWorkingPixel: 1 / 0.715146 is 1.39832. A colour outside sRGB can fall
    // below zero: red 0 with green 10000 gives -3983, which must be clamped before it indexes the
    // table.
    const uint16_t red = ClampTruncate(r + (r - g) * 0.39832);
    const uint16_t blue = ClampTruncate(b + (b - g) * 0.0429289);
    rgba[0] = encode[red];
    rgba[1] = encode[bgra[1]];
    rgba[2] = encode[blue];
    rgba[3] = bgra[3];
}

PluginReadResult PluginExchangeFile::Read(const std::string& path, PixelBuffer16* image)
{
    if (!image || path.empty()) return PluginReadResult::CannotOpen;
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return PluginReadResult::CannotOpen;

    uint8_t header[kPluginHeaderBytes];
    if (!ReadFully(fd.get(), header, sizeof header)) return PluginReadResult::Refused;
    // A size with its top bit set becomes negative here and is refused by the range test below.
    const auto width = static_cast<int32_t>(LoadLE32(header));
    const auto height = static_cast<int32_t>(LoadLE32(header + 4));
    const unsigned samples = header[8];
    if (samples != 3 && samples != 4) return PluginReadResult::Refused;
    if (width < 1 || width > kPluginMaxSide || height < 1 || height > kPluginMaxSide) return PluginReadResult::Refused;
    const size_t rowBytes = static_cast<size_t>(width) * samples * 2;
    const uint64_t needed = kPluginHeaderBytes + static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height);
    // Tested before the image is allocated, so a short file costs no memory. A 2 x 2 image with 3
    // samples needs 9 + 2 * 12 = 33 bytes; bytes beyond that are ignored.
    if (static_cast<uint64_t>(st.st_size) < needed) return PluginReadResult::Short;

    PixelBuffer16 read;
    if (!read.Create(width, height)) return PluginReadResult::NoMemory;
    std::vector<uint8_t> row;
    try {
        row.resize(rowBytes);
    } catch (const std::bad_alloc&) {
        return PluginReadResult::NoMemory;
    }
    for (int32_t y = 0; y < height; ++y) {
        // Can still fail after the size test, if the file shrinks meanwhile.
        if (!ReadFully(fd.get(), row.data(), row.size())) return PluginReadResult::Short;
        uint16_t* out = read.Row(y);
        const uint8_t* in = row.data();
        for (int32_t x = 0; x < width; ++x, in += samples * 2, out += 4) {
            const uint16_t rgba[4] = {LoadLE16(in), LoadLE16(in + 2), LoadLE16(in + 4),
                                      samples == 4 ? LoadLE16(in + 6) : uint16_t(65535)};
            ToWorkingPixel(rgba, out);
        }
    }
    *image = std::move(read);
    return PluginReadResult::Read;
}

bool PluginExchangeFile::Write(const std::string& path, const PixelBuffer16& image)
{
    if (path.empty() || !image.pixels || image.width < 1 || image.height < 1) return false;
    AtomicFile file;
    if (!file.Open(path, 0600)) return false;
    uint8_t header[kPluginHeaderBytes];
    StoreLE32(header, static_cast<uint32_t>(image.width));
    StoreLE32(header + 4, static_cast<uint32_t>(image.height));
    header[8] = 4;
    if (!file.Write(header, sizeof header)) return false;
    std::vector<uint8_t> row;
    try {
        row.resize(static_cast<size_t>(image.width) * 8);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t y = 0; y < image.height; ++y) {
        const uint16_t* in = image.Row(y);
        uint8_t* out = row.data();
        for (int32_t x = 0; x < image.width; ++x, in += 4, out += 8) {
            uint16_t rgba[4];
            ConvertPluginPixel(in, rgba);
            for (int k = 0; k < 4; ++k) StoreLE16(out + 2 * k, rgba[k]);
        }
        if (!file.Write(row.data(), row.size())) return false;
    }
    // The new file replaces path only here, once the header and all rows are written; each earlier
    // return leaves without committing.
    return file.Commit();
}
