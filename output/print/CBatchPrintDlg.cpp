/*
 * Runs the batch print dialog: photos are loaded as thumbnails, given copies in chosen sizes,
 * arranged on pages, previewed, prepared on the algorithm thread and printed. The member state
 * leads through this: 0 is editing, 1 preparing, 2 printing, and editing commands are ignored
 * outside 0. Two index tables, rows and sizeRows, translate list rows into photos, copies and
 * presets and are rebuilt together with their lists. Changing photos or copies clears the layout,
 * which refers to them by index. The lock guards the layout data shared with drawing, and a
 * printer must be selected before the dialog is created.
 */
#include "output/print/CBatchPrintDlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/algorithm/CAlgorithmThread.h"
#include "core/codec/ImageFile.h"
#include "core/kernels/ImageResample.h"
#include "core/codec/Thumbnail.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/text/SaveFailureText.h"
#include "ui/text/TextFormat.h"
#include "ui/views/CSTree.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/layers/WindowProgressRing.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

constexpr uint32_t kPageColour = 0xFFE6E6E6;
// Pixels left free to the right of each page, before the density is multiplied in.
constexpr int kPageGap = 4;
constexpr size_t kTypedUnits = 32;

std::u16string Text(const char16_t* key) { return std::u16string(UIText(key)); }

// The base name of a path without its extension.
std::u16string DisplayName(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u'/');
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of(u'.');
    // A dot in first place is part of the name, so ".photo" stays whole while "a.b.jpg" becomes
    // "a.b".
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    if (name.size() >= BatchPrintPhoto::kNameUnits) name.resize(BatchPrintPhoto::kNameUnits - 1);
    return name;
}

// The row of a flat list's selection, or -1.
int SelectedIndex(CFlatSimpleList* list)
{
    if (!list) return -1;
    const CTreeNode* node = list->GetSelectedNode();
    if (!node) return -1;
    const auto& children = list->items.children;
    // Only direct children of the list's root are searched; their position is the row number that
    // indexes sizeRows and rows.
    const auto at = std::find(children.begin(), children.end(), node);
    return at == children.end() ? -1 : static_cast<int>(at - children.begin());
}

