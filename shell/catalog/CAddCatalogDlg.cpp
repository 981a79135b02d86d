/*
 * Turns the photo conditions of a SearchCriteria block into rows of a property list and, on OK,
 * turns the rows back into a block. BuildPropertyList fills the rows and UpdateRangeFields
 * switches them on or off each time a choice changes. FillCriteria is the inverse of
 * BuildPropertyList, so a change to a unit, option value or slot in one must be made in the other.
 * Ranges are stored half-open: the upper bound is one step past what the user typed, and one step
 * is taken off again for showing. RunAddCatalogDialog works on copies and hands them back only
 * when the dialog ends with 1.
 */
#include "shell/catalog/CAddCatalogDlg.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/system/WideString.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/text/TextFormat.h"

namespace {

constexpr int kMaxSlotValue = INT32_MAX - 1;  // To + 1 must still fit the slot

// The two bound rows of a range.
struct RangeRows {
    // Row ids to look up with FindItem, not the bounds themselves.
    int32_t from, to;
};

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, because it indexes the table directly; SplitDate makes sure of that
// for the callers here.
int DaysInMonth(int y, int m)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Cuts a date number into its decimal parts: 20130504 gives 2013, 5 and 4. The outputs are written
// even when the result is false. Day 0, a whole month, passes, and the day is only held below 32,
// not to the length of its month.
bool SplitDate(int32_t date, int* y, int* m, int* d)
{
    *y = date / 10000;
    *m = date / 100 % 100;
    *d = date % 100;
    return date > 0 && *m >= 1 && *m <= 12 && *d < 32;
}

bool IsSeparator(char16_t c)
{
    return c == u' ' || c == u'-' || c == u'/' || c == u':' || c == u'\\' || c == u'_';
}

// A missing row and a row without a value both read as empty text, which FillCriteria takes as "no
// condition".
std::u16string Text(const CPropItem* item) { return item && item->hasValue ? item->valueText : std::u16string(); }

// Gives 0 for a missing row or one without a value, the same number as the first choice, which
// stands for "not set" in the choice rows.
int32_t OptionOf(const CPropItem* item) { return item && item->hasValue ? item->option : 0; }

// The integer of a bound row: 0 to kMaxSlotValue.
bool IntOf(const CPropItem* item, int64_t* out)
{
    if (!item || !item->hasValue) return false;
    return ParseBoundedInt(item->valueText, 0, kMaxSlotValue, out) == IntParse::Ok;
}

// A non-negative fraction of a bound row.
bool RationalOf(const CPropItem* item, Rational* out)
{
    // A zero denominator is how BuildPropertyList fills a bound that is not set, so it counts as
    // no value here.
    if (!item || !item->hasValue || item->rational.denominator == 0) return false;
    Rational r = item->rational;
    // Moves the sign to the numerator, so -1/-30 becomes 1/30. FillCriteria cross-multiplies the
    // two bounds, and a negative denominator would turn its comparison round.
    if (r.denominator < 0) r = {-r.numerator, -r.denominator};
    if (r.numerator < 0) return false;
    *out = r;
    return true;
}

// A value shown in a row, clamped to what the row holds.
int32_t Shown(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX)); }

}  // namespace

// ------------------------------------------------------------------ dates

