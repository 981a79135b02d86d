/*
 * Turns keys, typed characters, mouse events and menu commands into edits of one glyph list and
 * paints that list into the sprite's back buffer. The input handlers work through a few primitives
 * that insert, delete, select or move the caret; these re-join surrogate pairs, lay the glyphs out
 * again and set wholeDirty, which makes the next Draw repaint. The lock is entered again by
 * helpers whose callers already hold it, so it has to allow nested entry by one thread. Layout has
 * to precede any use of the caret's x, because scrolling and the input method's position are
 * computed from the glyph positions.
 */
#include "ui/controls/CSEditSprite.h"

#include <algorithm>

#include "platform/clipboard/Clipboard.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "platform/system/WideString.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/controls/CSMenu.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/TextFormat.h"

namespace {

constexpr uint32_t kEnabledText = 0xEBEBEB;
constexpr uint32_t kDisabledText = 0x808080;
constexpr int kTextInsetX = 5;
constexpr int kTextInsetY = 4;
constexpr int kLineHeight = 20;       // how far below the text top a point still hits the line
// When the view scrolls right, it goes this much further than needed, so the next few characters
// need no new scroll.
constexpr int kScrollMargin = 10;     // the caret stays this far inside the right edge

// Control characters typed with Ctrl.
constexpr uint32_t kCtrlA = 1, kCtrlC = 3, kCtrlV = 22, kCtrlX = 24, kCtrlY = 25, kCtrlZ = 26;

bool IsLineBreak(char16_t ch) { return ch == 13 || ch == 10; }

// The coverage bitmap of one character (and at a density above 1 its dense
// one); CR and LF get none.
bool RenderGlyph(char16_t ch, GlyphRecord& glyph, int density)
{
    // hasImage is set last, so a glyph whose normal or dense rendering failed stays marked as
    // having no image.
    glyph.ch = ch;
    glyph.hasImage = 0;
    if (IsLineBreak(ch)) return true;
    const std::u16string_view text(&ch, 1);
    if (!UIResource().Painter().RenderText(text, glyph.image)) return false;
    if (density > 1 && !UIResource().Painter().RenderText(text, glyph.dense, {}, 0, 0, nullptr, density)) return false;
    glyph.hasImage = 1;
    return true;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Gives the glyphs from..to the images their surrogate neighbours call for:
// a pair is drawn whole by its first glyph; a unit left alone is drawn alone.
void JoinSurrogates(std::vector<GlyphRecord>& list, int from, int to, int density)
{
    const int n = static_cast<int>(list.size());
    // The range is clamped here, so callers may pass index - 1 and index + 1 at either end of the
    // text, and an empty list does nothing.
    for (int i = std::max(from, 0); i <= std::min(to, n - 1); ++i) {
        GlyphRecord& g = list[i];
        uint8_t want = 0;
        // Example: with D83D at 0, inserting DE00 at 1 gives glyph 0 want 1, drawn from both
        // units, and glyph 1 want 2, which loses its images. Deleting either one later brings the
        // other back to 0, drawn alone.
        if (IsHighSurrogate(g.ch) && i + 1 < n && IsLowSurrogate(list[i + 1].ch)) want = 1;
        else if (IsLowSurrogate(g.ch) && i > 0 && IsHighSurrogate(list[i - 1].ch)) want = 2;
        if (want == g.pairPart) continue;
        if (want == 2) {
            g.image.Free();
            g.dense.Free();
            g.hasImage = 0;
        } else {
            const char16_t text[2] = {g.ch, want == 1 ? list[i + 1].ch : u'\0'};
            const std::u16string_view shown(text, want == 1 ? 2 : 1);
            PixelBuffer8 image, dense;
            // On a failed rendering the old images and the old pairPart both stay, so they still
            // match each other and a later call over this glyph tries again.
            if (!UIResource().Painter().RenderText(shown, image)) continue;
            if (density > 1 && !UIResource().Painter().RenderText(shown, dense, {}, 0, 0, nullptr, density)) continue;
            g.image = std::move(image);
            g.dense = std::move(dense);
            g.hasImage = 1;
        }
        g.pairPart = want;
    }
}

// Line breaks and second halves of pairs have no image and so count as zero wide.
int GlyphWidth(const GlyphRecord& g) { return g.hasImage ? g.image.width : 0; }

}  // namespace

bool EditFilterAccepts(int32_t mode, std::u16string_view allowed, char16_t ch)
{
    switch (mode) {
    case kEditFilterName:
        // Code 127 is the delete control character, which lies outside the range below 32 and
        // needs its own test.
        if (ch < 32 || ch == 127) return false;
        return std::u16string_view(u"\"'*/:<>?\\|").find(ch) == std::u16string_view::npos;
    case kEditFilterAllowed:
        return allowed.find(ch) != std::u16string_view::npos;
    case kEditFilterAscii:
        return ch < 128;
    default:
        return true;
    }
}

bool IsValidNameComponent(std::u16string_view name)
{
    if (name.empty() || name == u"." || name == u"..") return false;
    return std::all_of(name.begin(), name.end(), [](char16_t c) { return EditFilterAccepts(kEditFilterName, {}, c); });
}

CSEditSprite::CSEditSprite() { idleOpacity = kIdleOpacity; }

CSEditSprite::~CSEditSprite() { ReleaseMenu(); }

void CSEditSprite::ReleaseMenu()
{
    menu.reset();  // it leaves the window as it goes (COwnedMenu)
}

// The limit is reset before the text is loaded, so the text is cut at the default length and a
// caller wanting another limit has to set it afterwards. A repeated call replaces the old menu.
int CSEditSprite::Init(const char16_t* text)
{
    maxLength = kDefaultMaxLength;
    if (text && !LoadText(text)) return 0;
    // A field that is not attached to a window yet takes the program's global render window for
    // its menu.
    CRenderWindow* w = window ? window : g_renderWindow.load();
    if (!w) return 0;
    ReleaseMenu();
    menu = std::make_unique<COwnedMenu>();
    if (!menu->Create(nullptr, w, kMenuId, CSMenu::kDefaultZ, Rect(0, 0, 100, 100))) {
        menu.reset();
        return 0;
    }
    menu->Show(false);
    return 1;
}

// ---------------------------------------------------------------- text

int CSEditSprite::LoadText(std::u16string_view text)
{
    // The text ends at its first zero character: "ab", a zero and "cd" load as "ab". Without a
    // zero, find gives npos and min picks the full size.
    text = text.substr(0, std::min(text.size(), text.find(u'\0')));
    const size_t limit = static_cast<size_t>(std::max(maxLength, 0));
    std::u16string kept(text);
    if (kept.size() > limit) {
        // Too long: cut with the usual ".." mark.
        std::vector<char16_t> field(limit + 1);
        CopyStringTruncated(field.data(), field.size(), text);
        kept.assign(field.data());
    }
    // The new glyphs are rendered outside the lock, so the render thread can go on drawing the old
    // ones meanwhile.
    std::vector<GlyphRecord> made(kept.size());
    bool ok = true;
    for (size_t i = 0; i < kept.size() && ok; ++i) ok = RenderGlyph(kept[i], made[i], density);
    if (!ok) made.clear();
    JoinSurrogates(made, 0, static_cast<int>(made.size()) - 1, density);

    CriticalLock g(lock);
    // After the swap `made` holds the old glyphs. It was declared before the guard, so they are
    // freed only once the lock is released.
    glyphs.swap(made);
    LayoutGlyphs();
    // The new text may be shorter than the old one, so the caret is pulled back into 0..count.
    const int clamped = std::clamp(caret, 0, GlyphCount());
    if (clamped != caret) {
        caret = clamped;
        EnsureCaretVisible();
    }
    wholeDirty = 1;
    return ok ? 1 : 0;
}

int CSEditSprite::SetText(std::u16string_view text)
{
    const int ok = LoadText(text);
    CriticalLock g(lock);
    selStart = selEnd = -1;
    caret = GlyphCount();
    // No EnsureCaretVisible follows, since it would scroll a long text to its end and undo the
    // view at the start.
    scrollX = 0;
    undoList.clear();
    redoList.clear();
    wholeDirty = 1;
    return ok;
}

// The pointer leads into textBuffer, which each call rebuilds, so a caller that keeps the text has
// to copy it.
const char16_t* CSEditSprite::GetText()
{
    CriticalLock g(lock);
    textBuffer.clear();
    for (const GlyphRecord& gl : glyphs) textBuffer += gl.ch;
    return textBuffer.c_str();
}

void CSEditSprite::GetValueText(std::u16string& out, size_t maximum)
{
    const std::u16string text = GetText();
    // maximum counts a terminating zero. With 10, a text of up to 8 characters is assigned
    // directly and a longer one goes through a field of 10 units; the field has at least one unit
    // even when maximum is 0.
    if (text.size() + 1 < maximum) {
        out = text;
        return;
    }
    std::vector<char16_t> field(std::max<size_t>(maximum, 1));
    CopyStringTruncated(field.data(), field.size(), text);
    out.assign(field.data());
}

void CSEditSprite::SetAllowedChars(std::u16string_view chars)
{
    allowedChars.assign(chars.substr(0, kAllowedCapacity - 1));
}

// index is a caret position, between glyph index - 1 and glyph index, so the start and the end of
// the text are never inside a pair.
bool CSEditSprite::InsidePair(int index) const
{
    return index > 0 && index < GlyphCount() && IsHighSurrogate(glyphs[index - 1].ch) &&
           IsLowSurrogate(glyphs[index].ch);
}

// Each glyph with an image takes its width plus a gap of one: widths 7 and 5 give x 0 and 8. A
// glyph without an image takes no room, so the glyph after it gets the same x.
void CSEditSprite::LayoutGlyphs()
{
    CriticalLock g(lock);
    int x = 0;
    for (GlyphRecord& gl : glyphs) {
        gl.x = x;
        gl.y = 0;
        if (gl.hasImage) x += gl.image.width + 1;
    }
}

// ---------------------------------------------------------------- editing

void CSEditSprite::SetSelection(int a, int b)
{
    selStart = std::min(a, b);
    selEnd = std::max(a, b);
    // An empty range is stored as -1, -1, the form MoveCaret tests for.
    if (selEnd <= selStart) selStart = selEnd = -1;
    wholeDirty = 1;
}

// Puts one UTF-16 unit at the caret and moves the caret past it; returns 0 with the text unchanged
// when the field is full or the unit cannot be rendered. The limit counts units, so a surrogate
// pair uses two.
int CSEditSprite::InsertChar(char16_t ch, bool record)
{
    if (GlyphCount() >= maxLength) return 0;
    GlyphRecord glyph;
    if (!RenderGlyph(ch, glyph, density)) return 0;
    {
        CriticalLock g(lock);
        caret = std::clamp(caret, 0, GlyphCount());
        const int at = caret;
        glyphs.insert(glyphs.begin() + at, std::move(glyph));
        // Both neighbours are looked at again, because the new unit may complete a pair or split
        // one.
        JoinSurrogates(glyphs, at - 1, at + 1, density);
        // The selection keeps naming the same characters.
        if (HasSelection()) {
            // With the selection 2..5, an insertion at 2 gives 3..6, one at 4 gives 2..6, and one
            // at 5 leaves it alone.
            if (at <= selStart) {
                ++selStart;
                ++selEnd;
            } else if (at < selEnd) {
                ++selEnd;
            }
        }
        LayoutGlyphs();
        caret = at + 1;
        EnsureCaretVisible();
        // A new edit empties the redo list, whose indexes belong to the text before it.
        // StepHistory passes false, so replaying a step neither records itself nor clears the
        // other list.
        if (record) {
            undoList.push_back({at, 0, ch});
            redoList.clear();
        }
        wholeDirty = 1;
    }
    return 1;
}

void CSEditSprite::DeleteChar(int index, bool record)
{
    CriticalLock g(lock);
    // Callers rely on this: Delete at the end of the text passes index == count and nothing
    // happens.
    if (index < 0 || index >= GlyphCount()) return;
    if (record) {
        // The record has to be made before the erase, as it reads the character from the glyph.
        undoList.push_back({index, 1, glyphs[index].ch});
        redoList.clear();
    }
    glyphs.erase(glyphs.begin() + index);
    // After the erase, index - 1 and index are the new neighbours; they may now form a pair, or
    // one may have lost its partner.
    JoinSurrogates(glyphs, index - 1, index, density);
    if (HasSelection()) {
        // With the selection 2..5, deleting 1 gives 1..4, deleting 3 gives 2..4, and deleting 5
        // changes nothing.
        if (index < selStart) {
            --selStart;
            --selEnd;
        } else if (index < selEnd) {
            --selEnd;
        }
        if (selEnd <= selStart) selStart = selEnd = -1;
    } else {
        selStart = selEnd = -1;
    }
    // Backspace at caret 4 deletes glyph 3 and the caret becomes 3; Delete at caret 4 removes
    // glyph 4 and the caret stays.
    if (index < caret) --caret;
    LayoutGlyphs();
    wholeDirty = 1;
}

// Each character gets its own undo record, so typing over three selected characters takes four
// undo steps to take back.
void CSEditSprite::DeleteSelection()
{
    CriticalLock g(lock);
    if (!HasSelection()) {
        selStart = selEnd = -1;
        return;
    }
    caret = std::clamp(selStart, 0, GlyphCount());
    EnsureCaretVisible();
    // The index stays fixed while DeleteChar shrinks selEnd: for 2..5, glyph 2 is deleted three
    // times as selEnd goes 4, 3, 2, and then HasSelection turns false. The caret already stands at
    // this index, so the deletions do not move it.
    const int at = selStart;
    while (HasSelection() && at < GlyphCount()) DeleteChar(at, true);
    selStart = selEnd = -1;
}

void CSEditSprite::MoveCaret(int index, bool extend, bool dropSelection)
{
    CriticalLock g(lock);
    // This comes before the test for an unmoved caret, so Left at the start of the text still
    // clears a selection.
    if (dropSelection && selStart != -1) {
        selStart = selEnd = -1;
        wholeDirty = 1;
    }
    index = std::clamp(index, 0, GlyphCount());
    // A stop inside a pair is carried on in the direction of travel. With a pair at 3 and 4, Right
    // from 3 aims at 4 and lands on 5, and Left from 5 lands on 3.
    if (InsidePair(index)) index += index > caret ? 1 : -1;
    if (index == caret) return;
    if (extend) {
        // The end of the selection away from the caret stays where it is.
        int fixed = caret;
        // With 2..5 selected and the caret at 5, the fixed end is 2: moving to 6 selects 2..6, and
        // moving to 1 selects 1..2.
        if (HasSelection()) fixed = caret == selStart ? selEnd : selStart;
        SetSelection(fixed, index);
    }
    caret = index;
    EnsureCaretVisible();
    wholeDirty = 1;
}

void CSEditSprite::SelectAll()
{
    CriticalLock g(lock);
    SetSelection(0, GlyphCount());
    caret = GlyphCount();
    EnsureCaretVisible();
    wholeDirty = 1;
}

void CSEditSprite::NotifyChanged()
{
    if (trace::On()) trace::Write(traceline::EditFieldText(ToUtf8(GetText())));
    NotifyParent(SPM_EDIT_CHANGED, GlyphCount(), 0);
}

// The text is gathered under the lock, but the clipboard is called after its release, so a slow
// clipboard does not hold up drawing.
void CSEditSprite::CopySelection()
{
    std::u16string text;
    {
        CriticalLock g(lock);
        if (!HasSelection()) return;
        const int end = std::min(selEnd, GlyphCount());
        for (int i = selStart; i < end; ++i) text += glyphs[i].ch;
    }
    Clipboard().SetText(text);
}

void CSEditSprite::CutSelection()
{
    if (!HasSelection()) return;
    // The copy has to come first, since DeleteSelection removes the characters it reads.
    CopySelection();
    DeleteSelection();
    NotifyChanged();
}

void CSEditSprite::Paste()
{
    std::u16string text;
    // An empty or unreadable clipboard returns before DeleteSelection, so the selection survives.
    if (!Clipboard().GetText(text) || text.empty()) return;
    DeleteSelection();
    for (char16_t ch : text) {
        if (ch == 0 || GlyphCount() >= maxLength - 1) break;
        // A refused character is left out and the paste goes on: under the ASCII filter "aéb"
        // inserts "ab". The parent gets one message for the whole paste.
        if (!EditFilterAccepts(filterMode, allowedChars, ch)) continue;
        InsertChar(ch, true);
    }
    NotifyChanged();
}

// A step flips the record's kind as it changes lists, so the same code serves both directions.
// Typing 'a' at 0 records kind 0; Undo deletes glyph 0 and files it as kind 1 for redo; Redo
// inserts it again and files it as kind 0.
void CSEditSprite::StepHistory(std::deque<EditUndoRecord>& from, std::deque<EditUndoRecord>& to)
{
    {
        CriticalLock g(lock);
        if (from.empty()) return;
        EditUndoRecord rec = from.back();
        from.pop_back();
        if (rec.kind == 1) {
            // InsertChar works at the caret, so the caret goes to the recorded index first.
            caret = std::clamp(rec.index, 0, GlyphCount());
            InsertChar(rec.ch, false);
            rec.kind = 0;
        } else {
            DeleteChar(rec.index, false);
            rec.kind = 1;
        }
        to.push_back(rec);
        wholeDirty = 1;
    }
    NotifyChanged();
}

void CSEditSprite::Undo() { StepHistory(undoList, redoList); }

void CSEditSprite::Redo() { StepHistory(redoList, undoList); }

// ---------------------------------------------------------------- geometry

Rect CSEditSprite::TextRect() const
{
    const Rect r = GetRect();
    return {kTextInsetX, kTextInsetY, r.Width() - kTextInsetX, r.Height() - kTextInsetY};
}

// The caret stands in the one-unit gap before its glyph. For widths 7 and 5 (x 0 and 8), carets 0,
// 1 and 2 give 0, 7 and 14.
int CSEditSprite::CaretX() const
{
    CriticalLock g(lock);
    const int count = GlyphCount();
    if (count == 0) return 0;
    const int at = std::clamp(caret, 0, count);
    if (at < count) return std::max(0, glyphs[at].x - 1);
    const GlyphRecord& last = glyphs.back();
    return last.x + GlyphWidth(last) + 1;
}

// Scrolls only when the caret is outside the text area. At width 100 and scroll 0, a caret at 130
// sets the scroll to 40 and so shows at 90; a caret left of the view lands on the left edge.
// DeleteChar does not call this, so its callers do.
void CSEditSprite::EnsureCaretVisible()
{
    const Rect tr = TextRect();
    // A field without a usable size yet keeps its scroll position.
    if (tr.IsEmpty()) return;
    CriticalLock g(lock);
    const int x = CaretX();
    const int w = tr.Width();
    if (x - scrollX < 0) scrollX = x;
    else if (x - scrollX > w) scrollX = std::max(0, x - w + kScrollMargin);
    PlaceTextInput();
}

void CSEditSprite::PlaceTextInput()
{
    // The input method shows its candidates under the caret.
    if (!hasFocus || !window) return;
    const Rect tr = TextRect();
    const SPoint p = PointToWindow({tr.left + CaretX() - scrollX, tr.bottom});
    window->OnFocusMoved(p.x, p.y);
}

// Each glyph owns the zone from the previous glyph's middle to its own. For widths 7 and 5 the
// zones end at 3 and 10, so x 2 gives 0, x 6 gives 1 and x 11 gives the count, 2.
int CSEditSprite::IndexFromPoint(int x, int y) const
{
    CriticalLock g(lock);
    const Rect tr = TextRect();
    // The point in text coordinates, as the glyphs are drawn.
    const int a = x - tr.left + scrollX;
    const int b = y - tr.top;
    const bool onLine = b > 0 && b <= kLineHeight;
    int d = 0;
    for (int i = 0; i < GlyphCount(); ++i) {
        const GlyphRecord& gl = glyphs[i];
        // A click in the right half of a character puts the caret after it.
        const int zoneEnd = gl.x + GlyphWidth(gl) / 2;
        // The right half of a pair falls into the zone of its second unit, where the caret must
        // not stop, so the index moves past the pair.
        if (onLine && d < a && a <= zoneEnd) return InsidePair(i) ? i + 1 : i;
        d = std::max(d, zoneEnd);
    }
    return a <= d ? -1 : GlyphCount();
}

// ---------------------------------------------------------------- drawing

int CSEditSprite::Draw(uint32_t tick)
{
    CMoveOverSprite::Draw(tick);
    CriticalLock g(lock);
    const int count = GlyphCount();

    // The caret blinks: 350 ms on, 350 ms off, while the field has the focus.
    const int phase = static_cast<int>(tick / kCaretBlinkMs);
    const bool focused = hasFocus != 0 && enabled;
    // A blink alone causes a repaint only while the field can show a caret or still has one on
    // screen to remove.
    if (phase != caretPhase) {
        caretPhase = phase;
        if (focused || caretShown_) wholeDirty = 1;
    }
    if (!wholeDirty || !backBuffer.pixels) return 0;
    // Laid out in units; drawn at `d` device pixels a unit.
    const int d = density > 1 ? density : 1;
    // Scales a rectangle in units to device pixels: at d = 2, (5, 4, 195, 20) becomes (10, 8, 390,
    // 40).
    const auto device = [d](const Rect& r) { return Rect(r.left * d, r.top * d, r.right * d, r.bottom * d); };
    // The frame is painted first and covers the previous text, brightening and caret.
    if (!FillNinePatch(backBuffer, UIResource().Painter().Shared(d).roundFrameImage, 0, 0)) return 0;
    textRect = TextRect();
    const Rect& tr = textRect;
    const Rect clip = device(tr);
    const uint32_t color = enabled ? kEnabledText : kDisabledText;

    if (!tr.IsEmpty()) {
        const bool selection = HasSelection();
        for (int i = 0; i < count; ++i) {
            const GlyphRecord& gl = glyphs[i];
            if (!gl.hasImage) continue;
            const int gx = tr.left + gl.x - scrollX, gy = tr.top + gl.y;
            // Glyphs wholly outside the view are skipped; one partly inside is cut by `clip` when
            // it is blended.
            if (gx >= tr.right || gx + gl.image.width < tr.left) continue;
            if (selection && i >= selStart && i < selEnd) {
                // Brighten the box under the character; a bright background
                // stays bright (saturates at 255).
                const Rect box = device(Rect::FromSize(gx, gy, gl.image.width + 1, gl.image.height).Intersect(tr));
                for (int yy = box.top; yy < box.bottom; ++yy) {
                    uint8_t* p = backBuffer.At(box.left, yy);
                    for (int xx = box.left; xx < box.right; ++xx, p += 4) {
                        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255, p[c] + kSelectionBrighten));
                        p[3] = 255;
                    }
                }
            }
            // Positions come from `image` at every density and `dense` supplies only the pixels,
            // so hit tests and the caret agree with what is drawn.
            const PixelBuffer8& shown = d > 1 ? gl.dense : gl.image;
            if (shown.pixels)
                BlendColorThroughMask(backBuffer, shown, gx * d, gy * d, color, clip.left, clip.top, clip.right,
                                      clip.bottom);
        }
    }

    // Odd phases show the caret: tick 400 is phase 1 and shows it, tick 800 is phase 2 and hides
    // it.
    caretShown_ = focused && (phase & 1);
    if (caretShown_ && !tr.IsEmpty()) {
        const int x = CaretX() - scrollX + tr.left;
        if (x >= tr.left && x < tr.right)
            FillRect(backBuffer, x * d, tr.top * d, (x + 1) * d, std::min(tr.top + kCaretHeight, tr.bottom) * d, color,
                     255);
    }
    InvalidateAll();
    return 1;
}

