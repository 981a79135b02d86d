/*
 * Shows a photo's metadata as grouped property rows and, for a JPEG, writes the rows the user
 * changed back into the file. FillProperties builds the rows and then keeps a copy of the editable
 * ones in filled_; WriteBack compares each row with that copy through Changed and touches only the
 * fields that differ. OnOK serves two steps, told apart by the editing flag: the first press
 * unlocks the rows, the second commits and writes. The metadata pointer and the path must be set
 * before OnInitDialog runs, and the record must outlive the dialog.
 */
#include "shell/album/CExifDlg.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/UITextOr.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "core/codec/ImageFile.h"
#include "platform/system/ExternalLink.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "shell/catalog/PhotoDatabase.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// These ids get a copy in filled_ and are unlocked by OnOK. An id added here also needs a case in
// WriteBack, or its edits are dropped; an id handled there but absent here never counts as
// changed, because Changed finds no copy for it.
constexpr int32_t kEditableIds[] = {
    CExifDlg::kMake,  CExifDlg::kModel,   CExifDlg::kDescription, CExifDlg::kArtist, CExifDlg::kCopyright,
    CExifDlg::kFNumber, CExifDlg::kShutter, CExifDlg::kIso,       CExifDlg::kProgram, CExifDlg::kBias,
    CExifDlg::kMeter, CExifDlg::kFlash,   CExifDlg::kFocal,       CExifDlg::kDistance,
};

// An unsigned EXIF rational as the list's signed pair, halved until it fits.
Rational Fit(const URational& r)
{
    uint32_t n = r.numerator, d = r.denominator;
    // Halving both parts keeps the ratio close: 3000000000/2 becomes 1500000000/1. The lower bound
    // of 1 keeps a small denominator from reaching zero.
    while (n > uint32_t(INT32_MAX) || d > uint32_t(INT32_MAX)) {
        n /= 2;
        d = std::max<uint32_t>(d / 2, 1);
    }
    // A zero denominator means no value and must stay zero, although the loop may have raised d to
    // 1.
    return {int32_t(n), r.denominator ? int32_t(d) : 0};
}

// A zero denominator reads as 0.0, so missing minutes or seconds add nothing to a position.
double ValueOf(const URational& r) { return r.denominator ? double(r.numerator) / double(r.denominator) : 0.0; }

// Degrees, minutes and seconds as one number of degrees.
double Degrees(const URational (&dms)[3])
{
    // For example 48/1, 30/1 and 36/1 give 48 + 0.5 + 0.01 = 48.51.
    return ValueOf(dms[0]) + ValueOf(dms[1]) / 60.0 + ValueOf(dms[2]) / 3600.0;
}

std::u16string PositionText(uint16_t ref, const URational (&dms)[3])
{
    char text[96];
    // A reference outside printable ASCII is shown as a question mark, so a control character or a
    // zero from the file cannot break or end the text early.
    std::snprintf(text, sizeof text, "%c %d*%d'%.3f\"", ref >= 0x20 && ref < 0x7F ? char(ref) : '?',
                  int(std::lround(ValueOf(dms[0]))), int(std::lround(ValueOf(dms[1]))), ValueOf(dms[2]));
    return FromUtf8(text);
}

// What a typed value becomes in the file: a fraction as typed (1/8000 stays
// 1/8000), a decimal over 10,000 (5.6 gives 56000/10000).  false when the
// value does not fit the field (then the file keeps its own).
bool ExactOrTenThousandths(const CPropItem& item, bool signedField, int64_t* num, int64_t* den)
{
    const Rational r = item.rational;
    if (r.denominator == 0) return false;
    // Widened to 64 bits first, since negating INT32_MIN in 32 bits would overflow.
    int64_t n = r.numerator, d = r.denominator;
    // The sign moves to the numerator, so the test for negative values below needs to look at n
    // only.
    if (d < 0) n = -n, d = -d;
    if (item.typedText.find(u'/') == std::u16string::npos) {
        // A rational of 28/5 without a slash in the typed text gives 5.6 * 10000 = 56000.
        const double scaled = std::round(double(n) / double(d) * 10000.0);
        // With 10000 as denominator an unsigned field reaches up to 429496.7295 and a signed one
        // up to 214748.3647. Beyond that the conversion would overflow the field, so the value is
        // refused.
        if (!(std::fabs(scaled) <= double(signedField ? INT32_MAX : UINT32_MAX))) return false;
        n = int64_t(scaled);
        d = 10000;
    }
    // The range test above looks at the magnitude only, so a negative value for an unsigned field
    // is caught here. On false the outputs are left untouched.
    if (!signedField && n < 0) return false;
    *num = n;
    *den = d;
    return true;
}

}  // namespace

