/*
 * Hands the dialog factory one maker function for each of five record kinds. A maker receives the
 * dialog and the template record and passes them to Make, which creates the control and then runs
 * the finishing step of that kind.
 */
#include "ui/dialogs/DialogControls.h"

#include "ui/dialogs/CDialogSprite.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/views/CSPropertyList.h"
#include "ui/controls/CSSlider.h"
#include "ui/views/CSTree.h"

namespace {

constexpr int kControlZ = 2;

// Creates a control of type T for a record; `setUp` finishes it (0 fails).
// Null, with nothing left behind, when any step fails.
template <class T, class SetUp>
CDialogControl* Make(CDialogSprite& dialog, const DialogControlRecord& rec, SetUp setUp)
{
    auto* c = new T;
    c->autoDelete = 1;
    // The || runs setUp only on a control that Create accepted. Either failure deletes the control
    // here, so the caller gets a finished one or null.
    if (!c->Create(&dialog, nullptr, rec.controlId, kControlZ, rec.rect) || !setUp(*c)) {
        delete c;
        return nullptr;
    }
    return c;
}

template <class T>
CDialogControl* MakePlain(CDialogSprite& dialog, const DialogControlRecord& rec, int)
{
    return Make<T>(dialog, rec, [](T&) { return true; });
}

CDialogControl* MakeEdit(CDialogSprite& dialog, const DialogControlRecord& rec, int)
{
    // The lambda may hold rec by reference because Make calls it before returning.
    return Make<CSEditSprite>(dialog, rec, [&rec](CSEditSprite& e) { return e.Init(rec.text.c_str()) != 0; });
}

CDialogControl* MakeList(CDialogSprite& dialog, const DialogControlRecord& rec, int)
{
    return Make<CFlatSimpleList>(dialog, rec, [&rec](CFlatSimpleList& l) {
        const Rect& r = rec.rect;
        l.SetPosition(r.left, r.top, r.Width(), r.Height());
        return true;
    });
}

}  // namespace

void RegisterToolkitDialogControls()
{
    RegisterDialogControlMaker(DialogControlRecord::kEdit, MakeEdit);
    RegisterDialogControlMaker(DialogControlRecord::kListBox, MakeList);
    RegisterDialogControlMaker(DialogControlRecord::kSlider, MakePlain<CSSlider>);
    RegisterDialogControlMaker(DialogControlRecord::kTree, MakePlain<CSTree>);
    RegisterDialogControlMaker(DialogControlRecord::kPropertyList, MakePlain<CSPropertyList>);
}
