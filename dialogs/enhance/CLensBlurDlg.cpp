/*
 * Runs a lens blur on a layer from a chosen aperture shape, radius, highlight and rotation,
 * optionally with a blur radius that varies by depth. Controls and clicks change the dialog's
 * state and ask for a new preview run; RunAlgorithm then turns that state into parameters, an
 * aperture mask and, outside plain mode, a per-pixel radius map. The focus point and horizon are
 * kept in thousandths of the preview rectangle, so the same numbers serve the map at any shrink
 * factor and the guide lines drawn over the small preview. Initialisation must build the aperture
 * panel, menu and preview picture before the first run is requested.
 */
#include "dialogs/enhance/CLensBlurDlg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "core/kernels/BoxShrink.h"
#include "core/kernels/ImageResample.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSSlider.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr double kPi = 3.1415926536;
constexpr uint32_t kLightGrey = 0xFFE6E6E6;  // BGRA as one value: 230, 230, 230
constexpr uint32_t kGrey = 0xFF808080;       // 128, 128, 128
// Indexed by the depth mode: 0 plain, 1 tunnel, 2 horizon. The menu commands follow the same
// order, so a new mode has to be added in both places and in the clamps.
constexpr const char16_t* kDepthKeys[] = {u"depthPlain", u"depthTunnel", u"depthHorizon"};

// Blends `colour` over one pixel with weight w (0..1); the pixel becomes opaque.
void Plot(PixelBuffer8& dest, int x, int y, uint32_t colour, double w)
{
    if (x < 0 || y < 0 || x >= dest.width || y >= dest.height || w <= 0) return;
    uint8_t* p = dest.Row(y) + size_t(x) * 4;
    // The weight becomes 0..256 rather than 0..255, so full weight gives the colour exactly after
    // the shift by 8. Half weight is 128: 230 over 0 gives 230 * 128 >> 8 = 115.
    const int k = static_cast<int>(std::lround(std::min(w, 1.0) * 256));
    for (int c = 0; c < 3; ++c) {
        const int s = static_cast<int>((colour >> (8 * c)) & 0xFF);
        p[c] = static_cast<uint8_t>((s * k + p[c] * (256 - k)) >> 8);
    }
    p[3] = 255;
}

// An antialiased line one pixel wide: along the longer axis one step a
// pixel, the coverage shared between the two pixels across it.
void DrawSmoothLine(PixelBuffer8& dest, double x0, double y0, double x1, double y1, uint32_t colour)
{
    // Swapping the axes of a steep line keeps the gradient within -1..1, so one step a pixel
    // leaves no gaps. The loop swaps the coordinates back when it plots.
    const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const double dx = x1 - x0;
    // After the swap dx is the longer reach, so a dx near zero means both ends coincide; the test
    // avoids 0 / 0 and a single point is drawn.
    const double gradient = dx < 1e-9 ? 0.0 : (y1 - y0) / dx;
    const int first = static_cast<int>(std::lround(x0));
    const int last = static_cast<int>(std::lround(x1));
    for (int x = first; x <= last; ++x) {
        const double y = y0 + gradient * (x - x0);
        // Floor, not a plain cast, keeps f in 0..1 for negative positions too; Plot drops whatever
        // lies outside the buffer.
        const int iy = static_cast<int>(std::floor(y));
        const double f = y - iy;
        if (steep) {
            Plot(dest, iy, x, colour, 1.0 - f);
            Plot(dest, iy + 1, x, colour, f);
        } else {
            Plot(dest, x, iy, colour, 1.0 - f);
            Plot(dest, x, iy + 1, colour, f);
        }
    }
}

}  // namespace

CLensBlurDlg::CLensBlurDlg() = default;

CLensBlurDlg::~CLensBlurDlg()
{
    CLensBlurDlg::Release(1);
}

void CLensBlurDlg::Release(int flag)
{
    depthMenu.Release(flag);
    CFilterDialog::Release(flag);
}

