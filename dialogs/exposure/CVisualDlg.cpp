/*
 * Shows the active layer as a lattice of small variants around a current setting, which the user
 * moves by clicking a neighbour. BuildSource shrinks a region of the layer to sourceTile, MakeTile
 * applies a setting to it, and the two lattice methods draw, cache and register the results as
 * hits. Draw advances the running animation one step before it paints. The mouse methods turn hits
 * into glides or drag the region, while the panel switches mode, zooms and resets. OK runs the
 * centre's setting on the whole layer, and the dialog closes when that run has succeeded.
 */
#include "dialogs/exposure/CVisualDlg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "algorithms/geometry/CImageSize.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/document/CBVDoc.h"
#include "core/pixels/ColorTables.h"
#include "core/history/EditHistory.h"
#include "dialogs/base/ReplaceLayerImage.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr int kDiagramFrame = 120;
constexpr int kZoomFrame = 28;
constexpr int kZoomInFrame = 2;   // in `images`: after the two diagrams
constexpr int kZoomOutFrame = 3;

int Trunc(double v) { return static_cast<int>(v); }  // toward zero

// Full opacity 255 becomes a weight of 256 and negatives become 0; a value between passes
// unchanged, so 220 stays 220.
int OpacityToBlend(int opacity) { return opacity >= 255 ? 256 : std::max(0, opacity); }

}  // namespace

CVisualDlg::CVisualDlg(int initialMode)
{
    // Any value other than the colour mode opens the exposure lattice.
    mode = initialMode == kModeColour ? kModeColour : kModeExposure;
}

CVisualDlg::~CVisualDlg() { CVisualDlg::Release(1); }

void CVisualDlg::Release(int flag)
{
    {
        CriticalLock g(lock);
        ClearTiles();
    }
    CAlgorithmDialog::Release(flag);
}

// ------------------------------------------------------------ opening

int CVisualDlg::OnInitDialog()
{
    if (!CAlgorithmDialog::OnInitDialog() || !window || !targetDoc) return 0;
    if (!FitToWorkArea(0)) return 0;
    const int w = Width();

    // The diagrams, then the zoom icons, at units and at the density.
    const CUIPainter& painter = UIResource().Painter();
    const int d = density > 1 ? density : 1;
    if (!painter.LoadSkinStrip(images, u"visual.png", kDiagramFrame, 1) || images.Count() < 2) return 0;
    ImageList zoom;
    if (!painter.LoadSkinStrip(zoom, u"picviewtool.png", kZoomFrame, 1) || zoom.Count() < 2) return 0;
    // Appending in this order puts the two icons at indices 2 and 3, which kZoomInFrame and
    // kZoomOutFrame rely on. The dense list below is filled in the same order, so one index serves
    // both.
    if (!images.AppendCopy(*zoom.Get(0)) || !images.AppendCopy(*zoom.Get(1))) return 0;
    if (d > 1) {
        ImageList denseZoom;
        if (!painter.LoadSkinStrip(denseImages, u"visual.png", kDiagramFrame, d) || denseImages.Count() < 2 ||
            !painter.LoadSkinStrip(denseZoom, u"picviewtool.png", kZoomFrame, d) || denseZoom.Count() < 2 ||
            !denseImages.AppendCopy(*denseZoom.Get(0)) || !denseImages.AppendCopy(*denseZoom.Get(1)))
            return 0;
    }

    // The side panel.
    if (!panel.Create(this, window, kPanelId, 2, Rect(w - 160, 40, w - 10, 340))) return 0;
    AddChild(&panel);
    // At density 1 there is no dense set, and the panel items get null for it.
    auto dense = [&](int frame) { return d > 1 ? denseImages.Get(frame) : nullptr; };
    const std::u16string exposure(UIText(u"ExposureVisual")), colour(UIText(u"ColorVisual")),
        reset(UIText(u"dlgReset")), tip(UIText(u"VisualTip")), zoomIn(UIText(u"VisualZoomIn")),
        zoomOut(UIText(u"VisualZoomOut"));
    // The mode value doubles as the index of its diagram in the image lists.
    const int m = mode;
    if (!panel.AddItem(kExposureItem, 2, exposure.c_str(), nullptr, nullptr, 0, 0, 145, 35) ||
        !panel.AddItem(kColourItem, 2, colour.c_str(), nullptr, nullptr, 0, 35, 145, 70) ||
        !panel.AddItem(kDiagramItem, 3, nullptr, nullptr, images.Get(m), 0, 70, 145, 200, dense(m)) ||
        !panel.AddItem(kZoomInItem, 1, nullptr, zoomIn.c_str(), images.Get(kZoomInFrame), 0, 200, 30, 230,
                       dense(kZoomInFrame)) ||
        !panel.AddItem(kZoomOutItem, 1, nullptr, zoomOut.c_str(), images.Get(kZoomOutFrame), 30, 200, 60, 230,
                       dense(kZoomOutFrame)) ||
        !panel.AddItem(kResetItem, 1, reset.c_str(), nullptr, nullptr, 60, 200, 150, 230) ||
        !panel.AddItem(kTipItem, 3, tip.c_str(), tip.c_str(), nullptr, 0, 240, 150, 290))
        return 0;
    ShowMode();

    if (CDialogControl* ok = GetDlgItem(1)) ok->SetPosition(w - 160, 340, 145, 25);
    if (CDialogControl* cancel = GetDlgItem(2)) cancel->SetPosition(w - 160, 370, 145, 25);
    progressRect = Rect(w - 160, 405, w - 15, 410);
    if (!SetTitle(std::u16string(UIText(u"VisualChanges")), w - 40)) return 0;

    {
        CriticalLock g(targetDoc->lock);
        layerImage = targetDoc->GetActiveLayerImage();
        if (!layerImage || !layerImage->HasPixels()) return 0;
    }
    // Must come before MeasureChroma, because it sets the spacing and region and builds the
    // sourceTile that is measured.
    if (!ComputeLayout()) return 0;
    strength = MeasureChroma();
    centre = {};
    glideTarget = {};
    // Both lattices start at rest.
    exposureZoom = colourZoom = 1.0;
    // Zooming out is possible while the square is not the whole layer.
    int lw = 0, lh = 0;
    if (LayerSize(lw, lh)) panel.EnableItem(kZoomOutItem, sourceRegion.Width() != lw || sourceRegion.Height() != lh);
    redrawRequest = 1;
    return 1;
}

