// The catalogue search over a synthetic photo database of 100,000 records:
// listing a catalogue with a date range and two tag words, and rebuilding
// every generated node (years and months, tag words, file types, GPS areas
// and spots).  Beside each, the same query and grouping in SQLite over the
// same rows (an in-memory database with an index on the date and one on the
// tag words), feeding the same node builders.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/system/WideString.h"
#include "shell/catalog/CSearchNode.h"
#include "shell/catalog/CatalogSearch.h"
#include "shell/catalog/PhotoDatabase.h"
#include "tests/shell/CatalogTestRecords.h"

namespace {

// Times a catalogue fill and a rebuild of the generated nodes, with PhotoDatabase and SQLite as
// two sides of the same work. SyntheticRows makes one repeatable set of photos, which Database and
// the Sql constructor load into their own stores on first use, before the timed loops start. The
// fill pair reports matched and listed counts, the rebuild pair the number of years, so the
// results of the two sides can be compared. A change to the generated rows, the catalogue's
// criteria or the grouping rules therefore has to be carried through to the SQL as well.
constexpr int kRecords = 100000;
// Must stay above 7, or the words w3 and w7 that the queries look for would not occur.
constexpr int kVocabulary = 10;

std::u16string Word(int i) { return u"w" + FromUtf8(std::to_string(i)); }

struct Rows {
    std::vector<catalogtest::TestPhoto> photos;
};

// The same rows for both sides: dates over 2005 to 2024, 0 to 4 tag words
// of 10, one photo in five with a position in one of 40 places.
const Rows& SyntheticRows()
{
    static const Rows rows = [] {
        Rows r;
        r.photos.reserve(kRecords);
        uint32_t seed = 12345;
        // A linear congruential generator that relies on unsigned wrap at 32 bits. The low 8 bits
        // are dropped because they repeat in short cycles, leaving 0 to 16777215. The fixed seed
        // gives the same rows in each run, and an extra draw anywhere changes every row after it.
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) & 0xFFFFFF;
        };
        const char16_t* extensions[] = {u".jpg", u".jpg", u".jpg", u".nef", u".png"};
        for (int i = 0; i < kRecords; ++i) {
            catalogtest::TestPhoto p;
            // Days stop at 28 so that the date exists in any month.
            const int year = 2005 + int(next() % 20), month = 1 + int(next() % 12), day = 1 + int(next() % 28);
            p.path = u"/photos/" + FromUtf8(std::to_string(year)) + u"/" + FromUtf8(std::to_string(month)) +
                     u"/img_" + FromUtf8(std::to_string(i)) + extensions[next() % 5];
            p.year = year;
            p.month = month;
            p.day = day;
            p.camera = true;
            p.iso = 100u << (next() % 5);
            const int words = int(next() % 5);
            for (int w = 0; w < words; ++w) {
                if (!p.tags.empty()) p.tags += u' ';
                // Words are drawn independently, so one photo can carry the same word twice, as in
                // "w3 w3".
                p.tags += Word(int(next() % kVocabulary));
            }
            if (next() % 5 == 0) {
                const int place = int(next() % 40);
                // The offset is at most 99 * 0.0004 = 0.0396 degrees, while places lie 2 degrees
                // of latitude apart. A place thus stays within one 0.1 degree area but can split
                // into several 0.02 degree spots.
                p.latitude = -40 + place * 2.0 + (next() % 100) * 0.0004;
                p.longitude = -100 + place * 5.0 + (next() % 100) * 0.0004;
            }
            r.photos.push_back(std::move(p));
        }
        return r;
    }();
    return rows;
}

PhotoDatabase& Database()
{
    // Built once and kept until the process ends, since the library may call a benchmark function
    // several times while it settles the iteration count.
    static PhotoDatabase* db = [] {
        auto* d = new PhotoDatabase();
        catalogtest::Fill(*d, SyntheticRows().photos);
        return d;
    }();
    return *db;
}

// The catalogue: 2015 to 2017 (the dialog's To + 1) and both of w3 and w7.
struct Catalogue {
    CSearchNode root;
    // Points at the child under this object's own root, so a copied Catalogue would still refer to
    // the original's node.
    CSearchNode* node = nullptr;
    Catalogue()
    {
        root.containerFlag = 1;
        node = static_cast<CSearchNode*>(root.AddChild(new CSearchNode));
        node->criteriaFlag = node->containerFlag = 1;
        // Dates are packed as year * 10000 + month * 100 + day. The SQL peer reads the same bounds
        // as start included and end excluded: 20171231 is in, 20180101 is out. About 15,000 rows
        // fall in the range, and roughly 500 of them have both words.
        node->criteria.slots[kSlotDate] = SearchCriterion{kCriterionDateRange, 20150101, 20180101, {}};
        node->criteria.SetTagWords(u"w3 w7");
        node->criteria.allWords = 1;
    }
};

// ------------------------------------------------------------------ SQLite