int32_t CAddCatalogDlg::ParseDate(std::u16string_view text)
{
    // Numbers are saturated, so a run of any length only ever fails the
    // range checks below.
    constexpr int64_t kSaturated = 1000000;
    int64_t numbers[3] = {0, 0, 0};
    int count = 0;
    bool inNumber = false;
    for (const char16_t c : text) {
        // Digits build up the current number and a separator only closes it, so "2013-5-4" and
        // "2013 / 05 / 04" both give 20130504. Several separators in a row count as one.
        if (c >= u'0' && c <= u'9') {
            if (!inNumber) {
                // Reading ends at the first digit of a fourth number, so a time after the date
                // does no harm: "2013-05-04 12:30" gives 20130504.
                if (count == 3) break;  // a fourth number is not read
                inNumber = true;
                ++count;
            }
            int64_t& n = numbers[count - 1];
            n = std::min<int64_t>(n * 10 + (c - u'0'), kSaturated);
        } else if (IsSeparator(c)) {
            inNumber = false;
        } else {
            return 0;
        }
    }
    const int64_t y = numbers[0], m = numbers[1], d = numbers[2];
    // Year and month are required, the day is not: "2013-05" gives 20130500. Digits without
    // separators are one number, so "20130504" has a count of 1 and gives 0.
    if (count < 2 || y < 1980 || y > 2100 || m < 1 || m > 12 || d >= 32) return 0;
    return int32_t(y * 10000 + m * 100 + d);
}

// Gives the exclusive end of a date range. 20130504 becomes 20130505, and the whole month 20130500
// becomes 20130600, which lies above each day of May and below the first of June.
int32_t CAddCatalogDlg::NextDay(int32_t date)
{
    int y, m, d;
    if (!SplitDate(date, &y, &m, &d)) return 0;
    // The test is >= and not ==, because ParseDate accepts a day up to 31 in any month: 20130231
    // steps to 20130301 instead of to a 32nd.
    if (d == 0 || d >= DaysInMonth(y, m)) {
        // A whole month ends before the next month; a last day before its 1st.
        const int day = d == 0 ? 0 : 1;
        // December carries into the year: 20131231 gives 2014 x 10,000 + 100 + 1 = 20140101.
        return m == 12 ? (y + 1) * 10000 + 100 + day : y * 10000 + (m + 1) * 100 + day;
    }
    return date + 1;
}

// Undoes NextDay when a stored end is shown: 20130601 gives 20130531, 20140101 gives 20131231, and
// the whole month 20130600 gives 20130500. A day past the end of its month does not come back as
// typed: 20130231 is stored as 20130301 and shown as 20130228.
int32_t CAddCatalogDlg::PreviousDay(int32_t date)
{
    int y, m, d;
    if (!SplitDate(date, &y, &m, &d)) return 0;
    if (d > 1) return date - 1;
    const int py = m == 1 ? y - 1 : y, pm = m == 1 ? 12 : m - 1;
    return py * 10000 + pm * 100 + (d == 0 ? 0 : DaysInMonth(py, pm));
}

// A number that SplitDate refuses gives empty text, so the row is blank rather than showing a
// false date. The result can be read again by ParseDate.
std::u16string CAddCatalogDlg::FormatDate(int32_t date)
{
    int y, m, d;
    if (!SplitDate(date, &y, &m, &d)) return {};
    char text[32];
    if (d == 0) std::snprintf(text, sizeof text, "%04d-%02d", y, m);
    else std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return FromUtf8(text);
}

// ----------------------------------------------------------------- dialog

CAddCatalogDlg::CAddCatalogDlg() = default;

// Members die in reverse order, rootItem before list, so Release must already have taken the root
// away from the list.
CAddCatalogDlg::~CAddCatalogDlg() { CAddCatalogDlg::Release(1); }

void CAddCatalogDlg::Release(int flag)
{
    // The list lets go of the tree before its nodes are deleted further down; otherwise it would
    // still point at freed rows. The three group pointers are cleared for the same reason.
    list.root = nullptr;
    CDialogSprite::Release(flag);
    basicGroup = exifGroup = tagTimeGroup = nullptr;
    rootItem.DeleteChildren();
}

// Reports an error through the `say` hook when one is set, which lets a caller run FillCriteria
// without a message box appearing.
void CAddCatalogDlg::Say(const std::u16string& text)
{
    if (say) say(text, kMessageIconError);
    else ShowMessageBox(text.c_str(), kMessageIconError, kMessageButtonsOK);
}

