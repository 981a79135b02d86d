/*
 * Builds a button's pictures ahead of time and composes them into the back buffer when something
 * has changed. Input handlers and setters change flags, text or images; Draw turns hover, pressed
 * and toggled into a brightness level, moving it on at each call, and repaints when wholeDirty is
 * set. Captions and backgrounds are built in local buffers and moved in under the lock, so a
 * failed build keeps the old picture. Unit-size images give the measures, and dense twins are made
 * beside them once the density is above 1. Mouse and keyboard both end in Click, which reports to
 * the parent or the window.
 */
#include "ui/controls/CSButton.h"

#include <algorithm>
#include <cstring>

#include "platform/system/WideString.h"
#include "ui/controls/DenseControls.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteRegistry.h"

namespace {
constexpr uint32_t kKeyReturn = 13;
constexpr uint32_t kKeySpace = 32;
constexpr int kCaptionGap = 4;

bool IsEmpty(const char16_t* text) { return !text || !text[0]; }
}  // namespace

// The file is read into a local buffer, so `out` keeps its old picture when the name is empty or
// neither folder has the file. The skin folder is tried before the basic one.
int LoadControlIcon(PixelBuffer8& out, const char16_t* file, int scale)
{
    if (IsEmpty(file)) return 0;
    CUIPainter& painter = UIResource().Painter();
    const int set = scale > 0 ? scale : painter.SkinScale();
    PixelBuffer8 loaded;
    if (!loaded.LoadFile(painter.GetSkinPath(file, set)) && !loaded.LoadFile(painter.GetBasicPath(file, set)))
        return 0;
    out = std::move(loaded);
    return 1;
}

CSButton::CSButton() { kind = SPK_INPUT | 1; }

// Coordinates are relative to the button's own corner: a 100 by 30 button covers x 0 to 99 and y 0
// to 29. Negative values count as outside.
bool CSButton::Inside(int x, int y) const
{
    const Rect r = GetRect();
    return x >= 0 && y >= 0 && x < r.Width() && y < r.Height();
}

// Both images must succeed before either is stored, so the unit and dense captions stay a matching
// pair.
int CSButton::RenderCaption(int widthLimit)
{
    PixelBuffer8 image, dense;
    int cut = 0;
    if (!UIResource().Painter().RenderText(caption, image, {}, captionSize, widthLimit, &cut)) return 0;
    // Remembered for OnCreate, which renders the same caption again with the same limit.
    captionLimit_ = widthLimit;
    if (density > 1 && !UIResource().Painter().RenderText(caption, dense, {}, captionSize, widthLimit, nullptr, density))
        return 0;
    {
        CriticalLock g(lock);
        captionImage = std::move(image);
        denseCaption = std::move(dense);
    }
    // A caption that had to be cut is shown whole in the tooltip.
    if (cut) CopyStringTruncated(tooltip, kTipUnits, caption);
    return 1;
}

// At density 2 a 100 by 30 button gets a 100 by 30 image and a 200 by 60 one. At density 1 the
// second buffer stays empty, and moving it in drops an earlier dense background.
int CSButton::MakeBackground(int width, int height)
{
    const PixelBuffer8& skin = UIResource().Painter().buttonImage;
    PixelBuffer8 made[2];
    const int d = density > 1 ? density : 1;
    for (int i = 0; i < (d > 1 ? 2 : 1); ++i) {
        const int f = i ? d : 1;
        if (width <= 0 || height <= 0 || !made[i].Create(width * f, height * f)) return 0;
        if (skin.pixels && !FillNinePatch(made[i], skin, 0, 0)) return 0;
        if (!skin.pixels) {
            // No skin loaded: a flat, fully weighted background.
            std::memset(made[i].pixels, 255, made[i].size);
        }
    }
    CriticalLock g(lock);
    background = std::move(made[0]);
    denseBackground = std::move(made[1]);
    return 1;
}

