#pragma once
// The rows of the history pane: one row per step of the page's history, the
// current step selected.  The steps after the current one (those a redo
// would bring back) are drawn dimmed; a step that a batch can replay shows
// the scheme mark in front of its name.  There is no expand button and the
// text's grey follows the row's intensity.
#include "ui/views/CSTree.h"

class CSHistoryList : public CFlatSimpleList {
public:
    // The intensity of the current row and those before it, and of the
    // rows after it.
    static constexpr int kBright = 255;
    static constexpr int kDimmed = 160;
    static constexpr int kIndent = 12;
    static constexpr int kTextOffset = 20;

    int DrawRow(int row) override;
    // The whole row is clickable; there is no expand button.
    void PlaceButton(TreeRow& r) const override { r.rowLeft = r.buttonEnd = r.depth * kIndent; }
    // Its rows are painted a pixel a unit.
    bool DrawsAtDeviceDensity() const override { return false; }
    // The intensity row is drawn with (selection read under the lock).
    int RowIntensity(int row) const;
};