void CVisualDlg::ShowMode()
{
    // Read once, so that the ticks, the diagram and shownMode all describe the same mode.
    const int m = mode;
    panel.CheckItem(kExposureItem, m == kModeExposure);
    panel.CheckItem(kColourItem, m == kModeColour);
    const int d = density > 1 ? density : 1;
    if (const PixelBuffer8* frame = images.Get(m)) panel.SetItemIcon(kDiagramItem, *frame, d > 1 ? denseImages.Get(m) : nullptr);
    shownMode = m;
    panel.wholeDirty = 1;
    panel.InvalidateAll();
}

Rect CVisualDlg::CentredSquare(int w, int h)
{
    // The largest square in the middle: a layer of 300 by 200 gives left 50, top 0, right 250,
    // bottom 200.
    if (w > h) return Rect((w - h) / 2, 0, (w - h) / 2 + h, h);
    return Rect(0, (h - w) / 2, w, (h - w) / 2 + w);
}

bool CVisualDlg::LayerSize(int& w, int& h) const
{
    if (!targetDoc || !layerImage) return false;
    // The size is read afresh under the document's lock on each call; the callers give up when it
    // is empty.
    CriticalLock g(targetDoc->lock);
    w = layerImage->width;
    h = layerImage->height;
    return w > 0 && h > 0;
}

int CVisualDlg::ComputeLayout()
{
    const int w = Width(), h = Height();
    // Half the difference between width and height is cut from each side of the lattice. A dialog
    // of 700 by 500 gives k = 100, an area from x 105 to 595, and a spacing of 490 / 3 = 163.
    const int k = std::abs(w - h) / 2;
    latticeArea = Rect(5 + k, 40, w - 5 - k, h - 5);
    spacing = latticeArea.Width() / 3;
    int lw = 0, lh = 0;
    // BuildSource takes 20 off the spacing to get the tile side, so a spacing of 20 or less would
    // leave no tile.
    if (!LayerSize(lw, lh) || spacing <= 20) return 0;
    sourceRegion = CentredSquare(lw, lh);
    return BuildSource();
}