CExifDlg::CExifDlg() = default;

// Virtual dispatch does not reach a derived override from a destructor; the qualified name makes
// plain which Release runs.
CExifDlg::~CExifDlg() { CExifDlg::Release(1); }

void CExifDlg::Release(int flag)
{
    // The group pointers are cleared before the nodes they refer to are deleted, and the nodes go
    // before the icon strip from which NewGroup gave them their icons.
    CDialogSprite::Release(flag);
    generalGroup = cameraGroup = nullptr;
    rootItem.DeleteChildren();
    icons.Free();
    filled_.clear();
}

// Button 1, OnOK and WriteBack all ask this, so a file of another type is neither unlocked nor
// written from this dialog.
bool CExifDlg::IsEditableFile() const { return GetImageFileType(path) == kImageTypeJpeg; }

bool CExifDlg::HasLatitude(const PhotoMetadata& meta)
{
    // Only the denominator of the degrees counts. Minutes or seconds without one are taken as zero
    // by ValueOf.
    return meta.latitudeRef != 0 && meta.latitude[0].denominator > 0;
}

std::u16string CExifDlg::MapLink(const PhotoMetadata& meta)
{
    // The whole 16-bit value is compared, not its low byte, so a reference that merely ends in the
    // code of a letter is refused.
    const auto letter = [](uint16_t ref, char a, char b) { return ref == uint16_t(a) || ref == uint16_t(b); };
    if (!HasLatitude(meta) || !letter(meta.latitudeRef, 'N', 'S') || !letter(meta.longitudeRef, 'E', 'W'))
        return {};
    char query[128];
    // Positions of 48.51 north and 2.5 east give "?q=48.510000N,2.500000E" with a point as decimal
    // sign. The size passed to snprintf bounds the text to the buffer.
    std::snprintf(query, sizeof query, "?q=%f%c,%f%c", Degrees(meta.latitude), char(meta.latitudeRef),
                  Degrees(meta.longitude), char(meta.longitudeRef));
    std::u16string link(UIText(u"mapsite"));
    link += FromUtf8(query);
    // A link that is too long is dropped whole, because a shortened one would lead to another
    // place.
    if (link.size() > kMaxLinkUnits) return {};
    return link;
}

int CExifDlg::OpenMapLink()
{
    if (!metadata) return 0;
    const std::u16string link = MapLink(*metadata);
    // Without a usable position the call ends silently; the message below is only for a browser
    // that did not start.
    if (link.empty()) return 0;
    if (desktop::OpenExternalLink(std::u16string_view(link), desktop::LinkKind::Web)) return 1;
    const std::u16string text =
        UITextOr(u"NoBrowser", u"No web browser could be started to show the place on a map.");
    if (say) say(text);
    else ShowMessageBox(text.c_str(), kMessageIconError, kMessageButtonsOK);
    return 0;
}

CTreeNode* CExifDlg::NewGroup(int32_t id, std::u16string_view labelKey, int cell, bool expanded)
{
    // The caller owns the new group until keep in FillProperties either hands it to rootItem or
    // deletes it. The icon strip has to be loaded before this runs.
    auto* group = new CTreeNode;
    group->key = uint32_t(id);
    group->SetText(UIText(labelKey));
    group->icon = icons.Get(cell);
    group->expanded = expanded ? 1 : 0;
    return group;
}

