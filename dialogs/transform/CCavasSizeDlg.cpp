/*
 * Lets the user enlarge a picture's canvas: the new size comes from two edits, the old picture's
 * place from a 3 x 3 anchor grid and the fill colour from a swatch. OnInitDialog reads the
 * document's size and builds both panels; panel clicks then change the anchor or the colour and
 * redraw the icons. OK turns these choices into a work function with two stages, one that makes
 * the new canvas and one that places it in the document. Either the dialog runs both stages itself
 * or, when leftWork is set, it hands the work to its caller.
 */
#include "dialogs/transform/CCavasSizeDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "algorithms/geometry/DocumentGeometry.h"
#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "core/codec/ImageFile.h"
#include "dialogs/colour/CColorPickerDlg.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "core/pixels/ImageList.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/window/window/CRenderWindow.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

constexpr int kIconSide = 16;
constexpr int kSwatchSide = 32;
constexpr uint32_t kSquareColour = 0xC8C8C8;
constexpr uint32_t kSwatchFrame = 0xE6E6E6;

// Cell ids by grid position: rows top to bottom, columns left to right.
constexpr int kGrid[3][3] = {{1, 2, 3}, {4, 0, 6}, {5, 8, 7}};

// When no cell has the id, both outputs are left at 3, outside the grid, so a caller must not use
// them after false.
bool CellPosition(int id, int& column, int& row)
{
    for (row = 0; row < 3; ++row)
        for (column = 0; column < 3; ++column)
            if (kGrid[row][column] == id) return true;
    return false;
}

// A 16-unit icon at d pixels a unit: an arrow of "Arrow.png" (frames 0
// left, 1 up, 2 right, 3 down) or the square outline (4).
bool MakeIcon(int kind, int d, PixelBuffer8& out)
{
    if (kind != CCavasSizeDlg::kNone) {
        ImageList arrows;
        if (!UIResource().Painter().LoadSkinStrip(arrows, u"Arrow.png", kIconSide, d)) return false;
        const PixelBuffer8* frame = arrows.Get(kind);
        // A deep copy is needed, since the frame belongs to the local strip, which is gone on
        // return.
        return frame && out.CopyFrom(*frame);
    }
    const int side = kIconSide * d;
    if (!out.Create(side, side)) return false;
    FillRect(out, 0, 0, side, side, 0, 0);
    // Four bars of d pixels keep the outline one unit thick at any density.
    FillRect(out, 0, 0, side, d, kSquareColour, 255);
    FillRect(out, 0, side - d, side, side, kSquareColour, 255);
    FillRect(out, 0, 0, d, side, kSquareColour, 255);
    FillRect(out, side - d, 0, side, side, kSquareColour, 255);
    return true;
}

bool MakeSwatch(const Colour16& c, int d, PixelBuffer8& out)
{
    const int side = kSwatchSide * d;
    if (!out.Create(side, side)) return false;
    // The frame colour fills the whole square and the colour then covers all but a border of d
    // pixels, which remains as the frame.
    FillRect(out, 0, 0, side, side, kSwatchFrame, 255);
    const auto px = ToScreen(c);
    FillRect(out, d, d, side - d, side - d, uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0], 255);
    return true;
}

}  // namespace

CCavasSizeDlg::CCavasSizeDlg() = default;

// The qualified call names this class's Release; a virtual call made in a destructor would not
// reach a derived class either.
CCavasSizeDlg::~CCavasSizeDlg() { CCavasSizeDlg::Release(1); }

void CCavasSizeDlg::Release(int flag)
{
    // The panels are members that were also added as children, so they are released before the
    // base class's own part.
    anchorPanel.Release(flag);
    colourPanel.Release(flag);
    CAlgorithmDialog::Release(flag);
}

int CCavasSizeDlg::CellAt(int column, int row)
{
    // -1 for a position off the grid; AnchorArrows relies on it for anchors at an edge or in a
    // corner.
    if (column < 0 || column > 2 || row < 0 || row > 2) return -1;
    return kGrid[row][column];
}

