#pragma once
// Guards for schemes that run other schemes by path (step 36): the stored
// path is checked before use, and a run refuses a scheme that is already
// running further up its chain or that nests too deep.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Longest path a nested-scheme step may hold, in UTF-16 units without the
// terminating zero.
inline constexpr size_t kMaxSchemePathUnits = 4096;

// Parses the block of a nested-scheme step: UTF-16 units, little-endian,
// ending in a zero unit that lies inside the block.  False (out untouched)
// for an empty, odd-length or unterminated block, an empty path or one
// longer than kMaxSchemePathUnits.
bool ParseSchemePath(std::span<const uint8_t> block, std::u16string* out);
// The block of a nested-scheme step: the path's units and a zero unit.
std::vector<uint8_t> WriteSchemePath(const std::u16string& path);

// The chain of scheme files being run, outermost first.  One object per top
// level run; each nested run enters before it loads its file and leaves
// when it is done.
class SchemeNesting {
public:
    static constexpr int kMaxDepth = 8;
    // False, entering nothing, when the path is already on the chain or
    // the chain is kMaxDepth long.
    bool Enter(const std::u16string& path);
    void Leave();
    int Depth() const { return static_cast<int>(chain_.size()); }

private:
    std::vector<std::u16string> chain_;
};