// A typed number of inches: non-empty, a number, not zero.
bool ParseInches(const std::u16string& typed, double* out)
{
    std::u16string text = typed;
    if (text.size() > kTypedUnits) text.resize(kTypedUnits);
    const std::string s = ToUtf8(text);
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The edit filter lets "1.2.3" through; strtod stops at the second dot, so *end is not 0 and
    // the text is refused. Writing !(v > 0) turns away zero, negatives and NaN in one test.
    if (end == s.c_str() || *end != 0 || !(v > 0) || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

std::u16string Decimal(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return FromUtf8(text);
}

}  // namespace

CBatchPrintDlg::CBatchPrintDlg() = default;

CBatchPrintDlg::~CBatchPrintDlg()
{
    // The menu is a member, so it has to leave the window's layers before it is destroyed with the
    // dialog.
    if (menu_.window) menu_.window->RemoveLayer(&menu_);
    CBatchPrintDlg::Release(1);
    // Covers the ways out that left prepared files behind, such as an OnOK that could not start
    // the thread or a cancel while the thread was still busy.
    prepare.DeleteFiles();
}

void CBatchPrintDlg::Release(int flag)
{
    menu_.Release(flag);
    CAlgorithmDialog::Release(flag);
}

bool CBatchPrintDlg::IsFrom(const SpriteMessage& msg, int controlId)
{
    const CDialogControl* c = GetDlgItem(controlId);
    // Senders are matched by serial, not by pointer. Serial 0 never matches, so a message without
    // a sender is not taken for one from a control that has no serial yet.
    return c && msg.senderSerial != 0 && msg.senderSerial == c->serial;
}

void CBatchPrintDlg::EnableControl(int id, bool enable)
{
    CDialogControl* control = GetDlgItem(id);
    // UpdateControls runs on each selection change and keystroke; leaving early here spares the
    // unchanged controls a repaint.
    if (!control || (control->enabled != 0) == enable) return;
    control->enabled = enable ? 1 : 0;
    control->wholeDirty = 1;
    control->InvalidateAll();
}

// Appends one photo and returns 1, or returns 0 and leaves the list alone for raw files, unknown
// types and failed thumbnails. The photo is pushed only after each step has succeeded. The visible
// list is not refilled, so the call also works before the dialog is created; once it is open, the
// caller runs FillPhotoList.
int CBatchPrintDlg::AddPhoto(const std::u16string& path, int previewSize)
{
    const int type = GetImageFileType(path);
    if (type == kImageTypeRaw || type < 0) return 0;
    auto photo = std::make_unique<BatchPrintPhoto>();
    if (!LoadThumbnail(path, previewSize, &photo->preview, true) || !photo->preview.HasPixels()) return 0;
    photo->path = path;
    photo->name = DisplayName(path);
    // The list icon: the preview's central square at 22 x 22.
    const int32_t w = photo->preview.width, h = photo->preview.height, side = std::min(w, h);
    PixelBuffer8 square;
    if (!square.Create(side, side)) return 0;
    // Pixels are 4 bytes. For a 100 x 66 preview the side is 66, no rows are skipped, and each row
    // starts 17 pixels, or 68 bytes, in.
    for (int32_t y = 0; y < side; ++y)
        std::memcpy(square.Row(y), photo->preview.Row(y + (h - side) / 2) + size_t((w - side) / 2) * 4,
                    size_t(side) * 4);
    photo->icon = std::make_unique<PixelBuffer8>();
    if (!ResizeImage8(square, *photo->icon, 22, 22, 4)) return 0;
    photos.push_back(std::move(photo));
    ClearLayout();
    return 1;
}

int CBatchPrintDlg::OnInitDialog()
{
    // The printer has to be chosen before Create, because the page size taken from it here sets
    // the scale, the size list and the layout.
    if (!printer.Device() || !window) return 0;
    printer.GetPaperSizeInches(&pageInchesW, &pageInchesH);
    pageUnitsW = printer.DeviceMode().paperWidth;
    pageUnitsH = printer.DeviceMode().paperLength;
    // Both values are divisors for the preview scale below, and ArrangeCopies would place nothing
    // on an empty page.
    if (pageUnitsW <= 0 || pageUnitsH <= 0) return 0;
    if (!CAlgorithmDialog::OnInitDialog()) return 0;
    if (auto* b = dynamic_cast<CSButton*>(GetDlgItem(kCropButton))) b->dropDownMark = 1;
    icons_.Clear();
    // Frames up to index 10 are used below, so a strip with fewer than 11 is refused here, before
    // a missing icon is dereferenced.
    if (!UIResource().Painter().LoadSkinStrip(icons_, u"batchprint.png", 16, 1) || icons_.Count() < 11) return 0;
    CDialogControl* place = GetDlgItem(kPanelPlace);
    widthEdit_ = dynamic_cast<CSEditSprite*>(GetDlgItem(kWidthEdit));
    heightEdit_ = dynamic_cast<CSEditSprite*>(GetDlgItem(kHeightEdit));
    sizeList_ = dynamic_cast<CFlatSimpleList*>(GetDlgItem(kSizeList));
    photoList_ = dynamic_cast<CFlatSimpleList*>(GetDlgItem(kPhotoList));
    CDialogControl* preview = GetDlgItem(kPreview);
    if (!place || !widthEdit_ || !heightEdit_ || !sizeList_ || !photoList_ || !preview) return 0;
    // The template control only marks the spot: its rectangle is taken over by the button panel
    // and the control itself is hidden.
    const Rect p = place->GetRect();
    place->visible = 0;
    if (!panel_.Create(this, window, kPanelId, 2, p)) return 0;
    AddChild(&panel_);
    const int b = p.Width();
    // The width field's top within the panel, so that the preset items line up with the size
    // fields. With y = 260, saving covers 230 to 260, deleting 260 to 290 and the full-page copy
    // 290 to 320.
    const int y = widthEdit_->GetRect().top - p.top;
    struct Item {
        int id;
        const char16_t* key;
        int frame, top, bottom;
    };
    const Item items[] = {{kAddPhoto, u"dlgAddPhoto", 0, 0, 30},      {kRemoveRow, u"dlgRemoveCopy", 1, 30, 60},
                          {kAddCopy, u"dlgAddCopy", 2, 80, 110},      {kAddCopyAll, u"dlgAddCopyAll", 3, 110, 140},
                          {kSaveSize, u"dlgSavePapersize", 4, y - 30, y}, {kDeleteSize, u"dlgDeleteSizePreset", 7, y, y + 30},
                          {kAddFullCopy, u"addfullcopy", 10, y + 30, y + 60}};
    for (const Item& it : items) {
        const std::u16string caption = Text(it.key);
        if (!panel_.AddItem(it.id, 1, caption.c_str(), caption.c_str(), icons_.Get(it.frame), 0, it.top, b, it.bottom))
            return 0;
    }
    panel_.layout = 1;
    // An unreadable size file is no reason to fail: the list is emptied and the custom row still
    // works.
    if (!sizes.Load()) sizes.sizes.clear();
    // Sorted before copies start to store positions in this list as presetIndex. Sizes saved later
    // are appended without sorting, which keeps those positions valid.
    sizes.SortByArea();
    for (CSEditSprite* e : {widthEdit_, heightEdit_}) {
        e->filterMode = kEditFilterAllowed;
        e->SetAllowedChars(u"0123456789.");
        e->maxLength = 8;
    }
    if (!menu_.EnsureCreated(window, CSMenu::kDefaultZ)) return 0;
    menu_.id = kMenuId;
    // The preview: pages as high as the rect, as many as fit side by side.
    previewRect_ = preview->GetRect();
    preview->visible = 0;
    // Pixels per layout unit at density 1. A page of 2100 x 2970 units in a rect 297 pixels high
    // gives 0.1, so the page is shown at 210 x 297.
    scale_ = double(previewRect_.Height()) / pageUnitsH;
    pageWidthPx_ = std::max(1, int(pageUnitsW * scale_));
    pageHeightPx_ = std::max(1, int(pageUnitsH * scale_));
    if (pageWidthPx_ + kPageGap > previewRect_.Width()) {
        // A landscape page wider than the rect: fitted to its width.
        scale_ = double(previewRect_.Width() - kPageGap) / pageUnitsW;
        pageWidthPx_ = std::max(1, int(pageUnitsW * scale_));
        pageHeightPx_ = std::max(1, int(pageUnitsH * scale_));
    }
    // With pages 210 pixels wide and a gap of 4, a rect of 700 holds 3 pages and leaves 58 pixels
    // over.
    pagesPerView = std::max(1, previewRect_.Width() / (pageWidthPx_ + kPageGap));
    const int rest = previewRect_.Width() - pagesPerView * (pageWidthPx_ + kPageGap);
    // The spare width is split between both sides, 29 and 29 in that case; rest - rest / 2 takes
    // the odd pixel, so that the rect is exactly pagesPerView steps wide.
    previewRect_.left += rest / 2;
    previewRect_.right -= rest - rest / 2;
    if (auto* prev = dynamic_cast<CSButton*>(GetDlgItem(kPreviousPage))) {
        prev->icon.CopyFrom(*icons_.Get(9));
        prev->wholeDirty = 1;
    }
    if (auto* next = dynamic_cast<CSButton*>(GetDlgItem(kNextPage))) {
        next->icon.CopyFrom(*icons_.Get(8));
        next->wholeDirty = 1;
    }
    // Both lists are filled before UpdateControls, which reads the selection through the tables
    // they build.
    FillSizeList();
    FillPhotoList();
    UpdateControls();
    TraceControls();
    return 1;
}

void CBatchPrintDlg::SetInitialFocus()
{
    if (sizeList_) sizeList_->SelectRow(0, 1, 0);
    if (widthEdit_ && window) window->SetFocusSprite(widthEdit_, 0);
    // Run after the selection, because the width and height fields are enabled only while row 0,
    // the custom size, is selected.
    UpdateControls();
}

int CBatchPrintDlg::SelectedSizeRow() { return SelectedIndex(sizeList_); }

int CBatchPrintDlg::SelectedPhotoRow()
{
    const int r = SelectedIndex(photoList_);
    // The bounds check lets callers index rows with the result straight away.
    return r >= 0 && size_t(r) < rows.size() ? r : -1;
}

bool CBatchPrintDlg::FitsPage(double w, double h) const
{
    // The same test in inches that ArrangeCopies applies, without slack and in either orientation.
    // On an 8.27 x 11.69 page, 6 x 4 fits and 8.5 x 11 does not, since 8.5 > 8.27.
    return std::max(w, h) <= std::max(pageInchesW, pageInchesH) && std::min(w, h) <= std::min(pageInchesW, pageInchesH);
}

void CBatchPrintDlg::FillSizeList()
{
    if (!sizeList_) return;
    sizeList_->DeleteAllItems();
    sizeRows.clear();
    sizeList_->AddItem(Text(u"dlgCustomPrintSize"), icons_.Get(6));
    // Row 0 stands for the typed size and has no preset, hence -1.
    sizeRows.push_back(-1);
    for (size_t i = 0; i < sizes.sizes.size(); ++i) {
        const PaperSize& s = sizes.sizes[i];
        // Sizes too large for this paper are left out, so a list row is not a preset index. If
        // preset 1 does not fit and 0 and 2 do, sizeRows holds -1, 0, 2.
        if (!FitsPage(s.width, s.height)) continue;
        sizeList_->AddItem(s.Name(), icons_.Get(5));
        sizeRows.push_back(int(i));
    }
    sizeList_->RebuildRows();
}

// Rebuilds the photo list and rows in step, one rows entry for each item added. A photo with one
// custom copy, two of preset 2 and one of preset 0 gives four rows: the photo, the custom copy,
// preset 0 with (1) and preset 2 with (2).
void CBatchPrintDlg::FillPhotoList()
{
    if (!photoList_) return;
    // Read before rows is cleared, since it is looked up there. What is kept is the photo, not the
    // row: after a photo is removed its index belongs to the next one, which then gets selected.
    const int selected = SelectedPhotoRow();
    const int selectedPhoto = selected >= 0 ? rows[size_t(selected)].photo : -1;
    photoList_->rowHeight = 24;
    photoList_->DeleteAllItems();
    rows.clear();
    copyCount = 0;
    int reselect = -1;
    for (size_t p = 0; p < photos.size(); ++p) {
        BatchPrintPhoto& photo = *photos[p];
        if (int(p) == selectedPhoto) reselect = int(rows.size());
        photoList_->AddItem(photo.name, photo.icon.get());
        rows.push_back(PhotoListRow{1, -1, int(p), 0, 0});
        for (const PrintCopy& c : photo.copies) {
            // Each custom copy gets a row of its own; copies made from presets are gathered into
            // counted rows below.
            if (c.presetIndex >= 0) continue;
            photoList_->AddItem(FormatUIText(u"CustomizeCopy", {c.width, c.height}), icons_.Get(6));
            rows.push_back(PhotoListRow{0, -1, int(p), c.width, c.height});
        }
        // One row for each preset the photo has copies of, with their count
        // (any number of presets: counted by a map, not a fixed array).
        std::vector<std::pair<int, int>> counts;  // preset, copies
        for (const PrintCopy& c : photo.copies) {
            if (c.presetIndex < 0) continue;
            auto at = std::find_if(counts.begin(), counts.end(), [&](auto& e) { return e.first == c.presetIndex; });
            if (at == counts.end()) counts.push_back({c.presetIndex, 1});
            else ++at->second;
        }
        std::sort(counts.begin(), counts.end());
        for (auto [preset, n] : counts) {
            // Never stays null, because each preset in counts was taken from one of these copies.
            const PrintCopy* first = nullptr;
            for (const PrintCopy& c : photo.copies)
                if (c.presetIndex == preset) { first = &c; break; }
            const std::u16string name =
                size_t(preset) < sizes.sizes.size() ? sizes.sizes[size_t(preset)].Name() : std::u16string(u"?");
            photoList_->AddItem(name + u"(" + FromUtf8(std::to_string(n)) + u")", icons_.Get(5));
            rows.push_back(PhotoListRow{0, preset, int(p), first->width, first->height});
        }
        copyCount += int(photo.copies.size());
    }
    photoList_->RebuildRows();
    if (reselect >= 0) photoList_->SelectRow(reselect, 1, 0);
}

// Derives the enabled state of the controls and the page text from the selection, the typed
// fields, the layout and state. It changes none of these, so it can be called after any step, and
// the methods that alter them end with it or call it soon after.
void CBatchPrintDlg::UpdateControls()
{
    const bool editing = state == 0;
    const int photoRow = SelectedPhotoRow(), sizeRow = SelectedSizeRow();
    const bool bothTyped = widthEdit_ && heightEdit_ && *widthEdit_->GetText() && *heightEdit_->GetText();
    const bool isPreset = sizeRow > 0 && size_t(sizeRow) < sizeRows.size();
    panel_.EnableItem(kAddPhoto, editing);
    panel_.EnableItem(kRemoveRow, editing && photoRow >= 0);
    panel_.EnableItem(kAddCopy, editing && photoRow >= 0 && sizeRow >= 0);
    panel_.EnableItem(kAddCopyAll, editing && sizeRow >= 0 && !photos.empty());
    panel_.EnableItem(kSaveSize, editing && sizeRow == 0 && bothTyped);
    panel_.EnableItem(kDeleteSize, editing && isPreset);
    panel_.EnableItem(kAddFullCopy, editing && !photos.empty());
    panel_.wholeDirty = 1;
    panel_.InvalidateAll();
    EnableControl(kWidthEdit, editing && sizeRow == 0);
    EnableControl(kHeightEdit, editing && sizeRow == 0);
    EnableControl(kSizeList, editing);
    EnableControl(kPhotoList, editing);
    static const char16_t* const kCaptions[] = {u"dlgCropCrop", u"dlgCropLeave", u"dlgCropSmart", u"dlgCropCAR"};
    if (auto* b = dynamic_cast<CSButton*>(GetDlgItem(kCropButton))) {
        b->SetCaption(Text(kCaptions[std::clamp(cropMethod, 0, 3)]).c_str());
        b->opacity = editing ? 255 : 100;
    }
    EnableControl(kCropButton, editing);
    int pages = 0;
    {
        // The count is copied and the lock released before any control is touched.
        CriticalLock g(lock);
        pages = pageCount_;
    }
    EnableControl(kArrange, editing && copyCount > 0);
    // With 5 pages and 3 per view the button works at first page 0 or 1 and stops at 2, where 2 +
    // 3 is no longer below 5.
    EnableControl(kNextPage, editing && firstPage + pagesPerView < pages);
    EnableControl(kPreviousPage, editing && firstPage > 0);
    // Stays disabled until AutoArrange has produced pages; OnOK checks the same count again.
    EnableControl(1, editing && pages > 0);
    if (CDialogControl* range = GetDlgItem(kPageRange)) {
        std::u16string text;
        if (state == 1) {
            text = FormatUIText(u"PreparingCopies", {int(progress.load())});
        } else if (pages > 0) {
            // Page numbers are shown counting from 1. Two pages in a view for three give last =
            // min(1, 2) = 1, so the text gets 1, 2 and 2.
            const int last = std::min(pages - 1, firstPage + pagesPerView - 1);
            text = FormatUIText(u"pagescount", {firstPage + 1, last + 1, pages});
        }
        range->SetValueText(text);
        range->wholeDirty = 1;
        range->InvalidateAll();
    }
    wholeDirty = 1;
    InvalidateAll();
}

bool CBatchPrintDlg::CustomSize(double* w, double* h)
{
    if (!widthEdit_ || !heightEdit_) return false;
    // If the height fails to parse, the width has already been written, so the outputs count only
    // when true is returned.
    return ParseInches(widthEdit_->GetText(), w) && ParseInches(heightEdit_->GetText(), h);
}

// Adds one copy of the selected size to each photo, or to the photo that owns the selected row.
// The copy stores its own width and height next to the preset index, so it keeps its size when the
// preset is changed or deleted later.
void CBatchPrintDlg::AddCopies(bool all)
{
    const int sizeRow = SelectedSizeRow();
    if (sizeRow < 0 || size_t(sizeRow) >= sizeRows.size()) return;
    PrintCopy copy;
    if (sizeRows[size_t(sizeRow)] < 0) {
        // An empty or malformed field ends the command without a message.
        if (!CustomSize(&copy.width, &copy.height)) return;
        if (!FitsPage(copy.width, copy.height)) {
            ShowMessageBox(Text(u"Cannotfitin").c_str(), kMessageIconInfo, kMessageButtonsOK);
            return;
        }
    } else {
        const int preset = sizeRows[size_t(sizeRow)];
        if (size_t(preset) >= sizes.sizes.size()) return;
        copy.presetIndex = preset;
        copy.width = sizes.sizes[size_t(preset)].width;
        copy.height = sizes.sizes[size_t(preset)].height;
    }
    if (all) {
        for (auto& p : photos) p->copies.push_back(copy);
    } else {
        const int row = SelectedPhotoRow();
        if (row < 0) return;
        // Copy rows carry their photo's index too, so a selected copy row serves as well as the
        // photo's own row.
        photos[size_t(rows[size_t(row)].photo)]->copies.push_back(copy);
    }
    ClearLayout();
    FillPhotoList();
    UpdateControls();
    Trace("copies " + std::to_string(copyCount));
}

void CBatchPrintDlg::RemoveRow()
{
    const int r = SelectedPhotoRow();
    if (r < 0) return;
    // Taken by value, because FillPhotoList clears rows before this method ends.
    const PhotoListRow row = rows[size_t(r)];
    if (row.photo < 0 || size_t(row.photo) >= photos.size()) return;
    if (row.kind == 1) {
        // The list items still point at this icon until FillPhotoList rebuilds them, so the icon
        // has to outlive the photo.
        if (photos[size_t(row.photo)]->icon) retiredIcons_.push_back(std::move(photos[size_t(row.photo)]->icon));
        photos.erase(photos.begin() + row.photo);
    } else {
        auto& copies = photos[size_t(row.photo)]->copies;
        // A preset row stands for several copies and loses one at a time. Custom copies match by
        // size in either orientation; comparing doubles exactly works because the row's values
        // were copied from the copy itself.
        auto at = std::find_if(copies.begin(), copies.end(), [&](const PrintCopy& c) {
            if (row.presetIndex >= 0) return c.presetIndex == row.presetIndex;
            return c.presetIndex < 0 && ((c.width == row.width && c.height == row.height) ||
                                         (c.width == row.height && c.height == row.width));
        });
        if (at != copies.end()) copies.erase(at);
    }
    // Erasing shifts the photo or copy indices behind it, and the placed copies would then point
    // at the wrong ones.
    ClearLayout();
    FillPhotoList();
    UpdateControls();
}

void CBatchPrintDlg::AddPhotos()
{
    FileRequest request;
    request.mode = kFileOpenSeveral;
    request.filter = std::u16string(UIText(u"AllSupportFile"));
    // The dialog may be destroyed while the file chooser is open. The serial is held in a local so
    // that it can be checked before any member is used.
    const int self = serial;
    const FileAnswer answer = ChooseFiles(request);
    if (!IsSerialAlive(self) || !answer.Chosen()) return;
    for (const std::u16string& path : answer.paths) {
        // Paths compare exactly: two files differing in letter case are two files.
        const bool known = std::any_of(photos.begin(), photos.end(), [&](auto& p) { return p->path == path; });
        if (known) continue;
        // Files that cannot be loaded are skipped and the rest are still added.
        if (!AddPhoto(path, 100)) continue;
        std::u16string& name = photos.back()->name;
        // Long names are cut to 39 units including the dots: one of 45 keeps its first 37.
        if (name.size() >= 39) name = name.substr(0, 37) + u"..";
    }
    FillPhotoList();
    UpdateControls();
}

void CBatchPrintDlg::SaveSizePreset()
{
    double w = 0, h = 0;
    // Nothing happens when the typed size is invalid or already in the list.
    if (!CustomSize(&w, &h) || sizes.FindSize(w, h) >= 0) return;
    std::u16string name;
    int x = -1, y = -1;
    if (widthEdit_) {
        // Both rectangles are in window coordinates; the prompt opens at the panel's right edge,
        // level with the width field.
        const Rect p = panel_.RectToWindow(Rect(0, 0, panel_.Width(), panel_.Height()));
        const Rect e = widthEdit_->RectToWindow(Rect(0, 0, widthEdit_->Width(), widthEdit_->Height()));
        x = p.right;
        y = e.top;
    }
    const int self = serial;
    // AskString, as installed for the program (InstallDialogServices).
    if (!PromptForText(name, int(PaperSize::kNameUnits) - 1, UIText(u"dlgPreset"), UIText(u"Give a name"), x, y))
        return;
    if (!IsSerialAlive(self) || name.empty()) return;
    // A known name overwrites its preset in place and a new one goes to the end. Either way the
    // preset indices held by copies stay right.
    if (PaperSize* same = sizes.FindByName(name)) {
        same->width = w;
        same->height = h;
    } else {
        PaperSize s;
        s.width = w;
        s.height = h;
        s.SetName(name);
        sizes.sizes.push_back(s);
    }
    SaveSizes();
    FillSizeList();
    UpdateControls();
}

void CBatchPrintDlg::SaveSizes()
{
    // Cleared first so that the error reported below comes from this save and not from an earlier
    // write.
    fsys::ClearLastWriteError();
    if (sizes.Save()) return;
    // The list in memory keeps the change; the user learns it is not stored.
    ShowMessageBox(SettingsNotSavedText(FromUtf8(sizes.path), u"papersize.set", fsys::LastWriteError()).c_str(),
                   kMessageIconError, kMessageButtonsOK);
}

void CBatchPrintDlg::DeleteSizePreset()
{
    const int r = SelectedSizeRow();
    // Row 0 is the custom size and cannot be deleted; the rows after it hold real preset indices.
    if (r <= 0 || size_t(r) >= sizeRows.size()) return;
    const int preset = sizeRows[size_t(r)];
    if (!sizes.Remove(size_t(preset))) return;
    // Copies keep their size; their preset index follows the list.
    for (auto& p : photos) {
        // Deleting preset 2 turns copies with index 2 into custom ones (-1), moves 3 to 2 and
        // leaves 1 alone.
        for (PrintCopy& c : p->copies) {
            if (c.presetIndex == preset) c.presetIndex = -1;
            else if (c.presetIndex > preset) --c.presetIndex;
        }
    }
    SaveSizes();
    ClearLayout();
    FillSizeList();
    FillPhotoList();
    UpdateControls();
}

void CBatchPrintDlg::AddFullCopy()
{
    if (!sizeList_ || !widthEdit_ || !heightEdit_) return;
    // Row 0 has to be selected, because AddCopies reads the typed fields only for the custom size.
    sizeList_->SelectRow(0, 1, 0);
    // The hundredth of an inch taken off keeps the size within FitsPage even though Decimal rounds
    // to six significant digits: 8.257717 becomes 8.25772, still below 8.267717.
    widthEdit_->SetText(Decimal(pageInchesW - 0.01));
    heightEdit_->SetText(Decimal(pageInchesH - 0.01));
    // Without a selected photo the copy goes to all of them.
    AddCopies(SelectedPhotoRow() < 0);
}

void CBatchPrintDlg::ShowCropMenu()
{
    CDialogControl* button = GetDlgItem(kCropButton);
    if (!window || !button || !menu_.serial) return;
    menu_.Release(0);
    // Menu ids are the crop method plus 200; OnSpriteMessage subtracts it again.
    menu_.AddItem(nullptr, 200, Text(u"dlgCropCrop").c_str(), nullptr);
    menu_.AddItem(nullptr, 201, Text(u"dlgCropLeave").c_str(), nullptr);
    menu_.AddItem(nullptr, 202, Text(u"dlgCropSmart").c_str(), nullptr);
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&menu_, true, true, this, r.right, r.top);
}

