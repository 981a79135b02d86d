#include "editor/tools/transform/CTransTool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/CSEditView.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace {
constexpr uint32_t kVkReturn = 13;
constexpr uint32_t kVkEscape = 27;

constexpr int kPanelIdOffset = 30000;

// The final transform: the saved image, taken over from the tool (which
// ends with the run), and what the runner's thread makes of it.
struct FinalTransform {
    PixelBuffer16 source;
    SPoint sourcePlace{0, 0};
    ShapeTransformParams params;
    SPoint place{0, 0};
    PixelBuffer16 result;
    bool done = false;
};

// On the UI thread once the transform is done: the layer takes the result
// and its step is recorded in one go, or it gets its saved image back.
void PutFinalTransform(CSEditPage* page, CBVDoc& doc, CBVLayer* layer, FinalTransform& run)
{
    // The preview the view showed meanwhile gives way to the layer.
    if (page) page->view.DropStandIn(layer);
    int index = -1;
    {
        CriticalLock d(doc.lock);
        const auto at = std::find(doc.layers.begin(), doc.layers.end(), layer);
        if (at != doc.layers.end()) index = int(at - doc.layers.begin());
    }
    if (index < 0) {
        if (page) page->Log("transform tool: the layer went before the transform was done");
        return;
    }
    {
        CriticalLock l(layer->lock);
        layer->image = std::move(run.done ? run.result : run.source);
        const SPoint at = run.done ? run.place : run.sourcePlace;
        layer->x = at.x;
        layer->y = at.y;
    }
    doc.changed = 1;
    if (!run.done) {
        if (page) page->Log("transform tool: the transform failed");
        return;
    }
    if (!page) return;
    page->history.AddStep(kStepLayer, index, u"histrans", 0, 0, nullptr, 0);
    page->Log("transform tool: applied at " + std::to_string(layer->x) + "," + std::to_string(layer->y) + " " +
              std::to_string(layer->image.width) + "x" + std::to_string(layer->image.height));
}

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

void CTransTool::AimPreviewWake()
{
    if (view && view->window && view->serial) {
        const int serial = view->serial;
        previewJob.SetWake([serial] { PostSpriteMessageToSerial(serial, kToolWorkDoneMessage, 0, 0); });
    } else {
        previewJob.SetWake(nullptr);
    }
}

int CTransTool::Activate()
{
    // No preview of an earlier activation may land on this one.
    previewJob.Cancel();
    if (view) view->DropStandIn();
    AimPreviewWake();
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
    previewJob.Cancel();
    if (view) view->DropStandIn(layer);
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
        if (view && view->window) view->window->Captures().Release(view);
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
        if (view && view->window) view->window->Captures().Release(view);
    }
    dragging = false;
    if (IsTransformPending()) {
        CSEditPage* page = view ? view->Page() : nullptr;
        const int answer = page && page->services.ask ? page->services.ask(u"confirmtrans") : 0;
        // Only a plain No puts the layer back: Esc, the box's close button or
        // no box at all keep the transform as one step that Ctrl+Z takes back.
        if (answer != kEditAnswerNo) ApplyCrop();
        else RestoreLayer();
    } else if (view) {
        view->DropStandIn(layer);
    }
    previewJob.Cancel();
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

bool CTransTool::FrameTransform(bool final, ShapeTransformParams& p, SPoint& place) const
{
    const int left = std::min({pts[0].x, pts[1].x, pts[2].x, pts[3].x});
    const int top = std::min({pts[0].y, pts[1].y, pts[2].y, pts[3].y});
    const int right = std::max({pts[0].x, pts[1].x, pts[2].x, pts[3].x}) + 1;
    const int bottom = std::max({pts[0].y, pts[1].y, pts[2].y, pts[3].y}) + 1;
    // The layer never grows past the largest canvas side.
    constexpr int kMaxSide = 20000;
    if (right - left < 1 || bottom - top < 1 || right - left > kMaxSide || bottom - top > kMaxSide) return false;
    p = ShapeTransformParams{};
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
    place = SPoint{left, top};
    return true;
}