int CSEditSprite::OnCreate()
{
    const int r = CMoveOverSprite::OnCreate();
    if (density <= 1) return r;
    CriticalLock g(lock);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        GlyphRecord& gl = glyphs[i];
        // Line breaks and second halves have nothing to draw, and glyphs rendered after the
        // density was known already have their dense image.
        if (!gl.hasImage || gl.dense.pixels) continue;
        // The first glyph of a pair needs both units to draw the whole character; a zero second
        // unit means the glyph is rendered alone.
        const char16_t text[2] = {gl.ch, gl.pairPart == 1 && i + 1 < glyphs.size() ? glyphs[i + 1].ch : u'\0'};
        UIResource().Painter().RenderText(std::u16string_view(text, text[1] ? 2 : 1), gl.dense, {}, 0, 0, nullptr,
                                          density);
    }
    return r;
}

void CSEditSprite::Release(int flag)
{
    {
        // The render thread may be walking the glyphs, so they are freed under the lock.
        CriticalLock g(lock);
        glyphs.clear();
    }
    if (flag) ReleaseMenu();
    CMoveOverSprite::Release(flag);
}

// ---------------------------------------------------------------- input

bool CSEditSprite::ShiftDown() const
{
    return window && window->Backend() && window->Backend()->IsKeyDown(VK_SHIFT);
}

