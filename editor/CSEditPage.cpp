#include "editor/CSEditPage.h"

#include <algorithm>
#include <sys/stat.h>

#include "core/ImageResample.h"
#include "core/ProjectFile.h"
#include "platform/FileSystem.h"
#include "platform/WideString.h"
#include "ui/controls/CSTabFrame.h"
#include "ui/skin/DrawPrimitives.h"

namespace {

// The page's panel: the strip's dark grey below the panel's top edge.
constexpr uint32_t kPanelColour = 0x282A2E;
constexpr int kPanelTop = 7;

// Removes a swap file this page made; never anything but a regular file.
void RemoveSwapFile(const std::string& path)
{
    struct stat st;
    if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fsys::RemoveFile(path);
}

}  // namespace

CSEditPage::CSEditPage(const char16_t* caption, EditPageServices pageServices)
    : CSTabPage(caption), services(std::move(pageServices))
{
    kind |= kEditorPageKind;
}

CSEditPage::~CSEditPage()
{
    // The view is a member: it leaves the children before it goes.
    RemoveChild(&view);
}

int CSEditPage::OnCreate()
{
    const int w = Width(), h = Height();
    const Rect viewRect = Rect::FromSize(kLeftPanelWidth, 0, std::max(0, w - kLeftPanelWidth - kRightColumnWidth), h);
    if (!view.Create(this, window, kViewId, 2, viewRect)) return 0;
    AddChild(&view);
    history.SetServices(services.history);
    if (!history.Open(&document)) return 0;
    RefreshView();
    return 1;
}

void CSEditPage::SetPosition(int x, int y, int width, int height)
{
    CSTabPage::SetPosition(x, y, width, height);
    wholeDirty = 1;
    if (view.window)
        view.SetPosition(kLeftPanelWidth, 0, std::max(0, width - kLeftPanelWidth - kRightColumnWidth), height);
}

int CSEditPage::Draw(uint32_t)
{
    if (!wholeDirty || !backBuffer.pixels) return 0;
    FillRect(backBuffer, 0, 0, backBuffer.width, kPanelTop, 0, 0);
    FillRect(backBuffer, 0, kPanelTop, backBuffer.width, backBuffer.height, kPanelColour, 255);
    InvalidateAll();
    return 1;
}

void CSEditPage::Release(int flag)
{
    FreePictures();
    document.Clear();
    // A closed page's swap file goes with it, not only at the end of the run.
    RemoveSwapFile(ToUtf8(swapFilePath));
    swapFilePath.clear();
    swappedOut_ = false;
    CSTabPage::Release(flag);
}

int CSEditPage::OnSpriteMessage(const SpriteMessage& msg)
{
    // The start commands of the album's open modes: nothing of their own yet.
    return CSTabPage::OnSpriteMessage(msg);
}

void CSEditPage::FreePictures()
{
    view.ChangePicture([this] {
        view.picture16 = nullptr;
        view.picture8 = nullptr;
        composed_.Free();
    });
}

void CSEditPage::RefreshView()
{
    // Composed outside the view's lock: the render thread keeps drawing the
    // old picture meanwhile.
    PixelBuffer16 fresh;
    const uint16_t background[4] = {0, 0, 0, 0};
    if (document.LayerCount() == 0 || !document.Flatten(&fresh, background)) fresh.Free();
    view.ChangePicture([this, &fresh] { composed_ = std::move(fresh); });
    view.SetImage(composed_.pixels ? &composed_ : nullptr, nullptr);
    view.BestFit();
    // The tab tip: the picture at most 200 px on its longer side, fading out
    // toward the bottom.
    thumbnail_.Free();
    if (!composed_.pixels) return;
    const double scale = std::min(1.0, double(kThumbnailSide) / std::max(composed_.width, composed_.height));
    const int tw = std::max(1, int(composed_.width * scale)), th = std::max(1, int(composed_.height * scale));
    const int samples = std::max(1, int(1.0 / scale));
    if (!ResizeImage16To8(composed_, thumbnail_, tw, th, std::min(samples, 4))) {
        thumbnail_.Free();
        return;
    }
    for (int y = 0; y < th; ++y) {
        const int alpha = std::min(255, 512 * (th - y) / th);
        uint8_t* row = thumbnail_.Row(y);
        for (int x = 0; x < tw; ++x) row[4 * x + 3] = uint8_t(row[4 * x + 3] * alpha / 255);
    }
}

const PixelBuffer8* CSEditPage::ThumbnailImage() { return thumbnail_.pixels ? &thumbnail_ : nullptr; }

void CSEditPage::OnDeactivate()
{
    DeselectTool();
    if (swappedOut_) return;
    if (swapFilePath.empty() && services.makeSwapFile) swapFilePath = services.makeSwapFile();
    if (swapFilePath.empty()) return;  // no swap file: the document stays in memory
    const std::string path = ToUtf8(swapFilePath);
    if (!WriteDocumentSwapFile(path, document)) {
        RemoveSwapFile(path);
        swapFilePath.clear();
        return;
    }
    FreePictures();
    document.Clear();
    FreeBackBuffers();  // the page's and the view's; drawing makes them again
    swappedOut_ = true;
}

int CSEditPage::OnActivate()
{
    if (!swappedOut_) return 1;
    if (!ReadDocumentSwapFile(ToUtf8(swapFilePath), &document)) {
        if (services.tell) services.tell(u"unexpect");
        return 0;
    }
    swappedOut_ = false;
    wholeDirty = 1;
    RefreshView();
    return 1;
}

bool CSEditPage::HasUnsavedSteps() const
{
    const uint64_t current = history.CurrentSerial();
    if (current == 0) return false;
    const uint64_t saved = savedStepSerial ? savedStepSerial : history.steps.front().serial;
    return current != saved;
}

void CSEditPage::MarkSaved() { savedStepSerial = history.CurrentSerial(); }

int CSEditPage::QueryClose()
{
    DeselectTool();
    if (!HasUnsavedSteps()) return 1;
    if (pluginMode) {
        const int answer = services.ask ? services.ask(u"pluginapplyask") : 0;
        if (answer == kEditAnswerNo) return 1;  // closed, nothing handed back
        if (answer != kEditAnswerYes) return 0;  // no answer: nothing is lost
        return ReturnPluginImage();
    }
    // The user sees what the question is about.
    if (!IsVisible())
        if (auto* frame = dynamic_cast<CSTabFrame*>(parent)) frame->SelectPage(this, 1);
    const int answer = services.ask ? services.ask(u"onclosesave") : 0;
    if (answer == kEditAnswerNo) return 1;
    if (answer != kEditAnswerYes) return 0;  // no answer: nothing is lost
    if (!services.save || !services.save(*this)) return 0;
    return HasUnsavedSteps() ? 0 : 1;
}

int CSEditPage::ReturnPluginImage()
{
    // Every layer counts, pasted ones included: the host gets what the page shows.
    const uint16_t opaqueBlack[4] = {0, 0, 0, 65535};
    PixelBuffer16 flat;
    if (document.LayerCount() == 0 || !document.Flatten(&flat, opaqueBlack)) {
        if (services.tell) services.tell(u"unexpect");
        return 0;
    }
    return services.writePluginImage && services.writePluginImage(flat) ? 1 : 0;
}
