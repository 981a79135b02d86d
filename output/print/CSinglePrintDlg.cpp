/*
 * Lets the user size and align one photo on a sheet, previews it and sends it to the printer.
 * Size, alignment and the printable area in inches are the shared state: edits and menu commands
 * change them, RebuildPreview derives the screen picture from them, and DeviceRect derives the
 * printed rectangle in dots. The caller must supply both images and an opened printer before the
 * dialog is created. The preview is built outside the lock and handed to Draw under it. OnOK
 * passes the result to PrintSinglePage, which resamples if needed and then runs the print job.
 */
#include "output/print/CSinglePrintDlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "algorithms/geometry/CImageSize.h"
#include "core/pixels/ColorTables.h"
#include "core/kernels/ImageResample.h"
#include "platform/system/WideString.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/layers/WindowProgressRing.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

// Longest typed text that is parsed, in UTF-16 units; EditChanged cuts the rest off.
constexpr size_t kTypedUnits = 32;
constexpr uint32_t kPageColour = 0xFFE6E6E6;  // (230, 230, 230)

// "%g" of a size kept at two decimals.
std::u16string SizeText(double inches)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", inches);
    return FromUtf8(text);
}

}  // namespace

// All checks and the resampling come before StartDocument, so a failure there leaves no job to
// abandon. Once the document is started, a failed page is ended with AbortDoc.
bool PrintSinglePage(CPrintManage& printer, const PixelBuffer16& flattened, const PixelBuffer8& picture,
                     const PrintSize& size, const Rect& rect, std::u16string_view documentName,
                     ProgressOwner* progress)
{
    printsys::PrintDevice* device = printer.Device();
    if (!device || rect.IsEmpty()) return false;
    int32_t tw = 0, th = 0;
    PrintPixels(size, &tw, &th);
    // Refuses empty targets and sides beyond the resizer's limit before any memory is taken for
    // them.
    if (tw < 1 || th < 1 || tw > kMaxResizeSide || th > kMaxResizeSide) return false;

    // A photo already 300 pixels an inch wide prints from its dithered picture.
    PixelBuffer8 resampled;
    const PixelBuffer8* page = &picture;
    // Only the width decides: a target 1200 pixels wide from a flattened image 1200 wide uses the
    // 8-bit picture as it is, while a target of 1500 goes through the resampler.
    if (tw != flattened.width) {
        if (progress) progress->BeginProgress();
        CImageSize sizer;
        sizer.block.clearEdges = 1;
        sizer.block.detail = 90;
        sizer.block.sharpen = 100;
        PixelBuffer16 resized;
        const bool ok = sizer.ResizeBest(&flattened, &resized, tw, th) && resized.HasPixels() &&
                        resampled.Create(resized.width, resized.height);
        // DrawImage is given 8-bit pixels, so the 16-bit result is converted once the buffer of
        // the same size exists.
        if (ok) ConvertImage16To8(resized, resampled);
        // Ended before the result is tested, so a failed resampling does not leave the progress
        // display running.
        if (progress) progress->EndProgress();
        if (!ok) return false;
        page = &resampled;
    }
    // Covers the path without resampling too, where the caller's picture has not been checked yet.
    if (!page->HasPixels()) return false;

    printer.SetDocumentName(documentName);
    if (!printer.StartDocument()) return false;
    // Each step runs only if the ones before it succeeded, so a single test afterwards handles a
    // failure at any of them.
    bool ok = device->StartPage() == 1;
    ok = ok && printer.DrawImage(*page, rect.left, rect.top, rect.right, rect.bottom) > 0;
    ok = ok && device->EndPage() == 1;
    if (!ok) {
        device->AbortDoc();
        return false;
    }
    if (device->EndDoc() != 1) return false;
    // Reached only after EndDoc succeeds. On the failure paths the device is not closed here, so
    // the dialog can try again with it; after this call the local device pointer must not be used.
    printer.DeleteDevice();
    return true;
}

CSinglePrintDlg::CSinglePrintDlg() = default;

CSinglePrintDlg::~CSinglePrintDlg()
{
    // Named with its class because a destructor does not dispatch to a derived override.
    CSinglePrintDlg::Release(1);
}

void CSinglePrintDlg::Release(int flag)
{
    menu.Release(flag);
    CDialogSprite::Release(flag);
}

