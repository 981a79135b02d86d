#include "algorithms/geometry/DocumentGeometry.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <vector>

#include "core/algorithm/CAlgorithm.h"
#include "core/document/CBVDoc.h"
#include "core/pixels/MaskBuffer8.h"

namespace {

using Turn = DocumentTurn;

// Pixel type of each buffer: a whole 16-bit pixel moves as one 64-bit word.
template <class Buf> struct PixelOf;
template <> struct PixelOf<PixelBuffer16> {
    using Type = uint64_t;
};
template <> struct PixelOf<MaskBuffer8> {
    using Type = uint8_t;
};

// The turned picture of `img` in `out` (a new buffer); false without
// memory, `img` untouched either way.
template <class Buf> bool TurnInto(const Buf& img, Buf& out, Turn turn)
{
    using P = typename PixelOf<Buf>::Type;
    if (!img.HasPixels()) return false;
    const size_t w = static_cast<size_t>(img.width), h = static_cast<size_t>(img.height);
    const bool swaps = turn == Turn::Right || turn == Turn::Left;
    if (!out.Create(static_cast<int32_t>(swaps ? h : w), static_cast<int32_t>(swaps ? w : h))) return false;
    const P* in = reinterpret_cast<const P*>(img.pixels);
    P* res = reinterpret_cast<P*>(out.pixels);
    const size_t ow = static_cast<size_t>(out.width);
    // Result rows as a row pass (never cancelled: the caller's thread is not
    // the algorithm thread); every result pixel is one source pixel.
    RunRows(nullptr, out.height, [&](int32_t r0, int32_t r1) {
        switch (turn) {
        case Turn::Right:
        case Turn::Left: {
            // Result (x, r) reads source (r, h - 1 - x) turning right and
            // (w - 1 - r, x) turning left; tiles keep both sides cached.
            constexpr size_t kTile = 32;
            for (size_t t0 = static_cast<size_t>(r0); t0 < static_cast<size_t>(r1); t0 += kTile)
                for (size_t x0 = 0; x0 < ow; x0 += kTile) {
                    const size_t t1 = std::min(static_cast<size_t>(r1), t0 + kTile), x1 = std::min(ow, x0 + kTile);
                    for (size_t r = t0; r < t1; ++r) {
                        P* row = res + r * ow;
                        if (turn == Turn::Right)
                            for (size_t x = x0; x < x1; ++x) row[x] = in[(h - 1 - x) * w + r];
                        else
                            for (size_t x = x0; x < x1; ++x) row[x] = in[x * w + (w - 1 - r)];
                    }
                }
            break;
        }
        case Turn::FlipH:
            for (size_t y = static_cast<size_t>(r0); y < static_cast<size_t>(r1); ++y)
                std::reverse_copy(in + y * w, in + (y + 1) * w, res + y * w);
            break;
        case Turn::FlipV:
            for (size_t y = static_cast<size_t>(r0); y < static_cast<size_t>(r1); ++y)
                std::memcpy(res + y * w, in + (h - 1 - y) * w, w * sizeof(P));
            break;
        }
        return 1;
    }, 32);
    return true;
}

// Flips `img` where it lies: each pixel trades places with its mirror, rows
// spread over the help threads as a pass that is never cut short (a chunk
// done twice would undo itself).  No new buffer: nothing can fail and no
// fresh page is touched.  The pixels are those TurnInto gives.
template <class Buf> void FlipWhereItLies(Buf& img, Turn turn)
{
    using P = typename PixelOf<Buf>::Type;
    if (!img.HasPixels()) return;
    const size_t w = static_cast<size_t>(img.width), h = static_cast<size_t>(img.height);
    P* px = reinterpret_cast<P*>(img.pixels);
    if (turn == Turn::FlipH) {
        RunAllRows(img.height, [&](int32_t r0, int32_t r1) {
            for (size_t y = static_cast<size_t>(r0); y < static_cast<size_t>(r1); ++y)
                std::reverse(px + y * w, px + (y + 1) * w);
            return 1;
        }, 32);
        return;
    }
    // Row y trades with row h - 1 - y: the pass runs over the upper half (a
    // middle row of an odd height stays).
    RunAllRows(img.height / 2, [&](int32_t r0, int32_t r1) {
        for (size_t y = static_cast<size_t>(r0); y < static_cast<size_t>(r1); ++y)
            std::swap_ranges(px + y * w, px + (y + 1) * w, px + (h - 1 - y) * w);
        return 1;
    }, 16);
}

// A quarter turn where the pixels lie, for sides that share a divisor of
// at least this many bytes of a row: the picture is cut into squares of that
// side, each square is turned in place, and the rows of the squares
// (runs of that many pixels) are moved to their turned places by following
// the cycles of their permutation through one run of scratch.  The same
// block holds the result, so no fresh memory is touched and nothing can
// fail.  Shorter runs would make the cycle walk a random read of a few bytes
// at a time: those pictures are copied.
constexpr size_t kMinRunBytes = 256;

// Rows kept above an image's first pixel are laid out for its width: such
// an image is copied.
bool KeepsRowsAbove(const PixelBuffer16& img) { return img.rowsAbove != 0; }
bool KeepsRowsAbove(const MaskBuffer8&) { return false; }

template <class Buf> size_t RunOfTurnWhereItLies(const Buf& img)
{
    using P = typename PixelOf<Buf>::Type;
    if (!img.HasPixels() || KeepsRowsAbove(img)) return 0;
    const size_t c = std::gcd(static_cast<size_t>(img.width), static_cast<size_t>(img.height));
    return c * sizeof(P) >= kMinRunBytes ? c : 0;
}

// Moves the pixels of `img` to those of its quarter turn, in the same block,
// leaving its width and height as they were (SetTurnedShape swaps them);
// `c` from RunOfTurnWhereItLies.  Passes of the help threads that are never
// cut short.
template <class Buf> void TurnPixelsWhereTheyLie(Buf& img, Turn turn, size_t c)
{
    using P = typename PixelOf<Buf>::Type;
    const size_t m = static_cast<size_t>(img.height), n = static_cast<size_t>(img.width);
    const size_t a = m / c, b = n / c;
    P* px = reinterpret_cast<P*>(img.pixels);
    // Each c x c square turns where it lies: four pixels at a time trade
    // places around its centre, a band of kTile rows of the top half an item,
    // kTile columns at a time, so the four tiles read stay in the cache.
    constexpr size_t kTile = 32;
    const size_t bands = (c / 2 + kTile - 1) / kTile;
    const bool right = turn == Turn::Right;
    RunAllRows(static_cast<int32_t>(a * b * bands), [&](int32_t i0, int32_t i1) {
        for (size_t item = static_cast<size_t>(i0); item < static_cast<size_t>(i1); ++item) {
            P* base = px + (item / bands / b) * c * n + (item / bands % b) * c;
            const auto at = [base, n](size_t row, size_t column) -> P& { return base[row * n + column]; };
            const size_t r0 = item % bands * kTile, r1 = std::min(c / 2, r0 + kTile);
            for (size_t x0 = r0; x0 < c - 1 - r0; x0 += kTile)
                for (size_t r = r0; r < r1; ++r)
                    for (size_t x = std::max(x0, r), x1 = std::min(x0 + kTile, c - 1 - r); x < x1; ++x) {
                        const P held = at(r, x);
                        if (right) {
                            at(r, x) = at(c - 1 - x, r);
                            at(c - 1 - x, r) = at(c - 1 - r, c - 1 - x);
                            at(c - 1 - r, c - 1 - x) = at(x, c - 1 - r);
                            at(x, c - 1 - r) = held;
                        } else {
                            at(r, x) = at(x, c - 1 - r);
                            at(x, c - 1 - r) = at(c - 1 - r, c - 1 - x);
                            at(c - 1 - r, c - 1 - x) = at(c - 1 - x, r);
                            at(c - 1 - x, r) = held;
                        }
                    }
        }
        return 1;
    }, 1);
    // Then the rows of the squares (runs of c pixels) move.  The result is
    // n rows of a runs; its run d (row q = d / a) is row t = q % c of a turned
    // square: turning right, square (a - 1 - d % a, q / c) (the squares of
    // a result row come from the source's square rows bottom up), turning
    // left square (d % a, b - 1 - q / c); square (I, J)'s row t is the
    // source's run (I c + t) b + J.
    const size_t runs = m * b;
    const auto from = [a, b, c, right](size_t d) {
        const size_t q = d / a, I = right ? a - 1 - d % a : d % a, J = right ? q / c : b - 1 - q / c;
        return (I * c + q % c) * b + J;
    };
    std::vector<uint32_t> leaders;
    {
        std::vector<bool> seen(runs);
        for (size_t s = 0; s < runs; ++s) {
            if (seen[s]) continue;
            size_t p = s, length = 0;
            do {
                seen[p] = true;
                p = from(p);
                ++length;
            } while (p != s);
            if (length > 1) leaders.push_back(static_cast<uint32_t>(s));
        }
    }
    RunAllRows(static_cast<int32_t>(leaders.size()), [&](int32_t r0, int32_t r1) {
        std::vector<P> scratch(c);
        for (int32_t i = r0; i < r1; ++i) {
            const size_t leader = leaders[static_cast<size_t>(i)];
            std::memcpy(scratch.data(), px + leader * c, c * sizeof(P));
            size_t p = leader;
            for (size_t s = from(p); s != leader; p = s, s = from(s))
                std::memcpy(px + p * c, px + s * c, c * sizeof(P));
            std::memcpy(px + p * c, scratch.data(), c * sizeof(P));
        }
        return 1;
    }, 1);
}

template <class Buf> void SetTurnedShape(Buf& img) { std::swap(img.width, img.height); }

// A quarter turn of `img` where it lies, the pixels TurnInto gives; false,
// nothing changed, when its sides share no divisor long enough.
template <class Buf> bool TurnWhereItLies(Buf& img, Turn turn)
{
    const size_t c = RunOfTurnWhereItLies(img);
    if (c == 0 || (turn != Turn::Right && turn != Turn::Left)) return false;
    TurnPixelsWhereTheyLie(img, turn, c);
    SetTurnedShape(img);
    return true;
}

template <class Buf> bool TurnBuffer(Buf& img, Turn turn)
{
    if (TurnWhereItLies(img, turn)) return true;
    Buf out;
    if (!TurnInto(img, out, turn)) return false;
    img.Swap(out);
    return true;
}

// The offset of a w x h item at (x, y) on a W x H canvas after the turn.
void TurnOffset(Turn turn, int32_t W, int32_t H, int32_t w, int32_t h, int32_t& x, int32_t& y)
{
    const int32_t ox = x, oy = y;
    switch (turn) {
    case Turn::Right:
        x = H - oy - h;
        y = ox;
        break;
    case Turn::Left:
        x = oy;
        y = W - ox - w;
        break;
    case Turn::FlipH:
        x = W - ox - w;
        break;
    case Turn::FlipV:
        y = H - oy - h;
        break;
    }
}

// Every layer's lock, bottom first (the document's is taken before), while
// a change is made from them; released before it is placed, which may
// delete layers.
class HoldLayers {
public:
    explicit HoldLayers(CBVDoc& doc)
    {
        held_.reserve(doc.layers.size());
        for (CBVLayer* layer : doc.layers) held_.emplace_back(layer->lock);
    }

private:
    std::vector<std::unique_lock<std::recursive_mutex>> held_;
};

bool TurnDocument(CBVDoc& doc, Turn turn)
{
    if (turn == Turn::FlipH || turn == Turn::FlipV) return FlipDocumentWhereItLies(doc, turn);
    return TurnDocumentWhereItLies(doc, turn);
}

void OrderCorners(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1)
{
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
}

// The rectangle of `img` in `out` (a new buffer), its rows copied as a row
// pass; false when the rectangle leaves the image or memory runs out.
template <class Buf> bool CropInto(const Buf& img, Buf& out, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    using P = typename PixelOf<Buf>::Type;
    OrderCorners(x0, y0, x1, y1);
    if (!img.HasPixels() || x0 < 0 || y0 < 0 || x1 >= img.width || y1 >= img.height) return false;
    const size_t w = static_cast<size_t>(x1) - x0 + 1;
    if (!out.Create(static_cast<int32_t>(w), y1 - y0 + 1)) return false;
    const P* in = reinterpret_cast<const P*>(img.pixels);
    P* res = reinterpret_cast<P*>(out.pixels);
    const size_t inWidth = static_cast<size_t>(img.width);
    RunRows(nullptr, out.height, [&](int32_t r0, int32_t r1) {
        for (int32_t r = r0; r < r1; ++r)
            std::memcpy(res + static_cast<size_t>(r) * w,
                        in + (static_cast<size_t>(y0) + static_cast<size_t>(r)) * inWidth + static_cast<size_t>(x0),
                        w * sizeof(P));
        return 1;
    }, 64);
    return true;
}

template <class Buf> bool CropBuffer(Buf& img, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    Buf out;
    if (!CropInto(img, out, x0, y0, x1, y1)) return false;
    img.Swap(out);
    return true;
}

// The overlap of a w x h item at (x, y) with the rectangle, in the item's
// own coordinates; false when they share no pixel.
bool Overlap(int32_t x, int32_t y, int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
             int32_t out[4])
{
    const int64_t left = std::max<int64_t>(x, x0), top = std::max<int64_t>(y, y0);
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + w - 1, x1);
    const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + h - 1, y1);
    if (right < left || bottom < top) return false;
    out[0] = static_cast<int32_t>(left - x);
    out[1] = static_cast<int32_t>(top - y);
    out[2] = static_cast<int32_t>(right - x);
    out[3] = static_cast<int32_t>(bottom - y);
    return true;
}