// Forgets the pages and their preview. With pageCount_ at 0, paging and OnOK have nothing to act
// on until AutoArrange runs again. Only members are touched, so it also works before the dialog
// has a window; refreshing the buttons is left to the caller.
void CBatchPrintDlg::ClearLayout()
{
    CriticalLock g(lock);
    layout_ = PageLayout{};
    previewCopies_.clear();
    pageCount_ = 0;
    firstPage = 0;
    shownPage_ = 0;
    wholeDirty = 1;
}

void CBatchPrintDlg::AutoArrange()
{
    std::vector<LayoutCopy> copies;
    for (size_t p = 0; p < photos.size(); ++p)
        for (size_t c = 0; c < photos[p]->copies.size(); ++c)
            copies.push_back(LayoutCopy{int(p), int(c), photos[p]->copies[c].width, photos[p]->copies[c].height,
                                        photos[p]->name});
    // Computed without the lock, so drawing is not held up while the copies are packed.
    PageLayout layout = ArrangeCopies(std::move(copies), pageUnitsW, pageUnitsH, pageInchesW, pageInchesH);
    // Noted now, because the layout is moved away before the message is shown.
    const bool unplaced = !layout.unplaced.empty();
    {
        CriticalLock g(lock);
        layout_ = std::move(layout);
        pageCount_ = layout_.pages;
        firstPage = 0;
        shownPage_ = 0;
    }
    BuildPreviewCopies();
    UpdateControls();
    Trace("arranged pages " + std::to_string(pageCount_) + " placed " + std::to_string(layout_.placed.size()));
    // Shown last, when the copies that did fit are already on the preview.
    if (unplaced) ShowMessageBox(Text(u"Cannotfitin").c_str(), kMessageIconInfo, kMessageButtonsOK);
}