int CExifDlg::FillProperties()
{
    if (!metadata) return 0;
    const PhotoMetadata& m = *metadata;
    {
        CriticalLock g(TreeNodeLock());
        // Cleared first, so that neither pointer refers to a group deleted on the next step.
        generalGroup = cameraGroup = nullptr;
    }
    // The old rows go, so a second call rebuilds from the metadata. Any item pointer obtained
    // earlier from FindItem is dead from here on.
    rootItem.DeleteChildren();
    filled_.clear();
    // A group stays only when one of its rows was added.
    const auto keep = [this](CTreeNode* group) -> CTreeNode* {
        if (group->children.empty()) {
            delete group;
            return nullptr;
        }
        // The group is linked only once its rows are in place, and under the tree lock. From here
        // rootItem owns it.
        CriticalLock g(TreeNodeLock());
        rootItem.AddChild(group);
        return group;
    };
    const auto label = [](std::u16string_view key) { return UIText(key); };

    CTreeNode* file = NewGroup(kGroupFile, u"exifFile", 0, true);
    list.AddPropText(kName, m.fileName, label(u"exifName"), file, false);
    list.AddPropUInt(kWidth, m.width, label(u"exifWidth"), file, 0, false);
    list.AddPropUInt(kHeight, m.height, label(u"exifHeight"), file, 0, false);
    // The row holds a signed number, so a file of 3000000000 bytes is shown as 2147483647 instead
    // of a negative length.
    list.AddPropInt(kLength, int32_t(std::min<uint32_t>(m.fileSize, INT32_MAX)), label(u"exifLength"), file, 0, false);
    SystemTime fileTime;
    // When the time cannot be read, the row is given a default SystemTime.
    if (auto t = fsys::ModifiedTime(ToUtf8(path))) fileTime = SystemTimeFromUnixLocal(*t);
    list.AddPropDate(kFileTime, fileTime, label(u"exifFileModifyTime"), file, false);
    keep(file);

    CTreeNode* general = NewGroup(kGroupGeneral, u"exifGeneral", 1, true);
    // The last argument is true for exactly the rows named in kEditableIds, here and in the camera
    // group. A row that was not added has no item to unlock or to compare later.
    list.AddPropText(kMake, m.make, label(u"exifMaker"), general, true);
    list.AddPropText(kModel, m.model, label(u"exifModel"), general, true);
    list.AddPropText(kSoftware, m.software, label(u"exifSoft"), general, false);
    list.AddPropText(kDescription, m.description, label(u"exifDesc"), general, true);
    list.AddPropText(kArtist, m.artist, label(u"exifArtist"), general, true);
    list.AddPropText(kCopyright, m.copyright, label(u"exifCopyright"), general, true);
    generalGroup = keep(general);

    CTreeNode* camera = NewGroup(kGroupCamera, u"exifCamera", 2, true);
    // A zero year marks the digitized date as absent, and the date taken stands in for it.
    list.AddPropDate(kTime, m.dateDigitized.year ? m.dateDigitized : m.dateTaken, label(u"exifTime"), camera, false);
    // The file's own colour space item is shown as it is: the record reads
    // an uncalibrated photo of a known camera as Adobe RGB for the loaders,
    // which is no fact to show the user.  A code the list does not know
    // shows nothing.
    uint16_t shownSpace = m.colorSpace == 0xFFFE ? 0xFFFF : m.colorSpace;
    // Tells a code read from the file's own item apart from one the record supplied; the test
    // below treats 0xFFFF differently in the two cases.
    bool fromFile = false;
    for (const auto& item : m.items)
        if (item && item->tag == kTagColorSpace && item->FirstShort(&shownSpace)) {
            fromFile = true;
            break;
        }
    // Codes 1 and 2 are shown from either source. 0xFFFF needs the file's item or a record value
    // of 0xFFFE: a record that holds 0xFFFF with no such item gets no row.
    const bool knownSpace = shownSpace == 1 || shownSpace == 2 || (fromFile && shownSpace == 0xFFFF) ||
                            (!fromFile && m.colorSpace == 0xFFFE);
    if (knownSpace)
        list.AddPropChoice(kColorSpace, label(u"exifColorSpace"), UIText(u"ColorSpaceEnum"), shownSpace, camera,
                           false);
    const auto rational = [&](int32_t id, std::u16string_view key, const URational& r, bool force) {
        const Rational v = Fit(r);
        list.AddPropRational(id, label(key), camera, force, v.numerator, v.denominator);
    };
    // In these fields 0xFFFF stands for no value, which the list takes as option -1. The chosen
    // helper in WriteBack turns it back.
    const auto choice = [&](int32_t id, std::u16string_view key, std::u16string_view options, uint16_t v, bool force) {
        list.AddPropChoice(id, label(key), UIText(options), v == 0xFFFF ? -1 : v, camera, force);
    };
    rational(kFNumber, u"exifFnumber", m.fNumber, true);
    rational(kShutter, u"exifShutter", m.exposureTime, true);
    list.AddPropUInt(kIso, m.iso, label(u"exifISO"), camera, 0xFFFF, true);
    choice(kProgram, u"exifProgram", u"ExposureProgram", m.exposureProgram, true);
    list.AddPropRational(kBias, label(u"exifBias"), camera, true, m.exposureBias.numerator, m.exposureBias.denominator);
    choice(kMeter, u"exifMeter", u"MeteringMode", m.meteringMode, true);
    // The flash field is a set of bits; the row shows and sets whether it fired.
    choice(kFlash, u"exifFlash", u"TrueFalse", m.flash == 0xFFFF ? 0xFFFF : uint16_t(m.flash & 1), true);
    rational(kFlashEnergy, u"exifFlashEnergy", m.flashEnergy, false);
    choice(kLight, u"exifLight", u"LightSource", m.lightSource, false);
    rational(kFocal, u"exifFocal", m.focalLength, true);
    rational(kDistance, u"exifDistance", m.subjectDistance, true);
    cameraGroup = keep(camera);

    CTreeNode* gps = NewGroup(kGroupGps, u"exifGPS", 3, false);
    // Each coordinate is judged by itself, so a photo may show one row without the other.
    if (m.latitudeRef && m.latitude[0].denominator > 0)
        list.AddPropText(kLatitude, PositionText(m.latitudeRef, m.latitude), label(u"exifLatitude"), gps, false);
    if (m.longitudeRef && m.longitude[0].denominator > 0)
        list.AddPropText(kLongitude, PositionText(m.longitudeRef, m.longitude), label(u"exifLongitude"), gps, false);
    keep(gps);

    // The copy is taken from the finished items, not from the metadata, so Changed compares values
    // in the list's own form and a row nobody touched cannot differ through formatting or
    // rounding.
    for (int32_t id : kEditableIds)
        if (const CPropItem* item = FindItem(id))
            filled_[id] = Filled{item->valueText, item->option, item->rational, item->hasValue};
    list.SetRoot(&rootItem);
    list.RebuildRows();
    // With no group kept the result is 0, and OnInitDialog then fails.
    return rootItem.children.empty() ? 0 : 1;
}

