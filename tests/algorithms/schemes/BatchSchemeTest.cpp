// Scheme files: the reader, the writer, hostile files and the shipped samples.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "algorithms/geometry/CImageSize.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/SchemeNesting.h"
#include "algorithms/steps/StepIds.h"
#include "algorithms/schemes/BatchScheme.h"
#include "algorithms/schemes/SchemeFolders.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

namespace {

// Shifts put the low byte first whatever the byte order of the host, so 14 becomes 0e 00 00 00.
void PutU32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// One record with its own L and N (which may disagree on purpose).
std::vector<uint8_t> Record(uint32_t length, uint16_t id, uint32_t count, size_t bodyBytes, uint8_t fill = 0x5a)
{
    // A record is a four-byte L, a two-byte id, a four-byte N and then the body. The body size is
    // a separate argument, so a case can make L, N and the bytes really present disagree.
    std::vector<uint8_t> v;
    PutU32(v, length);
    v.push_back(static_cast<uint8_t>(id));
    v.push_back(static_cast<uint8_t>(id >> 8));
    PutU32(v, count);
    v.insert(v.end(), bodyBytes, fill);
    return v;
}

// L counts the id, N and the body but not itself: n = 8 gives L = 14 and a record of 18 bytes in
// the file.
std::vector<uint8_t> GoodRecord(uint16_t id, size_t n, uint8_t fill = 0x5a)
{
    return Record(static_cast<uint32_t>(n + 6), id, static_cast<uint32_t>(n), n, fill);
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

}  // namespace

TEST(BatchScheme, ReadsRecordsAndStopsAtTheFirstDamagedOne)
{
    testsupport::ScopedTempDir dir;
    const std::vector<uint8_t> blur = GoodRecord(STEP_BLUR, 8);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<size_t> counts;  // parameter byte counts of the steps kept
    };
    // Where a good blur follows the damaged record, a count list of {8} shows that the reader does
    // not look for a new start after damage. The 65,537 record agrees with itself, so only the
    // size limit can stop it. N = 0xffffffff plus 6 wraps to 5 in 32 bits, which would pass a test
    // of N + 6 against L = 14. In the last but one case L = 20 leaves 14 body bytes, of which 8
    // are kept and 6 passed over.
    const std::vector<Case> cases = {
        {"empty file", {}, {}},
        {"L = 65,536 is read", Cat({blur, GoodRecord(STEP_CURVE, kMaxSchemeRecord - 6), blur}),
         {8, kMaxSchemeRecord - 6, 8}},
        {"L = 65,537 ends the reading", Cat({blur, Record(kMaxSchemeRecord + 1, STEP_CURVE, kMaxSchemeRecord - 5,
                                                          kMaxSchemeRecord - 5), blur}),
         {8}},
        {"1,023 and 1,024 bytes", Cat({GoodRecord(STEP_CURVE, 1023), GoodRecord(STEP_CURVE, 1024)}), {1023, 1024}},
        {"N past L", Cat({blur, Record(14, STEP_BLUR, 9, 8), blur}), {8}},
        {"N far past L", Cat({blur, Record(14, STEP_BLUR, 0xffffffffu, 8), blur}), {8}},
        {"L below 6", Cat({blur, Record(5, STEP_BLUR, 0, 0), blur}), {8}},
        {"L = 0", Cat({blur, Record(0, STEP_BLUR, 0, 0)}), {8}},
        {"a cut record", Cat({blur, Record(14, STEP_BLUR, 8, 5)}), {8}},
        {"a cut length field", Cat({blur, {0x0e, 0x00}}), {8}},
        {"N shorter than L: the rest of the record is skipped", Cat({Record(20, STEP_BLUR, 8, 14), blur}), {8, 8}},
        {"N = 0", Cat({GoodRecord(STEP_ROTATE_LEFT, 0), blur}), {0, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("case.bvscm");
        ASSERT_TRUE(fsys::WriteFileBytes(path, c.bytes));
        BatchScheme scheme;
        // Set beforehand, so that the 0 expected below has to come from Load and not from a
        // default.
        scheme.folderFlag = 1;
        // Damage is not a failure: Load still returns 1 and the steps before it stay, even when
        // there are none.
        ASSERT_EQ(scheme.Load(path), 1);
        EXPECT_EQ(scheme.folderFlag, 0);
        EXPECT_EQ(scheme.name, u"case");
        // A wrong count has to end the test here, because the loop below indexes steps by the
        // expected list.
        ASSERT_EQ(scheme.steps.size(), c.counts.size());
        for (size_t i = 0; i < c.counts.size(); ++i) {
            EXPECT_EQ(scheme.steps[i].params.size(), c.counts[i]);
            // The fill byte shows up a body read from the wrong offset, since header bytes would
            // then land among the parameters.
            for (uint8_t b : scheme.steps[i].params) ASSERT_EQ(b, 0x5a);
        }
    }
}

TEST(BatchScheme, LoadAppendsAndRefusesWhatIsNotARegularFile)
{
    testsupport::ScopedTempDir dir;
    const std::string path = dir.File("two.bvscm");
    ASSERT_TRUE(fsys::WriteFileBytes(path, GoodRecord(STEP_BLUR, 8)));
    BatchScheme scheme;
    ASSERT_EQ(scheme.Load(path), 1);
    // A second Load adds to the steps already held, so a caller who wants only the new file must
    // call ClearSteps first.
    ASSERT_EQ(scheme.Load(path), 1);
    EXPECT_EQ(scheme.steps.size(), 2u);
    EXPECT_EQ(scheme.name, u"two");

    // Nothing changes for a missing file, a folder or a FIFO (which must
    // not hold the open either).
    const std::string fifo = dir.File("pipe.bvscm");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reads from /dev/zero never reach an end, so a loader that read it until end of file would
    // not return.
    for (const std::string& bad : {dir.File("missing.bvscm"), dir.Path(), fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(scheme.Load(bad), 0);
        EXPECT_EQ(scheme.steps.size(), 2u);
        EXPECT_EQ(scheme.name, u"two");
    }
    scheme.ClearSteps();
    EXPECT_TRUE(scheme.steps.empty());
}

TEST(BatchScheme, TheWriterMatchesAStructScriptByteForByteAndReadsBack)
{
    testsupport::ScopedTempDir dir;
    // A brightness and contrast step (12 bytes) and a blur (8 bytes): 40 bytes.
    std::vector<SchemeStep> steps(2);
    steps[0].id = STEP_BRIGHTNESS_CONTRAST;
    // Little-endian fields: 12 and 0 in two bytes each, then 20 and -10 in four each, where -10 is
    // f6 ff ff ff. The script below packs the same values.
    steps[0].params = {12, 0, 0, 0, 20, 0, 0, 0, 0xf6, 0xff, 0xff, 0xff};
    steps[1].id = STEP_BLUR;
    const double sigma = 2.5;
    steps[1].params.resize(8);
    // This copies the double in the host's byte order while the script packs it as little-endian,
    // so the comparison expects a little-endian host.
    std::memcpy(steps[1].params.data(), &sigma, 8);
    const std::string ours = dir.File("ours.bvscm");
    ASSERT_TRUE(SaveSchemeFile(ours, steps));

    const std::string theirs = dir.File("theirs.bvscm");
    // A second, independent encoder catches a mistake that the writer and the reader share and a
    // round trip would hide. The literal ids 18 and 27 also pin the values of the two step
    // constants, which saved files depend on. The '<' turns off padding, so each head is 4 + 2 + 4
    // = 10 bytes.
    const std::string script =
        "import struct,sys\n"
        "def rec(i,p): return struct.pack('<IHI',len(p)+6,i,len(p))+p\n"
        "d=rec(18,struct.pack('<HHii',12,0,20,-10))+rec(27,struct.pack('<d',2.5))\n"
        "open(sys.argv[1],'wb').write(d)\n";
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("w.py"), script.data(), script.size()));
    ASSERT_EQ(testsupport::RunCommand("python3 " + dir.File("w.py") + " " + theirs), 0);

    const auto a = fsys::ReadFileBytes(ours);
    const auto b = fsys::ReadFileBytes(theirs);
    ASSERT_TRUE(a && b);
    // Two heads of 10 bytes plus bodies of 12 and 8 make 40.
    EXPECT_EQ(a->size(), 40u);
    EXPECT_EQ(*a, *b);

    BatchScheme back;
    ASSERT_EQ(back.Load(ours), 1);
    ASSERT_EQ(back.steps.size(), 2u);
    EXPECT_EQ(back.steps[0].id, STEP_BRIGHTNESS_CONTRAST);
    EXPECT_EQ(back.steps[0].params, steps[0].params);
    EXPECT_EQ(back.steps[1].params, steps[1].params);
}

TEST(BatchScheme, TheWriterKeepsTheResizeDocumentSlotZeroAndRefusesNestedSteps)
{
    ImageSizeParams p;
    p.width = 800;
    p.height = 600;
    p.method = RESIZE_BEST;
    p.batchRule = SIZE_RULE_WIDTH;
    std::vector<uint8_t> block = WriteParamBlock(p);
    block[16] = 0x78;  // a stored value in the document slot is never kept
    block[17] = 0x56;
    std::vector<SchemeStep> steps(1);
    steps[0].id = STEP_IMAGE_SIZE;
    steps[0].params = block;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeSchemeFile(steps, &bytes));
    ASSERT_EQ(bytes.size(), 50u);
    // The slot is bytes 16 to 19 of the block, which the 10-byte record head moves to 26 to 29 of
    // the file.
    for (int i = 16; i < 20; ++i) EXPECT_EQ(bytes[10 + i], 0) << i;
    ImageSizeParams back;
    ReadParamBlock(back, std::span<const uint8_t>(bytes).subspan(10));
    EXPECT_EQ(back.width, 800);
    EXPECT_EQ(back.batchRule, SIZE_RULE_WIDTH);

