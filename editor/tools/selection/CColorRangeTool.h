#pragma once
// The colour range tool: the palette entry that opens the colour range
// selection dialog.  It never stays selected: Activate runs the dialog and
// refuses.  The selection of the dialog's OK is made on the page's runner.
#include "editor/tools/base/CTool.h"

class CColorRangeTool : public CTool {
public:
    // Opens the dialog (nothing when it is not registered: its button is
    // greyed), then starts the making of its selection; always 0.
    int Activate() override;
};