// Renders each placed copy once at its preview size, so that drawing a page is mere blending.
// Boxes are relative to their page. A 1016 x 1524 copy in a 2100 x 1485 cell is turned to 1524 x
// 1016 and spans 288 to 1812 across; at scale 0.1 and density 2 that becomes pixels 57 to 362.
void CBatchPrintDlg::BuildPreviewCopies()
{
    const int d = std::max(1, density);
    std::vector<PreviewCopy> built;
    for (const PlacedCopy& c : layout_.placed) {
        if (c.photo < 0 || size_t(c.photo) >= photos.size()) continue;
        const Rect box = CopyBoxInCell(InchesToUnits(c.width), InchesToUnits(c.height), c.cell);
        if (box.IsEmpty()) continue;
        PreviewCopy pc;
        pc.page = c.page;
        pc.box = Rect(int(box.left * scale_ * d), int(box.top * scale_ * d), int(box.right * scale_ * d),
                      int(box.bottom * scale_ * d));
        // Tiny copies may shrink to nothing at this scale, and an image needs at least one pixel
        // each way.
        if (pc.box.Width() < 1 || pc.box.Height() < 1) continue;
        const PixelBuffer8& src = photos[size_t(c.photo)]->preview;
        PixelBuffer8 turned;
        const PixelBuffer8* from = &src;
        // The preview is turned when photo and box lie in different orientations; a square on
        // either side needs no turn. If turning fails, the unturned image is used.
        if (src.width != src.height && pc.box.Width() != pc.box.Height() &&
            (src.width > src.height) != (pc.box.Width() > pc.box.Height()) && TurnImageLeft(src, turned))
            from = &turned;
        if (!ResizeImage8(*from, pc.image, pc.box.Width(), pc.box.Height(), 2)) continue;
        built.push_back(std::move(pc));
    }
    CriticalLock g(lock);
    // Swapped in whole under the lock, so that drawing sees either the old set or the new one.
    previewCopies_ = std::move(built);
    // The images suit one density only; DrawPages compares this value before using them.
    previewDensity_ = d;
}