    steps.push_back({STEP_SCHEME, WriteSchemePath(u"/tmp/x.bvscm")});
    // Marker bytes: a refused encode must leave the caller's output as it was, although the first
    // step alone could be encoded.
    bytes = {1, 2, 3};
    EXPECT_FALSE(EncodeSchemeFile(steps, &bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    std::vector<SchemeStep> big(1);
    big[0].id = STEP_CURVE;
    // One byte over the limit is refused, and exactly the limit, tried next, is accepted.
    big[0].params.resize(kMaxSchemeParams + 1);
    EXPECT_FALSE(EncodeSchemeFile(big, &bytes));
    big[0].params.resize(kMaxSchemeParams);
    EXPECT_TRUE(EncodeSchemeFile(big, &bytes));
}

TEST(BatchScheme, TheShippedSamplesReadAndWriteAgainByteForByte)
{
    const std::string folder = std::string(BV_APP_DATA_DIR) + "/Schemes";
    SchemeFolders::SetFoldersForTesting(folder, "");
    const std::vector<SchemeEntry> listed = SchemeFolders::List();
    // Without a minimum, an empty listing would let the loop below pass without checking anything.
    ASSERT_GE(listed.size(), 4u);
    for (const SchemeEntry& e : listed) {
        SCOPED_TRACE(e.path);
        EXPECT_FALSE(e.isFolder);
        BatchScheme scheme;
        ASSERT_EQ(scheme.Load(e.path), 1);
        EXPECT_EQ(scheme.name, e.name);
        ASSERT_FALSE(scheme.steps.empty());
        for (const SchemeStep& s : scheme.steps) EXPECT_TRUE(IsRunnableStep(s.id));
        std::vector<uint8_t> again;
        ASSERT_TRUE(EncodeSchemeFile(scheme.steps, &again));
        // Load drops bytes between the end of N and the end of L, and the writer zeroes the resize
        // document slot. A sample with such spare bytes or a filled slot would therefore not come
        // back identical.
        EXPECT_EQ(again, *fsys::ReadFileBytes(e.path));
    }
}

TEST(SchemeFolders, ListsTheUsersFolderFirstAndChecksContainmentAfterLinks)
{
    testsupport::ScopedTempDir dir;
    const std::string shipped = dir.File("shipped"), user = dir.File("user/Schemes");
    ASSERT_TRUE(fsys::MakeDirectories(shipped + "/Portraits"));
    SchemeFolders::SetFoldersForTesting(shipped, user);
    EXPECT_EQ(SchemeFolders::EnsureUserFolder(), user);
    struct stat st {};
    ASSERT_EQ(::stat(user.c_str(), &st), 0);
    // The mask removes the file type bits; what remains must give access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::vector<uint8_t> one = GoodRecord(STEP_BLUR, 8);
    ASSERT_TRUE(fsys::WriteFileBytes(shipped + "/b.bvscm", one));
    ASSERT_TRUE(fsys::WriteFileBytes(shipped + "/a.BVSCM", one));
    // The content is a valid record, so only the extension can keep this file out of the list.
    ASSERT_TRUE(fsys::WriteFileBytes(shipped + "/notes.txt", one));
    ASSERT_TRUE(fsys::WriteFileBytes(user + "/mine.bvscm", one));
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("outside.bvscm"), one));
    ASSERT_EQ(::symlink(dir.File("outside.bvscm").c_str(), (user + "/link.bvscm").c_str()), 0);

