/*
 * Loads the skin images at one or two pixels a unit, renders text into coverage images and draws
 * antialiased lines with a shared pen. Loaders that take a density look for a file of that density
 * and fall back on enlarging the 1x image. The public text calls take lock first, because the font
 * selected in fonts_ is shared state that measuring and drawing depend on; RenderLine and
 * RenderMultilinePieces rely on their caller holding it. Rectangles and ellipses place the pen and
 * then chain LineTo calls, each starting where the last one ended.
 */
#include "ui/skin/CUIPainter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/edition/Edition.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/FontRasterizer.h"
#include "ui/text/StringTable.h"

namespace {

constexpr std::u16string_view kDefaultFace = u"Tahoma";
constexpr std::u16string_view kEllipsis = u"..";
// Longest text rendered on one line; a longer one is cut with "..".
constexpr size_t kMaxRenderedText = 1021;
// Applied before the escapes are undone, so an escape counts as two characters here.
constexpr size_t kMaxMultilineText = 4095;
constexpr size_t kMaxPiece = 255;

// A text of 1023 characters or more is cut to 1021 followed by "..".
// A soft hyphen (U+00AD) marks where a word may break across lines; it is
// never drawn itself (a line that breaks there ends with "-").
constexpr char16_t kSoftHyphen = u'\u00AD';

std::u16string WithoutSoftHyphens(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : text)
        if (c != kSoftHyphen) out += c;
    return out;
}

// Soft hyphens go first and so do not count towards the limit. 1022 characters still pass whole;
// 1023 become 1021 plus the two dots.
std::u16string ShownText(std::u16string_view withHyphens)
{
    const std::u16string text = WithoutSoftHyphens(withHyphens);
    if (text.size() <= kMaxRenderedText + 1) return text;
    std::u16string shown(text.substr(0, kMaxRenderedText));
    shown += kEllipsis;
    return shown;
}

void ClearImage(PixelBuffer8& image)
{
    std::fill(image.Bytes(), image.Bytes() + image.size, uint8_t{0});
}

}  // namespace

CUIPainter::CUIPainter(CUIResource* owner) : owner_(owner), fonts_(std::make_unique<FontRasterizer>()) {}

CUIPainter::~CUIPainter() = default;

std::u16string CUIPainter::GetSkinPath(std::u16string_view name) const { return GetSkinPath(name, skinScale_); }

std::u16string CUIPainter::GetBasicPath(std::u16string_view name) const { return GetBasicPath(name, skinScale_); }

// The skin folder's name comes from the current edition, while "basic" is fixed. A scale other
// than 2 gives the 1x path.
std::u16string CUIPainter::GetSkinPath(std::u16string_view name, int scale) const
{
    std::u16string path = (owner_ ? *owner_ : UIResource()).ProgramFolder();
    path += FromUtf8(CurrentEdition().SkinFolderName());
    path += scale == 2 ? u"/2x/" : u"/";
    path += name;
    return path;
}

std::u16string CUIPainter::GetBasicPath(std::u16string_view name, int scale) const
{
    std::u16string path = (owner_ ? *owner_ : UIResource()).ProgramFolder();
    path += scale == 2 ? u"basic/2x/" : u"basic/";
    path += name;
    return path;
}

void UISkinSet::Free()
{
    for (PixelBuffer8* img : {&frameImage, &buttonImage, &roundFrameImage, &tabTitleImage, &scrollBarImage})
        img->Free();
    digitStrip.Free();
    smallDigitStrip.Free();
    controlStrip.Free();
}

namespace {

// Appends frames first .. first + count - 1 of `from`, each enlarged to
// `density` pixels a unit: all or nothing.
int AppendEnlargedFrames(ImageList& out, const ImageList& from, int first, int count, int density)
{
    // An empty range fails, so a unit strip without frames does not pass for a successful
    // fallback.
    if (count <= 0 || first < 0 || first + count > from.Count()) return 0;
    ImageList made;
    for (int i = first; i < first + count; ++i) {
        PixelBuffer8 big;
        if (!EnlargeImage(*from.Get(i), density, big) || !made.AppendCopy(big)) return 0;
    }
    // The frames are gathered in made first, so a failure halfway leaves out as it was.
    return out.AppendCopies(made);
}

}  // namespace

