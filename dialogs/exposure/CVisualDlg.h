#pragma once
// Variations: a small copy of the active layer in the middle of a lattice of
// tiles, each neighbour one step brighter, darker, more or less contrasted
// (the exposure lattice) or shifted toward or away from red, green or blue
// (the colour lattice).  A click on a neighbour glides the lattice to it;
// OK applies the centre's steps to the whole layer (CVisual on the
// algorithm thread, into a private image that then takes the layer's place)
// as one whole-document step.  The tiles are made and drawn on the render
// thread in Draw; the hit list they leave is read by the UI thread under
// the tile lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/colour/CVisual.h"
#include "core/pixels/ImageList.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/system/Event.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/dialogs/CAlgorithmDialog.h"

// One cached tile: its lattice coordinates (contrast, brightness, 0 for an
// exposure tile; red, green, blue for a colour tile) and its picture.
struct VisualTile {
    std::array<int, 3> at{};
    PixelBuffer8 image;
};

// A drawn tile that can be clicked: its five coordinates (contrast,
// brightness, red, green, blue) and where it lies in the dialog (units).
struct VisualHitRect {
    std::array<int, 5> at{};
    Rect rect;
};

class CVisualDlg : public CAlgorithmDialog {
public:
    static constexpr int kTemplateId = 160;
    static constexpr int kPanelId = 9991;
    // The side panel's items.
    enum : int { kExposureItem = 1, kColourItem = 2, kDiagramItem = 3, kZoomInItem = 4, kZoomOutItem = 5,
                 kResetItem = 6, kTipItem = 7 };
    enum : int { kModeExposure = 0, kModeColour = 1 };
    enum : int { kNoAnimation = 0, kGlide = 101, kToExposure = 201, kToColour = 202 };
    // Hovered: nothing, or the lattice area can be dragged.
    enum : int { kHoverNone = -1, kHoverDrag = -2 };
    static constexpr int kOkRun = 11000;
    // The lattice coordinates stay within these.
    static constexpr int kExposureLimit = 4;
    static constexpr int kColourLimit = 7;
    // Press and release closer than this pick a tile.
    static constexpr int kClickSlack = 5;

    explicit CVisualDlg(int mode = kModeExposure);
    ~CVisualDlg() override;

    int OnInitDialog() override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    int OnMouseWheel(int x, int y, int delta) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    void OnCaptureReleased() override;
    int OnSetCursor(int x, int y) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnOK() override;
    void OnAlgorithmDone(int code, intptr_t result) override;

    // The lattice area, the spacing and the source region (the layer's
    // centred square) from the dialog's size; then BuildSource.  1 or 0.
    int ComputeLayout();
    // The source region of the layer scaled so that its larger side is the
    // tile size (spacing - 20 units, at the dialog's density).  1 or 0.
    int BuildSource();
    // Percent a step from the colourfulness of the source tile: 50 for grey
    // up to 100.  The sum is taken per unit (a dense tile's per-pixel sum
    // divided by the density squared), so it does not depend on the screen.
    int MeasureChroma() const;
    static int MeasureChroma(const PixelBuffer16& tile, int density);
    // A tile of the source through the steps, or null when it cannot be made.
    std::unique_ptr<VisualTile> MakeTile(bool colour, int contrast, int brightness, int red, int green, int blue) const;
    void DrawExposureLattice();
    void DrawColorLattice();
    // Empties both caches (the caller holds the sprite's lock).
    void ClearTiles();
    void ZoomIn();
    void ZoomOut();
    void PickTile(int index);
    void StepGlide();
    void StepToExposure();
    void StepToColor();
    // Centre on the layer's centred square, as at the opening.
    static Rect CentredSquare(int width, int height);
    // Reads the active layer's size; false without one.
    bool LayerSize(int& width, int& height) const;
    // The tile under a dialog point (an index of the hit list), or -1.
    int TileAt(int x, int y);
    // The steps OK applies: the centre's coordinates, truncated.
    VisualParams CentreParams() const;
    // Tells the panel the mode (ticks and the diagram).
    void ShowMode();

    int spacing = 0;
    Rect latticeArea;
    PixelBuffer16 sourceTile;
    ImageList images;       // "visual.png" (2 frames), then "picviewtool.png" zoom in and out
    ImageList denseImages;  // the same at the dialog's density above 1
    std::vector<std::unique_ptr<VisualTile>> exposureTiles;
    std::vector<std::unique_ptr<VisualTile>> colourTiles;
    Rect sourceRegion;
    int strength = 50;
    // Contrast, brightness, red, green, blue; fractional while gliding.
    std::array<double, 5> centre{};
    std::array<double, 5> glideTarget{};
    CriticalSection tileLock;
    std::vector<VisualHitRect> hits;
    int hovered = kHoverNone;
    int regionDragging = 0;
    SPoint pressPoint{};
    Rect dragStartRegion;
    std::atomic<int> redrawRequest{0};
    std::atomic<int> animation{kNoAnimation};
    double exposureZoom = 1.0;
    double colourZoom = 1.0;
    CPanelSprite panel;
    std::atomic<int> mode{kModeExposure};
    int shownMode = -1;       // the mode the panel shows
    int tilesMade = 0;        // tiles made since the dialog opened
    PixelBuffer16* layerImage = nullptr;
    PixelBuffer16 finalImage;  // OK's run writes here
    CVisual visual;           // OK's run
    std::vector<uint8_t> visualBlock;

protected:
    // What OK runs on the whole layer (the tests' seam for a failing run).
    virtual CAlgorithm* FinalAlgorithm() { return &visual; }
};

// Opens the variations dialog on the active layer: mode 0 the exposure
// lattice first, 1 the colour lattice.  What DoModal returned, or -1.
int RunVisualDialog(int mode);