CTreeNode* CAddCatalogDlg::NewGroup(int32_t id, std::u16string_view labelKey, bool expanded)
{
    // The tree owns the group from AddChild on, and DeleteChildren on the root frees it. The node
    // is prepared before the lock is taken, as nothing else can reach it until it is in the tree.
    auto* group = new CTreeNode;
    group->key = uint32_t(id);
    group->SetText(UIText(labelKey));
    group->expanded = expanded ? 1 : 0;
    CriticalLock g(TreeNodeLock());
    rootItem.AddChild(group);
    return group;
}

// Looks exactly two levels down, at the children of the groups, so a group's own id is never
// found. It takes no lock itself: UpdateRangeFields holds the tree lock around its calls. Callers
// must expect null.
CPropItem* CAddCatalogDlg::FindItem(int32_t id) const
{
    for (const CTreeNode* group : rootItem.children)
        for (CTreeNode* node : group->children)
            if (auto* item = dynamic_cast<CPropItem*>(node); item && item->Id() == id) return item;
    return nullptr;
}

int CAddCatalogDlg::OnInitDialog()
{
    const int w = Width(), h = Height();
    // The lower limits 11 and 71 keep the list at least one unit wide and high when the dialog is
    // very small.
    if (!list.Create(this, window, kListId, 2, Rect(10, 70, std::max(w - 10, 11), std::max(h - 40, 71)))) return 0;
    AddChild(&list);
    list.labelWidth = kLabelWidth;
    if (!BuildPropertyList()) return 0;
    // The edit is tied to `name` first; UpdateData(0) then shows the name in it, and UpdateData(1)
    // on OK reads it back.
    BindValue(kNameEditId, &name);
    UpdateData(0);
    // What the user types: file-name characters, at most 30.  A longer name
    // given to the dialog is shown whole and cut on OK as catalogue files
    // keep it.
    if (auto* edit = dynamic_cast<CSEditSprite*>(GetDlgItem(kNameEditId))) {
        edit->filterMode = kEditFilterName;
        edit->maxLength = kNameChars;
    }
    if (log) LogLayout();
    return 1;
}

