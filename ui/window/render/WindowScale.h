#pragma once
// The render window's units: the display scale (window units to physical
// pixels), the composing density (2 at scale 2, else 1), and the client's
// size in physical pixels and in units.  The sizes are written by the
// thread that sizes the window image and read anywhere.
#include <atomic>

class WindowBackend;

class WindowScale {
public:
    // The display's scale, lowered on a screen too small for the smallest
    // window at it; without a back end the scale of 96 dpi.
    static double Choose(const WindowBackend* backend);

    // The scale and the density that goes with it.
    void Set(double scale)
    {
        scale_ = scale;
        density_ = scale == 2.0 ? 2 : 1;
    }
    // Only the density of that scale (the scale itself is set later).
    void SetDensityFor(double scale) { density_ = scale == 2.0 ? 2 : 1; }
    double Factor() const { return scale_; }
    int Density() const { return density_; }

    void SetPhysical(int w, int h)
    {
        physicalW_ = w;
        physicalH_ = h;
    }
    void SetLogical(int w, int h)
    {
        logicalW_ = w;
        logicalH_ = h;
    }
    int PhysicalW() const { return physicalW_; }
    int PhysicalH() const { return physicalH_; }
    int LogicalW() const { return logicalW_; }
    int LogicalH() const { return logicalH_; }
    // Units of a physical length at the scale (truncated).
    int Units(int physical) const { return static_cast<int>(physical / scale_); }

    // A physical client point in units, by the ratio of the sizes (0
    // without a physical size).
    int ToLogicalX(int x) const;
    int ToLogicalY(int y) const;
    // A point in units to physical pixels (0, 0 without a logical size).
    void ToPhysical(int* x, int* y) const;

private:
    double scale_ = 1.0;
    int density_ = 1;
    std::atomic<int> physicalW_{100}, physicalH_{100};
    std::atomic<int> logicalW_{100}, logicalH_{100};
};