int CVisualDlg::BuildSource()
{
    // Copies the region while holding the document's and then the layer's lock, and does the slow
    // resize after both are released. sourceTile is replaced under the dialog's own lock, and only
    // on success, so a return of 0 leaves the former tile usable.
    if (!targetDoc || !layerImage) return 0;
    const int d = density > 1 ? density : 1;
    const Rect r = sourceRegion;
    if (r.IsEmpty()) return 0;
    PixelBuffer16 part;
    {
        CriticalLock g(targetDoc->lock);
        CBVLayer* layer = targetDoc->GetActiveLayer();
        if (!layer || !layerImage->HasPixels()) return 0;
        CriticalLock l(layer->lock);
        // The region was computed earlier and is checked against the image as it is now, because
        // the row copies below do no bounds check of their own.
        if (r.left < 0 || r.top < 0 || r.right > layerImage->width || r.bottom > layerImage->height) return 0;
        if (!part.Create(r.Width(), r.Height())) return 0;
        for (int y = 0; y < r.Height(); ++y)
            std::copy_n(layerImage->Row(r.top + y) + size_t(r.left) * 4, size_t(r.Width()) * 4, part.Row(y));
    }
    // The side is in pixels, with 20 units left as a gap between tiles: spacing 163 at density 2
    // gives 143 * 2 = 286.
    const int side = (spacing - 20) * d;
    int tw = side, th = side;
    // The longer side fills the tile and the other keeps the proportion: a region of 600 by 400
    // with side 286 gives th = 400 * 286 / 600 = 190. The product is taken in 64 bits so that it
    // can't overflow, and a very thin region still gets one pixel.
    if (r.Width() >= r.Height()) th = std::max(1, static_cast<int>(int64_t(r.Height()) * side / r.Width()));
    else tw = std::max(1, static_cast<int>(int64_t(r.Width()) * side / r.Height()));
    PixelBuffer16 scaled;
    CImageSize resize;
    if (!resize.ResizeSmooth(&part, &scaled, tw, th) || scaled.width != tw || scaled.height != th) return 0;
    CriticalLock g(lock);
    sourceTile = std::move(scaled);
    return 1;
}

int CVisualDlg::MeasureChroma(const PixelBuffer16& tile, int density)
{
    // Turns the colourfulness of the tile into a strength from 50 to 100; a tile without pixels
    // gets 50.
    if (!tile.HasPixels()) return 50;
    int64_t sum = 0;
    const uint16_t* p = tile.pixels;
    for (size_t i = 0; i < tile.count; ++i, p += 4) {
        const int64_t b = p[0], g = p[1], r = p[2];
        const int64_t y = (b + 3 * r + 6 * g) / 10;
        // The distance of the three channels from the grey value, scaled down per pixel. For b =
        // 0, g = 0, r = 60000 the grey is 18000 and the distances add up to 78000, which counts
        // 26. Nearly grey pixels, with a total below 3000, count nothing.
        sum += (std::llabs(b - y) + std::llabs(r - y) + std::llabs(g - y)) / 3000;
    }
    const int64_t d = density > 1 ? density : 1;
    // A tile at density 2 has four times the pixels, so the sum is divided by the density squared
    // to give a comparable strength.
    sum /= d * d;
    if (sum > 500000) return 100;
    // A sum of 200000 gives 70, and 500000 gives exactly the upper limit of 100.
    return static_cast<int>(50 + sum / 10000);
}

int CVisualDlg::MeasureChroma() const
{
    CriticalLock g(lock);
    return MeasureChroma(sourceTile, density);
}

// ------------------------------------------------------------ tiles

std::unique_ptr<VisualTile> CVisualDlg::MakeTile(bool colour, int contrast, int brightness, int red, int green,
                                                 int blue) const
{
    VisualParams p;
    p.contrast = contrast;
    p.brightness = brightness;
    p.red = red;
    p.green = green;
    p.blue = blue;
    p.strength = strength;
    CVisual v(p);
    PixelBuffer16 made;
    // Null means that the tile could not be made; the lattice methods then skip that position and
    // try again at the next drawing.
    if (!sourceTile.HasPixels() || !v.ApplyTables(sourceTile, made)) return nullptr;
    auto tile = std::make_unique<VisualTile>();
    if (!tile->image.Create(made.width, made.height)) return nullptr;
    ConvertImage16To8(made, tile->image);
    // The tile is a picture of the colours: shown opaque whatever the
    // layer's transparency.
    for (size_t i = 0; i < tile->image.count; ++i) tile->image.pixels[4 * i + 3] = 255;
    // The key holds only the values that vary within one lattice. The other group's values and the
    // source image are not part of it, so the cache has to be cleared whenever one of those
    // changes.
    tile->at = colour ? std::array<int, 3>{red, green, blue} : std::array<int, 3>{contrast, brightness, 0};
    return tile;
}

void CVisualDlg::ClearTiles()
{
    exposureTiles.clear();
    colourTiles.clear();
}

namespace {

VisualTile* FindTile(std::vector<std::unique_ptr<VisualTile>>& cache, const std::array<int, 3>& at)
{
    for (auto& t : cache)
        if (t->at == at) return t.get();
    return nullptr;
}

}  // namespace