void CBatchPrintDlg::ShowPage(int first)
{
    int pages;
    {
        CriticalLock g(lock);
        pages = pageCount_;
    }
    // The last view stays full: with 5 pages and 3 per view the first page goes no higher than 2.
    // The buttons can therefore pass firstPage plus or minus 1 unchecked.
    first = std::clamp(first, 0, std::max(0, pages - pagesPerView));
    firstPage = first;
    UpdateControls();
    Trace("first page " + std::to_string(firstPage));
}

// Routes button, list, menu and panel messages to the editing methods while state is 0. Clicks on
// the panel's own items end here with 1; the other handled messages still go on to the base class.
int CBatchPrintDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_COMMAND:
        if (state != 0) break;
        if (IsFrom(msg, kArrange)) AutoArrange();
        else if (IsFrom(msg, kCropButton)) ShowCropMenu();
        else if (IsFrom(msg, kPreviousPage)) ShowPage(firstPage - 1);
        else if (IsFrom(msg, kNextPage)) ShowPage(firstPage + 1);
        break;
    case SPM_TREE_SELCHANGE:
    case SPM_EDIT_CHANGED:
        if (state == 0) UpdateControls();
        break;
    case SPM_MENU_COMMAND:
        if (msg.wParam >= 200 && msg.wParam <= 203 && state == 0) {
            cropMethod = int(msg.wParam - 200);
            UpdateControls();
            Trace("crop method " + std::to_string(cropMethod));
        }
        break;
    case SPM_PANEL_CLICK:
        if (msg.senderSerial != panel_.serial || state != 0) break;
        switch (int(msg.wParam)) {
        case kAddPhoto: AddPhotos(); break;
        case kRemoveRow: RemoveRow(); break;
        case kAddCopy: AddCopies(false); break;
        case kAddCopyAll: AddCopies(true); break;
        case kSaveSize: SaveSizePreset(); break;
        case kDeleteSize: DeleteSizePreset(); break;
        case kAddFullCopy: AddFullCopy(); break;
        default: break;
        }
        return 1;
    case SPM_TREE_DBLCLK:
        if (state != 0) break;
        if (IsFrom(msg, kSizeList)) AddCopies(SelectedPhotoRow() < 0);
        else if (IsFrom(msg, kPhotoList)) RemoveRow();
        break;
    case SPM_PROGRESS:
        // The unsigned cast also keeps negative values out of this range.
        if (static_cast<uintptr_t>(msg.wParam) < 1000) {
            // The base class handles the message first; UpdateControls then rewrites the page
            // text, which shows the percentage in state 1.
            const int result = CAlgorithmDialog::OnSpriteMessage(msg);
            UpdateControls();
            return result;
        }
        break;
    default:
        break;
    }
    return CAlgorithmDialog::OnSpriteMessage(msg);
}

