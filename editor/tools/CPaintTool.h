#pragma once
// The brush tools' base: a brush shape moved over the canvas, named by the
// settings key its brush is kept under.
#include "editor/tools/CTool.h"

class CPaintTool : public CTool {
public:
    explicit CPaintTool(const char* registryName = "") : name(registryName) {}
    const char* name;
};