CPropItem* CExifDlg::FindItem(int32_t id)
{
    // Rows sit exactly two levels down, under a group, so deeper nodes are not searched. The cast
    // passes over nodes that are not property items.
    for (CTreeNode* group : rootItem.children)
        for (CTreeNode* node : group->children)
            if (auto* item = dynamic_cast<CPropItem*>(node); item && item->Id() == id) return item;
    return nullptr;
}

bool CExifDlg::Changed(const CPropItem& item) const
{
    const auto it = filled_.find(item.Id());
    // A row with no copy was never editable and counts as unchanged.
    if (it == filled_.end()) return false;
    const Filled& f = it->second;
    // A choice is judged by its option alone; its text plays no part.
    if (item.kind == CPropItem::kChoice) return item.option != f.option;
    // The rationals are compared part by part, not by value: 1/2 retyped as 2/4 counts as a
    // change, and the new pair is what goes to the file.
    return item.hasValue != f.hasValue || item.valueText != f.text ||
           item.rational.numerator != f.rational.numerator || item.rational.denominator != f.rational.denominator;
}

int CExifDlg::OnInitDialog()
{
    if (!metadata || path.empty()) return 0;
    // The strip must be loaded before FillProperties, which takes the group icons from it.
    if (!icons.LoadStrip(UIResource().Painter().GetSkinPath(u"exiftag.png"), kIconCell)) return 0;
    const int w = Width(), h = Height();
    // Create takes edges while SetPosition takes a size. In a dialog of 400 by 300 the edges 10,
    // 40, 390, 260 and the size 380 by 220 describe the same area. The lower bounds keep at least
    // one pixel in a very small dialog.
    if (!list.Create(this, window, kListId, 2, Rect(10, 40, std::max(w - 10, 11), std::max(h - 40, 41))))
        return 0;
    AddChild(&list);
    list.SetPosition(10, 40, std::max(w - 20, 1), std::max(h - 80, 1));
    list.labelWidth = kLabelWidth;
    if (!FillProperties()) return 0;
    UpdateButtons();
    if (log) LogLayout();
    return 1;
}