int CLensBlurDlg::ApertureMaskOf(const PixelBuffer8& frame, MaskBuffer8& mask)
{
    if (!frame.HasPixels() || !mask.Create(frame.width, frame.height)) return 0;
    for (int32_t y = 0; y < frame.height; ++y) {
        const uint8_t* s = frame.Row(y);
        uint8_t* d = mask.Row(y);
        // Byte 1 of a BGRA pixel is green; that one channel serves as the aperture's coverage, and
        // alpha is ignored.
        for (int32_t x = 0; x < frame.width; ++x) d[x] = s[size_t(x) * 4 + 1];
    }
    return 1;
}

bool CLensBlurDlg::VisibleLayerAbove(const CBVDoc* doc)
{
    if (!doc) return false;
    CriticalLock g(doc->lock);
    for (int i = doc->activeLayer + 1; i < doc->LayerCount(); ++i)
        if (const CBVLayer* layer = doc->GetLayer(i); layer && layer->visible) return true;
    return false;
}

double CLensBlurDlg::RadiusAtFactor(int radius, int factor)
{
    // Rounds to the nearest whole radius: 8 at factor 3 gives 3. A small radius can vanish, as 1
    // at factor 4 gives 0.
    return factor <= 1 ? radius : std::floor(double(radius) / factor + 0.5);
}