bool CSinglePrintDlg::IsFrom(const SpriteMessage& msg, int controlId)
{
    const CDialogControl* c = GetDlgItem(controlId);
    return c && msg.senderSerial != 0 && msg.senderSerial == c->serial;
}

// Returning 0 refuses the dialog. RunSinglePrintDialog meets the conditions tested first by
// selecting the printer and setting both images before Create.
int CSinglePrintDlg::OnInitDialog()
{
    if (!flattened || !flattened->HasPixels() || !printImage.HasPixels() || !printer.Device()) return 0;
    if (!window || !menu.EnsureCreated(window, CSMenu::kDefaultZ)) return 0;
    menu.id = kMenuId;
    for (int id : {kHorizontalButton, kVerticalButton}) {
        if (auto* b = dynamic_cast<CSButton*>(GetDlgItem(id))) b->dropDownMark = 1;
    }
    widthEdit_ = dynamic_cast<CSEditSprite*>(GetDlgItem(kWidthEdit));
    heightEdit_ = dynamic_cast<CSEditSprite*>(GetDlgItem(kHeightEdit));
    for (CSEditSprite* e : {widthEdit_, heightEdit_}) {
        if (!e) continue;
        e->filterMode = kEditFilterAllowed;
        // Signs and exponents are left out, although strtod in EditChanged would accept them.
        e->SetAllowedChars(u"0123456789.");
    }
    if (CDialogControl* area = GetDlgItem(kPreview)) previewArea_ = area->GetRect();
    // The printable area and the image's pixel size must both be set before Fit, which works out
    // the first print size from them.
    printer.GetPaperSizeInches(&pageWidth, &pageHeight);
    size.imageWidth = printImage.width;
    size.imageHeight = printImage.height;
    if (!size.Fit(pageWidth, pageHeight)) return 0;
    // 2 writes both edits, which are still empty of a size, and builds the first preview.
    ApplySize(2);
    UpdateAlignCaptions();
    Trace("open");
    return 1;
}

void CSinglePrintDlg::SetInitialFocus()
{
    if (widthEdit_ && window) window->SetFocusSprite(widthEdit_, 0);
}

// The argument names the edit that is left alone: 1 rewrites only the height, 0 only the width, 2
// both.
void CSinglePrintDlg::ApplySize(int changed)
{
    size.Apply(changed);
    // SetText can raise the same change message as typing. The flag makes EditChanged ignore it,
    // otherwise each update would be parsed as new input.
    settingText_ = true;
    if (changed != 1 && widthEdit_) widthEdit_->SetText(SizeText(size.width));
    if (changed != 0 && heightEdit_) heightEdit_->SetText(SizeText(size.height));
    settingText_ = false;
    RebuildPreview();
}

// hAlign and vAlign index these tables directly, so they must stay within 0 to 2; the range tests
// in OnSpriteMessage keep menu choices there.
void CSinglePrintDlg::UpdateAlignCaptions()
{
    static const char16_t* const kHorizontal[] = {u"Left", u"Center", u"Right"};
    static const char16_t* const kVertical[] = {u"Top", u"Center", u"Bottom"};
    if (auto* b = dynamic_cast<CSButton*>(GetDlgItem(kHorizontalButton)))
        b->SetCaption(std::u16string(UIText(kHorizontal[hAlign])).c_str());
    if (auto* b = dynamic_cast<CSButton*>(GetDlgItem(kVerticalButton)))
        b->SetCaption(std::u16string(UIText(kVertical[vAlign])).c_str());
}

void CSinglePrintDlg::ShowHorizontalMenu()
{
    CDialogControl* button = GetDlgItem(kHorizontalButton);
    if (!window || !button || !menu.serial) return;
    // The old items are dropped first, since the same menu object serves both buttons and would
    // otherwise collect entries.
    menu.Release(0);
    menu.AddItem(u"L", kMenuLeft, std::u16string(UIText(u"Left")).c_str(), nullptr);
    // The offset from kMenuLeft is the alignment value itself, so the order of these items must
    // match the caption table.
    menu.AddItem(u"C", kMenuLeft + 1, std::u16string(UIText(u"Center")).c_str(), nullptr);
    menu.AddItem(u"R", kMenuLeft + 2, std::u16string(UIText(u"Right")).c_str(), nullptr);
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    // The menu opens at the button's top right corner, in window coordinates. The choice comes
    // back later as SPM_MENU_COMMAND.
    window->PopupMenu(&menu, true, true, this, r.right, r.top);
    Trace("menu");
}

