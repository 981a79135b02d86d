/*
 * Edits a photo's tag words in memory and touches the file only when the dialog is confirmed.
 * Opening fills photoTags from the file and knownTags from the children of a tree node; adding and
 * removing then change photoTags alone. FillLists rebuilds both lists from these vectors in order,
 * so a row number is also a vector index, and a change to a vector must be followed by a refill.
 * OnOK joins the words, compares them with the text first read, and hands a changed text to
 * SaveTags.
 */
#include "shell/album/CAddTagDlg.h"

#include <algorithm>
#include <cwctype>

#include "core/codec/ImageFile.h"
#include "core/metadata/PhotoMetadata.h"
#include "shell/catalog/PhotoDatabase.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/views/CSTree.h"

namespace {

// The fold goes unit by unit under the current C locale, so spellings whose lengths differ never
// match.
bool SameWord(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(wint_t(a[i])) != std::towlower(wint_t(b[i]))) return false;
    return true;
}

// Stricter than SplitWords, which parts words at U+0020 only: control characters, the no-break
// space and the ideographic space are refused in an added word, but stay inside a word read from a
// file.
bool HoldsBlank(std::u16string_view word)
{
    return std::any_of(word.begin(), word.end(), [](char16_t c) { return c <= u' ' || c == 0x3000 || c == 0xA0; });
}

}  // namespace

CAddTagDlg::CAddTagDlg() = default;

CAddTagDlg::~CAddTagDlg() { CAddTagDlg::Release(1); }

void CAddTagDlg::Release(int flag)
{
    CDialogSprite::Release(flag);
    // These point at the dialog's own controls and are not freed here; null makes FillLists and
    // ChosenRow treat the lists as absent.
    knownList = photoList = nullptr;
    icons.Free();
    denseIcons.Free();
}

// A cut word has 31 units (29 + 2), one more than kWordUnits. Cutting it again yields the same
// text, so known tags, cut on loading, pass through AddTagWord unchanged.
std::u16string CAddTagDlg::CutWord(std::u16string_view word)
{
    if (word.size() <= kWordUnits) return std::u16string(word);
    std::u16string cut(word.substr(0, kWordUnits - 1));
    cut += u"..";
    return cut;
}

// Runs of blanks give empty pieces, which are skipped, and the first spelling wins: "Sea  sun SEA"
// gives "Sea", "sun". Words are not cut here, so long ones from the file keep their full length
// when saved.
std::vector<std::u16string> CAddTagDlg::SplitWords(std::u16string_view text)
{
    std::vector<std::u16string> words;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(u' ', pos);
        if (end == std::u16string_view::npos) end = text.size();
        const std::u16string_view word = text.substr(pos, end - pos);
        if (!word.empty() &&
            std::none_of(words.begin(), words.end(), [&](const std::u16string& w) { return SameWord(w, word); }))
            words.emplace_back(word);
        pos = end + 1;
    }
    return words;
}

// The separator counts towards the limit: eight words of 31 units take 8 * 31 + 7 = 255 and still
// fit. On failure *joined is left as it was; an empty list succeeds with an empty text.
bool CAddTagDlg::JoinWords(const std::vector<std::u16string>& words, std::u16string* joined)
{
    std::u16string text;
    for (const std::u16string& w : words) {
        if (text.size() + (text.empty() ? 0 : 1) + w.size() > kJoinedUnits) return false;
        if (!text.empty()) text += u' ';
        text += w;
    }
    *joined = std::move(text);
    return true;
}

// The metadata is read first so that the other fields go back with the file's own values. The
// record is rebuilt from the file, so that step has to follow a successful write.
int CAddTagDlg::SaveTags(std::u16string_view path, std::u16string_view joined)
{
    if (GetImageFileType(path) != kImageTypeJpeg) return 0;
    PhotoMetadata meta;
    if (!meta.ReadFile(path)) return 0;
    meta.tags = joined;
    if (!WriteMetadataFields(path, meta)) return 0;
    GetPhotoDatabase().RebuildRecord(path);
    return 1;
}

void CAddTagDlg::Tell(std::u16string_view key)
{
    ShowMessageBox(std::u16string(UIText(key)).c_str(), kMessageIconError, kMessageButtonsOK);
}

