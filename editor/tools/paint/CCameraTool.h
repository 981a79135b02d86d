#pragma once
// The clone stamp: copies one place of the picture onto another.  The first
// left press marks the source; the distance from it to the first painted
// point becomes the offset, kept for every later stroke until a right click
// or a new activation clears it.  Pixels are always copied from the layer as
// it was when the stroke began, weighted by the source's alpha.
#include "editor/tools/paint/CPaintTool.h"

class CCameraTool : public CPaintTool {
public:
    static constexpr uint32_t kMarkerColour = 0xFFE6E6E6;
    static constexpr int kMarkerRadius = 8;

    CCameraTool() : CPaintTool("CameraTool") {}

    int OnButtonDown(int isLeft, int x, int y, uint32_t flags) override;
    int OnMouseMove(int buttonDown, int lastX, int lastY, int x, int y) override;
    int Activate() override;
    void ApplyStroke() override;
    void PaintRow(const uint8_t* coverage, int ly, int x0, int x1, int lx0) override;
    void EndStroke() override;
    void RecordLayerStep() override;

    // Publishes the source marker (and the line to it) for the pointer.
    void UpdateMarker();

    SPoint cloneOffset{0, 0};   // source minus destination; (0, 0) is unset
    SPoint sourcePoint{-1, -1}; // image coordinates; (-1, -1) is unmarked
    SPoint pointer{0, 0};       // canvas-area coordinates
};
