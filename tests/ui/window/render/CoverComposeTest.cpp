// A cell of the window is composed from the topmost sprite whose opaque
// pixels cover all of it: the screen must hold the same bytes as blending
// every visible sprite in painting order, whatever lies over, under or only
// partly across an opaque sprite.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ui/DenseTestSupport.h"
#include "ui/skin/BlendTables.h"

namespace covercomposetest {

namespace {

constexpr uint32_t kGround = 0xFF202326u;
constexpr int kW = 400, kH = 300;

using Paint = std::function<uint32_t(int x, int y)>;  // local pixel -> ARGB

// Fills its buffer from a function of the local pixel.
class PatternSprite : public CMessageSprite {
public:
    explicit PatternSprite(Paint paint) : paint_(std::move(paint)) {}
    int Draw(uint32_t) override
    {
        if (!wholeDirty) return 0;
        for (int y = 0; y < backBuffer.height; ++y)
            for (int x = 0; x < backBuffer.width; ++x) {
                const uint32_t v = paint_(x, y);
                std::memcpy(backBuffer.At(x, y), &v, 4);
            }
        InvalidateAll();
        return 1;
    }
    Paint paint_;
};

// Opaque, a colour that changes with the place.
uint32_t Solid(int x, int y) { return 0xFF000000u | uint32_t((x * 7) & 255) << 16 | uint32_t((y * 5) & 255) << 8 | 0x40u; }
// Every alpha from clear to opaque across the sprite.
uint32_t Glass(int x, int y)
{
    return uint32_t((x * 3 + y) % 256) << 24 | uint32_t((y * 11) & 255) << 16 | 0x8000u | uint32_t(x & 255);
}

// The window image as it should be: the ground, then every sprite blended
// pixel by pixel in painting order (a sprite, then its children).
struct Reference {
    std::vector<uint32_t> px = std::vector<uint32_t>(size_t(kW) * kH, kGround);
    void Blend(const CSprite& s)
    {
        if (!s.visible) return;
        const Rect r = s.RectToWindow(Rect(0, 0, s.Width(), s.Height()));
        const int o = GetEffectiveOpacity(&s);
        for (int y = std::max(0, r.top); y < std::min(kH, r.bottom); ++y)
            for (int x = std::max(0, r.left); x < std::min(kW, r.right); ++x) {
                const uint8_t* src = s.backBuffer.At(x - r.left, y - r.top);
                auto* d = reinterpret_cast<uint8_t*>(&px[size_t(y) * kW + x]);
                const int k = BlendTableA[o][src[3]];
                if (k == 255) {
                    std::memcpy(d, src, 4);
                } else {
                    for (int c = 0; c < 3; ++c) d[c] = uint8_t(BlendTableA[k][src[c]] + BlendTableB[k][d[c]]);
                }
            }
        for (const CSprite* c : s.children) Blend(*c);
    }
};

struct Scene : dense::DenseWindow {
    Scene() : DenseWindow(1, kW, kH, kGround) {}
    void Layer(CSprite* s, const Rect& r) { ASSERT_EQ(Add(s, r), 1); }
    void Child(CSprite* parent, CSprite* s, const Rect& r)
    {
        ASSERT_EQ(s->Create(parent, &window, 3, 0, r), 1);
        parent->AddChild(s);
    }
    // Pixels of the screen that differ from the reference.
    int Wrong(const std::vector<const CSprite*>& layers) const
    {
        Reference ref;
        for (const CSprite* l : layers) ref.Blend(*l);
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) wrong += backend.ScreenPixel(x, y) != ref.px[size_t(y) * kW + x];
        return wrong;
    }
};

}  // namespace