void CSButton::MakeDenseIcon()
{
    PixelBuffer8 dense;
    MakeDenseImage(icon, iconFile_.c_str(), density, dense);
    CriticalLock g(lock);
    denseIcon = std::move(dense);
}

int CSButton::OnCreate()
{
    // Made before the button knew its window: made again at its density.
    if (density <= 1) return 1;
    // Pictures that do not exist are not created here: a button without a caption image or with a
    // cleared background stays that way.
    if (caption[0] && captionImage.pixels && !RenderCaption(captionLimit_)) return 0;
    if (background.pixels && !MakeBackground(background.width, background.height)) return 0;
    MakeDenseIcon();
    return 1;
}

int CSButton::SetContent(const char16_t* text, const char16_t* iconFile, int belowIcon, const Rect& r)
{
    if (!IsEmpty(text)) {
        CopyStringTruncated(caption, kCaptionUnits, text);
        if (!RenderCaption(centredCaption ? r.Width() - 20 : 0)) return 0;
    }
    captionBelowIcon = belowIcon;
    // Null leaves the present icon alone, while an empty name counts as a failed load and makes
    // the whole call return 0.
    if (iconFile) {
        if (!LoadControlIcon(icon, iconFile)) return 0;
        iconFile_ = iconFile;
        MakeDenseIcon();
    }
    return MakeBackground(r.Width(), r.Height());
}

void CSButton::SetPosition(int x, int y, int width, int height)
{
    // Read before the base class stores the new size, as the caption is rendered again only when
    // the width differs. The background depends on both measures and is always remade.
    const int oldWidth = Width();
    CSprite::SetPosition(x, y, width, height);
    if (!MakeBackground(width, height)) return;
    if (width != oldWidth && caption[0]) RenderCaption(centredCaption ? width - captionMargin : 0);
}

void CSButton::SetCaption(const char16_t* text)
{
    // Null is ignored and an equal text is not rendered again. The comparison is with the stored,
    // truncated caption, so a text too long for it counts as new at each call.
    if (text && std::u16string_view(text) != std::u16string_view(caption)) {
        CopyStringTruncated(caption, kCaptionUnits, text);
        if (caption[0]) {
            RenderCaption(centredCaption ? Width() - captionMargin : 0);
        } else {
            CriticalLock g(lock);
            captionImage.Free();
            denseCaption.Free();
        }
    }
    wholeDirty = 1;
}

int CSButton::SetIcon(const char16_t* file)
{
    PixelBuffer8 loaded;
    if (!LoadControlIcon(loaded, file)) return 0;  // the old icon stays
    {
        CriticalLock g(lock);
        icon = std::move(loaded);
    }
    // MakeDenseIcon reads this name, so it has to be set first.
    iconFile_ = file;
    MakeDenseIcon();
    wholeDirty = 1;
    return 1;
}

void CSButton::SetTipText(const char16_t* text) { CopyStringTruncated(tooltip, kTipUnits, text ? text : u""); }

// Without a background Draw falls back to a flat alpha, so the button still shows its hover
// brightness. A later SetPosition or SetContent makes the background again.
void CSButton::ClearBackground()
{
    CriticalLock g(lock);
    background.Free();
    denseBackground.Free();
    wholeDirty = 1;
}