// Can be called again to refill the rows, since it first drops the old tree. `criteria` is only
// read here, and edits stay in the rows until FillCriteria.
int CAddCatalogDlg::BuildPropertyList()
{
    {
        CriticalLock g(TreeNodeLock());
        basicGroup = exifGroup = tagTimeGroup = nullptr;
    }
    // The list is detached before the old rows are deleted and gets the root back only when it is
    // empty, so it never walks freed nodes.
    list.root = nullptr;
    rootItem.DeleteChildren();
    list.SetRoot(&rootItem);
    const SearchCriteria& c = criteria;
    const auto label = [](std::u16string_view key) { return UIText(key); };
    const auto set = [&c](int slot) { return c.slots[slot].kind != kCriterionNone; };

    basicGroup = NewGroup(kGroupBasic, u"Basic Information", true);
    tagTimeGroup = NewGroup(kGroupTagTime, u"TagTime", true);
    exifGroup = NewGroup(kGroupExif, u"Exif", false);
    if (!basicGroup || !tagTimeGroup || !exifGroup) return 0;

    // A range's bounds as the rows show them: From, and To = B - 1.
    const auto intRange = [&](int slot, int32_t fromId, int32_t toId, int64_t unit, CTreeNode* group) {
        // Multiplies in 64 bits and lets Shown clamp the result. An ISO slot with A = 2 and B = 9
        // in units of 50 shows From 100 and To (9 - 1) x 50 = 400. A slot that is not set passes
        // -1, below the minimum the rows accept.
        const SearchCriterion& s = c.slots[slot];
        const bool on = s.kind != kCriterionNone;
        list.AddPropInt(fromId, on ? Shown(int64_t(s.a) * unit) : -1, label(u"From"), group, -1, true);
        list.AddPropInt(toId, on ? Shown((int64_t(s.b) - 1) * unit) : -1, label(u"To"), group, -1, true);
        // No negative bounds; a To too large for To + 1 is refused on OK.
        for (int32_t id : {fromId, toId})
            if (CPropItem* item = FindItem(id)) item->minValue = 0;
    };
    const auto rationalRange = [&](int slot, int32_t fromId, int32_t toId, int32_t scale, CTreeNode* group) {
        const SearchCriterion& s = c.slots[slot];
        const bool on = s.kind != kCriterionNone;
        const auto add = [&](int32_t id, int64_t value) {
            // 333/10,000 s shows as 1/30 when 1/30 gives the same stored value.
            Rational shown{Shown(value), scale};
            if (value > 0 && value < scale) {
                // The nearest whole n for 1/n: for 333 of 10,000 it is (10,000 + 166) / 333 = 30,
                // and 10,000 / 30 is 333 again, so 1/30 is shown. For 3,000 it is 3, but 10,000 /
                // 3 is 3,333, so the row keeps 3000/10000.
                const int64_t n = (scale + value / 2) / value;
                if (n > 0 && scale / n == value) shown = {1, int32_t(n)};
            }
            list.AddPropRational(id, label(id == fromId ? u"From" : u"To"), group, true, on ? shown.numerator : 0,
                                 on ? shown.denominator : 0);
        };
        add(fromId, s.a);
        add(toId, int64_t(s.b) - 1);
    };

    // File.
    list.AddPropText(kFileName, c.slots[kSlotFileName].Text(), label(u"SubStringFileName"), basicGroup, true);
    // The kind of the slot picks the option: a range is shown as kOtherTypes, a single type as its
    // own number, and an empty slot as 0.
    const SearchCriterion& type = c.slots[kSlotFileType];
    list.AddPropChoice(kFileType, label(u"FileType"), UIText(u"FileTypeEnum"),
                       type.kind == kCriterionRange ? kOtherTypes : type.kind == kCriterionEqual ? type.a : 0,
                       basicGroup, true);
    list.AddPropChoice(kLengthRange, label(u"Filelength"), UIText(u"SetRange"), set(kSlotFileSize) ? 1 : 0,
                       basicGroup, true);
    intRange(kSlotFileSize, kLengthFrom, kLengthTo, 1, basicGroup);
    // One choice row stands for four slots, so the first one set wins, in the order orientation,
    // longer side, height, width. Options 4 and 5 are the orientation values 0 and 1, and 1 to 3
    // name the slot whose bounds are shown.
    int shape = 0, shapeSlot = kSlotWidth;
    if (set(kSlotLandscape)) shape = 4 + (c.slots[kSlotLandscape].a ? 1 : 0);
    else if (set(kSlotLongSide)) shape = 3, shapeSlot = kSlotLongSide;
    else if (set(kSlotHeight)) shape = 2, shapeSlot = kSlotHeight;
    else if (set(kSlotWidth)) shape = 1;
    list.AddPropChoice(kShape, label(u"FileShape"), UIText(u"FileShapeEnum"), shape, basicGroup, true);
    // The two bound rows are made even for a shape without bounds, because other methods look them
    // up by id; kSlotUnused then stands in for a real slot.
    intRange(shape >= 1 && shape <= 3 ? shapeSlot : kSlotUnused, kShapeFrom, kShapeTo, 1, basicGroup);

    // Tags and dates.
    const SearchCriterion& date = c.slots[kSlotDate];
    const bool dated = date.kind != kCriterionNone;
    list.AddPropChoice(kTimeRange, label(u"TimeRange"), UIText(u"SetRange"), dated ? 1 : 0, tagTimeGroup, true);
    list.AddPropText(kTimeFrom, dated ? FormatDate(date.a) : u"", label(u"FromTime"), tagTimeGroup, true);
    // The stored end is the first day left out, so one step back is shown: 20130505 appears as
    // 2013-05-04 and 20130600 as 2013-05.
    list.AddPropText(kTimeTo, dated ? FormatDate(PreviousDay(date.b)) : u"", label(u"ToTime"), tagTimeGroup, true);
    list.AddPropText(kTagWords, c.TagWords(), label(u"TagKeyword"), tagTimeGroup, true);
    list.AddPropChoice(kTagAllWords, label(u"TagANDOR"), UIText(u"ORAND"), c.allWords ? 1 : 0, tagTimeGroup, true);

    // Photo information.
    const auto yesNo = [&](int slot) { return set(slot) ? (c.slots[slot].a ? 2 : 1) : 0; };
    list.AddPropChoice(kHaveExif, label(u"HaveExif"), UIText(u"AllYesNo"), yesNo(kSlotCameraData), exifGroup, true);
    list.AddPropText(kMaker, c.slots[kSlotMake].Text(), label(u"MakerKeyword"), exifGroup, true);
    list.AddPropText(kModel, c.slots[kSlotModel].Text(), label(u"ModelKeyword"), exifGroup, true);
    list.AddPropChoice(kFlash, label(u"exifFlash"), UIText(u"AllYesNo"), yesNo(kSlotFlash), exifGroup, true);
    list.AddPropChoice(kIsoRange, label(u"exifISO"), UIText(u"SetRange"), set(kSlotIso) ? 1 : 0, exifGroup, true);
    intRange(kSlotIso, kIsoFrom, kIsoTo, 50, exifGroup);
    list.AddPropChoice(kFNumberRange, label(u"exifFnumber"), UIText(u"SetRange"), set(kSlotFNumber) ? 1 : 0,
                       exifGroup, true);
    rationalRange(kSlotFNumber, kFNumberFrom, kFNumberTo, 10, exifGroup);
    list.AddPropChoice(kShutterRange, label(u"exifShutter"), UIText(u"SetRange"), set(kSlotExposure) ? 1 : 0,
                       exifGroup, true);
    rationalRange(kSlotExposure, kShutterFrom, kShutterTo, 10000, exifGroup);

    // Text rows: how much they take, and the tag words any character.
    const struct {
        int32_t id;
        int32_t units;
        int32_t filter;
    } texts[] = {{kFileName, 62, kEditFilterAscii}, {kTimeFrom, 255, kEditFilterAscii},
                 {kTimeTo, 255, kEditFilterAscii},  {kTagWords, 31, kEditFilterNone},
                 {kMaker, 31, kEditFilterAscii},    {kModel, 31, kEditFilterAscii}};
    for (const auto& t : texts)
        if (CPropItem* item = FindItem(t.id)) {
            // In text rows these two fields carry the length limit and the character filter, not
            // numeric bounds as in the integer rows above.
            item->minValue = t.units;
            item->maxValue = t.filter;
        }
    // Must come after the last row is added, as rows that cannot be found are silently skipped.
    UpdateRangeFields();
    list.RebuildRows();
    return 1;
}