void CVisualDlg::DrawExposureLattice()
{
    const int d = density > 1 ? density : 1;
    // Contrast runs to the right and brightness upwards. The centre may be fractional during a
    // glide, while the tiles sit at whole steps, so they slide past the middle of the area.
    const double c0 = centre[0], b0 = centre[1], z = exposureZoom;
    const int s = spacing;
    const int cx = (latticeArea.left + latticeArea.right) / 2, cy = (latticeArea.top + latticeArea.bottom) / 2;
    const int red = Trunc(centre[2]), green = Trunc(centre[3]), blue = Trunc(centre[4]);
    // Covers about two steps either side of the centre: at rest at 0 it runs from -2 to 2. The
    // distance test below picks out the tiles to draw.
    for (int i = Trunc(b0 - 2); i <= Trunc(b0 + 3) - 1; ++i) {
        // A position past the limit gets no tile and therefore no hit, which keeps a click from
        // moving the centre out of range.
        if (std::abs(i) > kExposureLimit) continue;
        for (int c = Trunc(c0 - 2); c <= Trunc(c0 + 3) - 1; ++c) {
            if (std::abs(c) > kExposureLimit) continue;
            const int x = cx + static_cast<int>(s * (c - c0) * z);
            const int y = cy - static_cast<int>((i - b0) * s * z);
            const double dist = std::sqrt((i - b0) * (i - b0) + (c - c0) * (c - c0));
            int opacity;
            // The four direct neighbours lie at distance 1 and are opaque. Beyond that the opacity
            // falls from 220 to about 56 just below 1.41, so at rest the diagonals, at 1.414, are
            // left out and appear only during a glide.
            if (dist < 1.00001) opacity = 255;
            else if (dist < 1.41) opacity = 220 - static_cast<int>((dist - 1) * 400);
            else continue;
            const bool isCentre = dist <= 0.2;
            // As the lattice spreads apart its outer tiles fade with the square of the zoom: at
            // 1.69 the square is cut to 2 and 255 becomes 127. The centre tile keeps its opacity.
            if (z > 1 && !isCentre) opacity /= std::max(1, static_cast<int>(z * z));
            VisualTile* tile = FindTile(exposureTiles, {c, i, 0});
            if (!tile) {
                std::unique_ptr<VisualTile> made = MakeTile(false, c, i, red, green, blue);
                if (!made) continue;
                ++tilesMade;
                // The pointer stays valid after the move into the cache, since only the ownership
                // moves and not the tile.
                tile = made.get();
                exposureTiles.push_back(std::move(made));
            }
            const PixelBuffer8& img = tile->image;
            AlphaBlendImage(backBuffer, img, x * d - img.width / 2, y * d - img.height / 2, 0, OpacityToBlend(opacity),
                            latticeArea.left * d, latticeArea.top * d, latticeArea.right * d, latticeArea.bottom * d);
            // Only fully opaque neighbours can be clicked; the centre is already the current
            // setting.
            if (opacity == 255 && !isCentre) {
                VisualHitRect hit;
                hit.at = {c, i, red, green, blue};
                // Tile images are in pixels, but the mouse is compared in units, hence the
                // division by the density.
                const int hw = img.width / d / 2, hh = img.height / d / 2;
                hit.rect = Rect(x - hw, y - hh, x - hw + img.width / d, y - hh + img.height / d);
                hits.push_back(hit);
            }
        }
    }
}