struct Sql {
    sqlite3* db = nullptr;
    Sql()
    {
        sqlite3_open(":memory:", &db);
        Exec("CREATE TABLE photos(id INTEGER PRIMARY KEY, path TEXT, type INT, date INT, year INT, month INT,"
             " lat REAL, lon REAL)");
        Exec("CREATE TABLE tags(photo INT, word TEXT, pos INT)");
        // One transaction around the inserts; otherwise SQLite would commit after each row.
        Exec("BEGIN");
        sqlite3_stmt* photo = Prepare("INSERT INTO photos VALUES(?,?,?,?,?,?,?,?)");
        sqlite3_stmt* tag = Prepare("INSERT INTO tags VALUES(?,?,?)");
        // Both counters follow the order of the photos, and pos runs on across photos. That lets
        // min(id) and min(pos) stand for first appearance in the rebuild queries.
        int id = 0, pos = 0;
        for (const catalogtest::TestPhoto& p : SyntheticRows().photos) {
            const std::string path = ToUtf8(p.path);
            sqlite3_bind_int(photo, 1, ++id);
            sqlite3_bind_text(photo, 2, path.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(photo, 3, GetImageFileType(p.path));
            // 9 March 2016 becomes 20160309; a photo without a year gets 0, below the start of the
            // range.
            sqlite3_bind_int(photo, 4, p.year ? p.year * 10000 + p.month * 100 + p.day : 0);
            sqlite3_bind_int(photo, 5, p.year);
            sqlite3_bind_int(photo, 6, p.month);
            sqlite3_bind_double(photo, 7, p.latitude);
            sqlite3_bind_double(photo, 8, p.longitude);
            sqlite3_step(photo);
            sqlite3_reset(photo);
            char16_t words[kTagWordSlots][kTagWordUnits];
            const int n = SplitTagWords(p.tags, words);
            for (int w = 0; w < n; ++w) {
                // SQLite compares text byte for byte here, so words are stored case-folded and
                // must be looked up in the same form.
                const std::string folded = ToUtf8(FoldCase(words[w]));
                sqlite3_bind_int(tag, 1, id);
                sqlite3_bind_text(tag, 2, folded.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(tag, 3, ++pos);
                sqlite3_step(tag);
                sqlite3_reset(tag);
            }
        }
        // Statements have to be finalized before sqlite3_close, which refuses to close a
        // connection that still has some.
        sqlite3_finalize(photo);
        sqlite3_finalize(tag);
        Exec("COMMIT");
        Exec("CREATE INDEX photos_date ON photos(date)");
        // Holds both columns the EXISTS tests compare, so they can be answered from the index
        // alone.
        Exec("CREATE INDEX tags_word ON tags(word, photo)");
    }
    ~Sql() { sqlite3_close(db); }
    void Exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    // The caller owns the statement and must finalize it; it is null if the SQL does not compile.
    sqlite3_stmt* Prepare(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        return s;
    }
};

Sql& SqlPeer()
{
    static Sql* sql = new Sql();
    return *sql;
}

// ------------------------------------------------------------------ cases

void BM_CatalogueFillDateRangeAndTwoTags(benchmark::State& state)
{
    PhotoDatabase& db = Database();
    Catalogue c;
    CatalogFillResult r;
    for (auto _ : state) {
        std::vector<std::u16string> listed;
        r = FillPhotoList(db, *c.node,
                          [&](int, const std::u16string& path, const PhotoRecord&) { listed.push_back(path); });
        benchmark::DoNotOptimize(listed.data());
    }
    state.counters["matched"] = r.matched;
    state.counters["listed"] = r.listed;
}
BENCHMARK(BM_CatalogueFillDateRangeAndTwoTags)->Unit(benchmark::kMillisecond);

void BM_CatalogueFillDateRangeAndTwoTagsSqlite(benchmark::State& state)
{
    Sql& sql = SqlPeer();
    // EXISTS keeps a photo to one row even when it carries a word twice, which a join would not.
    sqlite3_stmt* q = sql.Prepare(
        "SELECT path, type FROM photos p WHERE date >= ?1 AND date < ?2"
        " AND EXISTS(SELECT 1 FROM tags t WHERE t.word = ?3 AND t.photo = p.id)"
        " AND EXISTS(SELECT 1 FROM tags t WHERE t.word = ?4 AND t.photo = p.id) ORDER BY id");
    uint32_t matched = 0, listed = 0;
    for (auto _ : state) {
        std::vector<std::u16string> paths;
        matched = listed = 0;
        sqlite3_bind_int(q, 1, 20150101);
        sqlite3_bind_int(q, 2, 20180101);
        // Upper case, to match the folded words in the tags table.
        sqlite3_bind_text(q, 3, "W3", -1, SQLITE_STATIC);
        sqlite3_bind_text(q, 4, "W7", -1, SQLITE_STATIC);
        // Stepping goes on past the list limit so that matched counts all hits, while only listed
        // paths are converted and stored.
        while (sqlite3_step(q) == SQLITE_ROW) {
            ++matched;
            if (listed < kCatalogListLimit) {
                ++listed;
                paths.push_back(FromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))));
            }
        }
        // A statement must be reset before the next pass can bind to it again.
        sqlite3_reset(q);
        benchmark::DoNotOptimize(paths.data());
    }
    sqlite3_finalize(q);
    state.counters["matched"] = matched;
    state.counters["listed"] = listed;
}
BENCHMARK(BM_CatalogueFillDateRangeAndTwoTagsSqlite)->Unit(benchmark::kMillisecond);