// Rows are switched off, not cleared, so their values are still there when the choice is switched
// back on. FillCriteria tests the same options before it reads a bound, and the two sets of tests
// must stay in step. The lock covers the reading and writing of the rows and is released before
// the redraw.
void CAddCatalogDlg::UpdateRangeFields()
{
    {
        CriticalLock g(TreeNodeLock());
        const auto option = [this](int32_t id) { return OptionOf(FindItem(id)); };
        const int32_t shape = option(kShape);
        // Only "yes" (2) opens the camera rows; their own range choices count only on top of that.
        const bool exif = option(kHaveExif) == 2;
        const struct {
            int32_t id;
            bool on;
        } rules[] = {
            {kFileName, true},
            {kFileType, true},
            {kLengthRange, true},
            {kLengthFrom, option(kLengthRange) != 0},
            {kLengthTo, option(kLengthRange) != 0},
            {kShape, true},
            {kShapeFrom, shape >= 1 && shape <= 3},
            {kShapeTo, shape >= 1 && shape <= 3},
            {kTimeRange, true},
            {kTimeFrom, option(kTimeRange) != 0},
            {kTimeTo, option(kTimeRange) != 0},
            {kTagWords, true},
            {kTagAllWords, true},
            {kHaveExif, true},
            {kMaker, exif},
            {kModel, exif},
            {kFlash, exif},
            {kIsoRange, exif},
            {kIsoFrom, exif && option(kIsoRange) != 0},
            {kIsoTo, exif && option(kIsoRange) != 0},
            {kFNumberRange, exif},
            {kFNumberFrom, exif && option(kFNumberRange) != 0},
            {kFNumberTo, exif && option(kFNumberRange) != 0},
            {kShutterRange, exif},
            {kShutterFrom, exif && option(kShutterRange) != 0},
            {kShutterTo, exif && option(kShutterRange) != 0},
        };
        for (const auto& r : rules)
            if (CPropItem* item = FindItem(r.id)) {
                item->editable = r.on ? 1 : 0;
                item->enabled = r.on ? 1 : 0;
            }
    }
    list.InvalidateAll();
}

