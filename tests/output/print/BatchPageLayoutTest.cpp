// The batch print's page layout: halving into cells, the 50-unit rule, the
// slack, a strict and repeatable order, and oversize copies left out once.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "output/print/BatchPageLayout.h"

namespace {

constexpr int32_t kPageW = 2032, kPageH = 2667;  // 8 x 10.5 in

std::vector<LayoutCopy> Copies(int n, double w, double h, int firstPhoto = 0)
{
    std::vector<LayoutCopy> out;
    for (int i = 0; i < n; ++i) out.push_back(LayoutCopy{firstPhoto + i, 0, w, h, u"photo"});
    return out;
}

std::vector<std::pair<int, Rect>> Cells(const PageLayout& l)
{
    std::vector<std::pair<int, Rect>> out;
    for (const PlacedCopy& p : l.placed) out.push_back({p.page, p.cell});
    return out;
}

bool SameRect(const Rect& a, const Rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(BatchPageLayout, QuartersAndHalvesOfALetterSizedPage)
{
    struct Case {
        double w, h;
        int count, pages;
        Rect firstCells[4];
    };
    const Case cases[] = {
        // 4 x 5 in (1016 x 1270): the four quarter cells of one page.
        {4, 5, 4, 1,
         {Rect(0, 0, 1016, 1333), Rect(1016, 0, 2032, 1333), Rect(0, 1333, 1016, 2667),
          Rect(1016, 1333, 2032, 2667)}},
        // 4 x 6 in: 1524 does not fit a quarter's 1333, so half pages, two a page.
        {4, 6, 4, 2,
         {Rect(0, 0, 2032, 1333), Rect(0, 1333, 2032, 2667), Rect(0, 0, 2032, 1333), Rect(0, 1333, 2032, 2667)}},
        // Through the slack, 4.01 x 5 (1018 x 1270) still gets a quarter 1016 wide.
        {4.01, 5, 1, 1, {Rect(0, 0, 1016, 1333)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        const PageLayout l = ArrangeCopies(Copies(c.count, c.w, c.h), kPageW, kPageH, 8, 10.5);
        EXPECT_EQ(l.pages, c.pages);
        ASSERT_EQ(l.placed.size(), size_t(c.count));
        EXPECT_TRUE(l.unplaced.empty());
        for (int i = 0; i < c.count; ++i) {
            EXPECT_TRUE(SameRect(l.placed[size_t(i)].cell, c.firstCells[i])) << i;
            EXPECT_EQ(l.placed[size_t(i)].page, c.pages == 1 ? 0 : i / 2);
        }
    }
}

TEST(BatchPageLayout, ASlightlyLargerCopyPrintsScaledIntoItsCell)
{
    // 4.01 x 5 in the quarter: scaled down, its shape kept, centred.
    const Rect cell(0, 0, 1016, 1333);
    const Rect box = CopyBoxInCell(InchesToUnits(4.01), InchesToUnits(5), cell);
    ASSERT_FALSE(box.IsEmpty());
    EXPECT_EQ(box.Width(), 1016);
    EXPECT_NEAR(box.Height(), 1270.0 * 1016 / 1018, 1.0);
    EXPECT_EQ(box.top, (1333 - box.Height()) / 2);
    // A 4 x 6 copy in a wide half page is turned; exact copies are centred.
    const Rect turned = CopyBoxInCell(1016, 1524, Rect(0, 1333, 2032, 2667));
    EXPECT_TRUE(SameRect(turned, Rect(254, 1333 + 159, 254 + 1524, 1333 + 159 + 1016)));
    // Beyond the slack nothing fits.
    EXPECT_TRUE(CopyBoxInCell(1030, 1270, cell).IsEmpty());
}

TEST(BatchPageLayout, AFreeHalfOfFiftyUnitsIsDropped)
{
    // A copy of 40 x 40 units on a square page of 100: both halves of 50 are
    // dropped, so a second copy needs a page of its own; at 102 the halves
    // of 51 are kept and both share one page.
    const double side = 40.5 / 254;
    for (auto [page, pages] : {std::pair{100, 2}, std::pair{102, 1}}) {
        const PageLayout l = ArrangeCopies(Copies(2, side, side), page, page, page / 254.0, page / 254.0);
        EXPECT_EQ(l.pages, pages) << page;
        ASSERT_EQ(l.placed.size(), 2u);
        EXPECT_EQ(l.placed[0].cell.Width(), page / 2);
    }
}

TEST(BatchPageLayout, TheSameCopiesGiveTheSameLayoutInAnyOrder)
{
    std::vector<LayoutCopy> copies;
    const double sizes[][2] = {{4, 6}, {6, 4}, {3, 8}, {8, 3}, {5, 5}, {2, 3}, {3, 2}, {4, 5}};
    for (int photo = 0; photo < 8; ++photo) {
        for (int copy = 0; copy < 3; ++copy) {
            const double* s = sizes[(photo + copy) % 8];
            // Equal areas under names that differ only by letter case.
            copies.push_back(LayoutCopy{photo, copy, s[0], s[1], photo % 2 ? u"Beach" : u"beach"});
        }
    }
    const PageLayout first = ArrangeCopies(copies, kPageW, kPageH, 8, 10.5);
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(copies.begin(), copies.end(), random);
        const PageLayout again = ArrangeCopies(copies, kPageW, kPageH, 8, 10.5);
        EXPECT_EQ(again.pages, first.pages);
        ASSERT_EQ(again.placed.size(), first.placed.size());
        for (size_t i = 0; i < first.placed.size(); ++i) {
            EXPECT_EQ(again.placed[i].photo, first.placed[i].photo);
            EXPECT_EQ(again.placed[i].copy, first.placed[i].copy);
            EXPECT_EQ(again.placed[i].page, first.placed[i].page);
            EXPECT_TRUE(SameRect(again.placed[i].cell, first.placed[i].cell));
        }
    }
    // Largest first, then photo index for equal areas and names.
    for (size_t i = 1; i < first.placed.size(); ++i) {
        const PlacedCopy &a = first.placed[i - 1], &b = first.placed[i];
        EXPECT_GE(a.width * a.height, b.width * b.height);
        if (a.width * a.height == b.width * b.height) {
            EXPECT_LE(a.photo, b.photo);
            if (a.photo == b.photo) {
                EXPECT_LT(a.copy, b.copy);
            }
        }
    }
    // No two cells of a page overlap, and each holds its copy.
    for (size_t i = 0; i < first.placed.size(); ++i) {
        const PlacedCopy& a = first.placed[i];
        EXPECT_FALSE(CopyBoxInCell(InchesToUnits(a.width), InchesToUnits(a.height), a.cell).IsEmpty());
        for (size_t j = i + 1; j < first.placed.size(); ++j) {
            const PlacedCopy& b = first.placed[j];
            if (a.page != b.page) continue;
            const bool apart = a.cell.right <= b.cell.left || b.cell.right <= a.cell.left ||
                               a.cell.bottom <= b.cell.top || b.cell.bottom <= a.cell.top;
            EXPECT_TRUE(apart) << i << " " << j;
        }
    }
}

TEST(BatchPageLayout, ACopyLargerThanThePageStaysUnplacedOnce)
{
    std::vector<LayoutCopy> copies = Copies(2, 4, 6);
    copies.push_back(LayoutCopy{5, 0, 9, 12, u"big"});
    copies.push_back(LayoutCopy{6, 0, 0, 3, u"empty"});
    const PageLayout l = ArrangeCopies(copies, kPageW, kPageH, 8, 10.5);
    EXPECT_EQ(l.pages, 1);
    EXPECT_EQ(l.placed.size(), 2u);
    ASSERT_EQ(l.unplaced.size(), 2u);
    EXPECT_EQ(l.unplaced[0].photo, 5);
    EXPECT_TRUE(Cells(ArrangeCopies({}, kPageW, kPageH, 8, 10.5)).empty());
}

TEST(BatchPageLayout, UnitsMapOntoTheDevice)
{
    const Rect d = UnitsToDevice(Rect(0, 1333, 1016, 2667), 2032, 2667, 2400, 3150);
    EXPECT_TRUE(SameRect(d, Rect(0, 1574, 1200, 3150)));
}