int CSEditSprite::OnKeyDown(uint32_t key, int repeat, uint32_t flags)
{
    switch (key) {
    case VK_BACK:
    case VK_DELETE: {
        if (!enabled) return 1;
        // Compared with the count afterwards, so a Backspace at the start or a Delete at the end
        // posts no change.
        const int before = GlyphCount();
        // Both units of a character outside the basic plane go together.
        if (HasSelection()) {
            DeleteSelection();
        } else if (key == VK_BACK && caret >= 1) {
            // The pair has to be tested before the first deletion breaks it. With a pair at 3 and
            // 4 and the caret at 5, deleting 4 moves the caret to 4, and the second call then
            // deletes 3.
            const bool pair = InsidePair(caret - 1);
            DeleteChar(caret - 1, true);
            if (pair) DeleteChar(caret - 1, true);
        } else if (key == VK_DELETE) {
            // Here the caret stays put, and the second unit slides into its index after the first
            // deletion.
            const bool pair = InsidePair(caret + 1);
            DeleteChar(caret, true);
            if (pair) DeleteChar(caret, true);
        }
        EnsureCaretVisible();
        if (GlyphCount() != before) NotifyChanged();
        return 1;
    }
    case VK_HOME:
    case VK_END:
    case VK_LEFT:
    case VK_RIGHT: {
        const bool shift = ShiftDown();
        // The target may be -1 or one past the count; MoveCaret clamps it.
        const int target = key == VK_HOME ? 0 : key == VK_END ? GlyphCount() : key == VK_LEFT ? caret - 1 : caret + 1;
        // Shift extends the selection from its fixed end; without Shift
        // the selection goes.
        MoveCaret(target, shift, !shift);
        return 1;
    }
    case VK_RETURN:
        // Enter goes to the parent only when its kind has the input bit; the cast depends on such
        // a parent being a CMessageSprite.
        if (parent && (parent->kind & SPK_INPUT))
            return static_cast<CMessageSprite*>(parent)->OnKeyDown(key, repeat, flags);
        return 0;
    default:
        return 0;
    }
}

