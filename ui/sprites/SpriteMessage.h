#pragma once
// The record sprites post to each other through the window's queue, the
// window messages that carry it, and every sprite message id.
#include <cstdint>

#include "core/algorithm/CAlgorithmListener.h"  // SPM_PROGRESS (11101), shared with the algorithm framework

class CSprite;
class CMessageSprite;

// Window messages.
constexpr uint32_t WM_SPRITEMESSAGE = 0x500;   // lParam: the SpriteMessage record
constexpr uint32_t WM_SPRITECOMMAND = 0x17F7;  // wParam: id of a top-level button

// A posted notification.  The target is found again by its serial when the
// message is delivered, so a message for a sprite that died in the meantime
// is dropped even when a new sprite lives at the same address.  Parameters
// are pointer-sized.
struct SpriteMessage {
    CSprite* sender = nullptr;  // for comparison only; may be gone
    int senderSerial = 0;
    CMessageSprite* target = nullptr;
    int targetSerial = 0;
    int32_t id = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
};

enum SpriteMessageId : int32_t {
    SPM_COMMAND = 1,
    SPM_TREE_EXPAND = 2,
    SPM_TREE_SELCHANGE = 3,
    SPM_TREE_BACK = 4,
    SPM_PROPERTY_CHANGED = 5,
    SPM_SCROLL_BACK = 6,
    SPM_SCROLL_FORWARD = 7,
    SPM_SCROLL_POSITION = 8,
    SPM_MENU_COMMAND = 11,
    SPM_TAB_SELCHANGE = 12,
    SPM_EDIT_CHANGED = 13,
    SPM_SLIDER_CHANGED = 14,
    SPM_EDIT_LEFT = 15,  // an edit field lost the focus (to its parent)
    SPM_TAG_CHOSEN = 91,
    SPM_TAG_HOVER = 92,
    SPM_LIST_SELCHANGE = 93,
    SPM_LIST_ACTIVATE = 94,
    SPM_LIST_HOVER = 95,
    SPM_PANEL_CLICK = 96,
    SPM_PANEL_PRESS = 97,
    SPM_VIEW_NOTIFY = 98,
    SPM_TREE_DBLCLK = 99,
    SPM_CHECK_TOGGLE = 100,
    SPM_DIALOG_TIMER = 101,
    SPM_RANGE_CHANGED = 102,
    SPM_PANEL_DBLCLK = 103,
    SPM_FOCUS = 300,
    SPM_THUMBNAIL_LOADED = 2369,
    SPM_EDIT_REFRESH = 10003,  // also the colour blenders' "changed" (SPM_BLENDER_CHANGED)
    SPM_EDIT_RUN_DONE = 10014,  // a long edit of an edit page is done: the page applies it (nothing carried)
    SPM_CURVE_CHANGED = 10005,
    SPM_VISUAL_STEP = 10007,
    SPM_PHOTOSCAN_STATE = 10011,
    SPM_MENU_CLOSED = 11001,
    SPM_DIRECTORY_CHANGED = 11026,
    SPM_MOUNTS_CHANGED = 11027,  // something was mounted or unmounted (to the album page)
    SPM_ALGORITHM_IDLE = 11102,  // the algorithm thread became idle (to a dialog waiting to start its run)
    SPM_SHOW_TIP = 11500,  // a control asks the UI thread to show its tip
    SPM_BROADCAST = 20000,
};