void CVisualDlg::DrawColorLattice()
{
    const int d = density > 1 ? density : 1;
    // Three values share a plane on axes 120 degrees apart: red goes up and right, green down and
    // right, blue to the left. The factors 0.5 and 0.8660254 are the cosine and sine of 60
    // degrees.
    const double r0 = centre[2], g0 = centre[3], b0 = centre[4], z = colourZoom;
    const int contrast = Trunc(centre[0]), brightness = Trunc(centre[1]);
    const int s = static_cast<int>(1.15 * spacing);
    const int cx = (latticeArea.left + latticeArea.right) / 2, cy = (latticeArea.top + latticeArea.bottom) / 2;
    for (int i = Trunc(r0 - 2); i <= Trunc(r0 + 3) - 1; ++i) {
        if (std::abs(i) > kColourLimit) continue;
        for (int e = Trunc(g0 - 2); e <= Trunc(g0 + 3) - 1; ++e) {
            if (std::abs(e) > kColourLimit) continue;
            for (int j = Trunc(b0 - 2); j <= Trunc(b0 + 2) - 1; ++j) {
                if (std::abs(j) > kColourLimit) continue;
                const int y = cy - static_cast<int>(((i - r0) * 0.8660254 - (e - g0) * 0.8660254) * s * z);
                const int x = static_cast<int>(((i - r0) * 0.5 + (b0 - j) + (e - g0) * 0.5) * s * z) + cx;
                // The steps on the three axes are added up, not measured on screen. One step on
                // all three axes lands on the centre's own place, but its distance of 3 keeps it
                // from being drawn there.
                const double dist = std::fabs(r0 - i) + std::fabs(g0 - e) + std::fabs(b0 - j);
                int opacity;
                // At rest this leaves the centre and its six neighbours. Tiles between one and two
                // steps away fade in during a glide: distance 1.5 gives 127.
                if (dist < 1.01) opacity = 255;
                else if (dist < 2) opacity = static_cast<int>((2 - dist) * 255);
                else continue;
                const bool isCentre = dist <= 0.2;
                // While the lattice opens or closes, the outer tiles fade in proportion to the
                // zoom; at 0.2 an opacity of 255 becomes 51.
                if (z < 1 && !isCentre) opacity = static_cast<int>(opacity * z);
                VisualTile* tile = FindTile(colourTiles, {i, e, j});
                if (!tile) {
                    std::unique_ptr<VisualTile> made = MakeTile(true, contrast, brightness, i, e, j);
                    if (!made) continue;
                    ++tilesMade;
                    tile = made.get();
                    colourTiles.push_back(std::move(made));
                }
                const PixelBuffer8& img = tile->image;
                AlphaBlendImage(backBuffer, img, x * d - img.width / 2, y * d - img.height / 2, 0,
                                OpacityToBlend(opacity), latticeArea.left * d, latticeArea.top * d,
                                latticeArea.right * d, latticeArea.bottom * d);
                if (opacity == 255 && !isCentre) {
                    VisualHitRect hit;
                    hit.at = {contrast, brightness, i, e, j};
                    const int hw = img.width / d / 2, hh = img.height / d / 2;
                    hit.rect = Rect(x - hw, y - hh, x - hw + img.width / d, y - hh + img.height / d);
                    hits.push_back(hit);
                }
            }
        }
    }
}

// ------------------------------------------------------------ animations

void CVisualDlg::StepGlide()
{
    // Each axis moves at most 0.15 per drawing. From 0 to 1 six steps reach 0.9, and the seventh
    // finds the rest below 0.11 and copies the target. That copy brings the centre back to exact
    // whole steps, without leftover rounding.
    bool arrived = true;
    for (size_t k = 0; k < 5; ++k)
        if (std::fabs(centre[k] - glideTarget[k]) >= 0.11) arrived = false;
    if (arrived) {
        centre = glideTarget;
        animation = kNoAnimation;
    } else {
        for (size_t k = 0; k < 5; ++k) centre[k] += std::clamp(glideTarget[k] - centre[k], -0.15, 0.15);
    }
    redrawRequest = 1;
}

void CVisualDlg::StepToExposure()
{
    redrawRequest = 1;
    // The colour lattice first shrinks by 0.2 per drawing, and the mode changes only once it has
    // closed. The test is against 0.05 and not 0, because repeated subtraction may leave a small
    // remainder.
    if (colourZoom > 0.05) {
        colourZoom = std::max(0.0, colourZoom - 0.2);
        return;
    }
    if (mode != kModeExposure) {
        mode = kModeExposure;
        ClearTiles();
        // The panel is updated by the message handler, not from within the drawing step.
        PostSpriteMessageToSerial(serial, SPM_VISUAL_STEP, kModeExposure, 0);
    }
    // Halves the distance to 1 each time: from 3.0 it goes 2, 1.5, 1.25, 1.125, and 1.0625 is then
    // below 1.1 and set to exactly 1.
    if (exposureZoom > 1) exposureZoom = (exposureZoom + 1) / 2;
    if (exposureZoom < 1.1) {
        exposureZoom = 1.0;
        animation = kNoAnimation;
    }
}

void CVisualDlg::StepToColor()
{
    redrawRequest = 1;
    // The exposure lattice first flies apart: from 1.0 it takes five drawings to pass 3, ending at
    // about 3.7. Then the mode changes and the colour lattice opens from 0 in steps of 0.2.
    if (exposureZoom < 3) {
        exposureZoom *= 1.3;
        return;
    }
    if (mode != kModeColour) {
        mode = kModeColour;
        // Tiles kept from an earlier visit to this mode were made with the contrast and brightness
        // of that time, which their keys don't show.
        ClearTiles();
        PostSpriteMessageToSerial(serial, SPM_VISUAL_STEP, kModeColour, 0);
    }
    colourZoom += 0.2;
    if (colourZoom >= 1) {
        colourZoom = 1.0;
        animation = kNoAnimation;
    }
}

// ------------------------------------------------------------ drawing