int CSEditSprite::OnChar(uint32_t character, int, uint32_t)
{
    if (!enabled) return 0;
    switch (character) {
    case kCtrlA:
        SelectAll();
        return 1;
    case kCtrlC:
        CopySelection();
        return 1;
    case kCtrlV:
        Paste();
        return 1;
    case kCtrlX:
        CutSelection();
        return 1;
    case kCtrlY:
        Redo();
        return 1;
    case kCtrlZ:
        Undo();
        return 1;
    default:
        break;
    }
    // One glyph holds one 16-bit unit, so a character beyond that range has to arrive as two
    // surrogates, which InsertChar joins.
    if (character < 32 || character > 0xFFFF) return 0;
    const char16_t ch = static_cast<char16_t>(character);
    // The filter runs before the selection is deleted, so a refused key does not erase selected
    // text. It still counts as handled.
    if (!EditFilterAccepts(filterMode, allowedChars, ch)) return 1;
    // In a full field a selection makes room for the typed character, so only a full field without
    // one refuses it.
    if (GlyphCount() >= maxLength && !HasSelection()) return 1;
    DeleteSelection();
    if (InsertChar(ch, true)) NotifyChanged();
    return 1;
}

int CSEditSprite::OnLButtonDown(int x, int y, uint32_t)
{
    if (!enabled || !ContainsLocal(x, y)) return 1;
    const int i = IndexFromPoint(x, y);
    // A press before the first character's middle or off the line changes neither the caret nor
    // the selection.
    if (i == -1) return 1;
    CriticalLock g(lock);
    selStart = selEnd = -1;
    // The anchor is the fixed end of a drag: OnMouseMove selects from it, and OnLButtonUp compares
    // the release point with it.
    caret = anchor = i;
    selecting = 1;
    EnsureCaretVisible();
    wholeDirty = 1;
    return 1;
}