TEST(CoverCompose, OverlappingOpaqueAndTranslucentSpritesGiveTheBytesOfAFullBlend)
{
    Scene w;
    // Opaque over four by three cells, with a translucent child across it.
    PatternSprite base(Solid), glass(Glass);
    w.Layer(&base, Rect(0, 0, 256, 192));
    w.Child(&base, &glass, Rect(40, 40, 200, 150));
    // Opaque but for a clear hole and a half-covering band.
    PatternSprite holed([](int x, int y) {
        if (x >= 70 && x < 100 && y >= 70 && y < 90) return 0u;
        if (y >= 150 && y < 160) return 0x80FFFFFFu;
        return Solid(x + 3, y);
    });
    w.Layer(&holed, Rect(128, 64, 384, 256));
    // Opaque pixels at half the sprite's opacity.
    PatternSprite faded(Solid);
    faded.opacity = 128;
    w.Layer(&faded, Rect(192, 0, 320, 128));
    // Opaque, off the cell grid: covers some cells only in part.
    PatternSprite partial(Solid);
    w.Layer(&partial, Rect(300, 150, 340, 300));
    // Translucent over opaque.
    PatternSprite veil([](int x, int y) { return 0x64000000u | uint32_t(x + y) << 8; });
    w.Layer(&veil, Rect(0, 0, 130, 130));
    // A clear layer holding an opaque child that covers whole cells and
    // one that covers cells only in part.
    PatternSprite clear([](int, int) { return 0u; });
    PatternSprite inner(Solid), innerPart(Solid);
    w.Layer(&clear, Rect(0, 192, 400, 300));
    w.Child(&clear, &inner, Rect(64, 0, 256, 108));
    w.Child(&clear, &innerPart, Rect(300, 10, 340, 108));
    // A hidden opaque sprite over everything.
    PatternSprite hidden(Solid);
    w.Layer(&hidden, Rect(0, 0, 400, 300));
    w.Frame();
    hidden.Show(false);
    w.Frame();
    const std::vector<const CSprite*> all = {&w.ground, &base, &holed, &faded, &partial, &veil, &clear, &hidden};
    EXPECT_EQ(w.Wrong(all), 0);

    // A frame after a change composes only the dirty cells, from their covers.
    glass.SetPosition(60, 20, 160, 130);
    faded.opacity = 255;
    faded.wholeDirty = 1;
    w.Frame();
    EXPECT_EQ(w.Wrong(all), 0);
}

// Each child takes its window place and opacity from the parent composing it:
// three levels deep, each offset from its parent, under a translucent parent
// and a faded grandparent, the screen holds the bytes of a full blend, also
// after the middle sprite moves and fades further.
TEST(CoverCompose, SpritesNestedThreeDeepComposeAtTheirParentsPlaceAndOpacity)
{
    Scene w;
    PatternSprite top(Solid), middle(Glass), inner(Solid), innerGlass(Glass), ground2(Solid);
    w.Layer(&ground2, Rect(0, 0, kW, kH));
    w.Layer(&top, Rect(30, 20, 370, 280));
    top.opacity = 230;
    w.Child(&top, &middle, Rect(17, 9, 300, 240));
    middle.opacity = 180;
    w.Child(&middle, &inner, Rect(5, 33, 200, 161));
    w.Child(&middle, &innerGlass, Rect(150, 100, 270, 220));
    w.Frame();
    const std::vector<const CSprite*> all = {&w.ground, &ground2, &top};
    EXPECT_EQ(w.Wrong(all), 0);

    middle.SetPosition(41, 3, 283, 231);
    middle.opacity = 90;
    top.InvalidateAll();
    w.Frame();
    EXPECT_EQ(w.Wrong(all), 0);
}

namespace {

// Translucent; records the rects it is asked to paint.
class AskedSprite : public PatternSprite {
public:
    AskedSprite() : PatternSprite(Solid) { opacity = 200; }
    int NeedsCompose(const Rect& r) override
    {
        asked.push_back(r);
        return 1;
    }
    std::vector<Rect> asked;
};

}  // namespace

TEST(CoverCompose, ASpriteUnderAnOpaqueCoverIsNotPainted)
{
    Scene w;
    AskedSprite under;
    w.Layer(&under, Rect(0, 0, 256, 192));
    PatternSprite cover(Solid);  // whole cells (0..1, 0..1) and part of the next ones
    w.Layer(&cover, Rect(0, 0, 150, 150));
    w.Frame();
    under.asked.clear();
    under.wholeDirty = 1;
    w.Frame();
    ASSERT_FALSE(under.asked.empty());
    for (const Rect& r : under.asked) {
        const bool coveredCell = r.right <= 128 && r.bottom <= 128;
        EXPECT_FALSE(coveredCell) << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    }
    EXPECT_EQ(w.Wrong({&w.ground, &under, &cover}), 0);

    // Once the cover has a clear pixel in a cell, what lies under it there
    // shows again.
    cover.paint_ = [](int x, int y) { return x == 10 && y == 10 ? 0u : Solid(x, y); };
    cover.wholeDirty = 1;
    under.asked.clear();
    w.Frame();
    bool firstCellAsked = false;
    for (const Rect& r : under.asked) firstCellAsked |= r.left == 0 && r.top == 0;
    EXPECT_TRUE(firstCellAsked);
    EXPECT_EQ(w.Wrong({&w.ground, &under, &cover}), 0);
}

}  // namespace covercomposetest
