#pragma once
// numpy and scipy as outside oracles: the first Python that has them (a
// user's own Python on PATH may lack them; the system's has them with the
// test packages), and plain sample dumps they read with numpy.fromfile.
#include <cstdint>
#include <string>
#include <vector>

#include "core/pixels/PixelBuffer16.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

// "" when no Python on hand has numpy and scipy.ndimage.
inline std::string PythonWithScipy()
{
    for (const char* candidate : {"python3", "/usr/bin/python3"})
        if (testsupport::RunCommand(std::string(candidate) + " -c 'import numpy, scipy.ndimage' 2>/dev/null") == 0)
            return candidate;
    return {};
}

// One channel of the image as native 16-bit samples, row by row.
inline bool WriteChannel16(const std::string& path, const PixelBuffer16& img, int channel)
{
    std::vector<uint8_t> bytes(img.count * 2);
    for (size_t i = 0; i < img.count; ++i) {
        const uint16_t v = img.pixels[i * 4 + static_cast<size_t>(channel)];
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return fsys::WriteFileBytes(path, bytes);
}
