#pragma once
// The slider filter dialogs as data: one row per dialog names its template,
// its sliders (ranges and start values), check boxes and radio buttons, how
// the controls fill the algorithm's stored block and which algorithm runs.
// CSliderFilterDlg is the one dialog that reads a row.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/window/input/ProgramCursor.h"

class CAlgorithm;

enum class SliderFilterKind { kBlur, kDiffuse, kNoiseReduction, kDefog, kEnhanceDynamic, kAntiShake, kDescreen, kPurpleFringe, kSkinClean };

// The controls' values as the block fillers see them.
struct SliderFilterSettings {
    std::array<double, 4> sliders{};   // shown values (raw / divisor)
    std::array<int, 2> checks{};  // 0 or 1
    int mode = 0;  // the radio buttons' mode; the descreen pattern size (0 small, 1 medium, 2 big)
    int percentUnit = 0;  // the blur's unit: 0 pixels, 1 percent of the shorter side / 3
    std::array<uint16_t, 4> colour{};  // the picked colour: B, G, R, A
    size_t layerWidth = 0;
    size_t layerHeight = 0;
    // A preview at scale's shrink (1 / factor): sizes in pixels are
    // multiplied by it.
    double previewScale = 1.0;
};

struct SliderFilterSlider {
    int id = 0;
    int min = 0;
    int max = 100;
    int start = 0;  // raw
    int divisor = 1;
    const char16_t* unit = nullptr;
    int onlyInMode = -1;  // enabled only in this mode; -1 always
    bool keepOnApply = false;  // Apply leaves it as it is
};

struct SliderFilterCheck {
    int id = 0;
    int start = 0;
    int onlyInMode = -1;
};

struct SliderFilterRadio {
    int id = 0;
    int mode = 0;
};

struct SliderFilterRow {
    SliderFilterKind kind;
    int templateId;
    const char16_t* historyKey;
    uint16_t stepId;  // 0: a plain, not replayable step named by historyKey
    size_t sliderCount;
    std::array<SliderFilterSlider, 4> sliders;
    size_t checkCount;
    std::array<SliderFilterCheck, 2> checks;
    size_t radioCount;
    std::array<SliderFilterRadio, 2> radios;
    int startMode;
    bool resetOnApply;  // Apply returns the sliders to their start values
    // The stored block of the settings (empty: the algorithm takes none).
    std::vector<uint8_t> (*fill)(const SliderFilterSettings&);
    std::unique_ptr<CAlgorithm> (*make)();
    // Hands the block to the algorithm.
    void (*bind)(CAlgorithm&, const std::vector<uint8_t>&);
    // The pick button's sampling radius (0: no pick button); it is enabled in mode 0.
    int pickRadius = 0;
    std::array<uint16_t, 4> startColour{};
};

const SliderFilterRow& SliderFilterRowOf(SliderFilterKind kind);

// The blur's unit button and the pixel and percent ranges of its slider.
inline constexpr int kBlurUnitButton = 1132;
// The descreen pattern panel: over static 1121, items 9000..9002, icons the
// 60-px cells of "descreen.png".
inline constexpr int kPatternStatic = 1121;
inline constexpr int kPatternPanelId = 10020;
inline constexpr int kPatternFirstItem = 9000;
inline constexpr int kPatternCell = 60;
// The pick button (purple fringe): one item over static 1121.
inline constexpr int kPickPanelId = 10021;
inline constexpr int kPickItem = 9001;
// While it picks, the pick button shows the program's eyedropper cursor
// (kEyedropperCursor, ui/window/input/ProgramCursor.h).
inline constexpr SliderFilterSlider kBlurPixelSlider{1130, 1, 320, 5, 10, nullptr, -1};
inline constexpr SliderFilterSlider kBlurPercentSlider{1130, 1, 60, 1, 1, u"%", -1};