int CSButton::Draw(uint32_t)
{
    // 1. Hover animation.
    const int before = hoverLevel;
    // The level moves before the dirty test below, because a change of level is itself a reason to
    // repaint.
    int level = before;
    if (!enabled) {
        level = 0;
    } else if (hover) {
        if (pressed || toggled) {
            level = kMaxHover;
        } else if (level > kRestHover) {
            // Falling back from the pressed level goes to 6 in one step and posts no tip. The tip
            // belongs to the slow climb, which reaches 6 once, six draws after starting from 0.
            level = kRestHover;
        } else if (level < kRestHover) {
            ++level;
            // The tip is shown by the UI thread, never from here.
            if (level == kRestHover && tooltip[0]) PostSpriteMessage(SPM_SHOW_TIP, 0, 0, this);
        }
    } else if (!toggled && level > 0) {
        --level;
    }
    if (level != before) {
        hoverLevel = level;
        wholeDirty = 1;
    }
    if (!wholeDirty || !backBuffer.pixels) return 0;

    // 2. Background: the fill colour weighted by the skin's red channel.
    // At a density above 1 everything below is in device pixels.
    const int dens = density > 1 ? density : 1;
    const PixelBuffer8& face = dens > 1 ? denseBackground : background;
    const PixelBuffer8& shownIcon = dens > 1 ? denseIcon : icon;
    const PixelBuffer8& shownCaption = dens > 1 ? denseCaption : captionImage;
    const int gap = kCaptionGap * dens;
    // The weight is 68 at level 0, 240 at the resting level 6 and 468 at the pressed level 14, in
    // 256ths.
    const int f = 200 * (level + 1) / 7 + 40;
    const uint8_t fb = fillColor & 0xFF, fg = (fillColor >> 8) & 0xFF, fr = (fillColor >> 16) & 0xFF;
    // The face is read with the back buffer's coordinates, so its size must match exactly;
    // otherwise the flat alpha is used.
    const bool haveSkin = face.pixels && face.width == backBuffer.width && face.height == backBuffer.height;
    for (int y = 0; y < backBuffer.height; ++y) {
        uint8_t* d = backBuffer.Row(y);
        const uint8_t* s = haveSkin ? face.Row(y) : nullptr;
        for (int x = 0; x < backBuffer.width; ++x, d += 4) {
            d[0] = fb;
            d[1] = fg;
            d[2] = fr;
            // A skin value of 128 gives alpha 34 at level 0, 120 at level 6 and 234 at level 14. A
            // value of 255 would reach 466 at level 14, hence the clamp. Without a skin the same
            // levels give 17, 60 and 117.
            d[3] = static_cast<uint8_t>(s ? std::min(255, s[4 * x + 2] * f / 256) : std::min(255, f / 4));
        }
    }

    // 3. Icon and caption.
    const int w = backBuffer.width, h = backBuffer.height;
    const bool haveIcon = shownIcon.pixels != nullptr, haveCaption = shownCaption.pixels != nullptr && caption[0];
    const int iw = haveIcon ? shownIcon.width : 0, ih = haveIcon ? shownIcon.height : 0;
    const int cw = haveCaption ? shownCaption.width : 0, ch = haveCaption ? shownCaption.height : 0;
    if (haveIcon) {
        int x, y;
        if (captionBelowIcon) {
            x = (w - iw) / 2;
            y = (h - ih - (haveCaption ? ch + gap : 0)) / 2;
        } else {
            // Icon, gap and caption are centred as one block. With a width of 100, an icon of 16,
            // a gap of 4 and a caption of 40, the icon starts at 20 and the caption, worked out
            // separately below, at 40.
            x = (w - iw - (haveCaption ? cw + gap : 0)) / 2;
            y = (h - ih) / 2;
        }
        // Toward opaque, as the caption is: on a see-through button face the
        // icon would otherwise take the face's faint alpha and vanish.
        AlphaBlendImage(backBuffer, shownIcon, x, y, 1, enabled ? 256 : 128);
    }
    if (haveCaption) {
        int x, y;
        if (captionBelowIcon) {
            const int iconPart = haveIcon ? ih + gap : 0;
            x = (w - cw) / 2;
            y = (h - ch - iconPart) / 2 + iconPart;
        } else {
            const int iconPart = haveIcon ? iw + gap : 0;
            x = (w - cw - iconPart) / 2 + iconPart;
            y = (h - ch) / 2;
        }
        // Pressed outranks hover, and disabled overrides both. The multiplication copies the grey
        // into all three colour channels: 235 becomes 0xEBEBEB.
        uint32_t grey = pressed ? 255 : hover ? 235 : 200;
        if (!enabled) grey = 128;
        BlendColorThroughMask(backBuffer, shownCaption, x, y, grey * 0x010101u);
    }
    if (dropDownMark) {
        if (const PixelBuffer8* mark = UIResource().Painter().controlStrip.Get(CUIPainter::kCellExpanded)) {
            // The shared strip is of one pixel a unit: enlarged when dense.
            PixelBuffer8 dense;
            if (dens == 1 || EnlargeImage(*mark, dens, dense))
                AlphaBlendImage(backBuffer, dens == 1 ? *mark : dense, w - 16 * dens, (h - 16 * dens) / 2, 0, 256);
        }
    }
    InvalidateAll();
    return 1;
}