// Works on a local block and copies it to `criteria` at the very end, so a refused OK leaves the
// edited block as it was. `conditions` counts what has been set: `range` adds to it by itself,
// while the branches that fill a slot directly must do so themselves.
int CAddCatalogDlg::FillCriteria()
{
    SearchCriteria c;
    int conditions = 0;
    const auto invalid = [this](const char16_t* labelKey) {
        Say(FormatUIText(u"ErrorPropSet", {FormatArg(UIText(labelKey))}));
        return 0;
    };
    const auto option = [this](int32_t id) { return OptionOf(FindItem(id)); };
    const auto range = [&c, &conditions](int slot, int32_t kind, int64_t low, int64_t high) {
        c.slots[slot].kind = kind;
        c.slots[slot].a = int32_t(low);
        c.slots[slot].b = int32_t(high);
        ++conditions;
    };
    // Integer rows From and To, each divided by `unit`: A = From / unit,
    // B = To / unit + 1.
    const auto intRange = [&](const RangeRows& r, int slot, int64_t unit) {
        // An empty, unreadable or out-of-range bound fails just like From above To. With unit 50,
        // 100 to 400 gives A = 2 and B = 9. Values between the steps are rounded down: 120 to 130
        // gives A = 2 and B = 3, shown again as 100 to 100.
        int64_t from = 0, to = 0;
        if (!IntOf(FindItem(r.from), &from) || !IntOf(FindItem(r.to), &to) || from > to) return false;
        range(slot, kCriterionRange, from / unit, to / unit + 1);
        return true;
    };
    // Fraction rows times `scale`, truncated: A = From x scale, B = To x
    // scale + 1.
    const auto rationalRange = [&](const RangeRows& r, int slot, int64_t scale) {
        Rational from, to;
        if (!RationalOf(FindItem(r.from), &from) || !RationalOf(FindItem(r.to), &to)) return false;
        // From <= To without rounding: cross-multiplied in 64 bits.
        if (int64_t(from.numerator) * to.denominator > int64_t(to.numerator) * from.denominator) return false;
        // An f-number of 28/10 to 56/10 at scale 10 gives A = 28 and B = 57; an exposure of 1/30
        // for both bounds at scale 10,000 gives A = 333 and B = 334.
        const int64_t low = int64_t(from.numerator) * scale / from.denominator;
        const int64_t high = int64_t(to.numerator) * scale / to.denominator + 1;
        // Checking the upper value is enough, because From <= To keeps `low` below `high`. A To of
        // 300,000 at scale 10,000 would be 3,000,000,001 and is refused.
        if (high > INT32_MAX) return false;
        range(slot, kCriterionRange, low, high);
        return true;
    };

    // 1. File name.
    if (const std::u16string t = Text(FindItem(kFileName)); !t.empty()) {
        c.slots[kSlotFileName].kind = kCriterionWords;
        c.slots[kSlotFileName].SetText(t);
        ++conditions;
    }
    // 2. File type.
    const int32_t type = option(kFileType);
    // Options 1 and 8 are stored as a single type. Option 0 matches neither branch and sets no
    // condition.
    if (type == 1 || type == 8) {
        c.slots[kSlotFileType].kind = kCriterionEqual;
        c.slots[kSlotFileType].a = type;
        ++conditions;
    } else if (type == kOtherTypes) {
        range(kSlotFileType, kCriterionRange, 2, 8);  // BMP to TIFF and the rest, not RAW
    }
    // 3. File length.
    if (option(kLengthRange) != 0 && !intRange({kLengthFrom, kLengthTo}, kSlotFileSize, 1))
        return invalid(u"Filelength");
    // 4. Width, height or longer side; or the orientation.
    const int32_t shape = option(kShape);
    if (shape >= 1 && shape <= 3) {
        // Counts on the slots for width, height and longer side following one another in the order
        // of options 1, 2 and 3.
        if (!intRange({kShapeFrom, kShapeTo}, kSlotWidth + shape - 1, 1)) return invalid(u"FileShape");
    } else if (shape == 4 || shape == 5) {
        c.slots[kSlotLandscape].kind = kCriterionEqual;
        c.slots[kSlotLandscape].a = shape - 4;
        ++conditions;
    }
    // 5. Shooting date: the day after To is the first one left out.
    if (option(kTimeRange) != 0) {
        const int32_t from = ParseDate(Text(FindItem(kTimeFrom)));
        const int32_t to = ParseDate(Text(FindItem(kTimeTo)));
        // ParseDate gives 0 for text it cannot read. Real dates compare correctly as plain numbers
        // because the year stands in the highest digits and the day in the lowest.
        if (from == 0 || to == 0 || from > to) return invalid(u"TimeRange");
        range(kSlotDate, kCriterionDateRange, from, NextDay(to));
    }
    // 6. Tag words.
    if (const std::u16string t = Text(FindItem(kTagWords)); !t.empty()) {
        c.SetTagWords(t);
        // The and/or choice is stored only along with tag words and does not count as a condition
        // of its own.
        c.allWords = option(kTagAllWords) ? 1 : 0;
        ++conditions;
    }
    // 7. Camera data.
    const int32_t exif = option(kHaveExif);
    if (exif == 1 || exif == 2) {
        c.slots[kSlotCameraData].kind = kCriterionEqual;
        c.slots[kSlotCameraData].a = exif - 1;
        ++conditions;
    }
    // 8. The camera's values, only for photos with camera data.
    if (exif == 2) {
        // Maker and model rows left empty add nothing. With camera data set to anything but "yes",
        // text still standing in these switched-off rows is not read at all.
        for (const auto& [id, slot] : {std::pair{kMaker, kSlotMake}, std::pair{kModel, kSlotModel}})
            if (const std::u16string t = Text(FindItem(id)); !t.empty()) {
                c.slots[slot].kind = kCriterionWords;
                c.slots[slot].SetText(t);
                ++conditions;
            }
        if (const int32_t flash = option(kFlash); flash == 1 || flash == 2) {
            c.slots[kSlotFlash].kind = kCriterionEqual;
            c.slots[kSlotFlash].a = flash - 1;
            ++conditions;
        }
        // ISO in units of 50, as the photo records and catalogue files hold it.
        if (option(kIsoRange) != 0 && !intRange({kIsoFrom, kIsoTo}, kSlotIso, 50))
            return invalid(u"exifISO");
        if (option(kFNumberRange) != 0 &&
            !rationalRange({kFNumberFrom, kFNumberTo}, kSlotFNumber, 10))
            return invalid(u"exifFnumber");
        if (option(kShutterRange) != 0 &&
            !rationalRange({kShutterFrom, kShutterTo}, kSlotExposure, 10000))
            return invalid(u"exifShutter");
    }
    // Checked before the name, so a user who has set neither hears about the missing condition
    // first.
    if (conditions == 0) {
        Say(std::u16string(UIText(u"NoCondition")));
        return 0;
    }
    // Fetches the name from the edit again, so this method does not depend on OnOK having done it.
    if (!UpdateData(1)) return 0;
    if (name.empty()) {
        Say(std::u16string(UIText(u"NameNotSet")));
        return 0;
    }
    // The name as a catalogue file keeps it: 31 units or more become the
    // first 29 and "..".
    char16_t kept[32];
    // The buffer holds 31 units and the terminator, which is where 29 plus ".." comes from. A
    // typed name has at most 30 units and passes unchanged; only a longer one given to the dialog
    // is cut.
    CopyStringTruncated(kept, 32, std::u16string_view(name));
    name.assign(kept, BoundedLength(kept, 32));
    criteria = c;
    return 1;
}