// Stops at the first image that neither its file nor unitSet can supply. What was loaded before
// that stays in set, so a caller that wants all or nothing has to free it, as OtherSet does.
int CUIPainter::LoadSharedSet(SkinSet& set, int density, const SkinSet* unitSet) const
{
    const int d = density;
    auto image = [&](PixelBuffer8 SkinSet::*member, std::u16string_view name) {
        if ((set.*member).LoadFile(GetBasicPath(name, d))) return true;
        return unitSet && EnlargeImage(unitSet->*member, d, set.*member);
    };
    auto strip = [&](ImageList SkinSet::*member, std::u16string_view name, int frameWidth, int first, int frames) {
        if ((set.*member).AppendStrip(GetBasicPath(name, d), frameWidth * d)) return true;
        return unitSet && AppendEnlargedFrames(set.*member, unitSet->*member, first, frames, d) != 0;
    };
    if (!image(&SkinSet::frameImage, u"frame.png") || !image(&SkinSet::buttonImage, u"btn.png") ||
        !image(&SkinSet::roundFrameImage, u"roundframe.png") || !image(&SkinSet::tabTitleImage, u"tabtitlebk.png"))
        return 0;
    // AppendStrip adds to what is there. Without this a reload would leave the old cells in front,
    // where the cell numbers point.
    set.digitStrip.Free();
    set.smallDigitStrip.Free();
    set.controlStrip.Free();
    const int digits = unitSet ? unitSet->digitStrip.Count() : 0;
    const int smallDigits = unitSet ? unitSet->smallDigitStrip.Count() : 0;
    if (!strip(&SkinSet::digitStrip, u"digi.png", 20, 0, digits) ||
        !strip(&SkinSet::smallDigitStrip, u"smalldigi.png", 5, 0, smallDigits))
        return 0;
    // The order must match firstCell, which also picks the frames to enlarge from unitSet: the
    // check box fills cells 0 to 3, so expand.png starts at 4 and ratio.png at 6.
    for (const StripPart& part : kControlStrip) {
        if (!strip(&SkinSet::controlStrip, part.name, part.frameWidth, part.firstCell, part.frames)) return 0;
    }
    return image(&SkinSet::scrollBarImage, u"scrollbar.png") ? 1 : 0;
}

// Uses the scale set at the time of the call, so SetSkinScale has to come first. The other density
// is emptied and marked as due here; OtherSet loads it on request.
int CUIPainter::LoadSkinImages()
{
    {
        CriticalLock hold(otherSetLock_);
        otherSet_.Free();
        otherSetLoaded_ = false;
        otherSetDue_ = true;
    }
    return LoadSharedSet(*this, skinScale_, nullptr);
}

// The reference points into otherSet_, which LoadSkinImages and FreeSkinImages empty. The lock is
// held during the load, so a second caller waits for the finished set.
const UISkinSet& CUIPainter::OtherSet() const
{
    CriticalLock hold(otherSetLock_);
    // Before LoadSkinImages or after FreeSkinImages nothing is due, and the caller gets an empty
    // set.
    if (!otherSetLoaded_ && otherSetDue_) {
        // The 2x set falls back on the 1x images; the 1x set has no fallback.
        otherSetLoaded_ = true;
        const int loaded =
            skinScale_ == 1 ? LoadSharedSet(otherSet_, 2, this) : LoadSharedSet(otherSet_, 1, nullptr);
        // otherSetLoaded_ stays true after a failure, so the load is not tried again until the
        // next LoadSkinImages.
        if (!loaded) otherSet_.Free();
    }
    return otherSet_;
}