int CSEditSprite::OnMouseMove(int x, int y, uint32_t flags)
{
    // The y passed below is one unit under the text top and so always on the line, which lets a
    // drag continue above or below the field; a -1 from the left side is clamped to 0.
    if (selecting && (flags & MK_LBUTTON)) {
        // Only the horizontal position counts while dragging.
        const int i = std::clamp(IndexFromPoint(x, TextRect().top + 1), 0, GlyphCount());
        CriticalLock g(lock);
        SetSelection(anchor, i);
        caret = i;
        EnsureCaretVisible();
        wholeDirty = 1;
        return 1;
    }
    // A move without the button held ends a drag whose release never reached the field.
    selecting = 0;
    return CMoveOverSprite::OnMouseMove(x, y, flags);
}

int CSEditSprite::OnLButtonUp(int x, int y, uint32_t)
{
    // After a double click no drag is under way, so the release returns here and the selection
    // made by SelectAll stays.
    if (!enabled || !selecting) return 1;
    // A release at the index of the press was a plain click, so nothing remains selected.
    if (IndexFromPoint(x, y) == anchor) {
        CriticalLock g(lock);
        selStart = selEnd = -1;
        wholeDirty = 1;
    }
    selecting = 0;
    return 1;
}

int CSEditSprite::OnLButtonDblClk(int x, int y, uint32_t)
{
    if (!ContainsLocal(x, y)) return 1;
    SelectAll();
    return 1;
}