void CSButton::Release(int flag)
{
    {
        CriticalLock g(lock);
        icon.Free();
        captionImage.Free();
        background.Free();
        denseIcon.Free();
        denseCaption.Free();
        denseBackground.Free();
    }
    CSprite::Release(flag);
}

int CSButton::OnMouseMove(int x, int y, uint32_t)
{
    // A button disabled while hovered or pressed drops both states and the capture at the next
    // move.
    if (!enabled) {
        if (window) window->CaptureControl(this, false);
        hover = 0;
        pressed = 0;
        return 1;
    }
    if (!Inside(x, y)) {
        hover = 0;
        if (tooltip[0] && window) window->HideControlTip();
        // While pressed the capture is kept outside the button, so the release can still be
        // handled here; OnLButtonUp then gives it up.
        if (!pressed && window) window->CaptureControl(this, false);
    } else if (!hover) {
        hover = 1;
        if (window) window->CaptureControl(this, true);
    }
    OnSetCursor(x, y);
    return 1;
}

int CSButton::OnLButtonDown(int x, int y, uint32_t)
{
    // A press on a disabled button is still reported as handled, but changes nothing.
    if (!Inside(x, y)) return 0;
    if (enabled) {
        pressed = 1;
        wholeDirty = 1;
    }
    return 1;
}

int CSButton::OnLButtonUp(int x, int y, uint32_t)
{
    const bool inside = Inside(x, y);
    if (inside && enabled) {
        if (pressed) {
            // Cleared before Click, so whatever the click sets off finds the button released. A
            // release outside clears it as well, but does not click.
            pressed = 0;
            Click();
            if (window) window->PlayClickWave();
        }
    } else {
        pressed = 0;
    }
    hover = 0;
    if (window) window->CaptureControl(this, false);
    wholeDirty = 1;
    return inside ? 1 : 0;
}

int CSButton::OnKeyDown(uint32_t key, int, uint32_t)
{
    if ((key != kKeyReturn && key != kKeySpace) || !enabled || !visible) return 0;
    // IsSpriteAlive comes first because the parent pointer may outlive the parent.
    if (parent && IsSpriteAlive(parent) && !parent->IsVisible()) return 0;
    Click();
    return 1;
}

void CSButton::OnCaptureReleased()
{
    hover = 0;
    wholeDirty = 1;
}

int CSButton::OnSetCursor(int x, int y)
{
    // A pressed button keeps the click cursor even when the pointer has been dragged off it.
    if ((enabled && Inside(x, y)) || pressed) {
        if (window) window->SetClickCursor();
        return 1;
    }
    return 0;
}

int CSButton::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_SHOW_TIP) {
        // Only while the pointer still rests on the button.
        if (hover && enabled && tooltip[0] && window) {
            const Rect r = RectToWindow(Rect(0, 0, Width(), Height()));
            window->ShowControlTip(tooltip, r.right, r.bottom);
        }
        return 1;
    }
    return CDialogControl::OnSpriteMessage(msg);
}

void CSButton::Click()
{
    // The state flips before the notification, so a receiver that reads `toggled` sees the new
    // value.
    if (toggle) {
        toggled = toggled ? 0 : 1;
        wholeDirty = 1;
    }
    if (parent && (parent->kind & SPK_INPUT)) {
        NotifyParent(SPM_COMMAND, id, 0);
    } else if (window) {
        window->PostWindowMessage(WM_SPRITECOMMAND, id, 0);
    }
}