int CLensBlurDlg::BuildDepthMap(MaskBuffer8& out, int32_t w, int32_t h, const LensDepthModel& m, int factor)
{
    // Plain mode is refused here, so callers must leave the map out for mode 0 instead of asking
    // for an empty one.
    if (m.mode <= 0 || m.mode > 2 || w <= 0 || h <= 0 || factor < 1 || !out.Create(w, h)) return 0;
    // The depth of a column and of a row (tunnel) or of a row (horizon);
    // trunc(e x 255), e the larger of the two reaches in tunnel mode.
    auto reach = [](int64_t at, int64_t focus) {
        // Each side of the focus is scaled by its own length, so depth rises towards both edges
        // however far off centre the focus is. With focus 500, position 0 gives 500 / 500 = 1 and
        // position 999 gives 499 / 501. The 1001 keeps the span above zero even for a focus of
        // 1000.
        const int64_t span = at < focus ? focus : 1001 - focus;
        return span == 0 ? 0.0 : double(std::llabs(focus - at)) / double(span);
    };
    std::vector<double> columnReach(size_t(w), 0.0);
    if (m.mode == 1)
        for (int32_t c = 0; c < w; ++c) columnReach[size_t(c)] = reach(int64_t(c) * 1000 / w, m.focusX);
    // The radius of every depth 0..255.
    const int f = static_cast<int>(std::trunc(m.focus * 255.0 / 100.0)) + 30;
    // The radius depends on depth alone, so 256 entries replace the divisions for each pixel. For
    // focus 0..100, f runs from 30 to 285, the same span as g below; blur is zero where the two
    // are equal. Focus 100 is sharp at depth 0, focus 0 at depth 255.
    uint8_t radiusOfDepth[256];
    for (int depth = 0; depth < 256; ++depth) {
        const int g = 285 - depth;
        // The larger over the smaller, so q is at least 1 and blur grows on both sides of the
        // sharp depth. It reaches its limit at q = 11.
        const double q = f > g ? double(f) / g : double(g) / f;
        const double k = std::min((q - 1.0) / 10.0, 1.0);
        // The map can hold up to twice the slider's radius. Radius 8, focus 0, depth 0: q = 285 /
        // 30 = 9.5, k = 0.85, and 16 * 0.85 + 0.5 truncates to 14. The largest slider radius, 64,
        // gives 128 and still fits a byte.
        const double v = std::trunc(m.radius * 2.0 * k / factor + 0.5);
        radiusOfDepth[depth] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    for (int32_t r = 0; r < h; ++r) {
        const int64_t b = int64_t(r) * 1000 / h;
        uint8_t* row = out.Row(r);
        if (m.mode == 2) {
            // Rows above the horizon have depth 0; below it depth grows towards the bottom. With
            // horizon 500, a row at 750 gives 250 / 501, which is depth 127.
            const double e = b < m.horizon ? 0.0 : double(b - m.horizon) / double(1001 - m.horizon);
            std::fill(row, row + w, radiusOfDepth[std::clamp(static_cast<int>(e * 255.0), 0, 255)]);
            continue;
        }
        const double ey = reach(b, m.focusY);
        for (int32_t c = 0; c < w; ++c) {
            // Taking the larger reach makes lines of equal depth rectangles around the focus,
            // matching the nested frames DrawPreview shows.
            const double e = std::max(columnReach[size_t(c)], ey);
            row[c] = radiusOfDepth[std::clamp(static_cast<int>(e * 255.0), 0, 255)];
        }
    }
    return 1;
}

int CLensBlurDlg::SliderValue(int id, int fallback)
{
    CSSlider* s = SliderItem(id);
    return s ? s->value / s->Divisor() : fallback;
}

LensDepthModel CLensBlurDlg::Model()
{
    LensDepthModel m;
    m.mode = depthMode;
    m.focusX = focusX;
    m.focusY = focusY;
    m.horizon = horizon;
    m.focus = SliderValue(kFocusSlider, 0);
    m.radius = SliderValue(kRadiusSlider, 8);
    return m;
}

int CLensBlurDlg::CreateAperturePanel()
{
    CDialogControl* place = GetDlgItem(kAperturePlace);
    if (!place || !window) return 0;
    const CUIPainter& painter = UIResource().Painter();
    if (!painter.LoadSkinStrip(apertureFrames, u"aperture.png", kApertureSize, 1) ||
        apertureFrames.Count() < kApertureCount)
        return 0;
    for (int i = 0; i < kApertureCount; ++i)
        if (apertureFrames.Get(i)->width != kApertureSize || apertureFrames.Get(i)->height != kApertureSize) return 0;
    const Rect r = place->GetRect();
    // The twelve-cell grid, six across and two down, must fit the placeholder, so the tighter
    // direction sets the cell size.
    cellSize = std::min(r.Width() / 6, r.Height() / 2);
    const int icon = cellSize - 4;
    if (icon < 1) return 0;
    const int d = std::max(1, density);
    ImageList denseFrames;
    if (d > 1 && !painter.LoadSkinStrip(denseFrames, u"aperture.png", kApertureSize, d)) return 0;
    if (!aperturePanel.Create(this, window, kPanelId, 2, r)) return 0;
    AddChild(&aperturePanel);
    apertureIcons.Clear();
    denseIcons.Clear();
    for (int i = 0; i < kApertureCount; ++i) {
        PixelBuffer8 small;
        if (!ResizeImage8(*apertureFrames.Get(i), small, icon, icon, 3) || !apertureIcons.AppendCopy(small)) return 0;
        if (d > 1) {
            // A frame absent from the dense strip is replaced by the normal one enlarged, so
            // denseIcons keeps the same indexes as apertureIcons.
            const PixelBuffer8* source = denseFrames.Get(i) ? denseFrames.Get(i) : apertureFrames.Get(i);
            PixelBuffer8 dense;
            if (!ResizeImage8(*source, dense, icon * d, icon * d, 3) || !denseIcons.AppendCopy(dense)) return 0;
        }
    }
    // A second pass, so both icon lists have stopped growing before AddItem receives pointers into
    // them. The item id is the aperture index, which comes back in the panel's click message;
    // index 7 lands in column 1, row 1.
    for (int i = 0; i < kApertureCount; ++i) {
        const int col = i % 6, row = i / 6;
        if (!aperturePanel.AddItem(i, 2, nullptr, nullptr, apertureIcons.Get(i), col * cellSize, row * cellSize,
                                   (col + 1) * cellSize, (row + 1) * cellSize, d > 1 ? denseIcons.Get(i) : nullptr))
            return 0;
    }
    return 1;
}

int CLensBlurDlg::MakePreview()
{
    CDialogControl* place = GetDlgItem(kDepthPreview);
    if (!place || !beforeImage.HasPixels()) return 0;
    previewRect = place->GetRect();
    const int d = std::max(1, density);
    if (previewRect.Width() <= 0 || previewRect.Height() <= 0) return 0;
    // The picture is made in buffer pixels, the rectangle times the density, while previewRect
    // stays in dialog units for hit tests. It is stretched to the rectangle, so the layer's
    // proportions are not kept.
    return ResizeImage16To8(beforeImage, preview, previewRect.Width() * d, previewRect.Height() * d, 2);
}

int CLensBlurDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    CSSlider* radius = SliderItem(kRadiusSlider);
    CSSlider* highlight = SliderItem(kHighlightSlider);
    CSSlider* rotation = SliderItem(kRotationSlider);
    CSSlider* focus = SliderItem(kFocusSlider);
    if (!radius || !highlight || !rotation || !focus || !window) return 0;
    radius->SetRange(1, 64, 8, 1, nullptr);
    highlight->SetRange(0, 100, 0, 1, nullptr);
    rotation->SetRange(0, 360, 0, 1, nullptr);
    // The lower limit matters to BuildDepthMap: focus -10 gives f = -25 + 30 = 5, but -12 would
    // give 0 and a division by zero. Below 0 no depth is fully sharp.
    focus->SetRange(-10, 100, 0, 1, nullptr);
    if (CDialogControl* spare = GetDlgItem(kSpareButton)) spare->Show(false);
    if (!CreateAperturePanel()) return 0;
    if (!depthMenu.EnsureCreated(window, kMenuLevel)) return 0;
    depthMenu.id = kMenuId;
    focusX = 500;
    focusY = 500;
    horizon = 500;
    if (!MakePreview()) return 0;
    if (VisibleLayerAbove(targetDoc)) SetViewMode(kViewInEditor);
    UpdateDepthControls();
    TraceSliders({kRadiusSlider, kHighlightSlider});
    RerunPreview();
    return 1;
}

