#pragma once
// A radio button: a click or Space sets it (once; a set button ignores
// both).  Clearing the other buttons of a group is the owning dialog's job.
#include "ui/controls/CSCheckBox.h"

class CSRatioButton : public CSCheckBox {
public:
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;

protected:
    int Cell() const override;
};
