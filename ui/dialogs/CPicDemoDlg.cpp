/*
 * Shows one picture in a dialog that takes its size from it. ShowDemoPicture fills in the path and
 * title, OnInitDialog loads the pixels and calls Layout, and Draw blends the picture over the
 * dialog's own painting. The lock covers both picture buffers when they are swapped in, drawn or
 * freed.
 */
#include "ui/dialogs/CPicDemoDlg.h"

#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"

CPicDemoDlg::CPicDemoDlg() = default;

CPicDemoDlg::~CPicDemoDlg() { CPicDemoDlg::Release(1); }

void CPicDemoDlg::Release(int flag)
{
    {
        CriticalLock g(lock);
        picture.Free();
        densePicture.Free();
    }
    CDialogSprite::Release(flag);
}

int CPicDemoDlg::OnInitDialog()
{
    if (picturePath.empty()) return 0;
    // Loading goes into local buffers, so a failed load or enlargement leaves the fields as they
    // were and the lock is not held during file work.
    PixelBuffer8 image;
    if (!image.LoadFile(picturePath) || !image.pixels) return 0;
    PixelBuffer8 dense;
    if (density > 1 && !EnlargeImage(image, density, dense)) return 0;
    {
        CriticalLock g(lock);
        picture = std::move(image);
        densePicture = std::move(dense);
    }
    if (!titleText.empty()) SetTitle(titleText, Width() - 40);
    if (!noteText.empty()) {
        if (!noteLine.Create(this, kNoteId, noteText.c_str(), 0, 0, 1000, 100)) return 0;
        AddChild(&noteLine);
    }
    Layout();
    return 1;
}

void CPicDemoDlg::Layout()
{
    // A 400 x 300 picture without a note gives a 420 x 380 dialog, with OK at (160, 350); a note
    // makes the height 400.
    const int w = picture.width, h = picture.height;
    const int width = w + 20;
    const int height = h + (noteText.empty() ? 80 : 100);
    const Rect old = GetRect();
    const int cx = (old.left + old.right) / 2, cy = (old.top + old.bottom) / 2;
    if (window) window->InvalidateWindowRect(old);
    SetPosition(cx - width / 2, cy - height / 2, width, height);
    if (CDialogControl* ok = GetDlgItem(1)) ok->SetPosition(width / 2 - 50, height - 30, 100, 20);
    if (noteLine.serial) noteLine.SetPosition(10, height - 50, w, 20);
    closeButton.SetPosition(w - 7, 7, 20, 20);
    InvalidateAll();
}

int CPicDemoDlg::Draw(uint32_t tick)
{
    if (!CDialogSprite::Draw(tick)) return 0;
    CriticalLock g(lock);
    // The position scales with the density as the picture does: at density 2 it is drawn at (20,
    // 80).
    const int d = density > 1 ? density : 1;
    const PixelBuffer8& shown = d > 1 ? densePicture : picture;
    if (shown.pixels) AlphaBlendImage(backBuffer, shown, kPictureX * d, kPictureY * d, 1, 256);
    return 1;
}

int ShowDemoPicture(std::u16string_view picturePath, std::u16string_view title)
{
    // A path cut to the field's size would name another file: refused.
    if (picturePath.size() >= CPicDemoDlg::kPathUnits) return 0;
    CPicDemoDlg dialog;
    dialog.picturePath = picturePath.substr(0, picturePath.find(u'\0'));
    dialog.titleText = title;
    if (!dialog.Create(CPicDemoDlg::kTemplateId)) return 0;
    return dialog.DoModal();
}