void CExifDlg::LogLayout()
{
    const Rect d = GetRect();
    // Control rectangles are relative to the dialog, so its corner is added: with the dialog at
    // left 100, a button from 20 to 60 has its centre at 140.
    const auto centre = [&d](const Rect& r) {
        return std::to_string(d.left + (r.left + r.right) / 2) + "," + std::to_string(d.top + (r.top + r.bottom) / 2);
    };
    std::string line = "photo information: left=" + std::to_string(d.left) + " top=" + std::to_string(d.top) +
                       " right=" + std::to_string(d.right) + " bottom=" + std::to_string(d.bottom);
    if (CDialogControl* ok = GetDlgItem(1)) line += " ok=" + centre(ok->GetRect());
    if (CDialogControl* map = GetDlgItem(kMapButtonId)) line += " map=" + centre(map->GetRect());
    // Each row's value, where a click opens its editor.
    line += list.RowPlaces(d.left, d.top);
    log(line + " path=" + ToUtf8(path));
}

void CExifDlg::UpdateButtons()
{
    if (auto* ok = dynamic_cast<CSButton*>(GetDlgItem(1))) {
        const bool jpeg = IsEditableFile();
        // Only a JPEG changes the caption; for other files the button keeps the one it has and is
        // dimmed.
        if (jpeg) ok->SetCaption(std::u16string(UIText(editing ? u"OK" : u"Edit")).c_str());
        ok->enabled = jpeg ? 1 : 0;
        ok->opacity = jpeg ? 255 : 100;
        ok->InvalidateAll();
    }
    if (CDialogControl* map = GetDlgItem(kMapButtonId)) {
        const bool on = metadata && HasLatitude(*metadata);
        map->enabled = on ? 1 : 0;
        map->opacity = on ? 255 : 100;
        map->InvalidateAll();
    }
}

void CExifDlg::OnOK()
{
    if (!IsEditableFile()) return;
    if (!editing) {
        {
            // The rows are unlocked under the tree lock, as they are already linked into the
            // list's tree.
            CriticalLock g(TreeNodeLock());
            for (int32_t id : kEditableIds)
                if (CPropItem* item = FindItem(id)) item->editable = 1;
        }
        list.InvalidateAll();
        // Set before UpdateButtons, which picks the caption from it.
        editing = 1;
        UpdateButtons();
        if (log) log("photo information: editing");
        return;
    }
    // The open editor is committed first, so that its text is in the item when WriteBack compares.
    // If either step fails the dialog stays open with the edits in place.
    if (!list.CommitEdit()) return;
    if (!WriteBack()) return;
    CDialogSprite::OnOK();
}

void CExifDlg::OnCommand(int id)
{
    if (id == kMapButtonId) {
        OpenMapLink();
        return;
    }
    CDialogSprite::OnCommand(id);
}

int CExifDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    // The list follows the group first; the base class then gets the same message in every case
    // and decides the result.
    list.FollowGroupMessage(msg, rootItem);
    return CDialogSprite::OnSpriteMessage(msg);
}

