// The catalogue tree's conditions, matcher, list filling and generated nodes
// over databases the tests build record by record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/catalog/CSearchNode.h"
#include "shell/catalog/CatalogSearch.h"
#include "shell/CatalogTestRecords.h"
#include "shell/catalog/PhotoDatabase.h"

using catalogtest::TestPhoto;

namespace {

// Checks which photos a search node selects and how nodes are derived from the photos present.
// Tests of generated nodes fill `db` first, pass the result of `GatherCatalogGroups` to a builder,
// and then run the resulting nodes back over the same database through `List`. The
// nested-catalogue test sets up its nodes by hand, while the tag-word and slot tests call the
// matchers directly without filling `db`. Expected lists follow the order in which records were
// filled in, so reordering a test's records changes what it must expect.
SearchCriterion Range(int32_t kind, int32_t a, int32_t b) { return SearchCriterion{kind, a, b, {}}; }

SearchCriterion Words(std::u16string_view text)
{
    // A words criterion carries its condition in the text alone, so A and B stay 0.
    SearchCriterion c{kCriterionWords, 0, 0, {}};
    c.SetText(text);
    return c;
}

// Reads the direct children only, in tree order, so comparing the result checks sorting and the
// number of nodes together with the captions.
std::vector<std::u16string> Captions(const CTreeNode& node)
{
    std::vector<std::u16string> out;
    for (const CTreeNode* c : node.children) out.push_back(c->text);
    return out;
}

// GoogleTest builds a new fixture for each test, so `db` and `root` start afresh and no test sees
// another's records or nodes.
struct CatalogSearchTest : ::testing::Test {
    // The paths a node lists, with the fill's counts.
    std::vector<std::u16string> List(const CSearchNode& node, CatalogFillResult* result = nullptr,
                                     uint32_t limit = kCatalogListLimit)
    {
        std::vector<std::u16string> paths;
        // The callback runs for listed photos only, whereas the returned counts also cover matches
        // beyond `limit`. The size of `paths` therefore cannot stand in for `matched`.
        const CatalogFillResult r =
            FillPhotoList(
            db, node, [&](int, const std::u16string& path, const PhotoRecord&) { paths.push_back(path); }, limit);
        if (result) *result = r;
        return paths;
    }
    PhotoDatabase db;
    CSearchNode root;
};

TEST_F(CatalogSearchTest, MarchAndDecemberGiveOneYearWithTwoMonthsListingTheirPhotos)
{
    // December comes before March here so that the ascending order of the month nodes cannot come
    // from the record order. The undated photo must produce no year node.
    catalogtest::Fill(db, {{u"/p/dec.jpg", u"", 2015, 12, 31},
                           {u"/p/mar.jpg", u"", 2015, 3, 1},
                           {u"/p/old.jpg", u"", 2009, 3, 5, true},
                           {u"/p/nodate.jpg"},
                           // A date without camera data counts like any other.
                           {u"/p/mar2.jpg", u"", 2015, 3, 20, false}});
    CSearchNode timeRoot;
    BuildTimeNodes(timeRoot, GatherCatalogGroups(db));
    ASSERT_EQ(Captions(timeRoot), (std::vector<std::u16string>{u"2009", u"2015"}));
    auto* year = static_cast<CSearchNode*>(timeRoot.children[1]);
    ASSERT_EQ(year->children.size(), 2u);
    auto* march = year->Child(0);
    auto* december = year->Child(1);
    EXPECT_EQ(march->key, 3u);
    EXPECT_EQ(december->key, 12u);
    // The day range has an exclusive upper end, which is why a month ends at day 32: 20151231 is
    // still below 20151232, so the photo of 31 December is listed under its month.
    EXPECT_EQ(List(*march), (std::vector<std::u16string>{u"/p/mar.jpg", u"/p/mar2.jpg"}));
    EXPECT_EQ(List(*december), (std::vector<std::u16string>{u"/p/dec.jpg"}));
    // The year lists its photos in record order, not by date, so December stays ahead of March.
    EXPECT_EQ(List(*year), (std::vector<std::u16string>{u"/p/dec.jpg", u"/p/mar.jpg", u"/p/mar2.jpg"}));

    // Collecting the month node gives the month's range, not the year's.
    SearchCriteria collected;
    // Month and year both use the date slot. Unlike words, which are joined along the path, the
    // innermost date range must win.
    CSearchNode::CollectCriteria(march, collected);
    EXPECT_EQ(collected.slots[kSlotDate].a, 20150300);
    EXPECT_EQ(collected.slots[kSlotDate].b, 20150332);
}

TEST_F(CatalogSearchTest, NestedCataloguesAddTheirWordsAndNarrowTheParent)
{
    // One name holds both words, and each of the others holds just one, so a list shows which of
    // the two conditions was applied.
    catalogtest::Fill(db, {{u"/p/sun at sea.jpg"}, {u"/p/sunset.jpg"}, {u"/p/sea.jpg"}});
    auto* outer = static_cast<CSearchNode*>(root.AddChild(new CSearchNode));
    outer->criteriaFlag = outer->containerFlag = 1;
    outer->criteria.slots[kSlotFileName] = Words(u"sea");
    auto* inner = static_cast<CSearchNode*>(outer->AddChild(new CSearchNode));
    inner->criteriaFlag = inner->containerFlag = 1;
    inner->criteria.slots[kSlotFileName] = Words(u"sun");
    SearchCriteria collected;
    CSearchNode::CollectCriteria(inner, collected);
    // The node's own words come first and the container's are appended after a space. A photo must
    // then satisfy both, which drops "sunset" for lack of "sea".
    EXPECT_EQ(collected.slots[kSlotFileName].Text(), u"sun sea");
    EXPECT_EQ(List(*inner), (std::vector<std::u16string>{u"/p/sun at sea.jpg"}));
    EXPECT_EQ(List(*outer), (std::vector<std::u16string>{u"/p/sun at sea.jpg", u"/p/sea.jpg"}));
}

TEST_F(CatalogSearchTest, TagWordsAllOrAnyThroughContainerAncestors)
{
    auto* parent = static_cast<CSearchNode*>(root.AddChild(new CSearchNode));
    // The parent is a container but has no words yet, so the cases up to the second `SetTagWords`
    // depend on `node` alone.
    parent->containerFlag = parent->criteriaFlag = 1;
    auto* node = static_cast<CSearchNode*>(parent->AddChild(new CSearchNode));
    node->criteriaFlag = 1;
    node->criteria.SetTagWords(u"a b");
    // With all words required, "B c a" passes "a b" whatever the order or case, but "ab" fails
    // because words are compared whole.
    node->criteria.allWords = 1;
    struct Case {
        const char16_t* tags;
        int expected;
    } all[] = {{u"B c a", 1}, {u"a", 0}, {u"", 0}, {u"ab", 0}};
    for (const Case& c : all) EXPECT_EQ(MatchTagWords(c.tags, node), c.expected) << std::string(c.tags, c.tags + 0);
    node->criteria.allWords = 0;
    EXPECT_EQ(MatchTagWords(u"x A", node), 1);
    EXPECT_EQ(MatchTagWords(u"x y", node), 0);
    // The container parent's words must pass as well.
    parent->criteria.SetTagWords(u"trip");
    // "a" satisfies the node and "trip" the parent. With "a" alone the node still passes, but the
    // parent's condition fails.
    EXPECT_EQ(MatchTagWords(u"a trip", node), 1);
    EXPECT_EQ(MatchTagWords(u"a", node), 0);
    // A node without words passes any photo, one with or without tags.
    CSearchNode plain;
    EXPECT_EQ(MatchTagWords(u"", &plain), 1);
}

TEST_F(CatalogSearchTest, SlotValuesOfTheRecordAgainstTheDialogsUnits)
{
    // The dialog stores To + 1: 1/500 to 1/30 s as 20 to 334, ISO 100 to
    // 1600 as 2 to 33, ISO 6400 to 25600 as 128 to 513 (units of 50).
    TestPhoto camera{u"/p/a.jpg", u"", 2013, 12, 31, true, 1600, 320, 1, 250};
    // 1/30 s comes to 333 whole exposure units, so an upper end of 333 shuts it out and 334 lets
    // it in.
    TestPhoto high{u"/p/b.jpg", u"", 2013, 1, 1, true, 12800, 320, 1, 30};
    // Without camera data the ISO value reads as 65535, not 0. That keeps such a photo out of
    // ordinary ISO ranges: an upper end of 1310 means 65,500 and still excludes it.
    TestPhoto plain{u"/p/c.png"};
    struct Case {
        const TestPhoto* photo;
        int slot;
        SearchCriterion c;
        int expected;
    } cases[] = {
        {&camera, kSlotExposure, Range(kCriterionRange, 20, 334), 1},
        {&high, kSlotExposure, Range(kCriterionRange, 20, 333), 0},
        {&high, kSlotExposure, Range(kCriterionRange, 20, 334), 1},
        {&camera, kSlotIso, Range(kCriterionRange, 2, 33), 1},
        {&camera, kSlotIso, Range(kCriterionRange, 2, 32), 0},
        {&high, kSlotIso, Range(kCriterionRange, 128, 513), 1},
        {&plain, kSlotIso, Range(kCriterionRange, 2, 33), 0},
        {&plain, kSlotIso, Range(kCriterionRange, 0, 1310), 0},
        {&plain, kSlotIso, Range(kCriterionRange, 0, 1311), 1},  // 65535 lies below 65,550
        {&camera, kSlotFNumber, Range(kCriterionEqual, 320, 0), 1},
        {&camera, kSlotDate, Range(kCriterionDateRange, 20130101, 20140101), 1},
        {&plain, kSlotDate, Range(kCriterionDateRange, 0, 20140101), 1},
        {&camera, kSlotDate, Range(kCriterionDateRange, 20130101, 20131231), 0},
        {&camera, kSlotLandscape, Range(kCriterionEqual, 1, 0), 1},
        {&camera, kSlotLongSide, Range(kCriterionRange, 640, 641), 1},
        {&camera, kSlotLatitude, Range(kCriterionNear, 0, 0), 1},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = catalogtest::BuildRecord(*c.photo);
        // Declared before `record`, so the buffer outlives the record built on its pointer.
        std::vector<uint8_t> copy = bytes;
        PhotoRecord record(copy.data());
        // A new block for each case leaves the other slots unset, so the result depends on the one
        // slot under test.
        SearchCriteria block;
        block.slots[c.slot] = c.c;
        EXPECT_EQ(MatchPhoto(record, PhotoFileName(c.photo->path), 1, block), c.expected)
            << "slot " << c.slot << " A " << c.c.a << " B " << c.c.b;
    }
    // Only the last extension is cut, and a dot in a folder name does not count as one.
    EXPECT_EQ(PhotoFileName(u"/a.b/c.d.jpg"), u"c.d");
    EXPECT_EQ(PhotoFileName(u"/a.b/noext"), u"noext");
}

TEST_F(CatalogSearchTest, SixHundredMatchesListTheFirst512AndCountAll)
{
    std::vector<TestPhoto> photos;
    // The letter, digit and capital act as the digits of a mixed-base number, so no path repeats:
    // 26 letters times 10 digits give 260 names per capital. For example, i = 599 gives
    // "/m/b-3xC.jpg".
    for (int i = 0; i < 600; ++i) photos.push_back({u"/m/" + std::u16string(1, char16_t(u'a' + i % 26)) + u"-" +
                                                    std::u16string(1, char16_t(u'0' + i / 26 % 10)) + u"x" +
                                                    std::u16string(1, char16_t(u'A' + i / 260)) + u".jpg"});
    catalogtest::Fill(db, photos);
    CSearchNode typeRoot;
    BuildFileTypeNodes(typeRoot, GatherCatalogGroups(db));
    ASSERT_EQ(typeRoot.children.size(), 1u);
    CatalogFillResult r;
    const auto listed = List(*typeRoot.Child(0), &r);
    EXPECT_EQ(r.listed, 512u);
    EXPECT_EQ(r.matched, 600u);
    // Must stop the test on failure, since `front` and `back` on an empty vector are undefined.
    ASSERT_EQ(listed.size(), 512u);
    EXPECT_EQ(listed.front(), photos[0].path);
    // Record 511 in last place shows that the limit keeps the first matches in record order and
    // does not pick others.
    EXPECT_EQ(listed.back(), photos[511].path);
}

TEST_F(CatalogSearchTest, FileTypesGiveJpegAndOneOtherNode)
{
    // The upper-case extension must join the JPEG node, while PNG and GIF share the second one.
    catalogtest::Fill(db, {{u"/t/a.jpg"}, {u"/t/b.png"}, {u"/t/c.gif"}, {u"/t/d.JPG"}});
    CSearchNode typeRoot;
    BuildFileTypeNodes(typeRoot, GatherCatalogGroups(db));
    ASSERT_EQ(typeRoot.children.size(), 2u);
    EXPECT_EQ(List(*typeRoot.Child(0)), (std::vector<std::u16string>{u"/t/a.jpg", u"/t/d.JPG"}));
    EXPECT_EQ(List(*typeRoot.Child(1)), (std::vector<std::u16string>{u"/t/b.png", u"/t/c.gif"}));
}

TEST_F(CatalogSearchTest, GpsAreasAndSpotsNorthAndSouth)
{
    // 0.05 degree apart: one area, two spots; 0.15 apart: two areas.
    // A southern, eastern photo is captioned S and E.
    catalogtest::Fill(db, {TestPhoto::At(u"/g/a.jpg", 48.10, 11.50), TestPhoto::At(u"/g/b.jpg", 48.15, 11.55),
                           TestPhoto::At(u"/g/c.jpg", 48.30, 11.50), TestPhoto::At(u"/g/s.jpg", -33.86, -151.21),
                           TestPhoto(u"/g/none.jpg")});
    CSearchNode gpsRoot;
    BuildGpsNodes(gpsRoot, GatherCatalogGroups(db));
    // Positive longitudes are captioned W, so -151.21 becomes E. Areas show one decimal and spots
    // two, and the photo without a position adds no node.
    ASSERT_EQ(Captions(gpsRoot), (std::vector<std::u16string>{u"48.1N,11.5W", u"48.3N,11.5W", u"33.9S,151.2E"}));
    EXPECT_EQ(Captions(*gpsRoot.children[0]), (std::vector<std::u16string>{u"48.10N,11.50W", u"48.15N,11.55W"}));
    EXPECT_EQ(List(*gpsRoot.Child(0)), (std::vector<std::u16string>{u"/g/a.jpg", u"/g/b.jpg"}));
    EXPECT_EQ(List(*gpsRoot.Child(2)), (std::vector<std::u16string>{u"/g/s.jpg"}));
    EXPECT_EQ(List(*static_cast<CSearchNode*>(gpsRoot.children[0])->Child(1)),
              (std::vector<std::u16string>{u"/g/b.jpg"}));
    // A stored name replaces the formatted position.
    BuildGpsNodes(gpsRoot, GatherCatalogGroups(db), [](const SearchCriteria& c) {
        // Latitude is held in 1/10000 degree, so -33.86 is -338600. The tolerance of 1000 picks
        // the area, and the empty answer for other nodes leaves their formatted caption.
        return c.slots[kSlotLatitude].a == -338600 && c.slots[kSlotLatitude].b == 1000 ? u"Harbour" : u"";
    });
    // The same root is built a second time. Index 2 can only hold the new name if the earlier
    // children were replaced; had new ones been appended, it would still read "33.9S,151.2E".
    EXPECT_EQ(gpsRoot.children[2]->text, u"Harbour");
}

TEST_F(CatalogSearchTest, TagWordsDistinctWithoutRegardToCaseInFirstOrder)
{
    catalogtest::Fill(db, {{u"/w/1.jpg", u"Sea sun"}, {u"/w/2.jpg", u"sea boat SUN"}, {u"/w/3.jpg", u""}});
    CSearchNode tagRoot;
    BuildTagNodes(tagRoot, GatherCatalogGroups(db));
    // The first spelling met becomes the caption, so "sea" and "SUN" from the second photo add no
    // nodes and only "boat" is new.
    ASSERT_EQ(Captions(tagRoot), (std::vector<std::u16string>{u"Sea", u"sun", u"boat"}));
    EXPECT_TRUE(tagRoot.Child(0)->tagFlag);
    // The node captioned "sun" also finds the photo tagged "SUN", so merging spellings loses no
    // photo.
    EXPECT_EQ(List(*tagRoot.Child(1)), (std::vector<std::u16string>{u"/w/1.jpg", u"/w/2.jpg"}));
    EXPECT_EQ(List(*tagRoot.Child(2)), (std::vector<std::u16string>{u"/w/2.jpg"}));
}

}  // namespace
