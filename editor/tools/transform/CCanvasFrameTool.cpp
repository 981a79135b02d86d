/*
 * Turns four image corners into a cropped document and carries that work out for the crop tools. A
 * crop has two halves: MakeCrop or MakeFreeCrop fills a MadeCrop while only reading the document,
 * then PlaceCropAndRecord puts the result in and writes the history step. RunCrop ties them
 * together, giving the first half to the page's runner as the work and the second to the Apply
 * which that work returns. The other members supply canvas size and zoom, draw the confirm mark
 * and test points against the frame.
 */
#include "editor/tools/transform/CCanvasFrameTool.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "algorithms/geometry/PerspectiveCrop.h"
#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "editor/commands/DirectCommands.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/CSEditView.h"

int CCanvasFrameTool::CanvasWidth() const
{
    const CBVDoc* d = view ? view->Document() : nullptr;
    return d ? int(d->width) : testWidth;
}

int CCanvasFrameTool::CanvasHeight() const
{
    const CBVDoc* d = view ? view->Document() : nullptr;
    return d ? int(d->height) : testHeight;
}

// Callers divide by the result (6 / UnitZoom() in a hit test), so zero and negative zooms must not
// get through.
double CCanvasFrameTool::UnitZoom() const
{
    if (!view) return testZoom > 0 ? testZoom : 1.0;
    const double z = view->zoom / view->Density();
    return z > 0 ? z : 1.0;
}

Rect CCanvasFrameTool::AddOkMark(OverlaySnapshot& marks, int x, int y) const
{
    if (!stamps.empty()) {
        marks.stamps.push_back({x, y, 0});
    } else {
        constexpr uint32_t kFill = 0xFF30A030, kEdge = 0xFFE6E6E6, kTick = 0xFFFFFFFF;
        marks.boxes.push_back({x, y, x + kOkSide, y + kOkSide, kFill, kEdge});
        marks.lines.push_back({x + 6, y + 12, x + 10, y + 17, kTick});
        marks.lines.push_back({x + 10, y + 17, x + 18, y + 7, kTick});
    }
    return Rect(x, y, x + kOkSide, y + kOkSide);
}

namespace {

void QuadOfCorners(const SPoint corners[4], PerspectiveCrop::Quad& quad)
{
    // Flat layout: corner i has its x at 2 * i and its y at 2 * i + 1, so corner 2 sits at 4 and
    // 5.
    for (size_t i = 0; i < 4; ++i) {
        quad[2 * i] = corners[i].x;
        quad[2 * i + 1] = corners[i].y;
    }
}

}  // namespace

bool MakeCrop(const CBVDoc& doc, const SPoint corners[4], double angle, MadeCrop& made)
{
    made.warp = angle != 0;
    if (!made.warp) {
        // A frame without area (a click that never moved) cuts nothing.
        return corners[0].x != corners[3].x && corners[0].y != corners[3].y &&
               MakeCroppedDocument(doc, corners[0].x, corners[0].y, corners[3].x, corners[3].y, made.cut);
    }
    PerspectiveCrop::Quad quad;
    QuadOfCorners(corners, quad);
    return PerspectiveCrop().MakeWarped(doc, quad, made.warped);
}

bool MakeFreeCrop(const CBVDoc& doc, const SPoint corners[4], MadeCrop& made)
{
    made.warp = true;
    PerspectiveCrop::Quad quad;
    QuadOfCorners(corners, quad);
    return PerspectiveCrop().MakeWarped(doc, quad, made.warped);
}

bool PlaceCropAndRecord(CBVDoc& doc, EditHistory* history, MadeCrop& made, const char16_t* stepKey)
{
    if (made.warp) {
        if (!PerspectiveCrop::PlaceWarped(doc, made.warped)) return false;
        if (history) history->AddStep(kStepDocument, 0, stepKey, 0, 0, nullptr, 0);
        return true;
    }
    // The upright cut is done again from its rectangle (the whole canvas
    // where it changed nothing).
    const ReshapedDocument& cut = made.cut;
    // The recorded corners are inclusive, hence the minus one: an unchanged 800 x 600 cut is
    // recorded as 0,0 to 799,599. They are read out before made.cut is handed over for placing.
    const bool whole = cut.kind != ReshapedDocument::Kind::Crop;
    const int32_t x0 = whole ? 0 : cut.x0, y0 = whole ? 0 : cut.y0;
    const int32_t x1 = whole ? cut.width - 1 : cut.x1, y1 = whole ? cut.height - 1 : cut.y1;
    if (!PlaceReshapedDocument(doc, made.cut)) return false;
    doc.changed = 1;
    if (history) RecordCrop(doc, *history, stepKey, x0, y0, x1, y1);
    return true;
}

bool CCanvasFrameTool::RunCrop(const char* logName, const char16_t* stepKey,
                               std::function<bool(const CBVDoc&, MadeCrop&)> make)
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc || !make) return false;
    CSEditView* v = view;
    CSEditPage* page = v->Page();
    // Shared by both closures: the work fills it, the Apply places it later, after RunCrop itself
    // may have returned.
    auto made = std::make_shared<MadeCrop>();
    // The log name is copied, but stepKey travels as a bare pointer, so its string must outlive
    // the run, as a literal does.
    const std::string name = logName;
    EditRunner::Work work = [doc, v, page, made, make = std::move(make), name, stepKey](const std::atomic<bool>&) {
        const bool ok = make(*doc, *made);
        return EditRunner::Apply([doc, v, page, made, ok, name, stepKey] {
            if (!ok || !PlaceCropAndRecord(*doc, page ? &page->history : nullptr, *made, stepKey)) {
                if (page) page->Log(name + ": the crop failed");
                return;
            }
            if (page)
                page->Log(name + ": cropped to " + std::to_string(doc->width) + "x" + std::to_string(doc->height));
            v->BestFit();
        });
    };
    if (!page) {
        const std::atomic<bool> stop{false};
        if (EditRunner::Apply apply = work(stop)) apply();
        return true;
    }
    return page->runner.Start(name, std::move(work));
}

bool CCanvasFrameTool::InsideCorners(const SPoint corners[4], int x, int y)
{
    // Corners are stored row by row; swapping the last two walks round the outline instead of
    // across it.
    const SPoint q[4] = {corners[0], corners[1], corners[3], corners[2]};
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        SPoint a = q[i], b = q[(i + 1) % 4];
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b);
        // The upper end counts and the lower does not, so a corner shared by two edges is not
        // counted twice.
        if (y < a.y || y >= b.y) continue;
        // In a square from 0,0 to 10,10 the point 0,5 has one crossing and is inside; 10,5 has two
        // and is outside.
        if (a.x + int64_t(b.x - a.x) * (y - a.y) / (b.y - a.y) <= x) ++count;
    }
    return count % 2 == 1;
}