int CExifDlg::WriteBack()
{
    if (!metadata || !IsEditableFile()) return 0;
    PhotoMetadata& m = *metadata;

    const struct {
        int32_t id;
        std::u16string PhotoMetadata::*field;
    } texts[] = {{kMake, &PhotoMetadata::make},
                 {kModel, &PhotoMetadata::model},
                 {kDescription, &PhotoMetadata::description},
                 {kArtist, &PhotoMetadata::artist},
                 {kCopyright, &PhotoMetadata::copyright}};
    // A text row the user emptied writes an empty string, so a text can be removed.
    for (const auto& t : texts)
        if (const CPropItem* item = FindItem(t.id); item && Changed(*item))
            m.*t.field = item->hasValue ? item->valueText : std::u16string();

    const struct {
        int32_t id;
        URational PhotoMetadata::*field;
    } rationals[] = {{kFNumber, &PhotoMetadata::fNumber},
                     {kShutter, &PhotoMetadata::exposureTime},
                     {kFocal, &PhotoMetadata::focalLength},
                     {kDistance, &PhotoMetadata::subjectDistance}};
    int64_t num = 0, den = 0;
    // An emptied row, a negative number or one too large leaves the old value in the record.
    for (const auto& r : rationals)
        if (const CPropItem* item = FindItem(r.id); item && Changed(*item) && item->hasValue &&
                                                    ExactOrTenThousandths(*item, false, &num, &den))
            m.*r.field = {uint32_t(num), uint32_t(den)};
    // The bias is the one signed rational: typed as -1/3 it is stored as -1 and 3.
    if (const CPropItem* item = FindItem(kBias);
        item && Changed(*item) && item->hasValue && ExactOrTenThousandths(*item, true, &num, &den))
        m.exposureBias = {int32_t(num), int32_t(den)};

    if (const CPropItem* item = FindItem(kIso); item && Changed(*item) && item->hasValue) {
        int64_t iso = 0;
        // Text that is no number, 0 or 70000 leaves the ISO as it was. The upper bound keeps
        // 0xFFFF from being typed in as a real speed.
        if (ParseBoundedInt(item->valueText, 1, 0xFFFE, &iso) == IntParse::Ok) m.iso = uint16_t(iso);
    }
    // The reverse of the choice helper in FillProperties: no option, or one that does not fit,
    // becomes 0xFFFF.
    const auto chosen = [](const CPropItem& item) {
        return item.option < 0 || item.option > 0xFFFE ? uint16_t(0xFFFF) : uint16_t(item.option);
    };
    if (const CPropItem* item = FindItem(kProgram); item && Changed(*item)) m.exposureProgram = chosen(*item);
    if (const CPropItem* item = FindItem(kMeter); item && Changed(*item)) m.meteringMode = chosen(*item);
    if (const CPropItem* item = FindItem(kFlash); item && Changed(*item)) {
        // Whether it fired is bit 0; the mode bits the camera wrote stay.
        const uint16_t fired = chosen(*item);
        // Setting 0x19 to not fired gives 0x18. A field that was 0xFFFF has no mode bits worth
        // keeping, so only bit 0 is stored.
        if (fired == 0xFFFF) m.flash = 0xFFFF;
        else m.flash = m.flash == 0xFFFF ? uint16_t(fired & 1) : uint16_t((m.flash & ~1u) | (fired & 1));
    }

    // On failure the record already holds the new values, but filled_ is unchanged, so another OK
    // finds the same rows changed and tries again.
    if (!WriteMetadataFields(path, m)) return 0;
    // Comes after the write, so that the database record is rebuilt from the changed file.
    GetPhotoDatabase().RebuildRecord(path);
    return 1;
}

int RunPhotoInformationDialog(CSprite* owner, std::u16string_view path)
{
    // The empty function switches tracing off; each use of log tests it first.
    return RunPhotoInformationDialogTraced(owner, path, {});
}

int RunPhotoInformationDialogTraced(CSprite* owner, std::u16string_view path,
                                    const std::function<void(const std::string&)>& log)
{
    if (path.empty()) return 0;
    // Declared before the dialog, so it is destroyed after it: the dialog keeps a plain pointer to
    // this record.
    PhotoMetadata meta;
    if (!meta.ReadFile(path)) return 0;
    CExifDlg dialog;
    dialog.metadata = &meta;
    dialog.path = path;
    dialog.log = log;
    if (!dialog.Create(CExifDlg::kTemplateId)) return 0;
    const int result = dialog.DoModal();
    // The owner may have been destroyed while the modal loop ran, so it is checked before it is
    // touched.
    if (owner && IsSpriteAlive(owner)) owner->InvalidateAll();
    return result;
}
