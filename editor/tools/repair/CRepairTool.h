#pragma once
// The repair tool: paints over a flaw, filled in from around it.
//
// The brushed pixels are tinted green at full strength while the stroke is
// painted; the release fills the painted area from the rest of the layer
// (inpainting, tiles sized by the painted area's thickness) through the
// progress box.  A fill that fails leaves the layer exactly as it was
// before the stroke and says "smarterasefaild".  Each fill is a rectangle
// step "hisRepair"; leaving the tool folds them into one layer step
// "hisRepair" (the smart erase's steps are "hismarterase").
#include "editor/tools/paint/CPaintTool.h"

class CRepairTool : public CPaintTool {
public:
    CRepairTool() : CPaintTool("Repair") {}

    void OnCaptureLost() override;
    int Activate() override;
    void Deactivate() override;
    void OnPanelMessage(const SpriteMessage& msg) override;
    void ApplyStroke() override;
    void PaintRow(const uint8_t* coverage, int ly, int x0, int x1, int lx0) override;
    // Posts the stroke's end (FinishStroke) in the running program; runs it
    // at once without a window.
    void EndStroke() override;
    void FinishStroke() override;
    void RecordLayerStep() override;

    static void TintPixel(const uint16_t* backup, int t, uint16_t* out);
    // The fill's tile side for a painted area (layer-sized): the estimate
    // from the area's thickness, at most the brush size.
    static int32_t PatchSizeFor(const MaskBuffer8& area, int brushSize);

    // Set when a lost capture ended the stroke (its fill has run); cleared by
    // the next stamped segment.  While set, ending a stroke only puts the
    // stored result back into the layer.
    int pending = 0;
    // A lost capture ended the stroke whose finish is posted.
    int lostCapture = 0;
};
