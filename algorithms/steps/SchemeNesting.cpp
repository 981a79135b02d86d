/*
 * Converts nested-scheme paths to and from little-endian UTF-16 bytes, and keeps the running
 * scheme files as a stack. Each Enter that returned true needs one Leave, which removes the newest
 * entry.
 */
#include "algorithms/steps/SchemeNesting.h"

#include <algorithm>

bool ParseSchemePath(std::span<const uint8_t> block, std::u16string* out)
{
    if (block.size() < 2 || block.size() % 2 != 0) return false;
    // The extra unit leaves room for the terminator, so a path of exactly 4096 units still parses.
    const size_t units = std::min(block.size() / 2, kMaxSchemePathUnits + 1);
    std::u16string path;
    for (size_t i = 0; i < units; ++i) {
        // Low byte first: 0x41 0x00 gives "A". Bytes after the zero unit are ignored.
        const char16_t c = static_cast<char16_t>(block[2 * i] | (block[2 * i + 1] << 8));
        if (c == 0) {
            if (path.empty()) return false;
            if (out) *out = std::move(path);
            return true;
        }
        path.push_back(c);
    }
    return false;  // no terminator inside the block, or too long
}

std::vector<uint8_t> WriteSchemePath(const std::u16string& path)
{
    std::vector<uint8_t> out;
    out.reserve(2 * path.size() + 2);
    for (char16_t c : path) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

bool SchemeNesting::Enter(const std::u16string& path)
{
    if (Depth() >= kMaxDepth) return false;
    if (std::find(chain_.begin(), chain_.end(), path) != chain_.end()) return false;
    chain_.push_back(path);
    return true;
}

void SchemeNesting::Leave()
{
    if (!chain_.empty()) chain_.pop_back();
}