void CUIPainter::FreeSkinImages()
{
    UISkinSet::Free();
    CriticalLock hold(otherSetLock_);
    otherSet_.Free();
    otherSetLoaded_ = false;
    otherSetDue_ = false;
}

int CUIPainter::LoadSkinImage(PixelBuffer8& out, std::u16string_view name) const
{
    return out.LoadFile(GetSkinPath(name)) || out.LoadFile(GetBasicPath(name)) ? 1 : 0;
}

int CUIPainter::LoadSkinStrip(ImageList& out, std::u16string_view name, int frameWidth) const
{
    // At scale 2 a 20-unit frame is 40 pixels wide.
    frameWidth *= skinScale_;
    return out.AppendStrip(GetSkinPath(name), frameWidth) || out.AppendStrip(GetBasicPath(name), frameWidth) ? 1
                                                                                                                : 0;
}

int CUIPainter::LoadSkinImage(PixelBuffer8& out, std::u16string_view name, int density) const
{
    const int d = density >= 2 ? 2 : 1;
    // Both folders are tried at the wanted density before either is tried at 1x, so a 2x file in
    // "basic" wins over a 1x file in the user's skin.
    if (out.LoadFile(GetSkinPath(name, d)) || out.LoadFile(GetBasicPath(name, d))) return 1;
    if (d == 1) return 0;
    PixelBuffer8 unit;
    return LoadSkinImage(unit, name, 1) && EnlargeImage(unit, d, out) ? 1 : 0;
}

int CUIPainter::LoadBasicImage(PixelBuffer8& out, std::u16string_view name, int density) const
{
    const int d = density >= 2 ? 2 : 1;
    if (out.LoadFile(GetBasicPath(name, d))) return 1;
    if (d == 1) return 0;
    PixelBuffer8 unit;
    return unit.LoadFile(GetBasicPath(name, 1)) && EnlargeImage(unit, d, out) ? 1 : 0;
}

int CUIPainter::LoadSkinStrip(ImageList& out, std::u16string_view name, int frameWidthUnits, int density) const
{
    const int d = density >= 2 ? 2 : 1;
    const int frameWidth = frameWidthUnits * d;
    if (out.AppendStrip(GetSkinPath(name, d), frameWidth) || out.AppendStrip(GetBasicPath(name, d), frameWidth))
        return 1;
    if (d == 1) return 0;
    ImageList unit;
    // The 1x frames go into a strip of their own, because out may already hold other frames that
    // must not be enlarged again.
    return LoadSkinStrip(unit, name, frameWidthUnits, 1) && AppendEnlargedFrames(out, unit, 0, unit.Count(), d) ? 1
                                                                                                                 : 0;
}

// Leaves out soft hyphens as the renderers do, but neither shortens a long text nor caps the size
// at kScratchHeight. Gives 0 when the font cannot be selected.
int CUIPainter::MeasureText(std::u16string_view text, std::u16string_view face, int size)
{
    CriticalLock hold(lock);
    UIFont font;
    font.face.assign(face.empty() ? kDefaultFace : face);
    font.size = size > 0 ? size : kDefaultTextSize;
    if (!fonts_->Select(font)) return 0;
    return fonts_->Measure(WithoutSoftHyphens(text));
}

int CUIPainter::RenderText(std::u16string_view text, PixelBuffer8& out, std::u16string_view face, int size,
                           int widthLimit, int* cut, int density)
{
    CriticalLock hold(lock);
    return RenderLine(face, size, text, out, widthLimit, cut, density);
}