void CTransTool::UpdatePreview()
{
    ShapeTransformParams p;
    SPoint place;
    if (!LayerPresent() || !savedImage.pixels || !FrameTransform(false, p, place)) return;
    // The job reads the saved image, which stays until the job is cancelled.
    const PixelBuffer16* source = &savedImage;
    Rect shown;
    double zoomFactor = 0;
    int w = 0, h = 0;
    if (view && view->ShownPart(shown, zoomFactor, w, h)) {
        // Only what the view shows, at its zoom: for every picture pixel the
        // place of the result it would show there.  A result pixel is the
        // mean of four samples an eighth of a pixel either side of
        // (x + 0.125, y + 0.125); one sample there stands for it.
        std::vector<double> columns = CSEditView::LayerSamplePositions(w, shown.Width(), shown.left, place.x,
                                                                       p.outputWidth, zoomFactor, 0.125);
        std::vector<double> rows = CSEditView::LayerSamplePositions(h, shown.Height(), shown.top, place.y,
                                                                    p.outputHeight, zoomFactor, 0.125);
        previewJob.Request([source, p, place, shown, zoomFactor, columns = std::move(columns),
                            rows = std::move(rows)](Preview& out, const std::atomic<bool>& stop) {
            CShapeTransform transform;
            transform.stop = &stop;
            if (!transform.TransformAt(*source, out.image, p, columns, rows)) return false;
            out.place = place;
            out.forView = true;
            out.viewSource = shown;
            out.viewZoom = zoomFactor;
            return true;
        });
        OnWorkDone();
        return;
    }
    // No picture to show it in: the layer itself takes a sampled preview.
    if (view) view->DropStandIn(layer);
    previewJob.Request([source, p, place](Preview& out, const std::atomic<bool>& stop) {
        CShapeTransform transform;
        transform.stop = &stop;
        if (!transform.Transform(*source, out.image, p)) return false;
        out.place = place;
        return true;
    });
    // Made at once when there is no window to wake.
    OnWorkDone();
}

void CTransTool::OnWorkDone()
{
    Preview preview;
    if (!previewJob.Take(preview) || !LayerPresent()) return;
    if (preview.forView) {
        if (!view) return;
        view->ShowInstead(layer, std::move(preview.image), preview.viewSource, preview.viewZoom);
    } else {
        CriticalLock l(layer->lock);
        layer->image = std::move(preview.image);
        layer->x = preview.place.x;
        layer->y = preview.place.y;
    }
    document->changed = 1;
    ++previews;
    if (CSEditPage* page = view ? view->Page() : nullptr)
        page->Log("transform tool: preview " + std::to_string(previews) + " at " + std::to_string(preview.place.x) +
                  "," + std::to_string(preview.place.y));
}

void CTransTool::OnViewMoved()
{
    if (IsTransformPending()) UpdatePreview();
}

bool CTransTool::ApplyCrop()
{
    startRect = Rect(0, 0, 0, 0);
    // No preview lands after this; the saved image is the run's from here.
    previewJob.Cancel();
    CSEditPage* page = view ? view->Page() : nullptr;
    auto run = std::make_shared<FinalTransform>();
    if (!LayerPresent() || !savedImage.pixels || !FrameTransform(true, run->params, run->place)) {
        RestoreLayer();
        if (page) page->Log("transform tool: the transform failed");
        return false;
    }
    if (!page && view) view->DropStandIn(layer);
    run->source = std::move(savedImage);
    run->sourcePlace = savedOffset;
    CBVDoc* doc = document;
    CBVLayer* target = layer;
    // The work only reads the image it holds; the layer and the step change
    // on the UI thread.
    const EditRunner::Work work = [run, page, doc, target](const std::atomic<bool>& stop) -> EditRunner::Apply {
        CShapeTransform transform;
        transform.stop = &stop;
        run->done = transform.Transform(run->source, run->result, run->params) && run->result.HasPixels();
        return [run, page, doc, target] { PutFinalTransform(page, *doc, target, *run); };
    };
    if (page && page->runner.Start("transform", work)) return true;
    // No runner, or none to be had: here and now.
    const std::atomic<bool> never{false};
    if (EditRunner::Apply apply = work(never)) apply();
    return run->done;
}