void CLensBlurDlg::UpdateDepthControls()
{
    if (auto* b = dynamic_cast<CSButton*>(GetDlgItem(kDepthButton))) {
        b->SetCaption(std::u16string(UIText(kDepthKeys[std::clamp(depthMode.load(), 0, 2)])).c_str());
        b->InvalidateAll();
    }
    aperturePanel.UncheckAll();
    aperturePanel.CheckItem(aperture, true);
    aperturePanel.InvalidateAll();
    if (CDialogControl* focus = GetDlgItem(kFocusSlider)) {
        // The focus value enters the result through the depth map alone, so the slider is disabled
        // in plain mode.
        focus->enabled = depthMode > 0 ? 1 : 0;
        focus->wholeDirty = 1;
        focus->InvalidateAll();
    }
}

void CLensBlurDlg::SetDepthMode(int mode)
{
    // The clamp keeps the mode a valid index into kDepthKeys and within what BuildDepthMap
    // accepts.
    depthMode = std::clamp(mode, 0, 2);
    UpdateDepthControls();
    wholeDirty = 1;
    RerunPreview();
}

void CLensBlurDlg::SelectAperture(int index)
{
    if (index < 0 || index >= kApertureCount) return;
    aperture = index;
    UpdateDepthControls();
    RerunPreview();
}

int CLensBlurDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_COMMAND:
        if (msg.wParam == kDepthButton) {
            CDialogControl* button = GetDlgItem(kDepthButton);
            if (!window || !button) return 1;
            depthMenu.Release(0);
            for (int i = 0; i < 3; ++i)
                depthMenu.AddItem(nullptr, kDepthPlainCommand + i, std::u16string(UIText(kDepthKeys[i])).c_str(), nullptr);
            const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
            window->PopupMenu(&depthMenu, true, true, this, r.left, r.bottom);
            return 1;
        }
        break;
    case SPM_MENU_COMMAND:
        // The three commands are consecutive, so subtracting the first one yields the mode.
        if (msg.wParam >= kDepthPlainCommand && msg.wParam <= kDepthPlainCommand + 2) {
            SetDepthMode(static_cast<int>(msg.wParam) - kDepthPlainCommand);
            return 1;
        }
        break;  // the mask menu's choices go on to the base
    case SPM_SLIDER_CHANGED:
        RerunPreview();
        return 1;
    case SPM_PANEL_CLICK:
        // The test against 0 keeps a message without a sender serial from matching a panel that
        // has none yet.
        if (msg.senderSerial == aperturePanel.serial && aperturePanel.serial != 0) {
            SelectAperture(static_cast<int>(msg.wParam));
            return 1;
        }
        break;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