// The caller holds lock. The font selected here stays selected on return, which is why
// RenderMultilinePieces selects its measuring font again before each piece.
int CUIPainter::RenderLine(std::u16string_view face, int size, std::u16string_view text, PixelBuffer8& out,
                           int widthLimit, int* cut, int density)
{
    // Sizes and limits are units; pixels are `density` a unit.
    const int d = std::clamp(density, 1, 2);
    int cellHeight = std::clamp(size > 0 ? size : kDefaultTextSize, 1, kScratchHeight);
    // An empty line keeps its full height, so it still takes up room in a stack of lines: size 14
    // at density 2 gives 2 by 28 pixels. *cut is not written here.
    if (text.empty()) {
        if (!out.Create(d, cellHeight * d)) return 0;
        ClearImage(out);
        return 1;
    }
    UIFont font;
    font.face.assign(face.empty() ? kDefaultFace : face);
    font.size = cellHeight * d;
    if (!fonts_->Select(font)) return 0;

    std::u16string shown = ShownText(text);
    if (cut) *cut = 0;
    int width = fonts_->Measure(shown);
    // Limits above 1024 units count as 1024; a limit of 100 at density 2 is 200 pixels.
    int limit = (widthLimit > 0 ? std::min(widthLimit, kScratchWidth) : kScratchWidth) * d;
    int imageWidth = width;
    if (width >= limit) {
        // 12 is not above the default 14, so this recurses once at most. The inner call starts
        // again from the uncut text and sets *cut itself.
        if (size > kDefaultTextSize) return RenderLine(face, 12, text, out, widthLimit, cut, d);
        if (cut) *cut = 1;
        if (limit < 32 * d) {
            shown = kEllipsis;  // the image keeps the full text's width
        } else {
            std::u16string candidate;
            bool found = false;
            // Starting two short keeps the result no longer than the text, and the first candidate
            // that fits is the longest: "Toolbar" is tried as "Toolb..", then "Tool..". A text of
            // one or two characters skips the loop.
            for (size_t n = shown.size() >= 2 ? shown.size() - 2 : 0; n >= 1; --n) {
                candidate.assign(shown, 0, n);
                candidate += kEllipsis;
                int w = fonts_->Measure(candidate);
                if (w < limit) {
                    shown = candidate;
                    imageWidth = w;
                    found = true;
                    break;
                }
            }
            // Not even one character with the dots fits, so a blank is drawn while *cut stays 1.
            if (!found) {
                shown = u" ";
                imageWidth = fonts_->Measure(shown);
            }
        }
    }
    // A text made of soft hyphens alone has nothing left to show but still needs an image at least
    // 1 pixel wide.
    imageWidth = std::clamp(imageWidth, 1, kScratchWidth * d);
    if (!out.CreateWithRowsAbove(imageWidth, fonts_->CellHeight(), fonts_->AccentRoom())) return 0;
    fonts_->Draw(shown, out, 0);
    return 1;
}

int CUIPainter::RenderTextWithFont(const UIFont& font, std::u16string_view text, PixelBuffer8& out, int widthLimit,
                                   int density)
{
    CriticalLock hold(lock);
    // Sizes and limits are units; pixels are `d` a unit.
    const int d = std::clamp(density, 1, 2);
    UIFont chosen = font;
    if (chosen.face.empty()) chosen.face.assign(kDefaultFace);
    // A cell taller than the scratch is drawn at the scratch's height.
    chosen.size = std::clamp(chosen.size > 0 ? chosen.size : kDefaultTextSize, 1, kScratchHeight);
    if (text.empty()) {
        if (!out.Create(d, chosen.size * d)) return 0;
        ClearImage(out);
        return 1;
    }
    // Scaled after the clamp, so the limit of 256 holds in units and the cell may reach 512 pixels
    // at density 2.
    chosen.size *= d;
    if (!fonts_->Select(chosen)) return 0;
    std::u16string shown = ShownText(text);

    // Room for the slant of italic and the extra stroke of bold text.
    auto grown = [&](int measured, size_t chars) {
        int64_t w = measured;
        // Ten bold italic characters measuring 90 pixels at density 2 count as 90 + 30 + 20 = 140.
        if (chosen.italic) w += measured / 3;
        if (chosen.weight >= 700) w += static_cast<int64_t>(chars) * d;
        return w;
    };
    int64_t width = grown(fonts_->Measure(shown), shown.size());
    if (width > 65535 * d) width = 32 * d;
    int limit = (widthLimit >= 1 ? std::min(widthLimit, kScratchWidth) : kScratchWidth) * d;
    if (width >= limit) {
        width = 0;
        for (size_t n = shown.size() >= 2 ? shown.size() - 2 : 0; n >= 1; --n) {
            std::u16string candidate = shown.substr(0, n);
            candidate += kEllipsis;
            int w = fonts_->Measure(candidate);
            if (w < limit) {
                shown = candidate;
                width = w;
                break;
            }
        }
        // Still 0 when no shortened text was narrow enough, or when the text had at most two
        // characters and the loop did not run.
        if (width == 0) {
            shown = u" ";
            width = fonts_->Measure(shown);
        }
    }
    if (!out.CreateWithRowsAbove(static_cast<int>(std::clamp<int64_t>(width, 1, kScratchWidth * d)),
                                 fonts_->CellHeight(), fonts_->AccentRoom()))
        return 0;
    fonts_->Draw(shown, out, 0);
    return 1;
}