// Both sides feed the same node builders; they differ in how the groups
// are gathered.
void BuildAll(const CatalogGroups& g)
{
    // The roots are local, so tearing them down is part of the measured time too.
    CSearchNode timeRoot, tagRoot, typeRoot, gpsRoot;
    BuildTimeNodes(timeRoot, g);
    BuildTagNodes(tagRoot, g);
    BuildFileTypeNodes(typeRoot, g);
    BuildGpsNodes(gpsRoot, g);
    benchmark::DoNotOptimize(gpsRoot.children.data());
}

void BM_CatalogueRebuildNodes(benchmark::State& state)
{
    PhotoDatabase& db = Database();
    size_t years = 0;
    for (auto _ : state) {
        const CatalogGroups g = GatherCatalogGroups(db);
        BuildAll(g);
        years = g.years.size();
    }
    state.counters["years"] = double(years);
}
BENCHMARK(BM_CatalogueRebuildNodes)->Unit(benchmark::kMillisecond);

void BM_CatalogueRebuildNodesSqlite(benchmark::State& state)
{
    Sql& sql = SqlPeer();
    sqlite3_stmt* months = sql.Prepare(
        "SELECT year, month FROM photos WHERE year <> 0 GROUP BY year, month ORDER BY min(id), month");
    sqlite3_stmt* words = sql.Prepare("SELECT word FROM tags GROUP BY word ORDER BY min(pos)");
    sqlite3_stmt* types = sql.Prepare("SELECT type FROM photos GROUP BY type ORDER BY min(id)");
    sqlite3_stmt* places = sql.Prepare("SELECT lat, lon FROM photos WHERE lat <> 0 OR lon <> 0 ORDER BY id");
    size_t years = 0;
    for (auto _ : state) {
        CatalogGroups g;
        while (sqlite3_step(months) == SQLITE_ROW) {
            const int y = sqlite3_column_int(months, 0), m = sqlite3_column_int(months, 1);
            // Rows come in order of first appearance, so a year's months need not be adjacent:
            // 2016/3, 2009/5, 2016/7 is possible. The last year is tried first, then the whole
            // list, and only an unknown year is added. Bit m stands for month m, so March and July
            // give 0x0008 | 0x0080 = 0x0088.
            if (g.years.empty() || g.years.back().year != y) {
                bool found = false;
                for (CatalogYear& cy : g.years)
                    if (cy.year == y) {
                        cy.months |= uint16_t(1u << m);
                        found = true;
                    }
                if (!found) g.years.push_back({y, uint16_t(1u << m)});
            } else {
                g.years.back().months |= uint16_t(1u << m);
            }
        }
        while (sqlite3_step(words) == SQLITE_ROW)
            g.tagWords.push_back(FromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(words, 0))));
        while (sqlite3_step(types) == SQLITE_ROW) g.fileTypes.push_back(sqlite3_column_int(types, 0));
        // The same greedy grouping of positions as the walk.
        auto near = [](const std::vector<CatalogGpsPlace>& ps, double lat, double lon, double within) {
            // Compares only with positions already kept, which makes the outcome depend on row
            // order, hence ORDER BY id. With 0.02 and equal longitudes, latitude 10.00 is kept,
            // 10.015 is absorbed, and 10.03 is kept because it is 0.03 from 10.00.
            for (const CatalogGpsPlace& p : ps)
                if (std::fabs(p.latitude - lat) < within && std::fabs(p.longitude - lon) < within) return true;
            return false;
        };
        while (sqlite3_step(places) == SQLITE_ROW) {
            const double lat = sqlite3_column_double(places, 0), lon = sqlite3_column_double(places, 1);
            if (!near(g.areas, lat, lon, 0.1)) g.areas.push_back({lat, lon});
            if (!near(g.spots, lat, lon, 0.02)) g.spots.push_back({lat, lon});
        }
        // Rewinds the finished statements so that the next pass runs the queries again.
        for (sqlite3_stmt* s : {months, words, types, places}) sqlite3_reset(s);
        BuildAll(g);
        years = g.years.size();
    }
    for (sqlite3_stmt* s : {months, words, types, places}) sqlite3_finalize(s);
    state.counters["years"] = double(years);
}
BENCHMARK(BM_CatalogueRebuildNodesSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