bool FitsInt32(int64_t v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

}  // namespace

bool RotateImageRight(PixelBuffer16& image) { return TurnBuffer(image, Turn::Right); }
bool RotateImageLeft(PixelBuffer16& image) { return TurnBuffer(image, Turn::Left); }
bool FlipImageHorizontal(PixelBuffer16& image) { return TurnBuffer(image, Turn::FlipH); }
bool FlipImageVertical(PixelBuffer16& image) { return TurnBuffer(image, Turn::FlipV); }
bool RotateMaskRight(MaskBuffer8& mask) { return TurnBuffer(mask, Turn::Right); }
bool RotateMaskLeft(MaskBuffer8& mask) { return TurnBuffer(mask, Turn::Left); }
bool FlipMaskHorizontal(MaskBuffer8& mask) { return TurnBuffer(mask, Turn::FlipH); }
bool FlipMaskVertical(MaskBuffer8& mask) { return TurnBuffer(mask, Turn::FlipV); }
bool RotateDocumentRight(CBVDoc& doc) { return TurnDocument(doc, Turn::Right); }
bool RotateDocumentLeft(CBVDoc& doc) { return TurnDocument(doc, Turn::Left); }
bool FlipDocumentHorizontal(CBVDoc& doc) { return TurnDocument(doc, Turn::FlipH); }
bool FlipDocumentVertical(CBVDoc& doc) { return TurnDocument(doc, Turn::FlipV); }

