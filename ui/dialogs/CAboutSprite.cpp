/*
 * Opens a modal box the size of its picture and keeps it up until an input arrives after the grace
 * time. OnCreate loads the images and sets size and place; DoModal then stamps the opening time
 * and runs the window's message loop. The input handlers all go through CloseOnInput, which raises
 * the flag that loop watches. Closing sets serial to 0, so a box runs once.
 */
#include "ui/dialogs/CAboutSprite.h"

#include <algorithm>

#include "core/edition/Edition.h"
#include "platform/system/SystemInfo.h"
#include "ui/dialogs/CDialogSprite.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/text/TextFormat.h"

int ShowAboutBox(CRenderWindow* window, const std::u16string& version)
{
    if (!window) return 0;
    CAboutSprite box(version);
    if (!box.Create(nullptr, window, CAboutSprite::kId, CAboutSprite::kZ, Rect(0, 0, 100, 100))) return 0;
    return box.DoModal();
}

CAboutSprite::CAboutSprite(std::u16string version) : versionText(std::move(version))
{
    kind = SPK_INPUT | 1 | SPK_POPUP | SPK_ABOUT;
    if (!CurrentEdition().AboutBoxGrace()) graceMs = 0;  // closes on the first input
}

CAboutSprite::~CAboutSprite() { CSprite::Release(1); }

uint32_t CAboutSprite::Now() const
{
    // The opening time and the later inputs must be read from the same clock, or the grace time
    // would mean nothing.
    return window && window->Backend() ? window->Backend()->NowMs() : GetTickCountMs();
}

int CAboutSprite::OnCreate()
{
    CUIPainter& painter = UIResource().Painter();
    if (!painter.LoadSkinImage(background, u"about.png") || !background.pixels) return 0;
    // Draw has no way back to the unit picture on a dense screen, so a missing dense one fails the
    // creation.
    if (density > 1 && !painter.LoadSkinImage(denseBackground, u"about.png", density)) return 0;
    const std::u16string line = FormatUIText(u"aboutVersion", {versionText});
    if (!line.empty()) {
        painter.RenderText(line, versionImage, {}, 0, background.width);
        if (density > 1) painter.RenderText(line, denseVersion, {}, 0, background.width, nullptr, density);
    }
    int left = 0, top = 0;
    if (window) {
        left = (window->Units().LogicalW() - background.width) / 2;
        top = (window->Units().LogicalH() - background.height) / 2;
    }
    SetPosition(left, top, background.width, background.height);
    return 1;
}

int CAboutSprite::Draw(uint32_t)
{
    if (!wholeDirty || !backBuffer.pixels || !background.pixels) return 0;
    // In device pixels, d a unit.
    const int d = density > 1 ? density : 1;
    const PixelBuffer8& picture = d > 1 ? denseBackground : background;
    const PixelBuffer8& version = d > 1 ? denseVersion : versionImage;
    // The picture is blended over what the buffer holds, so old pixels would show through its
    // transparent parts.
    std::fill(backBuffer.pixels, backBuffer.pixels + backBuffer.size, uint8_t{0});
    AlphaBlendImage(backBuffer, picture, 0, 0, 1, 256);
    if (version.pixels) {
        // The version image is already in device pixels, so only the unit values are scaled: a
        // 400-unit picture at density 2 with a 120-pixel line gives (400 - 16) * 2 - 120 = 648.
        const int x = (background.width - kVersionRightMargin) * d - version.width;
        const int y = (background.height - kVersionBottomMargin) * d;
        BlendColorThroughMask(backBuffer, version, x, y, kVersionColour);
    }
    InvalidateAll();
    return 1;
}

void CAboutSprite::CloseOnInput()
{
    // The unsigned difference stays right when the tick count wraps. An input at exactly graceMs
    // is still ignored, so a grace of 0 needs its own test: an input in the opening millisecond
    // would compare 0 > 0.
    if (Now() - openedTick.load() > graceMs || graceMs == 0) closing = 1;
}

int CAboutSprite::OnLButtonDown(int, int, uint32_t)
{
    CloseOnInput();
    return 1;
}

int CAboutSprite::OnRButtonDown(int, int, uint32_t)
{
    CloseOnInput();
    return 1;
}

int CAboutSprite::OnChar(uint32_t, int, uint32_t)
{
    CloseOnInput();
    return 1;
}

int CAboutSprite::OnKeyDown(uint32_t, int, uint32_t)
{
    CloseOnInput();
    return 1;
}

int CAboutSprite::DoModal()
{
    CRenderWindow* w = window;
    if (!w || !serial || !background.pixels) return 0;
    w->PushModal(this);
    openedTick = Now();
    Show(true);
    InvalidateAll();
    // An input may have raised the flag already; the loop is then not entered.
    if (!closing) w->RunMessageLoop([this] { return closing.load() == 0; });
    w->FadeOutRect(GetRect(), &background);
    if (const uint32_t pause = g_dialogClosePauseMs) SleepMs(pause);
    Show(false);
    {
        // The window lock comes before the sprite lock, the same order as in
        // CDialogSprite::DoModal.
        CriticalLock wl(w->windowLock);
        CriticalLock g(lock);
        w->PopModal(this);
        auto& list = w->layers;
        if (std::find(list.begin(), list.end(), this) != list.end()) {
            list.erase(std::remove(list.begin(), list.end(), static_cast<CSprite*>(this)), list.end());
            w->RebuildDrawList();
            w->InvalidateWindowRect(GetRect());
        }
        UnregisterSprite(serial);
        serial = 0;
        CSprite::Release(0);
    }
    return 1;
}