int CAddTagDlg::OnInitDialog()
{
    const CUIPainter& painter = UIResource().Painter();
    if (!icons.LoadStrip(painter.GetSkinPath(u"arrow.png"), kIconCell)) return 0;
    // A button that draws at device pixels shows the 2x strip's cell (the
    // unit icon keeps its measures).
    const auto setIcon = [this, &painter](int id, int cell) {
        auto* button = dynamic_cast<CSButton*>(GetDlgItem(id));
        const PixelBuffer8* image = icons.Get(cell);
        if (!button || !image) return;
        // The dense strip is loaded for the first button that needs it and reused for the next. If
        // its cell is missing or can't be copied, the unit cell enlarged d times takes its place.
        const int d = button->density;
        if (d > 1 && denseIcons.Count() == 0) painter.LoadSkinStrip(denseIcons, u"arrow.png", kIconCell, d);
        const PixelBuffer8* dense = d > 1 ? denseIcons.Get(cell) : nullptr;
        CriticalLock g(button->lock);
        button->icon.CopyFrom(*image);
        if (d <= 1) return;
        if (!dense || !button->denseIcon.CopyFrom(*dense)) EnlargeImage(*image, d, button->denseIcon);
    };
    setIcon(kAddKnownId, 2);
    setIcon(kAddTypedId, 1);
    if (auto* remove = dynamic_cast<CSButton*>(GetDlgItem(kRemoveId))) remove->SetIcon(u"close.png");
    if (auto* edit = dynamic_cast<CSEditSprite*>(GetDlgItem(kNewTagId))) edit->maxLength = int(kWordUnits);
    BindValue(kNewTagId, &newTag);
    knownList = dynamic_cast<CFlatSimpleList*>(GetDlgItem(kKnownListId));
    photoList = dynamic_cast<CFlatSimpleList*>(GetDlgItem(kPhotoListId));
    LoadPhotoTags();
    LoadKnownTags();
    UpdateButtons();
    FillLists();
    // Control rectangles are relative to the dialog, so its corner is added: left 100 with a
    // control from 20 to 60 gives 140.
    if (log) {
        const Rect d = GetRect();
        const auto centre = [&d](CDialogControl* c) {
            if (!c) return std::string("-");
            const Rect r = c->GetRect();
            return std::to_string(d.left + (r.left + r.right) / 2) + "," + std::to_string(d.top + (r.top + r.bottom) / 2);
        };
        log("tag dialog: left=" + std::to_string(d.left) + " top=" + std::to_string(d.top) +
            " edit=" + centre(GetDlgItem(kNewTagId)) + " ok=" + centre(GetDlgItem(1)));
    }
    return 1;
}

// fileTags keeps the raw text, not the rejoined words, so a file holding "sun  sea" differs from
// "sun sea" and is rewritten on OK even without an edit. An unreadable or untagged file leaves
// both members empty.
void CAddTagDlg::LoadPhotoTags()
{
    photoTags.clear();
    fileTags.clear();
    PhotoMetadata meta;
    if (meta.ReadFile(path) && !meta.tags.empty()) {
        fileTags = meta.tags;
        photoTags = SplitWords(meta.tags);
    }
}

void CAddTagDlg::LoadKnownTags()
{
    knownTags.clear();
    if (!tagSource) return;
    // Held while the children are walked; the texts are copied, so the lists don't depend on the
    // tree afterwards.
    CriticalLock g(TreeNodeLock());
    for (const CTreeNode* child : tagSource->children)
        if (!child->text.empty()) knownTags.push_back(CutWord(child->text));
}

void CAddTagDlg::FillLists()
{
    const auto fill = [](CFlatSimpleList* list, const std::vector<std::u16string>& words) {
        if (!list) return;
        list->DeleteAllItems();
        for (const std::u16string& w : words) list->AddItem(w, nullptr);
        list->RebuildRows();
    };
    fill(knownList, knownTags);
    fill(photoList, photoTags);
    UpdateButtons();
}

int CAddTagDlg::ChosenRow(CFlatSimpleList* list)
{
    return list ? list->SelectedItemIndex() : -1;
}