bool CropImage(PixelBuffer16& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return CropBuffer(image, x0, y0, x1, y1);
}

bool CropMask(MaskBuffer8& mask, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return CropBuffer(mask, x0, y0, x1, y1);
}

bool CropDocument(CBVDoc& doc, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    CriticalLock hold(doc.lock);
    ReshapedDocument made;
    {
        HoldLayers layers(doc);
        if (!MakeCroppedDocument(doc, x0, y0, x1, y1, made)) return false;
    }
    return PlaceReshapedDocument(doc, made);
}

namespace {

// The shape a made change was read from: its place checks the document
// still has it.
void NoteShape(const CBVDoc& doc, ReshapedDocument& made)
{
    made.width = doc.width;
    made.height = doc.height;
    made.layerCount = doc.layers.size();
    made.maskCount = doc.savedMasks.size();
}

}  // namespace

bool TurnImageInto(const PixelBuffer16& image, DocumentTurn turn, PixelBuffer16& out)
{
    return TurnInto(image, out, turn);
}

void FlipImageWhereItLies(PixelBuffer16& image, DocumentTurn turn)
{
    if (turn == Turn::FlipH || turn == Turn::FlipV) FlipWhereItLies(image, turn);
}

bool MakeTurnedDocument(const CBVDoc& doc, DocumentTurn turn, ReshapedDocument& made)
{
    made = ReshapedDocument{};
    NoteShape(doc, made);
    made.layers.resize(doc.layers.size());
    for (size_t i = 0; i < doc.layers.size(); ++i)
        if (!TurnInto(doc.layers[i]->image, made.layers[i], turn)) return false;
    made.keepLayer.assign(doc.layers.size(), 1);
    if (doc.selection.HasPixels() && !TurnInto(doc.selection, made.selection, turn)) return false;
    made.masks.resize(doc.savedMasks.size());
    made.keepMask.assign(doc.savedMasks.size(), 1);
    for (size_t i = 0; i < doc.savedMasks.size(); ++i) {
        const MaskBuffer8& mask = doc.savedMasks[i]->mask;
        if (mask.HasPixels() && !TurnInto(mask, made.masks[i], turn)) return false;
    }
    made.kind = ReshapedDocument::Kind::Turn;
    made.turn = turn;
    return true;
}