int CVisualDlg::Draw(uint32_t tick)
{
    const int drew = CAlgorithmDialog::Draw(tick);
    // Runs after the base class has drawn and before the redraw test: each step sets
    // redrawRequest, so an animation keeps the lattice repainting until it ends.
    switch (animation.load()) {
    case kGlide: StepGlide(); break;
    case kToExposure: StepToExposure(); break;
    case kToColour: StepToColor(); break;
    default: break;
    }
    if (!backBuffer.pixels || (!drew && !redrawRequest)) return drew;
    const int d = density > 1 ? density : 1;
    FillRect(backBuffer, latticeArea.left * d, latticeArea.top * d, latticeArea.right * d, latticeArea.bottom * d,
             0x000000, 255);
    {
        CriticalLock g(tileLock);
        // The hits are rebuilt with each painting, so an index into them holds only until the next
        // one. tileLock keeps TileAt and PickTile from reading a half-built list.
        hits.clear();
        if (mode == kModeExposure) DrawExposureLattice();
        else DrawColorLattice();
    }
    InvalidateRect(latticeArea);
    redrawRequest = 0;
    return 1;
}

// ------------------------------------------------------------ zoom

void CVisualDlg::ZoomIn()
{
    int w = 0, h = 0;
    if (!LayerSize(w, h)) return;
    const Rect old = sourceRegion;
    Rect next;
    // From the whole of an oblong layer the first step goes to the centred square. After that the
    // side shrinks to two thirds about its own middle: a layer of 1200 by 800 gives sides of 800,
    // 533 and 355.
    if (old.left == 0 && old.top == 0 && old.Width() == w && old.Height() == h && w != h) {
        next = CentredSquare(w, h);
    } else {
        const int dd = old.Width() * 2 / 3;
        if (dd < spacing) return;
        const int left = old.left + (old.Width() - dd) / 2, top = old.top + (old.Height() - dd) / 2;
        next = Rect(left, top, left + dd, top + dd);
    }
    // BuildSource reads sourceRegion, so the new region is set first and put back if the build
    // fails.
    sourceRegion = next;
    if (!BuildSource()) {
        sourceRegion = old;  // the previous tiles stay
        return;
    }
    // The button goes off when a further step would bring the side down to the spacing or below:
    // with spacing 163 and side 240, the next side would be 160. The wheel calls this method too,
    // so the test above is still needed.
    if (1.5 * spacing >= next.Width()) panel.EnableItem(kZoomInItem, false);
    panel.EnableItem(kZoomOutItem, true);
    panel.wholeDirty = 1;
    {
        CriticalLock g(lock);
        // The cached tiles were made from the previous source, and their keys say nothing about
        // the region.
        ClearTiles();
    }
    redrawRequest = 1;
}

void CVisualDlg::ZoomOut()
{
    int w = 0, h = 0;
    if (!LayerSize(w, h)) return;
    const Rect old = sourceRegion;
    if (old.left == 0 && old.top == 0 && old.Width() == w && old.Height() == h) return;
    Rect next;
    bool whole = false;
    // Grows by half while both sides are under nine tenths of the layer, else takes the whole
    // layer. In a layer of 1200 by 800, a side of 533 becomes 799 and the next step shows
    // everything. The new square is centred on the layer, so a dragged position is given up.
    if (old.Width() < static_cast<int>(0.9 * w) && old.Height() < static_cast<int>(0.9 * h)) {
        int dd = old.Width() * 3 / 2;
        if (dd > w || dd > h) dd = std::min(w, h);
        next = Rect((w - dd) / 2, (h - dd) / 2, (w - dd) / 2 + dd, (h - dd) / 2 + dd);
    } else {
        next = Rect(0, 0, w, h);
        whole = true;
    }
    sourceRegion = next;
    if (!BuildSource()) {
        sourceRegion = old;
        return;
    }
    if (whole) panel.EnableItem(kZoomOutItem, false);
    panel.EnableItem(kZoomInItem, true);
    panel.wholeDirty = 1;
    {
        CriticalLock g(lock);
        ClearTiles();
    }
    redrawRequest = 1;
}

// ------------------------------------------------------------ mouse

int CVisualDlg::TileAt(int x, int y)
{
    CriticalLock g(tileLock);
    // Where hit rectangles overlap, the one drawn first wins. The result is an index into hits, or
    // -1 for none.
    for (size_t k = 0; k < hits.size(); ++k)
        if (hits[k].rect.Contains(x, y)) return static_cast<int>(k);
    return -1;
}

void CVisualDlg::PickTile(int index)
{
    {
        CriticalLock g(lock);
        CriticalLock t(tileLock);
        // The index comes from an earlier mouse move and hits may have been rebuilt since, so its
        // range is tested again under the lock. A running animation is not interrupted.
        if (index < 0 || size_t(index) >= hits.size() || animation != kNoAnimation) return;
        for (size_t k = 0; k < 5; ++k) glideTarget[k] = hits[size_t(index)].at[k];
        animation = kGlide;
    }
    hovered = kHoverNone;
    redrawRequest = 1;
}