CCavasSizeDlg::Offset CCavasSizeDlg::AnchorOffset(int a, int64_t dw, int64_t dh)
{
    int column = 1, row = 1;
    // A failed lookup has already overwritten both values, so they are set back to the centre.
    if (!CellPosition(a, column, row)) column = row = 1;
    const auto place = [](int where, int64_t grown) {
        // Growing by 100 x 51, cell 1 (top left) gives offset 0, 0, cell 0 (centre) gives 50, 25
        // and cell 7 (bottom right) gives 100, 51. An odd unit goes to the right or bottom, and
        // shrinkage counts as no growth.
        const int64_t g = std::max<int64_t>(grown, 0);
        return static_cast<int32_t>(where == 0 ? 0 : where == 1 ? g / 2 : g);
    };
    return {place(column, dw), place(row, dh)};
}

std::array<int, 9> CCavasSizeDlg::AnchorArrows(int a)
{
    std::array<int, 9> out;
    out.fill(kNone);
    int ac = 1, ar = 1;
    if (!CellPosition(a, ac, ar)) return out;
    const struct {
        int dc, dr, arrow;
    } steps[] = {{-1, 0, kLeft}, {1, 0, kRight}, {0, -1, kUp}, {0, 1, kDown}};
    // Arrows point away from the anchor to its direct neighbours: for anchor 1, cell 2 gets the
    // right arrow and cell 4 the down arrow. Diagonal cells, the anchor itself and cells further
    // away keep the square.
    for (const auto& s : steps) {
        const int id = CellAt(ac + s.dc, ar + s.dr);
        if (id >= 0) out[size_t(id)] = s.arrow;
    }
    return out;
}

int CCavasSizeDlg::OnInitDialog()
{
    if (!CAlgorithmDialog::OnInitDialog()) return 0;
    // A document set by the caller wins over the inherited target; afterwards both members name
    // the same one.
    if (!document) document = targetDoc;
    if (!document || !window) return 0;
    targetDoc = document;
    {
        // Both sides are read under the document's lock, so they belong to the same state of the
        // picture.
        CriticalLock g(document->lock);
        docWidth = document->width;
        docHeight = document->height;
    }
    // The current size is the lower limit of the edits and kMaxImageSide the upper one, so a
    // larger picture would leave no valid value.
    if (docWidth < 1 || docHeight < 1 || docWidth > kMaxImageSide || docHeight > kMaxImageSide) return 0;
    newWidth = docWidth;
    newHeight = docHeight;
    for (int id : {kWidthEdit, kHeightEdit}) {
        auto* edit = dynamic_cast<CSEditSprite*>(GetDlgItem(id));
        if (!edit) return 0;
        edit->maxLength = kEditChars;
        edit->filterMode = kEditFilterAllowed;
        edit->SetAllowedChars(u"0123456789");
    }
    // Only growth, up to the largest picture the program opens again.
    BindValue(kWidthEdit, &newWidth, DataBinding::kBounded, kMaxImageSide, docWidth);
    BindValue(kHeightEdit, &newHeight, DataBinding::kBounded, kMaxImageSide, docHeight);

    CDialogControl* separator = GetDlgItem(kSeparator);
    CDialogControl* fillLabel = GetDlgItem(kFillLabel);
    if (!separator || !fillLabel) return 0;
    const Rect sep = separator->GetRect();
    const int areaLeft = sep.left + 10, areaRight = Width() - 10;
    // The grid is centred between the separator and the right edge, with 10 units spare on each
    // side: separator at 200 and width 400 give 210 to 390 and a centre of 300. Vertically it
    // follows the separator's middle.
    const int cx = (areaLeft + areaRight) / 2, cy = (sep.top + sep.bottom) / 2;
    if (!anchorPanel.Create(this, window, kAnchorPanelId, 2,
                            Rect(cx - 3 * kCell / 2, cy - 3 * kCell / 2, cx + 3 * kCell / 2, cy + 3 * kCell / 2)))
        return 0;
    AddChild(&anchorPanel);
    const int d = std::max(1, anchorPanel.density);
    // Index k is the arrow kind, with the square last; the dense set is built only above density 1
    // and must be complete before cells refer to it.
    for (int k = 0; k < 5; ++k) {
        if (!MakeIcon(k, 1, icons_[size_t(k)])) return 0;
        if (d > 1 && !MakeIcon(k, d, denseIcons_[size_t(k)])) return 0;
    }
    // Every cell starts with the square; RefreshAnchorIcons below puts in the arrows once all nine
    // items exist.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (!anchorPanel.AddItem(kGrid[row][column], 2, nullptr, nullptr, &icons_[kNone], column * kCell,
                                     row * kCell, (column + 1) * kCell, (row + 1) * kCell,
                                     d > 1 ? &denseIcons_[kNone] : nullptr))
                return 0;

    const int s = sep.left;
    const int b = fillLabel->GetRect().bottom;
    // A 40 x 40 panel centred in the part left of the separator, 10 units below the label: with s
    // = 200 it spans 80 to 120.
    if (!colourPanel.Create(this, window, kColourPanelId, 2, Rect(s / 2 - 20, b + 10, s / 2 + 20, b + 50))) return 0;
    AddChild(&colourPanel);
    PixelBuffer8 swatch, dense;
    const int cd = std::max(1, colourPanel.density);
    if (!MakeSwatch(fill, 1, swatch) || (cd > 1 && !MakeSwatch(fill, cd, dense))) return 0;
    const std::u16string tip(UIText(u"colorpicker"));
    if (!colourPanel.AddItem(kSwatchItem, 1, nullptr, tip.c_str(), &swatch, 0, 0, 40, 40, cd > 1 ? &dense : nullptr))
        return 0;

    RefreshAnchorIcons();
    UpdateColorSwatch();
    UpdateData(0);
    // For the end-to-end tests: the cells' and the swatch's centres inside
    // the dialog.
    if (trace::On()) {
        const Rect a = anchorPanel.GetRect();
        // Item rectangles are relative to their panel, so the panel's corner is added to get
        // dialog coordinates.
        for (const auto& item : anchorPanel.items)
            trace::Write(traceline::CanvasAnchor(item->id, a.left + (item->rect.left + item->rect.right) / 2,
                                                 a.top + (item->rect.top + item->rect.bottom) / 2));
        const Rect c = colourPanel.GetRect();
        trace::Write(traceline::CanvasSwatch((c.left + c.right) / 2, (c.top + c.bottom) / 2));
    }
    return 1;
}