bool MakeCroppedDocument(const CBVDoc& doc, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         ReshapedDocument& made)
{
    made = ReshapedDocument{};
    NoteShape(doc, made);
    OrderCorners(x0, y0, x1, y1);
    if (x0 < 0 || y0 < 0 || x1 >= doc.width || y1 >= doc.height) return false;
    // The full canvas changes nothing.
    if (x0 == 0 && y0 == 0 && x1 == doc.width - 1 && y1 == doc.height - 1) return true;
    made.layers.resize(doc.layers.size());
    made.keepLayer.assign(doc.layers.size(), 0);
    for (size_t i = 0; i < doc.layers.size(); ++i) {
        const CBVLayer* layer = doc.layers[i];
        int32_t r[4];
        if (!Overlap(layer->x, layer->y, layer->image.width, layer->image.height, x0, y0, x1, y1, r)) continue;
        if (!CropInto(layer->image, made.layers[i], r[0], r[1], r[2], r[3])) return false;
        made.keepLayer[i] = 1;
    }
    if (std::find(made.keepLayer.begin(), made.keepLayer.end(), 1) == made.keepLayer.end()) return false;
    if (doc.selection.HasPixels() && !CropInto(doc.selection, made.selection, x0, y0, x1, y1)) return false;
    made.masks.resize(doc.savedMasks.size());
    made.keepMask.assign(doc.savedMasks.size(), 0);
    for (size_t i = 0; i < doc.savedMasks.size(); ++i) {
        const SavedMask* m = doc.savedMasks[i];
        int32_t r[4];
        if (!m->mask.HasPixels() || !Overlap(m->x, m->y, m->mask.width, m->mask.height, x0, y0, x1, y1, r)) continue;
        if (!CropInto(m->mask, made.masks[i], r[0], r[1], r[2], r[3])) return false;
        made.keepMask[i] = 1;
    }
    made.kind = ReshapedDocument::Kind::Crop;
    made.x0 = x0;
    made.y0 = y0;
    made.x1 = x1;
    made.y1 = y1;
    return true;
}

