#include "editor/tools/transform/CTransTool.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "algorithms/geometry/CShapeTransform.h"
#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/CSEditView.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/dialogs/CProgDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace {
constexpr uint32_t kVkReturn = 13;
constexpr uint32_t kVkEscape = 27;

constexpr int kPanelIdOffset = 30000;

// The final transform on the algorithm thread behind the progress box: the
// box shows how far it is and its close button stops it.  The tool's saved
// layer image is its own, so nothing else touches the source meanwhile.
class FinalTransformRun : public CAlgorithm {
public:
    const PixelBuffer16* source = nullptr;
    ShapeTransformParams params;
    PixelBuffer16 result;
    int Run() override
    {
        if (!source) return 0;
        CShapeTransform transform;
        transform.SetParent(this, 0, 100);
        const bool done = transform.Transform(*source, result, params);
        return done && !transform.WasCancelled() && !WasCancelled() && result.HasPixels() ? 1 : 0;
    }
};

double Distance(SPoint a, SPoint b) { return std::hypot(double(a.x - b.x), double(a.y - b.y)); }

const char16_t* Text(const char16_t* key)
{
    const char16_t* t = UIResource().Table().Lookup(key);
    return t ? t : key;
}
}  // namespace

CTransTool::CTransTool()
{
    clampToImage = false;
    turnAnywhere = true;
    veil = false;
    guides = false;
}

CTransTool::~CTransTool() = default;

int CTransTool::IsTransformPending() const
{
    if (startRect.left == startRect.right) return 0;
    const Rect& r = startRect;
    return pts[0].x != r.left || pts[2].x != r.left || pts[0].y != r.top || pts[1].y != r.top ||
                   pts[1].x != r.right || pts[3].x != r.right || pts[2].y != r.bottom || pts[3].y != r.bottom
               ? 1
               : 0;
}

bool CTransTool::LayerPresent() const
{
    if (!document || !layer) return false;
    CriticalLock d(document->lock);
    return std::find(document->layers.begin(), document->layers.end(), layer) != document->layers.end();
}

void CTransTool::SetMode(int mode)
{
    switch (mode) {
    case kModeKeepRatio:
        ratioLock = true;
        freeCorners = false;
        if (savedImage.width > 0 && savedImage.height > 0) ratio = double(savedImage.width) / savedImage.height;
        break;
    case kModeKeepShape:
        ratioLock = false;
        freeCorners = false;
        break;
    case kModeFree:
        ratioLock = false;
        freeCorners = true;
        break;
    default: return;
    }
    if (auto* panel = dynamic_cast<CPanelSprite*>(optionsPanel.get())) {
        CriticalLock g(panel->lock);
        for (int item : {kModeKeepRatio, kModeKeepShape, kModeFree}) panel->CheckItem(item, item == mode);
    }
    PublishFrame();
}

int CTransTool::CurrentMode() const
{
    if (freeCorners) return kModeFree;
    return ratioLock ? kModeKeepRatio : kModeKeepShape;
}

int CTransTool::CreateOptionsPanel(int id, const PixelBuffer8* toolIcon, const char16_t* toolTitle)
{
    if (!CTool::CreateOptionsPanel(id, toolIcon, toolTitle)) return 0;
    auto made = std::make_unique<CPanelSprite>();
    const char16_t* keys[3] = {u"transkeepratio", u"transkeepshape", u"transfree"};
    const int items[3] = {kModeKeepRatio, kModeKeepShape, kModeFree};
    const int frames[3] = {0, 1, 3};
    PixelBuffer8 icons[3], dense[3];
    bool allIcons = true;
    for (int i = 0; i < 3; ++i) {
        CCropTool::LoadSkinFrame(u"freetrans.png", 24, frames[i], icons[i], dense[i]);
        allIcons = allIcons && icons[i].pixels;
    }
    // The icons with their tips; captions instead when the skin lacks them.
    const int side = allIcons ? 30 : 100;
    if (!made->Create(nullptr, g_renderWindow.load(), id + kPanelIdOffset, 5, Rect(0, 0, allIcons ? 100 : 300, 40)))
        return 0;
    for (int i = 0; i < 3; ++i)
        if (!made->AddItem(items[i], 2, allIcons ? u"" : Text(keys[i]), Text(keys[i]), allIcons ? &icons[i] : nullptr,
                           side * i, 5, side * i + side, 35, allIcons && dense[i].pixels ? &dense[i] : nullptr))
            return 0;
    made->CheckItem(kModeKeepRatio, true);
    // A panel of an earlier CreateTools goes first, as ReleaseToolPanels
    // lets it go.
    if (optionsPanel) optionsPanel->Release(1);
    optionsPanel = std::move(made);
    return 1;
}

