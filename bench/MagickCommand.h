#pragma once
// ImageMagick run as a command beside our in-memory code: the picture is
// written once as a 16-bit binary PPM (fast to read) into a private
// folder, and each timed call runs `convert <in> <operation> <out>`.  A
// plain `convert <in> <out>` timed the same way is the reading and writing
// part of every such call.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/pixels/PixelBuffer16.h"

class MagickFolder {
public:
    MagickFolder()
    {
        char name[] = "/tmp/bv-magick-XXXXXX";
        if (mkdtemp(name)) m_dir = name;
    }
    ~MagickFolder()
    {
        for (const std::string& f : m_files) std::remove(f.c_str());
        if (!m_dir.empty()) rmdir(m_dir.c_str());
    }
    MagickFolder(const MagickFolder&) = delete;
    MagickFolder& operator=(const MagickFolder&) = delete;

    bool ok() const { return !m_dir.empty(); }
    // A path in the folder, removed with it.
    std::string File(const std::string& name)
    {
        m_files.push_back(m_dir + "/" + name);
        return m_files.back();
    }
    // The colour channels of img as a 16-bit PPM (alpha dropped).
    bool WritePpm16(const std::string& path, const PixelBuffer16& img)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        std::fprintf(f, "P6\n%d %d\n65535\n", img.width, img.height);
        std::vector<uint8_t> row(static_cast<size_t>(img.width) * 6);
        bool good = true;
        for (int32_t y = 0; y < img.height && good; ++y) {
            const uint16_t* p = img.Row(y);
            for (int32_t x = 0; x < img.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const uint16_t v = p[4 * x + 2 - c];  // B G R A to R G B
                    row[6 * x + 2 * c] = static_cast<uint8_t>(v >> 8);
                    row[6 * x + 2 * c + 1] = static_cast<uint8_t>(v);
                }
            good = std::fwrite(row.data(), 1, row.size(), f) == row.size();
        }
        return std::fclose(f) == 0 && good;
    }

private:
    std::string m_dir;
    std::vector<std::string> m_files;
};

// Runs a command quietly; true when it exits with 0.
inline bool RunQuietly(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// True when ImageMagick's convert runs here.
inline bool HaveConvert()
{
    static const bool have = RunQuietly("convert -version");
    return have;
}