void CSEditSprite::OnCaptureReleased()
{
    selecting = 0;
    CMoveOverSprite::OnCaptureReleased();
}

int CSEditSprite::OnSetCursor(int x, int y)
{
    if (!window) return 1;
    if (enabled && TextRect().Contains(x, y)) window->Cursor().Show(CursorKind::IBeam);
    else window->Cursor().Arrow();
    return 1;
}

int CSEditSprite::OnRButtonDown(int x, int y, uint32_t flags)
{
    if (!TextRect().Contains(x, y)) return CMoveOverSprite::OnRButtonDown(x, y, flags);
    OpenMenu(x, y);
    return 1;
}

void CSEditSprite::OpenMenu(int x, int y)
{
    if (!menu || !window) return;
    std::u16string ctrl(UIText(u"Ctrl"));
    if (ctrl.empty()) ctrl = u"Ctrl";
    const auto shortcut = [&](char16_t letter) { return FormatText(u"%s+%c", {ctrl, static_cast<int>(letter)}); };
    struct Entry {
        const char16_t* key;
        int id;
        const char16_t* textKey;
        const char16_t* icon;
        char16_t letter;
    };
    // An entry with a null key is a separator, and a null textKey passes no text to the menu.
    static constexpr Entry kEntries[] = {
        {u"C", kMenuCopy, u"Copy", u"menucopy.png", u'C'},   {u"T", kMenuCut, u"Cut", u"menucut.png", u'X'},
        {u"P", kMenuPaste, u"Paste", u"menupaste.png", u'V'}, {nullptr, 0, nullptr, nullptr, 0},
        {u"U", kMenuUndo, u"Undo", u"menuundo.png", u'Z'},   {u"R", kMenuRedo, u"Redo", u"menuredo.png", u'Y'},
        {nullptr, 0, nullptr, nullptr, 0},                   {u"SelectAll", kMenuSelectAll, nullptr, nullptr, u'A'},
        {u"EditReset", kMenuReset, nullptr, nullptr, 0},
    };
    // A filled menu gets only what it lacks; separators come with a fill.
    const bool empty = menu->ItemCount() == 0;
    for (const Entry& e : kEntries) {
        if (!e.key) {
            if (empty) menu->AddItem(nullptr, 0, nullptr, nullptr);
            continue;
        }
        if (menu->FindItem(e.key, e.id) >= 0) continue;
        const std::u16string text(e.textKey ? UIText(e.textKey) : std::u16string_view());
        const std::u16string keys = e.letter ? shortcut(e.letter) : std::u16string();
        menu->AddItemEx(e.key, e.id, e.textKey ? text.c_str() : nullptr, e.icon, e.letter ? keys.c_str() : nullptr,
                        nullptr);
    }
    // The history changes between openings, so both states are set again each time, also on a menu
    // filled earlier.
    menu->EnableItem(kMenuUndo, undoList.empty() ? 0 : 1);
    menu->EnableItem(kMenuRedo, redoList.empty() ? 0 : 1);
    const SPoint p = PointToWindow({x, y});
    window->PopupMenu(menu.get(), true, true, this, p.x, p.y);
}