bool CLensBlurDlg::InPreview(int x, int y) const
{
    // Right and bottom are excluded, which keeps a clicked position at 999 thousandths or less.
    return x >= previewRect.left && x < previewRect.right && y >= previewRect.top && y < previewRect.bottom;
}

int CLensBlurDlg::OnMouseMove(int x, int y, uint32_t flags)
{
    if (depthMode > 0 && InPreview(x, y) && window && !dragging) {
        window->Cursor().Hand();
        return 1;
    }
    return CFilterDialog::OnMouseMove(x, y, flags);
}

int CLensBlurDlg::OnSetCursor(int x, int y)
{
    if (depthMode > 0 && InPreview(x, y) && window) {
        window->Cursor().Hand();
        return 1;
    }
    return CFilterDialog::OnSetCursor(x, y);
}

bool CLensBlurDlg::ClickDepthPreview(int x, int y)
{
    if (depthMode == 0 || !InPreview(x, y)) return false;
    const int w = std::max(1, previewRect.Width()), h = std::max(1, previewRect.Height());
    if (depthMode == 1) {
        // Stored relative to the rectangle: a click 50 units into a width of 200 gives 250.
        focusX = (x - previewRect.left) * 1000 / w;
        focusY = (y - previewRect.top) * 1000 / h;
    } else {
        horizon = (y - previewRect.top) * 1000 / h;
    }
    wholeDirty = 1;
    RerunPreview();
    return true;
}

int CLensBlurDlg::OnLButtonDown(int x, int y, uint32_t flags)
{
    // The result is ignored on purpose of passing the click on: the base handles it whether or not
    // the focus moved.
    ClickDepthPreview(x, y);
    return CFilterDialog::OnLButtonDown(x, y, flags);
}

void CLensBlurDlg::DrawPreview()
{
    if (!preview.HasPixels() || !backBuffer.pixels) return;
    const int d = std::max(1, density);
    const int L = previewRect.left * d, T = previewRect.top * d, R = previewRect.right * d, B = previewRect.bottom * d;
    // The fill wipes the previous guide lines, since the picture is blended over the backdrop and
    // would let them show through.
    FillRect(backBuffer, L, T, R, B, 0xFF000000, 255);
    AlphaBlendImage(backBuffer, preview, L, T, 1, 64);
    auto line = [&](double x0, double y0, double x1, double y1, uint32_t c) {
        DrawSmoothLine(backBuffer, x0, y0, x1, y1, c);
    };
    const double W = R - L, H = B - T;
    // Copied once, so all guide lines of this drawing use the same values.
    const int mode = depthMode, fx = focusX, fy = focusY, hy = horizon;
    // Thousandths of the rectangle to buffer pixels.
    auto px = [&](double tx) { return L + W * tx / 1000.0; };
    auto py = [&](double ty) { return T + H * ty / 1000.0; };
    if (mode == 0) {
        for (int k = 1; k <= 5; ++k) {
            const double gx = L + 2 * d + k * (R - L - 4 * d) / 6.0;
            const double gy = T + 2 * d + k * (B - T - 4 * d) / 6.0;
            line(gx, T, gx, B - 1, kLightGrey);
            line(L, gy, R - 1, gy, kLightGrey);
        }
    } else if (mode == 1) {
        const double cx[4] = {0, 1000, 1000, 0}, cy[4] = {0, 0, 1000, 1000};
        // Five frames, at scales 0.6 down to about 0.078, each shrunk towards the focus. With
        // focus 500 and scale 0.6 the corners 0 and 1000 move to 200 and 800.
        for (double s = 0.6; s > 0.05; s *= 0.6) {
            for (int i = 0; i < 4; ++i) {
                const int j = (i + 1) % 4;
                line(px(cx[i] * s + fx * (1 - s)), py(cy[i] * s + fy * (1 - s)),
                     px(cx[j] * s + fx * (1 - s)), py(cy[j] * s + fy * (1 - s)), kGrey);
            }
        }
        for (int i = 0; i < 4; ++i) line(px(fx), py(fy), px(cx[i]), py(cy[i]), kLightGrey);
    } else {
        // Lines crowd towards the horizon: with horizon 500 they fall at 800, 680 and so on. Once
        // the scale drops to 0.05 or less, the last line is drawn on the horizon itself.
        for (double s = 0.6;; s *= 0.6) {
            const double y = s > 0.05 ? py((1 - s) * hy + s * 1000) : py(hy);
            line(L, y, R - 1, y, kGrey);
            if (s <= 0.05) break;
        }
        line(px(500), py(hy), L, B - 1, kLightGrey);
        line(px(500), py(hy), R - 1, B - 1, kLightGrey);
    }
}

