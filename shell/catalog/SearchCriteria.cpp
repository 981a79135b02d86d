/*
 * Turns stored search conditions into yes/no answers and combines and serialises them. A block is
 * written field by field in a fixed layout and rebuilt from bytes by the matching read order, so
 * both sides must change together. Testing a value sends word conditions through the tag splitter
 * and the others through one numeric comparison in 64 bits. Merging collects conditions slot by
 * slot into a block that already holds some.
 */
#include "shell/catalog/SearchCriteria.h"

#include <algorithm>
#include <cwctype>

#include "platform/files/ByteStream.h"
#include "shell/catalog/PhotoDatabase.h"

namespace {

char16_t FoldUnit(char16_t c)
{
    // Half of a surrogate pair has no case of its own, so it passes through. Each unit maps to
    // exactly one unit, which keeps text lengths unchanged and lets the comparison below reject
    // unequal sizes first.
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    const wint_t u = std::towupper(wint_t(c));
    return u <= 0xFFFF ? char16_t(u) : c;
}

// Fields read from bytes may fill all their units without a terminator, so the scan also stops at
// the field's end.
size_t BoundedLength(const char16_t* text, size_t units)
{
    size_t n = 0;
    while (n < units && text[n] != 0) ++n;
    return n;
}

}  // namespace

bool EqualIgnoringCase(std::u16string_view x, std::u16string_view y)
{
    return x.size() == y.size() &&
           std::equal(x.begin(), x.end(), y.begin(), [](char16_t p, char16_t q) { return FoldUnit(p) == FoldUnit(q); });
}

std::u16string FoldCase(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out) c = FoldUnit(c);
    return out;
}

std::u16string SearchCriterion::Text() const { return std::u16string(text, BoundedLength(text, kTextUnits)); }

void SearchCriterion::SetText(std::u16string_view t)
{
    // Equality and Write cover the whole field, so leftovers of a longer earlier text would make
    // equal conditions differ.
    std::fill(std::begin(text), std::end(text), u'\0');
    const size_t n = std::min(t.size(), kTextUnits - 1);
    std::copy_n(t.begin(), n, text);
}

void SearchCriterion::Write(ByteWriter& out) const
{
    out.I32(kind);
    out.I32(a);
    out.I32(b);
    for (char16_t c : text) out.U16(c);
}

bool SearchCriterion::Read(ByteReader& in)
{
    kind = in.I32();
    a = in.I32();
    b = in.I32();
    for (char16_t& c : text) c = in.U16();
    // The fields are already overwritten when the failure shows, so the criterion is reset rather
    // than left half filled.
    if (in.Failed()) {
        *this = SearchCriterion();
        return false;
    }
    return true;
}

void SearchCriterion::Merge(SearchCriterion& target, const SearchCriterion& incoming)
{
    if (target.kind == kCriterionNone) {
        target = incoming;
        return;
    }
    if (target.kind != incoming.kind) return;
    if (target.kind == kCriterionWords) {
        const std::u16string mine = target.Text();
        const std::u16string theirs = incoming.Text();
        // Lengths 30 and 31 join to 62 units and are stored; 31 and 31 would need 63, so the
        // target keeps its own words unchanged.
        if (mine.size() + theirs.size() + 1 <= 62) target.SetText(mine + u" " + theirs);
    } else if (target.kind == kCriterionFlags) {
        target.a |= incoming.a;
    }
}

namespace {

int TestNumber(int32_t kind, int64_t a, int64_t b, int64_t value)
{
    switch (kind) {
    case kCriterionEqual: return value == a ? 1 : 0;
    case kCriterionRange:
    case kCriterionDateRange: return (a <= value && value < b) ? 1 : 0;
    case kCriterionNear: {
        // A centre of 0 means no condition. Otherwise both ends count: a = 1000 with b = 5 accepts
        // 995 to 1005.
        if (a == 0) return 1;
        const int64_t d = value - a;
        return (d < 0 ? -d : d) <= b ? 1 : 0;
    }
    default: return 1;
    }
}

}  // namespace

int SearchCriterion::TestScaled(int64_t value, int64_t scale) const
{
    if (kind == kCriterionWords) return Test(value, nullptr);
    // Scaling the bounds instead of dividing the value loses no remainder: a range of 8 to 17 at
    // scale 50 accepts 400 to 849.
    return TestNumber(kind, int64_t(a) * scale, int64_t(b) * scale, value);
}

int SearchCriterion::Test(int64_t value, const std::u16string* subject) const
{
    switch (kind) {
    case kCriterionWords: {
        char16_t words[kTagWordSlots][kTagWordUnits];
        const std::u16string own = Text();
        const int count = SplitTagWords(own, words);
        if (count == 0) return 1;  // no word: no condition
        if (subject == nullptr) return 0;
        for (int i = 0; i < count; ++i) {
            const std::u16string_view word(words[i]);
            // Every word must match. The substring search compares units exactly; only the
            // comparison with the whole subject ignores case.
            if (subject->find(word) == std::u16string::npos && !EqualIgnoringCase(word, *subject)) return 0;
        }
        return 1;
    }
    default:
        return TestNumber(kind, a, b, value);
    }
}

bool SearchCriterion::operator==(const SearchCriterion& o) const
{
    return kind == o.kind && a == o.a && b == o.b && std::equal(std::begin(text), std::end(text), std::begin(o.text));
}

std::u16string SearchCriteria::TagWords() const { return std::u16string(tagWords, BoundedLength(tagWords, kTagUnits)); }

void SearchCriteria::SetTagWords(std::u16string_view words)
{
    std::fill(std::begin(tagWords), std::end(tagWords), u'\0');
    std::copy_n(words.begin(), std::min(words.size(), kTagUnits - 1), tagWords);
}

void SearchCriteria::Write(ByteWriter& out) const
{
    for (const SearchCriterion& s : slots) s.Write(out);
    for (char16_t c : tagWords) out.U16(c);
    out.I32(allWords);
}

std::vector<uint8_t> SearchCriteria::ToBytes() const
{
    ByteWriter out;
    Write(out);
    return out.Take();
}

SearchCriteria SearchCriteria::FromBytes(const uint8_t* data, size_t size)
{
    // Pad a short block with zeros, then read the whole layout once.
    uint8_t whole[kBytes] = {};
    // With the padding no slot read runs out of bytes, so a slot cut short keeps its leading
    // fields instead of being cleared.
    if (data != nullptr) std::copy_n(data, std::min(size, kBytes), whole);
    ByteReader in(whole, kBytes);
    SearchCriteria c;
    for (SearchCriterion& s : c.slots) s.Read(in);
    for (char16_t& u : c.tagWords) u = in.U16();
    c.allWords = in.I32();
    return c;
}

void SearchCriteria::Merge(const SearchCriteria& incoming)
{
    // Tag words and the all-words flag of the incoming block are not taken over.
    for (int i = 0; i < kSlots; ++i) SearchCriterion::Merge(slots[i], incoming.slots[i]);
}

bool SearchCriteria::operator==(const SearchCriteria& o) const
{
    return std::equal(std::begin(slots), std::end(slots), std::begin(o.slots)) &&
           std::equal(std::begin(tagWords), std::end(tagWords), std::begin(o.tagWords)) && allWords == o.allWords;
}