// Checks that pages exist, creates a temporary file and a job for each copy row and starts the
// preparation on the algorithm thread. Printing follows in OnAlgorithmDone. Each early return
// leaves state at 0, so the dialog stays editable.
void CBatchPrintDlg::OnOK()
{
    if (state != 0) return;
    std::vector<std::u16string> paths;
    {
        CriticalLock g(lock);
        if (pageCount_ <= 0) return;
    }
    // Files of an earlier attempt go before new jobs are added.
    prepare.DeleteFiles();
    // One job for every copy row: a preset row stands for all copies of
    // that preset on the photo, which share one prepared file.
    for (size_t r = 0; r < rows.size(); ++r) {
        const PhotoListRow& row = rows[r];
        if (row.kind != 0 || size_t(row.photo) >= photos.size()) continue;
        char prefix[16];
        // The remainder keeps the number to three digits: row 1004 gives prt004.
        std::snprintf(prefix, sizeof prefix, "prt%03d", int(r % 1000));
        const std::string file = tempfolder::CreateFile(prefix);
        if (file.empty()) {
            prepare.DeleteFiles();
            ShowMessageBox(FormatUIText(u"errwhenprintprepare", {photos[size_t(row.photo)]->name}).c_str(),
                           kMessageIconError, kMessageButtonsOK);
            return;
        }
        PrintJobItem job;
        job.photoPath = photos[size_t(row.photo)]->path;
        job.tempPath = FromUtf8(file);
        // Prepared at 300 pixels per inch, truncated: 4 x 6 inches gives 1200 x 1800.
        job.width = int32_t(row.width * 300);
        job.height = int32_t(row.height * 300);
        job.fitMode = cropMethod;
        // OnAlgorithmDone uses this photo index to name a photo that failed; it stays valid
        // because editing is blocked while the jobs run.
        job.imageId = row.photo;
        prepare.jobs.push_back(job);
    }
    if (!AwaitIdleThread(false)) return;
    // Listening starts before the thread does, so that the end of a very short run is not missed;
    // a failed start undoes it.
    ListenToAlgorithm(true);
    if (!StartAlgorithm(&prepare, nullptr, nullptr, nullptr, 0)) {
        ListenToAlgorithm(false);
        return;
    }
    state = 1;
    Trace("preparing jobs " + std::to_string(prepare.jobs.size()));
    UpdateControls();
}