void CCavasSizeDlg::SetInitialFocus()
{
    auto* edit = dynamic_cast<CSEditSprite*>(GetDlgItem(kWidthEdit));
    if (!window || !edit) return CAlgorithmDialog::SetInitialFocus();
    window->SetFocusSprite(edit, 0);
    // With the width selected, typing replaces the old number at once.
    edit->SelectAll();
}

void CCavasSizeDlg::RefreshAnchorIcons()
{
    const std::array<int, 9> arrows = AnchorArrows(anchor);
    const int d = std::max(1, anchorPanel.density);
    // Cell ids run from 0 to 8 and index the arrow array directly. Each cell is updated, not just
    // the changed ones, so the previous anchor loses its check and its neighbours their arrows.
    for (int id = 0; id < 9; ++id) {
        const int k = arrows[size_t(id)];
        anchorPanel.SetItemIcon(id, icons_[size_t(k)], d > 1 ? &denseIcons_[size_t(k)] : nullptr);
        anchorPanel.CheckItem(id, id == anchor);
    }
    anchorPanel.wholeDirty = 1;
    anchorPanel.InvalidateAll();
}

void CCavasSizeDlg::UpdateColorSwatch()
{
    PixelBuffer8 swatch, dense;
    const int d = std::max(1, colourPanel.density);
    // If a swatch cannot be made, the panel keeps its old icon although fill may already hold the
    // new colour.
    if (!MakeSwatch(fill, 1, swatch) || (d > 1 && !MakeSwatch(fill, d, dense))) return;
    colourPanel.SetItemIcon(kSwatchItem, swatch, d > 1 ? &dense : nullptr);
    colourPanel.wholeDirty = 1;
    colourPanel.InvalidateAll();
}