bool MakeResizedCanvas(const CBVDoc& doc, uint32_t newWidth, uint32_t newHeight, int32_t ox, int32_t oy,
                       const uint16_t fill[4], ReshapedDocument& made)
{
    made = ReshapedDocument{};
    NoteShape(doc, made);
    if (newWidth == static_cast<uint32_t>(doc.width) && newHeight == static_cast<uint32_t>(doc.height)) return true;
    if (newWidth < 1 || newHeight < 1 || newWidth > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
        newHeight > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return false;
    if (doc.layers.empty() || !doc.layers[0]->image.HasPixels()) return false;
    // Every moved offset must stay representable before anything changes.
    for (size_t i = 1; i < doc.layers.size(); ++i)
        if (!FitsInt32(static_cast<int64_t>(doc.layers[i]->x) + ox) ||
            !FitsInt32(static_cast<int64_t>(doc.layers[i]->y) + oy))
            return false;
    for (const SavedMask* m : doc.savedMasks)
        if (!FitsInt32(static_cast<int64_t>(m->x) + ox) || !FitsInt32(static_cast<int64_t>(m->y) + oy)) return false;

    const int32_t NW = static_cast<int32_t>(newWidth), NH = static_cast<int32_t>(newHeight);
    // The columns and rows of the new canvas that the old picture reaches.
    const auto span = [](int32_t n, int32_t size, int32_t offset, int32_t& from, int32_t& to) {
        from = static_cast<int32_t>(std::clamp<int64_t>(offset, 0, n));
        to = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(offset) + size, 0, n));
    };
    made.layers.resize(doc.layers.size());
    made.keepLayer.assign(doc.layers.size(), 1);
    {
        const PixelBuffer16& old = doc.layers[0]->image;
        PixelBuffer16& canvas = made.layers[0];
        if (!canvas.Create(NW, NH)) return false;
        uint64_t fillPixel = 0;
        static_assert(sizeof(fillPixel) == 4 * sizeof(uint16_t));
        std::memcpy(&fillPixel, fill, sizeof(fillPixel));
        auto* out = reinterpret_cast<uint64_t*>(canvas.pixels);
        std::fill(out, out + canvas.count, fillPixel);
        int32_t cx0, cx1, cy0, cy1;
        span(NW, old.width, ox, cx0, cx1);
        span(NH, old.height, oy, cy0, cy1);
        for (int32_t y = cy0; y < cy1 && cx1 > cx0; ++y)
            std::memcpy(canvas.At(cx0, y), old.At(cx0 - ox, y - oy), static_cast<size_t>(cx1 - cx0) * 8);
    }
    if (doc.selection.HasPixels()) {
        MaskBuffer8& sel = made.selection;
        if (!sel.Create(NW, NH)) return false;
        std::memset(sel.pixels, 0, sel.size);
        int32_t cx0, cx1, cy0, cy1;
        span(NW, doc.selection.width, ox, cx0, cx1);
        span(NH, doc.selection.height, oy, cy0, cy1);
        for (int32_t y = cy0; y < cy1 && cx1 > cx0; ++y)
            std::memcpy(sel.Row(y) + cx0, doc.selection.Row(y - oy) + (cx0 - ox), static_cast<size_t>(cx1 - cx0));
    }
    made.masks.resize(doc.savedMasks.size());
    made.keepMask.assign(doc.savedMasks.size(), 1);
    made.kind = ReshapedDocument::Kind::Canvas;
    made.canvasWidth = NW;
    made.canvasHeight = NH;
    made.offsetX = ox;
    made.offsetY = oy;
    return true;
}