    std::vector<std::u16string> names;
    for (const SchemeEntry& e : SchemeFolders::List()) names.push_back(e.name + (e.isFolder ? u"/" : u""));
    // The user's entries come first, then the shipped folder's, with its subfolder ahead of its
    // files. The link is listed although IsSchemeFileInside refuses it below, so being listed does
    // not prove that a file is inside.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"link", u"mine", u"Portraits/", u"a", u"b"}));

    std::string resolved;
    EXPECT_TRUE(SchemeFolders::IsSchemeFileInside(user + "/mine.bvscm", &resolved));
    // Dots in a path are no reason to refuse it: this one resolves to a.BVSCM in the shipped
    // folder.
    EXPECT_TRUE(SchemeFolders::IsSchemeFileInside(shipped + "/Portraits/../a.BVSCM", &resolved));
    EXPECT_FALSE(SchemeFolders::IsSchemeFileInside(dir.File("outside.bvscm"), &resolved));
    EXPECT_FALSE(SchemeFolders::IsSchemeFileInside(user + "/link.bvscm", &resolved));
    // The text starts with the user folder's path but climbs two levels to the outside file, so
    // comparing prefixes before resolving would accept it.
    EXPECT_FALSE(SchemeFolders::IsSchemeFileInside(user + "/../../outside.bvscm", &resolved));
    EXPECT_FALSE(SchemeFolders::IsSchemeFileInside(shipped + "/notes.txt", &resolved));
    EXPECT_FALSE(SchemeFolders::IsSchemeFileInside(shipped + "/Portraits", &resolved));
    EXPECT_TRUE(SchemeFolders::List("../..").empty());
}