void CSinglePrintDlg::ShowVerticalMenu()
{
    CDialogControl* button = GetDlgItem(kVerticalButton);
    if (!window || !button || !menu.serial) return;
    menu.Release(0);
    menu.AddItem(u"T", kMenuTop, std::u16string(UIText(u"Top")).c_str(), nullptr);
    menu.AddItem(u"C", kMenuTop + 1, std::u16string(UIText(u"Center")).c_str(), nullptr);
    menu.AddItem(u"B", kMenuTop + 2, std::u16string(UIText(u"Bottom")).c_str(), nullptr);
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&menu, true, true, this, r.right, r.top);
    Trace("menu");
}

// Turns typed text into a new size and updates the other edit, leaving the one being typed in
// alone where possible so that the user's text is not reformatted mid-entry.
void CSinglePrintDlg::EditChanged(int controlId)
{
    CSEditSprite* edit = controlId == kWidthEdit ? widthEdit_ : heightEdit_;
    if (!edit || settingText_) return;
    std::u16string text(edit->GetText());
    if (text.size() > kTypedUnits) text.resize(kTypedUnits);
    const std::string typed = ToUtf8(text);
    char* end = nullptr;
    const double v = std::strtod(typed.c_str(), &end);
    // Nothing numeric was read, as with an empty edit or a lone dot, so the last size stays.
    // Partial input counts: "4." gives 4, and "1.2.3" gives 1.2.
    if (end == typed.c_str()) return;
    const int changed = controlId == kWidthEdit ? size.TypeWidth(v) : size.TypeHeight(v);
    // A negative answer means there is nothing to update; other values select the edits to
    // rewrite, as in ApplySize.
    if (changed < 0) return;
    // Apply has run; the edits show what it left.
    settingText_ = true;
    if (changed != 1 && widthEdit_) widthEdit_->SetText(SizeText(size.width));
    if (changed != 0 && heightEdit_) heightEdit_->SetText(SizeText(size.height));
    settingText_ = false;
    RebuildPreview();
    Trace("typed");
}

int CSinglePrintDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_COMMAND:
        if (IsFrom(msg, kHorizontalButton)) ShowHorizontalMenu();
        else if (IsFrom(msg, kVerticalButton)) ShowVerticalMenu();
        break;
    case SPM_MENU_COMMAND:
        if (msg.wParam >= kMenuLeft && msg.wParam <= kMenuLeft + 2) {
            // Command 201 gives 201 - 200 = 1, the centre; below, 302 gives 302 - 300 = 2, the
            // bottom.
            hAlign = static_cast<int>(msg.wParam - kMenuLeft);
        } else if (msg.wParam >= kMenuTop && msg.wParam <= kMenuTop + 2) {
            vAlign = static_cast<int>(msg.wParam - kMenuTop);
        } else {
            // Leaves the switch before the refresh, so a foreign menu command changes nothing here
            // but still reaches the base class.
            break;
        }
        UpdateAlignCaptions();
        RebuildPreview();
        Trace("align");
        break;
    case SPM_EDIT_CHANGED:
        if (IsFrom(msg, kWidthEdit)) EditChanged(kWidthEdit);
        else if (IsFrom(msg, kHeightEdit)) EditChanged(kHeightEdit);
        break;
    default:
        break;
    }
    return CDialogSprite::OnSpriteMessage(msg);
}

Rect CSinglePrintDlg::DeviceRect() const
{
    const printsys::PrintDevice* d = printer.Device();
    // Without a device there is no resolution to convert inches with. The empty rectangle makes
    // PrintSinglePage refuse to print.
    if (!d) return {};
    return DeviceRectFor(size, pageWidth, pageHeight, hAlign, vAlign, d->DotsPerInchX(), d->DotsPerInchY());
}

// Must be called after any change of size or alignment. The slow resize works on locals, so
// drawing is not held up while it runs.
void CSinglePrintDlg::RebuildPreview()
{
    const int d = density > 1 ? density : 1;
    PreviewLayout layout = LayoutPreview(previewArea_, pageWidth, pageHeight, size, hAlign, vAlign);
    PixelBuffer8 photo;
    if (layout.photoShown) {
        // The layout is in dialog units and the photo in real pixels: a 300 x 200 area at density
        // 2 needs a 600 x 400 picture.
        ResizeImage8(printImage, photo, layout.photo.Width() * d, layout.photo.Height() * d, 2);
    }
    {
        // Layout, photo and density are replaced together, so Draw cannot combine a new rectangle
        // with an old picture.
        CriticalLock g(lock);
        preview_ = layout;
        previewPhoto_ = std::move(photo);
        previewDensity_ = d;
    }
    InvalidateAll();
}