void CCavasSizeDlg::SetAnchor(int a)
{
    // The id comes straight from a click message, so anything outside the grid is ignored and the
    // anchor stays valid.
    if (a < 0 || a > 8) return;
    anchor = a;
    RefreshAnchorIcons();
}

void CCavasSizeDlg::PickFill()
{
    // The dialog may be destroyed while the picker is open. The serial is therefore kept in a
    // local, and no member is touched until it is known to be alive.
    const int self = serial;
    const Colour16 picked = PickColor(fill);
    if (!IsSerialAlive(self)) return;
    if (picked[3] == 0) return;  // cancelled: the colour stays as it was
    fill = picked;
    UpdateColorSwatch();
}

int CCavasSizeDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_PANEL_CLICK) {
        if (msg.senderSerial == anchorPanel.serial) {
            SetAnchor(static_cast<int>(msg.wParam));
            return 1;
        }
        if (msg.senderSerial == colourPanel.serial && msg.wParam == kSwatchItem) {
            PickFill();
            return 1;
        }
    }
    return CAlgorithmDialog::OnSpriteMessage(msg);
}

CanvasSizeWork CCavasSizeDlg::MakeWork() const
{
    CBVDoc* doc = document;
    EditHistory* steps = historyEnabled ? history : nullptr;
    // The subtraction is done in 64 bits, and the offset is fixed here, so later changes in the
    // dialog do not affect the work.
    const Offset o = AnchorOffset(anchor, int64_t{newWidth} - docWidth, int64_t{newHeight} - docHeight);
    const auto width = static_cast<uint32_t>(newWidth), height = static_cast<uint32_t>(newHeight);
    const Colour16 colour = fill;
    // Everything is captured by value and this is not among it, so the work can run after the
    // dialog is gone. The document and the history are raw pointers and have to live until both
    // stages are done.
    return [doc, steps, o, width, height, colour](const std::atomic<bool>&) -> CanvasSizePlace {
        // Shared, because a std::function must be copyable and the placing stage has to keep the
        // new canvas alive after this stage returns.
        auto made = std::make_shared<ReshapedDocument>();
        // An empty function signals failure; the document itself has not been replaced at this
        // stage.
        if (!doc || !MakeResizedCanvas(*doc, width, height, o.x, o.y, colour.data(), *made)) return nullptr;
        return [doc, steps, made] {
            if (!PlaceReshapedDocument(*doc, *made)) return false;
            {
                CriticalLock g(doc->lock);
                doc->changed = 1;
            }
            // Without a history the placing counts as a success; with one, the result also depends
            // on the step being added.
            return !steps || steps->AddStep(kStepDocument, 0, u"hisCavasSize", 0, 0, nullptr, 0) != 0;
        };
    };
}

int CCavasSizeDlg::Apply()
{
    if (!document) return 0;
    const std::atomic<bool> never{false};
    const CanvasSizePlace place = MakeWork()(never);
    // Both stages run here one after the other on the calling thread; the empty function has to be
    // ruled out first, since calling it would throw.
    if (!place || !place()) return 0;
    MarkDocumentModified();
    return 1;
}

void CCavasSizeDlg::OnOK()
{
    if (!UpdateData(1)) return;  // "dlgUpdateRange" was shown
    if (leftWork) {
        // The caller makes the new canvas after the dialog, away from the UI
        // thread.
        *leftWork = MakeWork();
        CAlgorithmDialog::OnOK();
        return;
    }
    // On failure the dialog stays open after the message, with the user's entries in place.
    if (!Apply()) {
        ShowMessageBox(std::u16string(UIText(u"unexpect")).c_str(), 0, kMessageButtonsOK);
        return;
    }
    CAlgorithmDialog::OnOK();
}

// Returns -1 when the dialog cannot be created, otherwise the result of DoModal. With a null
// leftWork the canvas is changed before this returns; otherwise the caller has to run the work,
// which is filled in only on OK.
int RunCanvasSizeDialog(CBVDoc* document, CanvasSizeWork* leftWork)
{
    CCavasSizeDlg dialog;
    dialog.document = document;
    dialog.leftWork = leftWork;
    if (!dialog.Create(CCavasSizeDlg::kTemplateId)) return -1;
    return dialog.DoModal();
}
