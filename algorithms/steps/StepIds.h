#pragma once
// Step ids: the small numbers that name one replayable image operation in
// history steps, scheme files and the instant filter, with the facts every
// writer and reader of such a step needs (its parameter block's form and size,
// its history key, its weight in a scheme run's progress).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

enum StepId : uint16_t {
    STEP_NONE = 0,  // a history step that cannot be replayed
    STEP_FILM_ADJUST = 1,
    STEP_ROTATE_RIGHT = 2,
    STEP_ROTATE_LEFT = 3,
    STEP_FLIP_HORIZONTAL = 4,
    STEP_FLIP_VERTICAL = 5,
    STEP_ROTATE = 8,
    STEP_BARREL = 10,
    STEP_IMAGE_SIZE = 12,
    STEP_AUTO_LEVEL = 13,
    STEP_AUTO_CONTRAST = 14,
    STEP_WHITE_BALANCE = 15,
    STEP_BRIGHTNESS_CONTRAST = 18,
    STEP_COLOR_MIX = 19,
    STEP_ADJUST_COLOR = 20,
    STEP_TONE_MAKER = 21,
    STEP_CURVE = 22,
    STEP_HSB_CURVE = 23,
    STEP_THRESHOLD = 24,
    STEP_SHARPEN = 25,
    STEP_EDGE_SHRINK = 26,
    STEP_BLUR = 27,
    STEP_DIFFUSE = 28,
    STEP_NOISE_REDUCTION = 29,
    STEP_DEFOG = 30,
    STEP_GRADIENT = 31,
    STEP_DESCREEN = 32,
    STEP_PURPLE_FRINGE = 34,
    STEP_ENHANCE_DYNAMIC = 35,
    STEP_SCHEME = 36,
    STEP_SKIN_CLEAN = 37,
    STEP_CHROMAKEY = 38,
};

// How a step's parameter block is laid out.
enum class StepBlockForm : uint8_t {
    None,           // the step carries no block
    LengthPrefixed, // u16 own length, 2 spare bytes, then the fields
    Fixed,          // a fixed number of bytes without a length field
    Curves,         // packed curves (curve, hue curve and sharpen steps)
    WidePath,       // a zero-terminated UTF-16 path (nested scheme)
};

struct StepInfo {
    uint16_t id;
    const char* name;        // the constant's name, for logs
    const char16_t* historyKey;  // text key of the history step (null: none)
    StepBlockForm form;
    uint16_t blockSize;      // the block's size in bytes (0 when it varies or is absent)
    uint16_t weight;         // share of a scheme run's progress
    bool documentKind;       // recorded as a whole-document step
};

// The table entry of an id, or null for an id that names no operation
// (0, 6, 7, 9, 11, 16, 17, 33 and everything above 38).
const StepInfo* FindStep(uint16_t id);
// True when the id names an operation a scheme can run.
inline bool IsRunnableStep(uint16_t id) { return FindStep(id) != nullptr; }
// Progress weight of a scheme step; 0 for ids that name no operation.
int StepWeight(uint16_t id);

// Progress bookkeeping of one scheme run: the total is 1 plus the weights of
// all steps; the upper end of step k's share (0-based) is the weights of
// steps 0..k times 100 / total, in integers.
class SchemeProgress {
public:
    explicit SchemeProgress(std::span<const uint16_t> stepIds);
    int Total() const { return total_; }
    // Percent reached when step k (0-based) has finished; 100 past the end.
    int UpperEnd(size_t k) const;

private:
    std::vector<int> cumulative_;  // weights of steps 0..k
    int total_ = 1;
};