void CBatchPrintDlg::OnCancel()
{
    // The preparation is stopped and waited for; its files go with it.
    CAlgorithmDialog::OnCancel();
    // A thread that is still busy may be using the files, so they are then left for the
    // destructor.
    if (!GetAlgorithmThread().IsBusy()) prepare.DeleteFiles();
}

// Receives the end of the preparation and, on success, prints at once. A result of 0 is either a
// stop, which needs nothing more here, or a failed job, which is reported before the dialog is
// cancelled. The prepared files are kept until PrintPages has returned, as it reads from them.
void CBatchPrintDlg::OnAlgorithmDone(int, intptr_t runResult)
{
    if (state != 1) return;
    if (runResult == 0) {
        if (RunWasStopped()) return;
        const int failed = prepare.failedJob;
        // failedJob may lie outside the jobs, and the message then carries an empty name. The name
        // is copied before DeleteFiles is called.
        const std::u16string name = failed >= 0 && size_t(failed) < prepare.jobs.size() &&
                                            size_t(prepare.jobs[size_t(failed)].imageId) < photos.size()
                                        ? photos[size_t(prepare.jobs[size_t(failed)].imageId)]->name
                                        : std::u16string();
        Trace("preparation failed");
        prepare.DeleteFiles();
        ShowMessageBox(FormatUIText(u"errwhenprintprepare", {name}).c_str(), kMessageIconError, kMessageButtonsOK);
        CAlgorithmDialog::OnCancel();
        return;
    }
    // State 2 keeps the controls disabled during printing, but the preview returns to full
    // opacity.
    state = 2;
    ListenToAlgorithm(false);
    UpdateControls();
    const bool printed = PrintPages();
    {
        CriticalLock g(lock);
        printingPage_ = -1;
    }
    if (!printed) {
        Trace("failed");
        ShowMessageBox(Text(u"unexpect").c_str(), kMessageIconError, kMessageButtonsOK);
        prepare.DeleteFiles();
        // The dialog ends with 2 when printing failed and with 1 when it succeeded.
        result = 2;
        return;
    }
    Trace("printed");
    prepare.DeleteFiles();
    result = 1;
}

bool CBatchPrintDlg::PrintPages()
{
    std::vector<PlacedCopy> placed;
    int pages = 0;
    {
        // Printing works on its own copy of the layout, so the lock is free for the page callback
        // below and for drawing.
        CriticalLock g(lock);
        placed = layout_.placed;
        pages = pageCount_;
    }
    std::vector<std::u16string> paths;
    // Kept in photo order, so a placed copy's photo index is also its index in paths.
    for (const auto& p : photos) paths.push_back(p->path);
    Trace("printing pages " + std::to_string(pages));
    return PrintBatchPages(printer, placed, pages, prepare, paths, UIText(u"bvprtfile"), [&](int page) {
        {
            CriticalLock g(lock);
            printingPage_ = page;
        }
        // Scrolls so that the page before the current one leads the view: printing page index 4 of
        // 10 shows 3, 4 and 5 with three per view. The clamp covers the first and last pages.
        firstPage = std::clamp(page - 1, 0, std::max(0, pages - pagesPerView));
        wholeDirty = 1;
        InvalidateAll();
    });
}

int CBatchPrintDlg::Draw(uint32_t tick)
{
    // The shown page glides halfway to the first page each frame.
    bool moved = false;
    {
        CriticalLock g(lock);
        const double target = firstPage;
        if (std::abs(shownPage_ - target) > 0.01) {
            // Moving from 0 to 1 passes 0.5, 0.75, 0.875 and 0.9375; the fifth step lands within
            // 0.05 and snaps to 1. Without the snap the halving would trail on for more frames.
            shownPage_ += (target - shownPage_) / 2;
            if (std::abs(shownPage_ - target) < 0.05) shownPage_ = target;
            moved = true;
        } else {
            shownPage_ = target;
        }
    }
    // Marks the dialog for a full redraw, so that the base class repaints while the pages glide.
    if (moved) wholeDirty = 1;
    const int drew = CAlgorithmDialog::Draw(tick);
    if (!drew && !moved) return drew;
    // Painted after the base class, so the pages lie on top of what it drew. DrawPages takes the
    // lock itself, which the block above has released by now.
    DrawPages();
    return 1;
}