int CSinglePrintDlg::Draw(uint32_t tick)
{
    if (!CDialogSprite::Draw(tick)) return 0;
    CriticalLock g(lock);
    // Uses the density the photo was built for, not the current one, which may have changed since;
    // mixing them would misplace the photo on the page.
    const int d = previewDensity_;
    const Rect& p = preview_.page;
    if (p.IsEmpty()) return 1;
    FillRect(backBuffer, p.left * d, p.top * d, p.right * d, p.bottom * d, kPageColour, 255);
    if (preview_.photoShown && previewPhoto_.HasPixels()) {
        // Opaque photo over the page; nothing of it beyond the page.
        AlphaBlendImage(backBuffer, previewPhoto_, preview_.photo.left * d, preview_.photo.top * d, 1, 256,
                        p.left * d, p.top * d, p.right * d, p.bottom * d);
    }
    return 1;
}

// The ring is made only when no progress owner was set and a window exists. It is declared outside
// the condition because it must live until PrintSinglePage returns.
bool CSinglePrintDlg::Print()
{
    if (!flattened) return false;
    std::optional<WindowProgressRing> ring;
    ProgressOwner* shown = progress;
    if (!shown && window) shown = &ring.emplace(*window);
    return PrintSinglePage(printer, *flattened, printImage, size, DeviceRect(), UIText(u"bvprtfile"), shown);
}

void CSinglePrintDlg::OnOK()
{
    Trace("printing");
    if (!Print()) {
        Trace("failed");
        ShowMessageBox(std::u16string(UIText(u"unexpect")).c_str(), kMessageIconError, kMessageButtonsOK);
        // Returning without setting the result keeps the dialog open, so size or alignment can be
        // changed and the print repeated.
        return;
    }
    Trace("printed");
    UpdateData(1);
    result = 1;
}

// Control centres are relative to the dialog, while the menu's rectangle is in window coordinates.
// A control that is not found is reported at 0, 0.
void CSinglePrintDlg::Trace(const char* what)
{
    if (!trace::On()) return;
    const Rect me = RectToWindow(Rect(0, 0, Width(), Height()));
    auto centre = [&](int id) {
        CDialogControl* c = GetDlgItem(id);
        if (!c) return std::pair<int, int>{0, 0};
        const Rect r = c->RectToWindow(Rect(0, 0, c->Width(), c->Height()));
        return std::pair<int, int>{(r.left + r.right) / 2 - me.left, (r.top + r.bottom) / 2 - me.top};
    };
    if (std::strcmp(what, "open") == 0) {
        for (int id : {kWidthEdit, kHeightEdit, kHorizontalButton, kVerticalButton, 1, 2}) {
            const auto [x, y] = centre(id);
            trace::Write(traceline::PrintControl(id, x, y));
        }
    }
    if (std::strcmp(what, "menu") == 0 && menu.window) {
        const Rect m = menu.RectToWindow(Rect(0, 0, menu.Width(), menu.Height()));
        trace::Write(traceline::PrintMenu(m.left, m.top, m.Width(), m.Height(), 3));
    }
    const Rect dr = DeviceRect();
    trace::Write(traceline::PrintState(what, size.width, size.height, hAlign, vAlign, dr.left, dr.top, dr.right,
                                       dr.bottom));
}

// The printer comes first, so cancelling that choice never builds the dialog. The 16-bit image is
// only borrowed, which works because DoModal finishes before this function returns, while the
// 8-bit picture is copied.
int RunSinglePrintDialog(const PixelBuffer16& flattened, const PixelBuffer8& picture)
{
    CSinglePrintDlg dialog;
    if (!dialog.printer.SelectPrinter()) return 0;
    dialog.flattened = &flattened;
    if (!dialog.printImage.CopyFrom(picture)) return -1;
    if (!dialog.Create(CSinglePrintDlg::kTemplateId)) return -1;
    return dialog.DoModal();
}