std::u16string UnescapeText(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c != u'\\') {
            out.push_back(c);
            continue;
        }
        if (i + 1 >= text.size()) break;  // a backslash at the very end ends the text
        // The second character is consumed as well, so it cannot start an escape of its own: two
        // backslashes and an n give a backslash and the letter n, not a line feed.
        char16_t n = text[++i];
        out.push_back(n == u'\\' ? u'\\' : n == u'n' ? u'\n' : n == u'r' ? u'\r' : u' ');
    }
    return out;
}

// Digits, letters, the comma, the full stop and '-' (45) fall outside these ranges. Chinese
// characters lie far above 512, so such text can break at nearly any place.
bool IsBreakCharacter(char16_t c)
{
    return c < 33 || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126) || c > 512;
}

int CUIPainter::RenderMultilineText(PixelBuffer8& out, std::u16string_view text, int wrapWidth, int size,
                                    int density)
{
    CriticalLock hold(lock);
    const int d = std::clamp(density, 1, 2);
    if (text.empty()) {
        if (!out.Create(d, d)) return 0;
        ClearImage(out);
        return 1;
    }
    return RenderMultilinePieces(out, text.substr(0, std::min(text.size(), kMaxMultilineText)), wrapWidth, size, d);
}

// Works in two passes: the text is split into pieces that RenderLine draws one by one, then a
// single image is made as wide as the widest piece and as high as all together, and the pieces are
// merged into it.
int CUIPainter::RenderMultilinePieces(PixelBuffer8& out, std::u16string_view text, int wrapWidth, int size,
                                      int density)
{
    // Lines break at the measures of units; only the pieces are rendered at
    // the density.
    const std::u16string plain = UnescapeText(text);
    const int fontSize = size > 0 ? size : kDefaultTextSize;
    UIFont measuring;
    measuring.face.assign(kDefaultFace);
    measuring.size = std::clamp(fontSize, 1, kScratchHeight);
    // The measuring font stays at density 1 so that breaks do not move with the density; without a
    // wrap width it is not needed.
    if (wrapWidth > 0 && !fonts_->Select(measuring)) return 0;

    std::vector<PixelBuffer8> pieces;
    std::u16string line;
    size_t pos = 0;
    while ((pos = ReadTextLine(plain, pos, line)) != std::u16string_view::npos) {
        std::u16string_view rest(line);
        if (wrapWidth <= 0 || rest.empty()) {
            pieces.emplace_back();
            if (!RenderLine({}, fontSize, rest, pieces.back(), 0, nullptr, density)) return 0;
            continue;
        }
        while (!rest.empty()) {
            fonts_->Select(measuring);  // a piece rendered at 12 may have changed it
            size_t take = rest.size();
            size_t lastBreak = 0;  // 0: none (the first two characters never break)
            // The prefix grows until it measures wrapWidth or more, while lastBreak remembers the
            // latest place a break was allowed. If the whole rest fits, take keeps its full
            // length.
            for (size_t n = 2; n <= rest.size(); ++n) {
                // A line broken at a soft hyphen shows a hyphen at its end.
                std::u16string piece = WithoutSoftHyphens(rest.substr(0, n));
                if (rest[n - 1] == kSoftHyphen) piece += u'-';
                if (fonts_->Measure(piece) >= wrapWidth) {
                    // With an overflow at n = 9 and a break seen at 5, five characters are taken;
                    // with no break seen the word is split after eight.
                    if (n < rest.size()) take = lastBreak ? lastBreak : n - 1;
                    break;
                }
                // The break falls before rest[n], so that character opens the next line unless it
                // is a blank that is stripped below.
                if (n < rest.size() && (IsBreakCharacter(rest[n]) || rest[n - 1] == kSoftHyphen)) lastBreak = n;
            }
            // Taking at least one character makes rest shrink each round, so the loop ends.
            take = std::clamp<size_t>(take, 1, kMaxPiece);
            std::u16string shownPiece(rest.substr(0, take));
            // Only the soft hyphen the line breaks at becomes visible; those inside the piece are
            // dropped later by ShownText.
            if (take < rest.size() && shownPiece.back() == kSoftHyphen) shownPiece.back() = u'-';
            pieces.emplace_back();
            if (!RenderLine({}, fontSize, shownPiece, pieces.back(), 0, nullptr, density)) return 0;
            rest.remove_prefix(take);
            // A wrapped line never begins with the blanks it broke at.
            while (!rest.empty() && (rest.front() == u' ' || rest.front() == u'\t' || rest.front() == u'\u3000'))
                rest.remove_prefix(1);
        }
    }
    // With no line to draw, out is left as it was.
    if (pieces.empty()) return 1;
    int width = 0;
    int64_t height = 0;
    for (const auto& p : pieces) {
        width = std::max(width, p.width);
        // Heights are added up rather than multiplied, because RenderLine may have redone a very
        // wide piece at size 12, which makes it lower than the others.
        height += p.height;
    }
    // The first line's accents go into the block's rows above; a later
    // line's reach into the foot of the line before it.
    if (height > INT32_MAX || !out.CreateWithRowsAbove(width, static_cast<int>(height), pieces.front().rowsAbove))
        return 0;
    int y = 0;
    for (const auto& p : pieces) {
        // A piece at y = 14 with 4 rows above starts drawing at row 10; the minimum keeps the
        // start inside the rows out really has.
        for (int r = -std::min(p.rowsAbove, y + out.rowsAbove); r < p.height; ++r) {
            const uint8_t* src = p.Row(r);
            uint8_t* dst = out.Row(y + r);
            // The larger coverage wins, so empty pixels of an overlapping accent row do not wipe
            // out the foot of the line before.
            for (size_t i = 0; i < size_t(p.width) * 4; ++i) dst[i] = std::max(dst[i], src[i]);
        }
        y += p.height;
    }
    return 1;
}