void CBatchPrintDlg::DrawPages()
{
    const int d = std::max(1, density);
    const Rect& r = previewRect_;
    FillRect(backBuffer, r.left * d, r.top * d, r.right * d, r.bottom * d, 0xFF000000, 255);
    CriticalLock g(lock);
    // The plain background just painted stays when there are no pages or the images were made for
    // another density.
    if (pageCount_ <= 0 || previewDensity_ != d) return;
    const int opacity = state == 1 ? 64 : 255;
    const int whole = int(shownPage_);
    const int step = (pageWidthPx_ + kPageGap) * d;
    // The fraction of shownPage_ shifts the row to the left. At 1.5 with a step of 214, page 1
    // starts 107 pixels before the rect and is cut in half.
    int x = r.left * d - int((shownPage_ - whole) * step);
    const bool atRest = shownPage_ == double(firstPage);
    // Two pages more than fit are allowed for, since a glide can show cut pages at both ends.
    for (int page = whole; page < pageCount_ && page < whole + pagesPerView + 2 && x < r.right * d; ++page, x += step) {
        const int right = x + pageWidthPx_ * d;
        // At rest a page that would be cut off on the right is left out; during a glide it is
        // drawn clipped.
        if (atRest && right > r.right * d) break;
        const int top = r.top * d;
        const int cl = std::max(x, r.left * d), cr = std::min(right, r.right * d);
        if (cl < cr)
            FillRect(backBuffer, cl, top, cr, top + pageHeightPx_ * d, page == printingPage_ ? 0xFFFFFFFF : kPageColour,
                     255);
        for (const PreviewCopy& c : previewCopies_) {
            if (c.page != page) continue;
            // The blend weight runs to 256, so opacity 255 becomes 256 and the dimmed 64 stays 64.
            AlphaBlendImage(backBuffer, c.image, x + c.box.left, top + c.box.top, 1, opacity * 256 / 255, r.left * d,
                            r.top * d, r.right * d, r.bottom * d);
        }
        // Drawn after the copies, so the bar marking the page being printed is not covered by
        // them.
        if (page == printingPage_ && cl < cr) FillRect(backBuffer, cl, top, cr, top + 5 * d, 0xFFFF0000, 255);
    }
}

void CBatchPrintDlg::Trace(const std::string& line)
{
    trace::Write(traceline::BatchPrint(line));
}

void CBatchPrintDlg::TraceControls()
{
    // Leaves before any of the strings below are built when tracing is off.
    if (!trace::On()) return;
    const Rect me = RectToWindow(Rect(0, 0, Width(), Height()));
    auto centre = [&](CSprite* c, int dx, int dy) {
        // Positions are given relative to the dialog's own corner, so they do not depend on where
        // the dialog stands in the window.
        const Rect rr = c->RectToWindow(Rect(0, 0, c->Width(), c->Height()));
        return std::to_string(rr.left - me.left + dx) + " " + std::to_string(rr.top - me.top + dy);
    };
    for (int id : {kArrange, kCropButton, kPreviousPage, kNextPage, kWidthEdit, kHeightEdit, 1, 2}) {
        if (CDialogControl* c = GetDlgItem(id))
            Trace("control " + std::to_string(id) + " at " + centre(c, c->Width() / 2, c->Height() / 2));
    }
    for (const auto& item : panel_.items)
        Trace("item " + std::to_string(item->id) + " at " +
              centre(&panel_, (item->rect.left + item->rect.right) / 2, (item->rect.top + item->rect.bottom) / 2));
    if (sizeList_) {
        // The middle of row i is reckoned from the list's top: with rows 24 high, row 2 lies at
        // 60.
        for (size_t i = 0; i < sizeRows.size(); ++i)
            Trace("size " + std::to_string(i) + " at " +
                  centre(sizeList_, sizeList_->Width() / 3, int(i) * sizeList_->rowHeight + sizeList_->rowHeight / 2) +
                  (sizeRows[i] >= 0 ? " " + ToUtf8(sizes.sizes[size_t(sizeRows[i])].Name()) : std::string(" custom")));
    }
    Trace("preview at " + std::to_string(previewRect_.left) + " " + std::to_string(previewRect_.top) + " " +
          std::to_string(previewRect_.right) + " " + std::to_string(previewRect_.bottom) + " page " +
          std::to_string(pageWidthPx_) + " " + std::to_string(pageHeightPx_) + " per view " +
          std::to_string(pagesPerView));
    Trace("open photos " + std::to_string(photos.size()));
}

// Loads the photos, lets the user pick a printer and runs the dialog. Returns 0 when no photo
// could be loaded or no printer was chosen, -1 when the dialog could not be created, and otherwise
// what DoModal returns.
int RunBatchPrintDialog(CSprite* /*parent*/, std::vector<std::u16string>& paths)
{
    CBatchPrintDlg dialog;
    {
        // Confined to this block so that the progress ring is gone before the printer selection
        // appears. Without a render window the photos load with no ring.
        std::optional<WindowProgressRing> ring;
        if (CRenderWindow* w = g_renderWindow.load()) ring.emplace(*w);
        if (ring) ring->BeginProgress();
        for (size_t i = 0; i < paths.size(); ++i) {
            // The result is ignored on purpose of the check below: unreadable files drop out, and
            // only an empty list ends the call.
            dialog.AddPhoto(paths[i]);
            if (ring) ring->SetProgressPercent(int((i + 1) * 100 / paths.size()));
        }
        if (ring) ring->EndProgress();
    }
    if (dialog.photos.empty()) return 0;
    // Has to come before Create, as OnInitDialog refuses to open without a printer device.
    if (!dialog.printer.SelectPrinter()) return 0;
    if (!dialog.Create(CBatchPrintDlg::kTemplateId)) return -1;
    return dialog.DoModal();
}