// Reads the edit control itself, because newTag only follows it when UpdateData runs.
void CAddTagDlg::UpdateButtons()
{
    std::u16string typed;
    if (CDialogControl* edit = GetDlgItem(kNewTagId)) edit->GetValueText(typed, kWordUnits + 1);
    const struct {
        int id;
        bool on;
    } buttons[] = {
        {kAddKnownId, ChosenRow(knownList) >= 0},
        {kAddTypedId, !typed.empty()},
        {kRemoveId, ChosenRow(photoList) >= 0},
    };
    for (const auto& b : buttons)
        if (CDialogControl* c = GetDlgItem(b.id)) {
            c->enabled = b.on ? 1 : 0;
            c->opacity = b.on ? 255 : 100;
            c->InvalidateAll();
        }
}

// The blank test sees the whole word, including what CutWord would drop. Duplicates are sought in
// both forms, since a long word may be listed whole (from the file) or cut (added here).
CAddTagDlg::AddResult CAddTagDlg::AddTagWord(std::u16string_view word)
{
    if (word.empty()) return kNotAdded;
    if (HoldsBlank(word)) {
        Tell(u"Tagnoblank");
        return kHasBlank;
    }
    const std::u16string cut = CutWord(word);
    for (const std::u16string& w : photoTags)
        if (SameWord(w, word) || SameWord(w, cut)) return kNotAdded;
    photoTags.push_back(cut);
    FillLists();
    return kAdded;
}

int CAddTagDlg::AddEnteredTag()
{
    if (!UpdateData(1) || newTag.empty()) return 0;
    if (AddTagWord(newTag) != kAdded) return 0;
    newTag.clear();
    UpdateData(0);
    // The refresh inside AddTagWord ran while the field still held the word; this one sees it
    // empty and disables the Add button.
    UpdateButtons();
    return 1;
}

void CAddTagDlg::RemoveSelectedTag()
{
    const int row = ChosenRow(photoList);
    if (row < 0 || size_t(row) >= photoTags.size()) return;
    photoTags.erase(photoTags.begin() + row);
    FillLists();
}

int CAddTagDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_TREE_SELCHANGE || msg.id == SPM_EDIT_CHANGED) UpdateButtons();
    return CDialogSprite::OnSpriteMessage(msg);
}

void CAddTagDlg::OnCommand(int id)
{
    switch (id) {
    case kAddKnownId: {
        const int row = ChosenRow(knownList);
        // The view passed on stays valid because AddTagWord changes photoTags, not knownTags.
        if (row >= 0 && size_t(row) < knownTags.size() && !knownTags[size_t(row)].empty())
            AddTagWord(knownTags[size_t(row)]);
        return;
    }
    case kAddTypedId:
        AddEnteredTag();
        return;
    case kRemoveId:
        RemoveSelectedTag();
        return;
    default:
        CDialogSprite::OnCommand(id);
    }
}

void CAddTagDlg::OnOK()
{
    // Enter in the new-tag field lands here: the typed word joins the list
    // as the Add button would take it, never dropped behind the user's back.
    if (UpdateData(1) && !newTag.empty()) {
        // Only a blank keeps the dialog open here; a duplicate is already listed, so the field is
        // cleared and saving goes on.
        if (AddTagWord(newTag) == kHasBlank) return;
        newTag.clear();
        UpdateData(0);
    }
    std::u16string joined;
    if (!JoinWords(photoTags, &joined)) {
        Tell(u"TagTooLong");
        return;
    }
    // The words as the file already holds them: nothing to write.
    if (joined == fileTags) {
        CDialogSprite::OnOK();
        return;
    }
    if (!SaveTags(path, joined)) {
        Tell(u"AddTagFailed");
        return;
    }
    CDialogSprite::OnOK();
}

int RunTagDialog(CSprite* owner, std::u16string_view path, const CTreeNode* tagSource,
                 const std::function<void(const std::string&)>& log)
{
    if (path.empty()) return 0;
    CAddTagDlg dialog;
    dialog.log = log;
    dialog.path = path;
    dialog.tagSource = tagSource;
    if (!dialog.Create(CAddTagDlg::kTemplateId)) return 0;
    const int result = dialog.DoModal();
    // The owner may have been destroyed while the modal loop ran, so it is checked before use.
    if (owner && IsSpriteAlive(owner)) owner->InvalidateAll();
    return result;
}