int CVisualDlg::OnMouseMove(int x, int y, uint32_t flags)
{
    if (regionDragging) {
        int w = 0, h = 0;
        if (!LayerSize(w, h) || spacing <= 0) return 1;
        const Rect start = dragStartRegion;
        // Moving by one spacing shifts the region by its own width: with a width of 800 and
        // spacing 163, 10 units to the left move the region 49 pixels to the right. The shift is
        // counted from the press and not from the last move, so rounding doesn't add up.
        const double scale = static_cast<double>(std::min(start.Width(), w)) / spacing;
        int left = start.left + static_cast<int>((pressPoint.x - x) * scale);
        int top = start.top + static_cast<int>((pressPoint.y - y) * scale);
        // Keeps the region inside the layer at its full size, as BuildSource requires.
        left = std::clamp(left, 0, std::max(0, w - start.Width()));
        top = std::clamp(top, 0, std::max(0, h - start.Height()));
        const Rect next(left, top, left + start.Width(), top + start.Height());
        if (next.left != sourceRegion.left || next.top != sourceRegion.top) {
            const Rect old = sourceRegion;
            sourceRegion = next;
            if (!BuildSource()) {
                sourceRegion = old;
                return 1;
            }
            {
                CriticalLock g(lock);
                ClearTiles();
            }
            redrawRequest = 1;
        }
        return 1;
    }
    hovered = kHoverNone;
    if (latticeArea.Contains(x, y)) {
        const int tile = TileAt(x, y);
        int w = 0, h = 0;
        if (tile >= 0) {
            hovered = tile;
            if (window) window->SetClickCursor();
        } else if (LayerSize(w, h) && (sourceRegion.Width() < w || sourceRegion.Height() < h)) {
            hovered = kHoverDrag;
            if (window) window->Cursor().Hand();
        } else if (window) {
            window->Cursor().Arrow();
        }
        return 1;
    }
    return CAlgorithmDialog::OnMouseMove(x, y, flags);
}

int CVisualDlg::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (!latticeArea.Contains(x, y) || (flags & kCapturedFlag)) return CAlgorithmDialog::OnLButtonDown(x, y, flags);
    // Brings hovered up to date for this very point, since the test below and the later button-up
    // both depend on it.
    OnMouseMove(x, y, flags);
    pressPoint = {x, y};
    if (hovered == kHoverDrag && !regionDragging) {
        regionDragging = 1;
        dragStartRegion = sourceRegion;
        if (window) window->SetSpriteCapture(this);
    }
    return 1;
}

int CVisualDlg::OnLButtonUp(int x, int y, uint32_t flags)
{
    if (regionDragging) {
        regionDragging = 0;
        if (window) window->Captures().Release(this);
        return 1;
    }
    if (latticeArea.Contains(x, y)) {
        // A tile is picked only if the button is released close to where it was pressed.
        if (std::abs(x - pressPoint.x) < kClickSlack && std::abs(y - pressPoint.y) < kClickSlack &&
            animation == kNoAnimation && hovered >= 0) {
            PickTile(hovered);
        }
        return 1;
    }
    return CAlgorithmDialog::OnLButtonUp(x, y, flags);
}

void CVisualDlg::OnCaptureReleased()
{
    // A capture that ends without a button-up must end the drag too, or later moves would go on
    // shifting the region.
    regionDragging = 0;
    CAlgorithmDialog::OnCaptureReleased();
}

int CVisualDlg::OnSetCursor(int x, int y)
{
    if (latticeArea.Contains(x, y) || regionDragging) {
        if (!window) return 1;
        if (regionDragging || hovered == kHoverDrag) window->Cursor().Hand();
        else if (hovered >= 0) window->SetClickCursor();
        else window->Cursor().Arrow();
        return 1;
    }
    return CAlgorithmDialog::OnSetCursor(x, y);
}

int CVisualDlg::OnMouseWheel(int x, int y, int delta)
{
    if (latticeArea.Contains(x, y)) {
        if (delta > 0) ZoomIn();
        else if (delta < 0) ZoomOut();
    }
    return CAlgorithmDialog::OnMouseWheel(x, y, delta);
}

// ------------------------------------------------------------ messages

int CVisualDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_PANEL_CLICK && msg.senderSerial == panel.serial) {
        switch (static_cast<int>(msg.wParam)) {
        case kExposureItem: {
            CriticalLock g(lock);
            if (mode == kModeColour && animation == kNoAnimation) {
                // Both zooms get their starting values before animation is set, as Draw chooses
                // its step by animation. A click during any animation is ignored.
                exposureZoom = 3.0;
                colourZoom = 1.0;
                animation = kToExposure;
            }
            break;
        }
        case kColourItem: {
            CriticalLock g(lock);
            if (mode == kModeExposure && animation == kNoAnimation) {
                exposureZoom = 1.0;
                colourZoom = 0.0;
                animation = kToColour;
            }
            break;
        }
        case kZoomInItem: ZoomIn(); break;
        case kZoomOutItem: ZoomOut(); break;
        case kResetItem: {
            CriticalLock g(lock);
            centre = {};
            glideTarget = {};
            // Only a glide is stopped, as its target is gone; a change of mode runs on to its end.
            if (animation == kGlide) animation = kNoAnimation;
            // The reset also changes the values that the tile keys leave out, so no cached tile
            // can be kept.
            ClearTiles();
            hovered = kHoverNone;
            break;
        }
        default: break;
        }
        // A click on a check keeps the tick of the mode until the change.
        ShowMode();
        redrawRequest = 1;
    } else if (msg.id == SPM_VISUAL_STEP) {
        ShowMode();
    }
    return CAlgorithmDialog::OnSpriteMessage(msg);
}

// ------------------------------------------------------------ OK

VisualParams CVisualDlg::CentreParams() const
{
    CriticalLock g(lock);
    // While gliding the centre is on its way: the tile it goes to counts.
    const std::array<double, 5>& at = animation == kGlide ? glideTarget : centre;
    VisualParams p;
    // A resting centre and a glide's target both hold whole steps, so the truncation loses
    // nothing.
    p.contrast = Trunc(at[0]);
    p.brightness = Trunc(at[1]);
    p.red = Trunc(at[2]);
    p.green = Trunc(at[3]);
    p.blue = Trunc(at[4]);
    p.strength = strength;
    return p;
}

void CVisualDlg::OnOK()
{
    CDialogControl* ok = GetDlgItem(1);
    if (ok && !ok->enabled) return;  // the run is going
    if (ok) {
        // The disabled button marks the run as going, which the test at the top relies on to
        // ignore a second OK. It is enabled again when the start or the run fails.
        ok->enabled = 0;
        ok->wholeDirty = 1;
        ok->InvalidateAll();
    }
    if (!AwaitIdleThread(false)) return;
    visualBlock = WriteParamBlock(CentreParams());
    visual.SetParameterBlock(visualBlock.data(), visualBlock.size());
    ListenToAlgorithm(true);
    // Emptied first, so that pixels found in OnAlgorithmDone come from this run.
    finalImage.Free();
    if (!layerImage || !StartAlgorithm(FinalAlgorithm(), layerImage, &finalImage, visualBlock.data(), kOkRun)) {
        ShowMessageBox(std::u16string(UIText(u"algorithmerror")).c_str(), kMessageIconInfo, kMessageButtonsOK);
        if (ok) {
            ok->enabled = 1;
            ok->wholeDirty = 1;
            ok->InvalidateAll();
        }
    }
}

void CVisualDlg::OnAlgorithmDone(int code, intptr_t runResult)
{
    // Evaluated before the base class handles the end of the run, so nothing done there can change
    // the answer.
    const bool took = runResult == 1 && !RunWasStopped();
    CAlgorithmDialog::OnAlgorithmDone(code, runResult);
    // Runs started with another code need nothing beyond the base class's handling.
    if (code != kOkRun) return;
    if (!took || !finalImage.HasPixels()) {
        // "algorithmerror" was shown (or the run was stopped): the layer is
        // as it was and the dialog stays open.
        finalImage.Free();
        if (CDialogControl* ok = GetDlgItem(1)) {
            ok->enabled = 1;
            ok->wholeDirty = 1;
            ok->InvalidateAll();
        }
        return;
    }
    SwapLayerImage(targetDoc, layerImage, finalImage);
    finalImage.Free();
    if (!AwaitIdleThread(false)) return;
    MarkDocumentModified();
    if (historyEnabled && history) history->AddStep(kStepDocument, -1, u"VisualChanges", 0, 0, nullptr, 0);
    // The base class is named on purpose: this class's own OnOK would start another run instead of
    // closing.
    CAlgorithmDialog::OnOK();
}

int RunVisualDialog(int mode)
{
    CVisualDlg dialog(mode);
    // Returns -1 when the dialog can't be created, otherwise what DoModal returns.
    if (!dialog.Create(CVisualDlg::kTemplateId)) return -1;
    return dialog.DoModal();
}