// Visits the pixels of the segment's box, widened for the line's thickness, and blends the colour
// by each pixel's distance from the line. The pen moves even if dest has no pixels, so a polyline
// goes on from the right place.
void CUIPainter::LineTo(PixelBuffer8& dest, uint32_t color, int widthTenths, int mode, int alpha, int x, int y)
{
    // A segment without length would make the distance below divide by zero.
    if (x == penX && y == penY) return;
    const int x0 = penX, y0 = penY;
    penX = x;
    penY = y;
    if (!dest.HasPixels()) return;
    const double w = widthTenths / 10.0;
    const double h = w / 2.0;
    // A width of 10 tenths gives h = 0.5 and grow = 1; 30 tenths give 1.5 and 2.
    const int grow = static_cast<int>((w + 1.0) / 2.0);
    const int minX = std::min(x0, x), maxX = std::max(x0, x);
    const int minY = std::min(y0, y), maxY = std::max(y0, y);
    // Clipping to the image keeps At within range; a box wholly outside leaves the loops nothing
    // to do.
    const int left = std::max(minX - grow, 0), right = std::min(maxX + grow, dest.width - 1);
    const int top = std::max(minY - grow, 0), bottom = std::min(maxY + grow, dest.height - 1);
    const double dx = x - x0, dy = y - y0;
    const double length = std::sqrt(dx * dx + dy * dy);
    // The low byte of color goes to channel 0, which is blue.
    const int c[3] = {int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF)};
    alpha = std::clamp(alpha, 0, 255);
    for (int j = top; j <= bottom; ++j) {
        for (int i = left; i <= right; ++i) {
            // The cross product over the length is the distance to the endless line through both
            // ends, so the ends are cut off separately below.
            double f = std::abs(dx * (y0 - j) - (x0 - i) * dy) / length;
            if (f > h + 0.5) continue;
            // For a line one pixel wide, distance 0 gives 255, the edge at 0.5 gives 128 and
            // distance 1.0 gives 1.
            int cover = std::clamp(128 - static_cast<int>((f - h) * 255.0), 0, 255);
            bool outside = i < minX || i > maxX || j < minY || j > maxY;
            // Trims what the endless line covers past the ends: everything beyond two opposite
            // corners of the box, and fully covered pixels elsewhere outside it. Partly covered
            // ones stay as a soft edge.
            if ((i < minX && j < minY) || (i > maxX && j > maxY) || (cover == 255 && outside)) cover = 0;
            int o = alpha * cover / 255;
            if (o == 0) continue;
            const int* col = c;
            static constexpr int kBlack[3] = {0, 0, 0};
            if (mode == 1) {
                double d = std::hypot(double(i - x0), double(j - y0));
                // Distances below 2 from the segment's start keep the colour, 2 up to 6 turn
                // black, 6 up to 10 are coloured again. The pattern restarts with each segment.
                if (static_cast<int>(d / 4.0 + 0.5) % 2 == 1) col = kBlack;
            }
            uint8_t* p = dest.At(i, j);
            // The shift divides by 256 and rounds down: at o = 255 a channel goes from 0 to 254
            // for a colour of 255, and from 255 to 0 for a colour of 0.
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(p[k] + ((o * (col[k] - p[k])) >> 8));
            p[3] = static_cast<uint8_t>(p[3] + (((255 - p[3]) * o) >> 8));
        }
    }
}

