#pragma once
// The rows of the masks pane: 50-px rows, each a framed preview of a saved
// mask over its whole canvas and the mask's name beside it.  A row without a
// preview is not drawn.
#include "ui/views/CSTree.h"

class CSMaskList : public CFlatSimpleList {
public:
    static constexpr int kRowHeight = 50;
    static constexpr uint32_t kFrameColour = 0x808080;
    static constexpr uint32_t kTextColour = 0xDCDCDC;

    CSMaskList() { rowHeight = kRowHeight; }
    int DrawRow(int row) override;
    // The whole row is clickable.
    void PlaceButton(TreeRow& r) const override { r.rowLeft = r.buttonEnd = 0; }
    // Its rows are painted a pixel a unit.
    bool DrawsAtDeviceDensity() const override { return false; }
};