void CTransTool::OnPanelMessage(const SpriteMessage& msg)
{
    if (msg.id == static_cast<int32_t>(SPM_PANEL_CLICK)) SetMode(int(msg.wParam));
}

int CTransTool::Activate()
{
    document = view ? view->Document() : nullptr;
    layer = nullptr;
    startRect = Rect(0, 0, 0, 0);
    previews = 0;
    CSEditPage* page = view ? view->Page() : nullptr;
    if (!document) return 0;
    CBVLayer* active = document->GetActiveLayer();
    if (!active || !active->movable) {
        if (page && page->services.tell) page->services.tell(u"toolCannotTrans");
        return 0;
    }
    CCropTool::Activate();
    int w, h;
    {
        CriticalLock l(active->lock);
        if (!savedImage.CopyFrom(active->image)) return 0;
        savedOffset = SPoint{active->x, active->y};
        w = active->image.width;
        h = active->image.height;
    }
    if (w <= 0 || h <= 0) return 0;
    layer = active;
    part = kPartNone;
    UpdateFrame(false, false, savedOffset.x, savedOffset.y, savedOffset.x + w, savedOffset.y + h, 0);
    frameExists = true;
    startRect = Rect(savedOffset.x, savedOffset.y, savedOffset.x + w, savedOffset.y + h);
    SetMode(kModeKeepRatio);
    PublishFrame();
    if (page) page->Log("transform tool: active on " + std::to_string(w) + "x" + std::to_string(h));
    return 1;
}

void CTransTool::RestoreLayer()
{
    if (!LayerPresent() || !savedImage.pixels) return;
    {
        CriticalLock l(layer->lock);
        PixelBuffer16 back;
        if (back.CopyFrom(savedImage)) layer->image = std::move(back);
        layer->x = savedOffset.x;
        layer->y = savedOffset.y;
    }
    document->changed = 1;
}

int CTransTool::DropUnfinished()
{
    if (!IsTransformPending()) return 0;
    if (captured) {
        captured = 0;
        if (view && view->window) view->window->ReleaseSpriteCapture(view);
    }
    dragging = false;
    RestoreLayer();
    const Rect start = startRect;
    part = kPartNone;
    UpdateFrame(false, false, start.left, start.top, start.right, start.bottom, 0);
    startRect = start;
    PublishFrame();
    return 1;
}

void CTransTool::Deactivate()
{
    if (captured) {
        captured = 0;
        if (view && view->window) view->window->ReleaseSpriteCapture(view);
    }
    dragging = false;
    if (IsTransformPending()) {
        CSEditPage* page = view ? view->Page() : nullptr;
        const int answer = page && page->services.ask ? page->services.ask(u"confirmtrans") : 0;
        // Only a plain No puts the layer back: Esc, the box's close button or
        // no box at all keep the transform as one step that Ctrl+Z takes back.
        if (answer != kEditAnswerNo) ApplyCrop();
        else RestoreLayer();
    }
    startRect = Rect(0, 0, 0, 0);
    frameExists = false;
    part = kPartNone;
    PublishFrame();
    savedImage.Free();
    layer = nullptr;
}

