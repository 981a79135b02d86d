#pragma once
// The base of the dialogs that show ready-made variants of the photo side by
// side and apply the one picked: an algorithm dialog whose runs go one step
// after another.  RunStep and Finish do nothing here.
#include "ui/dialogs/CAlgorithmDialog.h"

class CCompareDlg : public CAlgorithmDialog {
public:
    // Computes step `step` (a variant, or the chosen one on the whole layer).
    virtual void RunStep(int step) { (void)step; }
    // Ends the dialog after the chosen variant has been put in place.
    virtual void Finish() {}
};