// The open row edit must be committed before FillCriteria reads the rows, or the text still being
// typed would be missed. If a step fails, `result` is not set and the dialog stays open for
// correction.
void CAddCatalogDlg::OnOK()
{
    if (!UpdateData(1)) return;
    if (!list.CommitEdit()) return;
    if (!FillCriteria()) return;
    if (log) log("catalogue dialog: stored");
    result = 1;
}

int CAddCatalogDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    // Opening or closing a group moves the rows below it, so their places are logged anew.
    if (list.FollowGroupMessage(msg, rootItem)) {
        if (log) LogLayout();
    } else if (msg.sender == &list && msg.senderSerial == list.serial && msg.id == SPM_PROPERTY_CHANGED) {
        // A changed choice may switch its bound rows on or off. Pointer and serial number must
        // both match the list, so a message from another sprite is not mistaken for one of its
        // own. The base class gets the message in either case.
        UpdateRangeFields();
        if (log) log("catalogue dialog: changed " + std::to_string(msg.wParam));
    }
    return CDialogSprite::OnSpriteMessage(msg);
}

// Calls `log` without testing it, so callers must check that it is set; an empty std::function
// would throw. Controls are placed relative to the dialog, so its left and top are added: in a
// dialog at left 100, a button from 20 to 80 has its centre at 150.
void CAddCatalogDlg::LogLayout()
{
    const Rect d = GetRect();
    const auto centre = [&d](const Rect& r) {
        return std::to_string(d.left + (r.left + r.right) / 2) + "," + std::to_string(d.top + (r.top + r.bottom) / 2);
    };
    std::string line = "catalogue dialog: left=" + std::to_string(d.left) + " top=" + std::to_string(d.top);
    if (CDialogControl* ok = GetDlgItem(1)) line += " ok=" + centre(ok->GetRect());
    if (CDialogControl* edit = GetDlgItem(kNameEditId)) line += " name=" + centre(edit->GetRect());
    line += list.RowPlaces(d.left, d.top);
    log(line);
}

int RunAddCatalogDialog(CSprite* parent, SearchCriteria& block, std::u16string& name)
{
    CAddCatalogDlg dialog;
    dialog.criteria = block;
    dialog.name = name;
    // Set before Create and DoModal, because OnInitDialog logs the layout only when the hook is
    // already there.
    dialog.log = [](const std::string& line) { trace::Write(line); };
    if (!dialog.Create(CAddCatalogDlg::kTemplateId)) return 0;
    const int result = dialog.DoModal();
    trace::Write(traceline::CatalogueDialogClosed(result));
    if (result == 1) {
        block = dialog.criteria;
        name = dialog.name;
    }
    // The parent may have been destroyed while the dialog was running, so it is checked again
    // before the redraw.
    if (parent && IsSpriteAlive(parent)) parent->InvalidateAll();
    return result;
}
