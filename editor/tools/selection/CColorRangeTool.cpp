#include "editor/tools/selection/CColorRangeTool.h"

#include "editor/page/CSEditPage.h"
#include "editor/page/CSEditView.h"
#include "editor/page/EditorDialogs.h"

int CColorRangeTool::Activate()
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc) return 0;
    const auto& dialog = EditorDialogs().colorRange;
    CSEditPage* page = view->Page();
    if (!dialog) return 0;  // its palette button is greyed
    const int result = dialog(*doc);
    if (result < 0 && page) page->Log("editor: the colour range dialog could not be created");
    if (result == 1 && page) {
        // The old selection went into "Lastarea": the masks pane shows it.
        page->maskPage.RefreshList();
        page->maskPage.UpdateButtons();
    }
    return 0;
}