void CSEditSprite::RunMenuCommand(int command)
{
    switch (command) {
    case kMenuCopy:
        CopySelection();
        break;
    case kMenuCut:
        CutSelection();
        break;
    case kMenuPaste:
        Paste();
        break;
    case kMenuUndo:
        Undo();
        break;
    case kMenuRedo:
        Redo();
        break;
    case kMenuSelectAll:
        SelectAll();
        break;
    case kMenuReset:
        // SetText also empties the undo and redo lists, so a reset cannot be undone.
        SetText(u"");
        break;
    default:
        return;
    }
    // Opening the menu may have moved the focus, so after a known command the field takes it
    // again; an unknown command has already returned.
    if (window) window->SetFocusSprite(this, 0);
}

int CSEditSprite::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_FOCUS) {
        // Worked out before hasFocus is overwritten, so only a real change from focused to
        // unfocused reports SPM_EDIT_LEFT.
        const bool left = hasFocus && !msg.wParam;
        hasFocus = msg.wParam ? 1 : 0;
        wholeDirty = 1;
        PlaceTextInput();
        // The parent learns that typing here is over (Tab, a click elsewhere),
        // so a typed value can take effect.
        if (left) NotifyParent(SPM_EDIT_LEFT, 0, 0);
    } else if (msg.id == SPM_MENU_COMMAND && menu && msg.senderSerial == menu->serial) {
        RunMenuCommand(static_cast<int>(msg.wParam));
    }
    return CMoveOverSprite::OnSpriteMessage(msg);
}