bool FlipDocumentWhereItLies(CBVDoc& doc, DocumentTurn turn)
{
    if (turn != Turn::FlipH && turn != Turn::FlipV) return false;
    CriticalLock hold(doc.lock);
    HoldLayers layers(doc);
    // As the made flip: every layer must have pixels, or nothing changes.
    for (const CBVLayer* layer : doc.layers)
        if (!layer->image.HasPixels()) return false;
    const int32_t W = doc.width, H = doc.height;
    for (size_t i = 0; i < doc.layers.size(); ++i) {
        CBVLayer* layer = doc.layers[i];
        FlipWhereItLies(layer->image, turn);
        if (i > 0) TurnOffset(turn, W, H, layer->image.width, layer->image.height, layer->x, layer->y);
    }
    FlipWhereItLies(doc.selection, turn);
    for (SavedMask* m : doc.savedMasks) {
        if (!m->mask.HasPixels()) continue;
        FlipWhereItLies(m->mask, turn);
        TurnOffset(turn, W, H, m->mask.width, m->mask.height, m->x, m->y);
    }
    return true;
}

bool MakeTurnedDocumentWhereItLies(CBVDoc& doc, DocumentTurn turn, ReshapedDocument& made)
{
    made = ReshapedDocument{};
    if (turn != Turn::Right && turn != Turn::Left) return false;
    CriticalLock hold(doc.lock);
    HoldLayers layers(doc);
    for (const CBVLayer* layer : doc.layers)
        if (!layer->image.HasPixels()) return false;
    NoteShape(doc, made);
    // The pictures whose sides share no long divisor are turned into new
    // buffers first: when one cannot be made no pixel has moved yet.
    made.layers.resize(doc.layers.size());
    for (size_t i = 0; i < doc.layers.size(); ++i)
        if (!RunOfTurnWhereItLies(doc.layers[i]->image) && !TurnInto(doc.layers[i]->image, made.layers[i], turn))
            return false;
    made.keepLayer.assign(doc.layers.size(), 1);
    if (doc.selection.HasPixels() && !RunOfTurnWhereItLies(doc.selection) &&
        !TurnInto(doc.selection, made.selection, turn))
        return false;
    made.masks.resize(doc.savedMasks.size());
    made.keepMask.assign(doc.savedMasks.size(), 1);
    for (size_t i = 0; i < doc.savedMasks.size(); ++i) {
        const MaskBuffer8& mask = doc.savedMasks[i]->mask;
        if (mask.HasPixels() && !RunOfTurnWhereItLies(mask) && !TurnInto(mask, made.masks[i], turn)) return false;
    }
    const auto move = [turn](auto& picture) {
        if (const size_t c = RunOfTurnWhereItLies(picture)) TurnPixelsWhereTheyLie(picture, turn, c);
    };
    for (CBVLayer* layer : doc.layers) move(layer->image);
    move(doc.selection);
    for (SavedMask* m : doc.savedMasks) move(m->mask);
    made.kind = ReshapedDocument::Kind::Turn;
    made.turn = turn;
    return true;
}

