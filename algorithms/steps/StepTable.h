#pragma once
// The step table: runs a replayable step from its id and its stored
// parameter bytes.  The scheme runner, the instant filter and batches built
// from the history run every step through StepTable::Run; nothing else
// dispatches on step ids.
//
// Registering a step: an algorithm adds one row { id, function } to the
// table in StepTable.cpp, at the end of the list.  The function gets a StepInput and
// returns 1 on success.  An algorithm that reads its block through
// SetParameterBlock (the checked block reader) needs no function of its
// own: the row is { STEP_X, RunAlgorithmStep<CX> }.  An id without a row
// fails its step, as does an id that names no operation.
#include <cstddef>
#include <cstdint>
#include <span>

class CAlgorithm;
class CBVDoc;
class PixelBuffer16;

// What one step runs on.
struct StepInput {
    // The stored parameter bytes, exactly as long as stored (may be empty:
    // the step then runs with its defaults).  Never read past its end.
    std::span<const uint8_t> block;
    // The image read (left unchanged) and the image written; the runner
    // hands a fresh destination.
    PixelBuffer16* source = nullptr;
    PixelBuffer16* destination = nullptr;
    // Progress: the step reports its 0..100 into low..high of the parent's
    // scale (no parent: straight to the algorithm listener).
    CAlgorithm* parent = nullptr;
    int32_t low = 0;
    int32_t high = 100;
    // Whole-document steps get the document here, beside the block; a
    // stored block never carries a pointer to it.
    CBVDoc* document = nullptr;
};

// Runs one step; 1 on success.  0 for a failed or cancelled step.
using StepRunFunction = int (*)(const StepInput& input);

struct StepRunner {
    uint16_t id;
    StepRunFunction run;
};

class StepTable {
public:
    // The row of an id, or null when no algorithm is registered for it.
    static const StepRunner* Find(uint16_t id);
    // Runs the step of an id: 0 when the id names no operation, has no
    // registered algorithm, lacks its images, or its algorithm fails or is
    // cancelled.
    static int Run(uint16_t id, const StepInput& input);
    // Every registered row, in the order registered.
    static std::span<const StepRunner> Rows();
};

// Runs an algorithm object for a step: gives it the progress parent and
// range and the images, calls Run, and returns 0 when it failed or was
// cancelled.  The block must already be in the algorithm.
int RunStepAlgorithm(CAlgorithm& algorithm, const StepInput& input);

// The row function of an algorithm that reads its stored block through
// SetParameterBlock(data, size).
template <class A> int RunAlgorithmStep(const StepInput& input)
{
    A algorithm;
    algorithm.SetParameterBlock(input.block.data(), input.block.size());
    return RunStepAlgorithm(algorithm, input);
}