// Runs once round from the top left corner and leaves the pen there. The order of the calls
// matters, as each side starts at the pen.
void CUIPainter::DrawRectangle(PixelBuffer8& dest, uint32_t color, int widthTenths, int mode, int left, int top,
                               int right, int bottom)
{
    penX = left;
    penY = top;
    LineTo(dest, color, widthTenths, mode, 255, right, top);
    LineTo(dest, color, widthTenths, mode, 255, right, bottom);
    LineTo(dest, color, widthTenths, mode, 255, left, bottom);
    LineTo(dest, color, widthTenths, mode, 255, left, top);
}

void CUIPainter::DrawEllipse(PixelBuffer8& dest, uint32_t color, int left, int top, int right, int bottom)
{
    // A flat rectangle draws nothing and leaves the pen where it was.
    if (left == right || top == bottom) return;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const int width = right - left, height = bottom - top;
    // The number of segments grows with the size: 100 by 50 gives 154. The loop includes i = n, a
    // full turn, which closes the outline.
    const int n = height + width + 4;
    constexpr double kPi = 3.1415926535;
    for (int i = 0; i <= n; ++i) {
        double a = 2.0 * kPi * i / n;
        int px = static_cast<int>(left + (std::cos(a) + 1.0) * width / 2.0 + 0.5);
        int py = static_cast<int>(top + (std::sin(a) + 1.0) * height / 2.0 + 0.5);
        // The first point, at the middle of the right side, places the pen without drawing. Later
        // points that round to the pen's own position are skipped by LineTo.
        if (i == 0) {
            penX = px;
            penY = py;
        } else {
            LineTo(dest, color, 10, 0, 255, px, py);
        }
    }
}