bool TurnDocumentWhereItLies(CBVDoc& doc, DocumentTurn turn)
{
    CriticalLock hold(doc.lock);
    ReshapedDocument made;
    return MakeTurnedDocumentWhereItLies(doc, turn, made) && PlaceReshapedDocument(doc, made);
}

bool TurnImageWhereItLies(PixelBuffer16& image, DocumentTurn turn) { return TurnWhereItLies(image, turn); }

bool PlaceReshapedDocument(CBVDoc& doc, ReshapedDocument& made)
{
    CriticalLock hold(doc.lock);
    if (made.width != doc.width || made.height != doc.height || made.layerCount != doc.layers.size() ||
        made.maskCount != doc.savedMasks.size())
        return false;
    switch (made.kind) {
    case ReshapedDocument::Kind::Nothing: return true;
    case ReshapedDocument::Kind::Turn: {
        const Turn turn = made.turn;
        const int32_t W = doc.width, H = doc.height;
        // A picture without a made one was turned where it lies: only its
        // width and height are left to swap.
        const auto place = [](auto& picture, auto& turned) {
            if (turned.HasPixels()) picture.Swap(turned);
            else SetTurnedShape(picture);
        };
        for (size_t i = 0; i < doc.layers.size(); ++i) {
            CBVLayer* layer = doc.layers[i];
            CriticalLock holdLayer(layer->lock);
            const int32_t w = layer->image.width, h = layer->image.height;
            place(layer->image, made.layers[i]);
            if (i > 0) TurnOffset(turn, W, H, w, h, layer->x, layer->y);
        }
        if (doc.selection.HasPixels() || made.selection.HasPixels()) place(doc.selection, made.selection);
        for (size_t i = 0; i < doc.savedMasks.size(); ++i) {
            SavedMask* m = doc.savedMasks[i];
            if (!m->mask.HasPixels()) continue;
            const int32_t w = m->mask.width, h = m->mask.height;
            place(m->mask, made.masks[i]);
            TurnOffset(turn, W, H, w, h, m->x, m->y);
        }
        if (turn == Turn::Right || turn == Turn::Left) std::swap(doc.width, doc.height);
        break;
    }
    case ReshapedDocument::Kind::Crop: {
        const int32_t x0 = made.x0, y0 = made.y0;
        CBVLayer* active = doc.GetActiveLayer();
        std::vector<CBVLayer*> kept;
        for (size_t i = 0; i < doc.layers.size(); ++i) {
            CBVLayer* layer = doc.layers[i];
            if (!made.keepLayer[i]) {
                delete layer;
                continue;
            }
            CriticalLock holdLayer(layer->lock);
            layer->image.Swap(made.layers[i]);
            layer->x = std::max(layer->x - x0, 0);
            layer->y = std::max(layer->y - y0, 0);
            kept.push_back(layer);
        }
        doc.layers = kept;
        const auto at = std::find(doc.layers.begin(), doc.layers.end(), active);
        doc.activeLayer = at != doc.layers.end()
                              ? static_cast<int>(at - doc.layers.begin())
                              : std::min<int>(doc.activeLayer, static_cast<int>(doc.layers.size()) - 1);
        MaskBuffer8& selection = made.selection;
        if (selection.HasPixels()) {
            if (std::all_of(selection.pixels, selection.pixels + selection.size, [](uint8_t v) { return v == 0; }))
                doc.selection.Free();
            else
                doc.selection.Swap(selection);
        }
        std::vector<SavedMask*> masks;
        for (size_t i = 0; i < doc.savedMasks.size(); ++i) {
            SavedMask* m = doc.savedMasks[i];
            if (!made.keepMask[i]) {
                delete m;
                continue;
            }
            m->mask.Swap(made.masks[i]);
            m->x = std::max(m->x - x0, 0);
            m->y = std::max(m->y - y0, 0);
            masks.push_back(m);
        }
        doc.savedMasks = masks;
        doc.width = made.x1 - x0 + 1;
        doc.height = made.y1 - made.y0 + 1;
        break;
    }
    case ReshapedDocument::Kind::Canvas: {
        const int32_t ox = made.offsetX, oy = made.offsetY;
        for (size_t i = 0; i < doc.layers.size(); ++i) {
            CBVLayer* layer = doc.layers[i];
            CriticalLock holdLayer(layer->lock);
            if (i == 0) {
                layer->image.Swap(made.layers[0]);
            } else {
                layer->x += ox;
                layer->y += oy;
            }
        }
        for (SavedMask* m : doc.savedMasks) {
            m->x += ox;
            m->y += oy;
        }
        if (made.selection.HasPixels()) doc.selection.Swap(made.selection);
        doc.width = made.canvasWidth;
        doc.height = made.canvasHeight;
        break;
    }
    }
    made = ReshapedDocument{};
    return true;
}

bool ResizeCanvas(CBVDoc& doc, uint32_t newWidth, uint32_t newHeight, int32_t ox, int32_t oy, const uint16_t fill[4])
{
    CriticalLock hold(doc.lock);
    ReshapedDocument made;
    {
        HoldLayers layers(doc);
        if (!MakeResizedCanvas(doc, newWidth, newHeight, ox, oy, fill, made)) return false;
    }
    if (made.kind == ReshapedDocument::Kind::Nothing) return true;
    if (!PlaceReshapedDocument(doc, made)) return false;
    doc.changed = 1;
    return true;
}
