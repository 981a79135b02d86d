/*
 * Draws one picture, encodes it to JPEG in memory a single time and writes those same bytes under
 * numbered names. The object's lifetime is the folder's: the constructor fills it and the
 * destructor deletes it with everything inside, including what a benchmark put into the out
 * subfolder.
 */
#pragma once
// A private folder of identical photo-like JPEGs (smooth shading with fine
// detail) for the thumbnail benchmarks, written once and removed at exit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "core/codec/Codecs.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"

struct BenchPhotoFolder {
    std::string dir;
    std::vector<std::string> files;

    BenchPhotoFolder(const std::string& name, int count, int32_t width, int32_t height, int quality)
    {
        dir = tempfolder::Path() + "/" + name;
        // Creates the parent folder too, which the writes below need.
        std::filesystem::create_directories(dir + "/out");
        PixelBuffer8 img;
        img.Create(width, height);
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = img.Row(y);
            for (int32_t x = 0; x < width; ++x) {
                const double d = std::sin(x * 0.013) * std::cos(y * 0.017);
                row[4 * x + 0] = static_cast<uint8_t>(128 + 100 * d);
                // The XOR touches only the low four bits of a ramp from 0 to 254, so the detail
                // stays within a byte.
                row[4 * x + 1] = static_cast<uint8_t>(((x * 255) / width) ^ ((x * y) & 15));
                row[4 * x + 2] = static_cast<uint8_t>((y * 255) / height);
                row[4 * x + 3] = 255;
            }
        }
        codec::JpegEncodeOptions opt;
        opt.quality = quality;
        std::vector<uint8_t> jpeg;
        codec::JpegCodec::Encode(img, opt, &jpeg);
        for (int i = 0; i < count; ++i) {
            char file[32];
            std::snprintf(file, sizeof file, "/photo%03d.jpg", i);
            files.push_back(dir + file);
            fsys::WriteFileBytes(files.back(), jpeg);
        }
    }
    ~BenchPhotoFolder()
    {
        std::error_code ec;
        // With an error code given, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::filesystem::remove_all(dir, ec);
    }
};
