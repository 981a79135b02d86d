/*
 * Exercises the sprite tree from drawing to message delivery. Render fills the sprites' own
 * buffers, Compose then blends them into a destination by opacity and alpha, and InvalidateRect
 * marks the cells to redo in both sprite and window. Messages wait in the window until
 * PumpMessages delivers them, and they are addressed by serial, so one for a dead sprite is
 * dropped even if a new sprite has the same address. The remaining tests pin down who owns a child
 * and how parent and child let go of each other, whichever dies first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "ui/skin/BlendTables.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/sprites/SpriteRegistry.h"

namespace {

// A sprite that fills its buffer with one colour when drawn.
class Solid : public CMessageSprite {
public:
    explicit Solid(uint8_t b = 0, uint8_t g = 0, uint8_t r = 0, uint8_t a = 255) : px_{b, g, r, a}
    {
        // The input flag is what lets a broadcast reach this sprite; a plain CSprite is passed
        // over.
        kind = SPK_INPUT | 1;
    }
    // Returns 0 without touching the buffer unless the whole sprite is dirty, and 1 after a fill.
    // A sprite without a buffer has a pixel count of zero, so the loop does nothing.
    int Draw(uint32_t) override
    {
        if (!wholeDirty) return 0;
        for (size_t i = 0; i < backBuffer.count; ++i) std::memcpy(backBuffer.pixels + 4 * i, px_, 4);
        InvalidateAll();
        return 1;
    }
    // Notes the id and still hands the message to the base, so recording does not replace the
    // normal handling.
    int OnSpriteMessage(const SpriteMessage& m) override
    {
        received.push_back(m.id);
        return CMessageSprite::OnSpriteMessage(m);
    }
    std::vector<int> received;
    // Blue, green, red, alpha: the byte order of the pixel buffers.
    uint8_t px_[4];
};

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Compose blends through these tables, and the last test reads them directly, so they are
        // filled before any sprite is drawn.
        InitBlendTables();
        g_renderWindow = &window;
    }
    // Runs before the window member is destroyed, so the global pointer never refers to a dead
    // window.
    void TearDown() override { g_renderWindow = nullptr; }
    CRenderWindow window;
};

// Adds up the cell bytes, which equals the number of dirty cells because a marked cell holds 1.
int DirtyCells(const CSprite& s)
{
    int n = 0;
    for (size_t i = 0; i < s.dirtyGrid.size; ++i) n += s.dirtyGrid.pixels[i];
    return n;
}

}  // namespace

TEST_F(WindowFixture, InvalidateRectMarksCellsAndPassesUp)
{
    struct Case { Rect r; int cells; bool windowDirty; };
    // Cells are 64 px, so the 128 x 128 sprite has 2 x 2 of them. A rect 65 wide covers x = 0-64
    // and reaches the second column, which gives 2 cells. Negative edges are cut off at cell 0.
    const Case cases[] = {
        {{0, 0, 1, 1}, 1, true},
        {{-10, -10, 5, 5}, 1, true},
        {{300, 0, 400, 10}, 0, false},   // entirely right of the sprite
        {{10, 10, 10, 10}, 4, true},     // left == right: the whole sprite
        {{0, 0, 65, 1}, 2, true},
    };
    for (const auto& c : cases) {
        Solid s;
        ASSERT_EQ(s.Create(nullptr, &window, 1, 0, Rect(0, 0, 128, 128)), 1);
        // The sprite's grid and the window's cells are both cleared, so that only marks made by
        // InvalidateRect are counted.
        std::memset(s.dirtyGrid.pixels, 0, s.dirtyGrid.size);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) window.ClearCell(x, y);
        s.InvalidateRect(c.r);
        EXPECT_EQ(DirtyCells(s), c.cells) << c.r.left << "," << c.r.top << "," << c.r.right;
        EXPECT_EQ(window.IsCellDirty(0, 0) || window.IsCellDirty(1, 0), c.windowDirty);
    }
}

TEST_F(WindowFixture, ComposeOpacityAndAlphaRules)
{
    PixelBuffer8 dest;
    ASSERT_EQ(dest.Create(4, 4), 1);
    auto reset = [&] {
        for (size_t i = 0; i < dest.count; ++i) {
            uint8_t* d = dest.pixels + 4 * i;
            d[0] = d[1] = d[2] = 0;
            // An unusual alpha that shows whether Compose wrote the destination's alpha: only the
            // full copy replaces it.
            d[3] = 77;
        }
    };
    struct Case { int parentOpacity, opacity, alpha; uint8_t wantB; uint8_t wantA; };
    // In the third case 128 * 128 / 255 gives an effective opacity of 64, and (64 * 200 + 127) /
    // 255 gives a blue of 50. In the second, 200 / 255 rounds up to 1.
    const Case cases[] = {
        {255, 255, 255, 200, 255},                      // copied whole, alpha included
        {255, 255, 1, 1, 77},                           // K = 1: at most one level
        {128, 128, 255, (64 * 200 + 127) / 255, 77},    // effective opacity 64
        {255, 0, 255, 0, 77},                           // invisible
    };
    for (const auto& c : cases) {
        reset();
        // The parent is fully clear, so whatever reaches the destination comes from the child.
        Solid parent(0, 0, 0, 0);
        ASSERT_EQ(parent.Create(nullptr, &window, 1, 0, Rect(0, 0, 4, 4)), 1);
        auto* child = new Solid(200, 100, 50, static_cast<uint8_t>(c.alpha));
        ASSERT_EQ(child->Create(&parent, nullptr, 2, 0, Rect(1, 1, 3, 3)), 1);
        // Hands the heap object to the parent, which deletes it on release.
        child->autoDelete = 1;
        parent.AddChild(child);
        parent.opacity = c.parentOpacity;
        child->opacity = c.opacity;
        // Has to come before Compose, which only reads the buffers that Render fills, the child's
        // included.
        parent.Render(0);
        EXPECT_EQ(GetEffectiveOpacity(child), c.parentOpacity * c.opacity / 255);
        parent.Compose(dest, Rect(0, 0, 4, 4), true, Rect());
        EXPECT_EQ(dest.At(1, 1)[0], c.wantB) << c.parentOpacity << "/" << c.opacity << "/" << c.alpha;
        EXPECT_EQ(dest.At(1, 1)[3], c.wantA);
        EXPECT_EQ(dest.At(0, 0)[3], 77) << "outside the child untouched";
    }
}

TEST_F(WindowFixture, SnapshotModeMovesTheDestination)
{
    Solid s(9, 9, 9, 255);
    ASSERT_EQ(s.Create(nullptr, &window, 1, 0, Rect(100, 100, 110, 110)), 1);
    s.Render(0);
    PixelBuffer8 dest;
    ASSERT_EQ(dest.Create(10, 10), 1);
    std::memset(dest.pixels, 0, dest.size);
    // Clip the right half of the sprite (parent coordinates) into (0,0).
    s.Compose(dest, Rect(0, 0, 5, 10), false, Rect(105, 100, 115, 110));
    // Parent x = 105 lands on destination x = 0, so sprite columns 5-9 fill columns 0-4, and
    // column 5 keeps its zero.
    EXPECT_EQ(dest.At(0, 0)[0], 9);
    EXPECT_EQ(dest.At(4, 9)[0], 9);
    EXPECT_EQ(dest.At(5, 0)[0], 0);
}

TEST_F(WindowFixture, HiddenParentHidesChildFromHitAndCompose)
{
    Solid top;
    ASSERT_EQ(top.Create(nullptr, &window, 1, 0, Rect(0, 0, 100, 100)), 1);
    Solid mid;
    ASSERT_EQ(mid.Create(&top, nullptr, 2, 0, Rect(0, 0, 50, 50)), 1);
    top.AddChild(&mid);
    Solid leaf(5, 5, 5, 255);
    ASSERT_EQ(leaf.Create(&mid, nullptr, 3, 0, Rect(0, 0, 10, 10)), 1);
    mid.AddChild(&leaf);
    EXPECT_EQ(mid.ChildFromPoint(5, 5), &leaf);
    // Only the middle sprite is hidden. The leaf's own state is not touched, yet it counts as
    // invisible because visibility depends on its ancestors too.
    mid.Show(false);
    EXPECT_FALSE(leaf.IsVisible());
    EXPECT_EQ(top.ChildFromPoint(5, 5), nullptr);
    EXPECT_EQ(mid.ChildFromPoint(5, 5), nullptr);
    top.Render(0);
    PixelBuffer8 dest;
    dest.Create(100, 100);
    std::memset(dest.pixels, 0, dest.size);
    top.Compose(dest, Rect(0, 0, 100, 100), true, Rect());
    // The top sprite paints blue 0 and the leaf blue 5, so a zero shows that the leaf was left
    // out.
    EXPECT_EQ(dest.At(5, 5)[0], 0);
    // The children are locals without autoDelete, so this only empties the list and deletes
    // neither.
    top.Release(1);
}

TEST_F(WindowFixture, EmptyRectCreatesWithoutBuffers)
{
    Solid s;
    ASSERT_EQ(s.Create(nullptr, &window, 1, 0, Rect(10, 10, 10, 10)), 1);
    EXPECT_FALSE(s.backBuffer.HasPixels());
    // Gives the sprite a size at last. After the next Render its buffer is 70 px wide, and 70 px
    // need two 64-px cells.
    s.SetPosition(0, 0, 70, 10);
    EXPECT_EQ(s.Render(1), 1);
    EXPECT_EQ(s.backBuffer.width, 70);
    EXPECT_EQ(s.dirtyGrid.width, 2);
}

TEST_F(WindowFixture, ReleaseDeletesOnlyAutoDeleteChildren)
{
    // Static because a local struct cannot use the function's automatic variables; it is reset
    // below in case the test is repeated in one process.
    static int deleted = 0;
    struct Counted : Solid {
        ~Counted() override { ++deleted; }
    };
    deleted = 0;
    Solid panel;
    ASSERT_EQ(panel.Create(nullptr, &window, 1, 0, Rect(0, 0, 10, 10)), 1);
    auto* owned = new Counted;
    owned->Create(&panel, nullptr, 2, 0, Rect(0, 0, 5, 5));
    owned->autoDelete = 1;
    Counted member;
    member.Create(&panel, nullptr, 3, 0, Rect(0, 0, 5, 5));
    panel.AddChild(owned);
    panel.AddChild(&member);
    panel.Release(1);
    // Counted while the member still lives, so the one deletion is the heap child's.
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(panel.children.empty());
}

// A parent holding its children as members: they die before the parent's
// base, and each leaves the children as it goes, so the base never walks a
// freed child (and no owner writes the removal by hand).
TEST_F(WindowFixture, MemberChildrenLeaveTheParentAsTheyGo)
{
    static std::vector<size_t> listedWhenReleased;
    struct Holder : Solid {
        Solid first, second;
        ~Holder() override
        {
            // Still listed while the holder's own body runs.
            listedWhenReleased.push_back(children.size());
        }
    };
    listedWhenReleased.clear();
    auto holder = std::make_unique<Holder>();
    ASSERT_EQ(holder->Create(nullptr, &window, 1, 0, Rect(0, 0, 20, 20)), 1);
    for (Solid* s : {&holder->first, &holder->second}) {
        ASSERT_EQ(s->Create(holder.get(), nullptr, 2, 0, Rect(0, 0, 5, 5)), 1);
        holder->AddChild(s);
    }
    Solid outside;  // a child that is no member: it stays listed
    ASSERT_EQ(outside.Create(holder.get(), nullptr, 3, 0, Rect(0, 0, 5, 5)), 1);
    holder->AddChild(&outside);
    holder->second.~Solid();
    // The holder's destructor will destroy this member again, so a live object must stand here.
    // The new one is not added to the children, which leaves two listed: the first member and the
    // outside sprite.
    new (&holder->second) Solid;  // the storage is the holder's again
    EXPECT_EQ(holder->children, (std::vector<CSprite*>{&holder->first, &outside}));
    // The destructor body sees two children, then the members leave, and the base finds only the
    // outside sprite, which outlives the holder.
    holder.reset();
    EXPECT_EQ(listedWhenReleased, std::vector<size_t>{2});
}

// A child that outlives its parent forgets it (also when the children were
// emptied by hand), joins another and leaves that one as it goes.
TEST_F(WindowFixture, ChildOutlivingItsParentJoinsAnother)
{
    for (bool emptiedByHand : {false, true}) {
        SCOPED_TRACE(emptiedByHand);
        auto child = std::make_unique<Solid>();
        auto parent = std::make_unique<Solid>();
        ASSERT_EQ(parent->Create(nullptr, &window, 1, 0, Rect(0, 0, 20, 20)), 1);
        ASSERT_EQ(child->Create(parent.get(), nullptr, 2, 0, Rect(0, 0, 5, 5)), 1);
        parent->AddChild(child.get());
        // With the list emptied, the parent can no longer find the child through it, yet the child
        // must still drop its pointer to the parent.
        if (emptiedByHand) parent->children.clear();
        parent.reset();
        Solid next;
        ASSERT_EQ(next.Create(nullptr, &window, 3, 0, Rect(0, 0, 20, 20)), 1);
        next.AddChild(child.get());
        // The child has to take itself out of the new parent's list. Had it kept the old pointer,
        // it would reach into freed memory here or in AddChild.
        child.reset();
        EXPECT_TRUE(next.children.empty());
    }
}

TEST_F(WindowFixture, MessageForDeadSpriteIsFreedEvenAtReusedAddress)
{
    alignas(Solid) unsigned char storage[sizeof(Solid)];
    auto* first = new (storage) Solid;
    ASSERT_EQ(first->Create(nullptr, &window, 1, 0, Rect(0, 0, 4, 4)), 1);
    const int oldSerial = first->serial;
    first->PostSpriteMessage(SPM_COMMAND, 5, 0, nullptr);
    first->~Solid();
    auto* second = new (storage) Solid;  // same address, new serial
    ASSERT_EQ(second->Create(nullptr, &window, 1, 0, Rect(0, 0, 4, 4)), 1);
    EXPECT_FALSE(IsSerialAlive(oldSerial));
    // The address alone looks alive because the second sprite stands there. Only the serial tells
    // the two apart, which is why messages carry it.
    EXPECT_TRUE(IsSpriteAlive(storage));
    EXPECT_NE(second->serial, oldSerial);
    // A dropped message still counts as pumped, so the result is 1 although nothing is delivered.
    EXPECT_EQ(window.PumpMessages(), 1);
    EXPECT_TRUE(second->received.empty());
    EXPECT_EQ(window.PendingCount(), 0u);
    second->PostSpriteMessage(SPM_COMMAND, 5, 0, nullptr);
    window.PumpMessages();
    EXPECT_EQ(second->received, std::vector<int>{SPM_COMMAND});
    // Objects built with placement new have to be destroyed by hand.
    second->~Solid();
}

TEST_F(WindowFixture, BroadcastReachesEveryInputChildOnce)
{
    Solid page;
    ASSERT_EQ(page.Create(nullptr, &window, 1, 0, Rect(0, 0, 100, 100)), 1);
    Solid a, b, inner;
    CSprite plain;  // no input: skipped
    a.Create(&page, nullptr, 2, 0, Rect(0, 0, 10, 10));
    b.Create(&page, nullptr, 3, 0, Rect(10, 0, 20, 10));
    plain.Create(&page, nullptr, 4, 0, Rect(20, 0, 30, 10));
    inner.Create(&b, nullptr, 5, 0, Rect(0, 0, 5, 5));
    page.AddChild(&a);
    page.AddChild(&b);
    page.AddChild(&plain);
    b.AddChild(&inner);
    // Both flags are cleared so that the 1 found later must come from the broadcast.
    a.wholeDirty = 0;
    inner.wholeDirty = 0;
    page.PostSpriteMessage(SPM_BROADCAST, 0, 0, nullptr);
    window.PumpMessages();
    EXPECT_EQ(a.received, std::vector<int>{SPM_BROADCAST});
    EXPECT_EQ(b.received, std::vector<int>{SPM_BROADCAST});
    // One id in the list means one delivery: the nested sprite is reached through its parent and
    // not a second time.
    EXPECT_EQ(inner.received, std::vector<int>{SPM_BROADCAST});
    EXPECT_EQ(a.wholeDirty, 1);
    EXPECT_EQ(inner.wholeDirty, 1);
    page.children.clear();
    b.children.clear();
}

TEST_F(WindowFixture, WorkersPostBySerialWhileSpritesComeAndGo)
{
    constexpr int kPostsPerWorker = 3000;
    std::atomic<int> targetSerial{0};
    std::atomic<int> running{4};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            // The serial is read afresh for each post and may already be dead by then, or still 0
            // before the first sprite exists. Such posts have to be harmless.
            for (int i = 0; i < kPostsPerWorker; ++i) PostSpriteMessageToSerial(targetSerial.load(), SPM_PROGRESS, i, t);
            --running;
        });
    int delivered = 0;
    while (running > 0) {
        auto* s = new Solid;
        s->Create(nullptr, &window, 1, 0, Rect(0, 0, 2, 2));
        targetSerial = s->serial;
        // Takes at most 50 messages, so some may still wait for this sprite when it is deleted;
        // the second pump then meets them with a dead serial.
        window.PumpMessages(50);
        delivered += static_cast<int>(s->received.size());
        delete s;
        window.PumpMessages(50);
    }
    // Once the workers are joined nobody posts any more, so the loop below is sure to reach an
    // empty queue.
    for (auto& w : workers) w.join();
    while (window.PumpMessages() > 0) {
    }
    EXPECT_EQ(window.PendingCount(), 0u);  // every record freed, delivered or not
    // How many messages find a living sprite depends on thread timing, so only the upper limit of
    // 12000 can be checked.
    EXPECT_LE(delivered, 4 * kPostsPerWorker);
}

TEST(SpriteRegistry, SerialsGrowAndDeadOnesStayDead)
{
    int x = 0;
    // The registry takes a bare address, so an int can stand in for a sprite as long as nothing
    // uses it as one.
    const int s1 = RegisterSprite(&x);
    UnregisterSprite(s1);
    const int s2 = RegisterSprite(&x);
    EXPECT_GT(s2, s1);
    EXPECT_FALSE(IsSerialAlive(s1));
    EXPECT_TRUE(IsSerialAlive(s2));
    EXPECT_FALSE(IsSerialAlive(999999));
    const int item = RegisterSprite(&x, false);
    EXPECT_EQ(LiveSpriteOfSerial(item), nullptr);  // a list item is not a sprite
    UnregisterSprite(s2);
    UnregisterSprite(item);
    EXPECT_FALSE(IsSpriteAlive(&x));
}

#include "ui/sprites/SpriteAlgorithmListener.h"

namespace spritetest {

TEST_F(WindowFixture, AlgorithmProgressReachesTheListeningSprite)
{
    auto* dialog = new Solid;
    ASSERT_EQ(dialog->Create(nullptr, &window, 1, 0, Rect(0, 0, 2, 2)), 1);
    SetAlgorithmListenerSprite(dialog);
    EXPECT_EQ(PostToAlgorithmListener(SPM_PROGRESS, 50, 0), 1);
    window.PumpMessages();
    EXPECT_EQ(dialog->received, std::vector<int>{SPM_PROGRESS});
    // The listener is still set to this sprite. The next post must neither reach the freed object
    // nor leave a record in the queue.
    delete dialog;  // closed while the algorithm still runs
    PostToAlgorithmListener(SPM_PROGRESS, 1005, 1);
    window.PumpMessages();
    EXPECT_EQ(window.PendingCount(), 0u);
    SetAlgorithmListenerSprite(nullptr);
    EXPECT_EQ(PostToAlgorithmListener(SPM_PROGRESS, 1, 0), 0);
}

// Rows of opaque runs, clear runs and partly clear pixels, side by side and
// alone, composed over a coloured destination: every byte as the per-pixel
// rule gives it (weight = opacity x alpha; 255 copies the pixel, alpha
// included; 0 leaves the destination), at full and at partial opacity.
TEST_F(WindowFixture, ComposedRowsMatchThePixelRuleAcrossRunsOfAlpha)
{
    constexpr int kW = 37, kH = 3;
    const uint8_t alphas[] = {255, 255, 255, 0,   0, 128, 255, 1,   254, 0,   255, 0,  0,
                              0,   200, 255, 255, 255, 255, 255, 255, 255, 255, 3,  0, 255,
                              64,  64,  0,   255, 0,   255, 128, 128, 0,   0,   255};
    static_assert(sizeof alphas == kW);
    class Pattern : public CSprite {
    public:
        explicit Pattern(const uint8_t* a) : alpha(a) {}
        int Draw(uint32_t) override
        {
            if (!wholeDirty) return 0;
            for (int y = 0; y < backBuffer.height; ++y)
                for (int x = 0; x < backBuffer.width; ++x) {
                    uint8_t* p = backBuffer.At(x, y);
                    p[0] = static_cast<uint8_t>(x * 7 + y);
                    p[1] = static_cast<uint8_t>(x * 3 + 40);
                    p[2] = static_cast<uint8_t>(250 - x);
                    // Shifts the alpha row by one pixel per line, so the runs start at other
                    // columns in each row and wrap round at the end.
                    p[3] = alpha[(x + y) % kW];
                }
            return 1;
        }
        const uint8_t* alpha;
    };
    // Only full opacity lets an opaque pixel reach weight 255 and be copied. At 200 it is blended
    // with weight 200, and at 1 with weight 1.
    for (const int opacity : {255, 200, 1}) {
        Pattern s(alphas);
        ASSERT_EQ(s.Create(nullptr, &window, 1, 0, Rect(0, 0, kW, kH)), 1);
        s.opacity = opacity;
        s.Render(0);
        PixelBuffer8 dest;
        ASSERT_EQ(dest.Create(kW, kH), 1);
        for (size_t i = 0; i < dest.count; ++i) {
            uint8_t* d = dest.pixels + 4 * i;
            d[0] = static_cast<uint8_t>(i * 5), d[1] = 90, d[2] = static_cast<uint8_t>(255 - i), d[3] = 33;
        }
        PixelBuffer8 want;
        // Taken before Compose, so that pixels of weight 0 keep the starting values in the
        // expected image.
        ASSERT_EQ(want.CopyFrom(dest), 1);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint8_t* p = s.backBuffer.At(x, y);
                uint8_t* w = want.At(x, y);
                const int k = BlendTableA[opacity][p[3]];
                // The copy brings the sprite's alpha along, while the blend below writes three
                // colour bytes and leaves the destination's 33. A weight of 0 enters neither
                // branch.
                if (k == 255) std::memcpy(w, p, 4);
                else if (k != 0)
                    for (int c = 0; c < 3; ++c) w[c] = static_cast<uint8_t>(BlendTableA[k][p[c]] + BlendTableB[k][w[c]]);
            }
        s.Compose(dest, Rect(0, 0, kW, kH), true, Rect());
        EXPECT_EQ(std::memcmp(dest.pixels, want.pixels, dest.size), 0) << "opacity " << opacity;
    }
}

}  // namespace spritetest