int CTransTool::OnToolKey(uint32_t key)
{
    // Esc is the view's: it selects no tool, which asks about a change.
    if (key == kVkEscape) return 0;
    if (key == kVkReturn && !IsTransformPending()) return 0;
    return CCropTool::OnToolKey(key);
}

void CTransTool::UpdatePreview() { ComputeTransform(false); }

bool CTransTool::ComputeTransform(bool final)
{
    if (!LayerPresent() || !savedImage.pixels) return false;
    const int left = std::min({pts[0].x, pts[1].x, pts[2].x, pts[3].x});
    const int top = std::min({pts[0].y, pts[1].y, pts[2].y, pts[3].y});
    const int right = std::max({pts[0].x, pts[1].x, pts[2].x, pts[3].x}) + 1;
    const int bottom = std::max({pts[0].y, pts[1].y, pts[2].y, pts[3].y}) + 1;
    // The layer never grows past the largest canvas side.
    constexpr int kMaxSide = 20000;
    if (right - left < 1 || bottom - top < 1 || right - left > kMaxSide || bottom - top > kMaxSide) return false;
    ShapeTransformParams p;
    p.outputWidth = right - left;
    p.outputHeight = bottom - top;
    for (int i = 0; i < 4; ++i) {
        p.corners[2 * size_t(i)] = pts[i].x - left;
        p.corners[2 * size_t(i) + 1] = pts[i].y - top;
    }
    p.midpoints = {(pts[2].x + pts[3].x) / 2 - left, (pts[2].y + pts[3].y) / 2 - top, (pts[1].x + pts[3].x) / 2 - left,
                   (pts[1].y + pts[3].y) / 2 - top};
    const double bottomSide = Distance(pts[2], pts[3]), topSide = Distance(pts[0], pts[1]);
    const double leftSide = Distance(pts[0], pts[2]), rightSide = Distance(pts[1], pts[3]);
    const double horizontal = bottomSide + topSide > 0 ? bottomSide / (bottomSide + topSide) : 0.5;
    const double vertical = leftSide + rightSide > 0 ? rightSide / (leftSide + rightSide) : 0.5;
    p.shape = {0, 1, 0, 1, horizontal, 1, 0, 0, 1, 1, 1, vertical};
    p.step = final ? 1 : uint8_t(std::clamp(int(1 / UnitZoom()), 2, 255));
    PixelBuffer16 out;
    if (final) {
        FinalTransformRun run;
        run.source = &savedImage;
        run.params = p;
        // The box is modal: a pointer still held by the view would keep
        // every click from it.
        ReleasePointer();
        const int kept = RunAlgorithmWithProgress(&run, nullptr, Text(u"histrans"), nullptr, nullptr,
                                                  ProgressTarget::kNone);
        if (view && view->window) view->window->SetFocusSprite(view, 0);
        if (!kept) return false;
        out = std::move(run.result);
    } else {
        CShapeTransform transform;
        if (!transform.Transform(savedImage, out, p)) return false;
    }
    {
        CriticalLock l(layer->lock);
        layer->image = std::move(out);
        layer->x = left;
        layer->y = top;
    }
    document->changed = 1;
    ++previews;
    return true;
}

bool CTransTool::ApplyCrop()
{
    startRect = Rect(0, 0, 0, 0);
    CSEditPage* page = view ? view->Page() : nullptr;
    if (!ComputeTransform(true)) {
        RestoreLayer();
        if (page) page->Log("transform tool: the transform failed");
        return false;
    }
    if (page) {
        page->history.AddStep(kStepLayer, document->activeLayer, u"histrans", 0, 0, nullptr, 0);
        page->Log("transform tool: applied at " + std::to_string(layer->x) + "," + std::to_string(layer->y) + " " +
                  std::to_string(layer->image.width) + "x" + std::to_string(layer->image.height));
    }
    return true;
}
