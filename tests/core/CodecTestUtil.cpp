/*
 * Builds test pictures, carries them through PAM files and measures how far two pictures differ.
 * Buffers hold blue, green, red, alpha, while the files hold red first, so WritePam and ReadPam
 * both swap the order. DecodeWithMagick has convert write a PAM next to the input and loads that
 * through ReadPam, which gets its bytes from ReadAll. The two difference functions then compare
 * such buffers byte by byte.
 */
#include "CodecTestUtil.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/TestSupport.h"

namespace codectest {

PixelBuffer8 MakePattern(int w, int h, bool withAlpha)
{
    PixelBuffer8 img;
    img.Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            // The casts keep the low 8 bits, so the ramps wrap instead of saturating: x = 9, y = 0
            // gives 261, stored as 5.
            p[0] = static_cast<uint8_t>(x * 29 + y * 7);
            p[1] = static_cast<uint8_t>(x * 5 + y * 41 + 3);
            p[2] = static_cast<uint8_t>(255 - x * 17 - y * 13);
            // The step of 23 is odd, so alpha runs through all 256 values before repeating; pixel
            // 122 gives 2816, stored as 0, a fully clear pixel.
            p[3] = withAlpha ? static_cast<uint8_t>((x + y * w) * 23 + 10) : 255;
        }
    return img;
}

bool WritePam(const std::string& path, const PixelBuffer8& img, bool withAlpha)
{
    std::ofstream f(path, std::ios::binary);
    f << "P7\nWIDTH " << img.width << "\nHEIGHT " << img.height << "\nDEPTH " << (withAlpha ? 4 : 3)
      << "\nMAXVAL 255\nTUPLTYPE " << (withAlpha ? "RGB_ALPHA" : "RGB") << "\nENDHDR\n";
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* p = img.At(x, y);
            f.put(static_cast<char>(p[2])).put(static_cast<char>(p[1])).put(static_cast<char>(p[0]));
            if (withAlpha) f.put(static_cast<char>(p[3]));
        }
    return static_cast<bool>(f);
}

bool ReadPam(const std::string& path, PixelBuffer8* img)
{
    std::vector<uint8_t> d = ReadAll(path);
    std::string text(d.begin(), d.end());
    int w = 0, h = 0, depth = 0, maxval = 0;
    size_t dataAt = 0;
    if (text.rfind("P7", 0) == 0) {
        size_t end = text.find("ENDHDR\n");
        if (end == std::string::npos) return false;
        std::istringstream hs(text.substr(0, end));
        std::string key;
        while (hs >> key) {
            if (key == "WIDTH") hs >> w;
            else if (key == "HEIGHT") hs >> h;
            else if (key == "DEPTH") hs >> depth;
            else if (key == "MAXVAL") hs >> maxval;
        }
        // 7 is the length of "ENDHDR" with its newline; the pixels start right after it.
        dataAt = end + 7;
    } else if (text.rfind("P6", 0) == 0 || text.rfind("P5", 0) == 0) {
        depth = text[1] == '6' ? 3 : 1;
        std::istringstream hs(text.substr(2, 64));
        hs >> w >> h >> maxval;
        // The stream began after the two magic characters, and one whitespace byte follows maxval.
        // For "P6", "4 3" and "255" on three lines, tellg is 8 and the pixels start at 2 + 8 + 1 =
        // 11.
        dataAt = 2 + static_cast<size_t>(hs.tellg()) + 1;
    } else {
        return false;
    }
    if (maxval != 255 || w <= 0 || h <= 0) return false;
    // A file cut short is refused before the loop reads past its end; extra bytes are ignored.
    if (d.size() < dataAt + size_t(w) * h * depth) return false;
    img->Create(w, h);
    const uint8_t* s = d.data() + dataAt;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, s += depth) {
            uint8_t* p = img->At(x, y);
            if (depth <= 2) {
                p[0] = p[1] = p[2] = s[0];
                p[3] = depth == 2 ? s[1] : 255;
            } else {
                p[0] = s[2];
                p[1] = s[1];
                p[2] = s[0];
                p[3] = depth == 4 ? s[3] : 255;
            }
        }
    return true;
}

bool Magick(const std::string& args) { return testsupport::RunCommand("convert " + args + " 2>/dev/null") == 0; }

bool DecodeWithMagick(const std::string& path, PixelBuffer8* img)
{
    // The "[0]" below picks the first picture of a file that holds several.
    const std::string out = path + ".ref.pam";
    if (!Magick(testsupport::ShellQuote(path + "[0]") + " -auto-orient -colorspace sRGB -depth 8 " + testsupport::ShellQuote("pam:" + out)))
        return false;
    return ReadPam(out, img);
}

int MaxDifference(const PixelBuffer8& a, const PixelBuffer8& b, bool compareAlpha)
{
    if (a.width != b.width || a.height != b.height || !a.pixels || !b.pixels) return -1;
    int worst = 0;
    for (size_t i = 0; i < a.size; ++i) {
        if (!compareAlpha && i % 4 == 3) continue;
        // The colour of a fully clear pixel means nothing.
        if (compareAlpha && a.pixels[i | 3] == 0 && b.pixels[i | 3] == 0) continue;
        // i | 3 above is the alpha byte of the pixel that byte i belongs to: 5 lies in the second
        // pixel, whose alpha is byte 7.
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    }
    return worst;
}

double MeanColorDifference(const PixelBuffer8& a, const PixelBuffer8& b)
{
    if (a.width != b.width || a.height != b.height || !a.pixels || !b.pixels) return -1;
    double total = 0;
    for (size_t i = 0; i < a.size; ++i)
        if (i % 4 != 3) total += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    // Alpha is left out of the sum, so the divisor counts three channels a pixel.
    return total / double(a.count * 3);
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, which ReadPam refuses because no magic
    // matches.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace codectest