int CLensBlurDlg::Draw(uint32_t tick)
{
    // A changed depth mode or focus marks the whole dialog for redrawing.
    const int drew = CFilterDialog::Draw(tick);
    if (drew) {
        DrawPreview();
        InvalidateAll();
    }
    return drew;
}

void CLensBlurDlg::RunAlgorithm()
{
    // No run of this dialog is outstanding here: the masks may change.
    const PixelBuffer8* frame = apertureFrames.Get(aperture);
    if (!frame || !ApertureMaskOf(*frame, apertureMask)) return;
    // A preview at scale blurs the shrunk layer with the sizes shrunk as
    // much: the radius, and the depth map made at the shrunk size.
    const int factor = NextRunFactor();
    // The parameters hold pointers to masks owned by the dialog, so both masks must stay alive and
    // unchanged until the run ends.
    params.aperture = &apertureMask;
    params.radius = RadiusAtFactor(SliderValue(kRadiusSlider, 8), factor);
    params.highlight = SliderValue(kHighlightSlider, 0);
    // Degrees to radians plus half a turn: 0 becomes pi, 90 becomes 1.5 pi.
    params.rotation = SliderValue(kRotationSlider, 0) * kPi * 2 / 360 + kPi;
    // params is kept between runs, so the pointer must be cleared or plain mode would reuse the
    // last depth map.
    params.depthMap = nullptr;
    if (depthMode > 0) {
        // The map must have the size of the shrunk layer. Model() gives the unshrunk radius, as
        // BuildDepthMap divides by the factor itself.
        const int32_t w = BoxShrunkLength(beforeImage.width, factor), h = BoxShrunkLength(beforeImage.height, factor);
        if (!BuildDepthMap(depthMask, w, h, Model(), factor)) return;
        params.depthMap = &depthMask;
    }
    // The run gets the algorithm's own copy, though the mask pointers in it still lead to the
    // dialog's masks.
    algorithm.params = params;
    if (StartFilterRun(&algorithm, &algorithm.params)) ++runsStarted;
}

void CLensBlurDlg::OnOK()
{
    CFilterDialog::OnOK();
    // Checked after the base has handled OK; a refused close or an unchanged layer records no
    // history step.
    if (result != 1 || !layerChanged) return;
    AddPlainStep(u"hisLensBlur");  // the depth map is not stored
}

void CLensBlurDlg::Apply()
{
    CFilterDialog::Apply();
    if (applied == 0) return;
    // After a successful apply the radius goes to its minimum 1, not the initial 8, and rotation
    // and highlight go to 0. Aperture, depth mode and focus are left as they are here.
    if (CSSlider* s = SliderItem(kRadiusSlider)) s->SetValue(1, 1);
    if (CSSlider* s = SliderItem(kRotationSlider)) s->SetValue(0, 1);
    if (CSSlider* s = SliderItem(kHighlightSlider)) s->SetValue(0, 1);
    UpdateDepthControls();
}

int RunLensBlurDialog() { return RunFilterDialogOf<CLensBlurDlg>(); }
