#pragma once
// The red-eye tool: brushes over an eye, its red taken out.
//
// While the stroke is painted the brushed pixels are tinted green (half
// strength at full coverage), over the stroke's box only; the release puts
// the layer back as it was and runs the red-eye correction on the painted
// area through the progress box.  Each corrected stroke is a rectangle step
// "hisRedeye"; leaving the tool folds them into one layer step "hisRedeye".
#include "editor/tools/paint/CPaintTool.h"

class CRedeyeTool : public CPaintTool {
public:
    CRedeyeTool() : CPaintTool("Redeye") {}

    int Activate() override;
    void Deactivate() override;
    void ApplyStroke() override;
    void PaintRow(const uint8_t* coverage, int ly, int x0, int x1, int lx0) override;
    // Posts the stroke's end (FinishStroke) in the running program; runs it
    // at once without a window.
    void EndStroke() override;
    void FinishStroke() override;
    void RecordLayerStep() override;

    // The preview of one pixel at stroke value c: nothing at 0 and 1,
    // otherwise green mixed in by (c / 2) / 255.
    static void TintPixel(const uint16_t* backup, int c, uint16_t* out);
};
