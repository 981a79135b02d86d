/*
 * Takes a filter dialog into and out of colour picking on its before image. Start and Stop are a
 * pair round the saved view mode, with active_ telling which of them applies. PickedAt has to be
 * asked before Pick, because Pick ends pick mode and PickedAt answers false from then on.
 */
#include "dialogs/base/Eyedropper.h"

#include "dialogs/base/CFilterDialog.h"
#include "dialogs/base/SampleDisc.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/views/CSPicView.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/window/input/ProgramCursor.h"

void Eyedropper::Start()
{
    active_ = true;
    panel_.CheckItem(item_, true);
    panel_.InvalidateAll();
    // Read before the switch below, since Stop gives this mode back. Toggle calls Start only while
    // inactive; a second Start would store the before view here.
    viewModeBefore_ = dialog_.viewMode;
    dialog_.SetViewMode(CFilterDialog::kViewBefore);
    dialog_.beforeView.pickMode = 1;
    dialog_.beforeView.programCursor = kEyedropperCursor;
}

void Eyedropper::Stop()
{
    if (!active_) return;
    active_ = false;
    panel_.CheckItem(item_, false);
    panel_.InvalidateAll();
    dialog_.beforeView.pickMode = 0;
    dialog_.beforeView.programCursor = 0;
    dialog_.SetViewMode(viewModeBefore_);
}

void Eyedropper::Toggle()
{
    if (active_) Stop();
    else Start();
}

std::array<uint16_t, 4> Eyedropper::Pick(int32_t x, int32_t y, int radius)
{
    Stop();
    const DiscSample s = SampleDisc(dialog_.beforeImage, radius, x, y);
    if (s.coverage == 0) return {0, 0, 0, 0};
    return {s.blue, s.green, s.red, s.coverage};
}

bool Eyedropper::PickedAt(const SpriteMessage& msg, SPoint& at) const
{
    if (!active_ || msg.id != SPM_VIEW_NOTIFY || msg.wParam != kViewPicked || msg.senderSerial != dialog_.beforeView.serial)
        return false;
    at = UnpackPickPoint(msg.lParam);
    return true;
}
