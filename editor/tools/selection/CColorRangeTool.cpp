#include "editor/tools/selection/CColorRangeTool.h"

#include <atomic>
#include <functional>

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
    SelectionWork work;
    const int result = dialog(*doc, &work);
    if (result < 0 && page) page->Log("editor: the colour range dialog could not be created");
    if (result != 1 || !work) return 0;
    // The selection is made on the page's runner thread (the dialog has
    // gone; the ring and the busy cursor show) and goes in on the UI thread.
    const auto placed = [page](const std::function<bool()>& place) {
        if (!place || !place()) {
            if (!page) return;
            page->Log("colour range: no selection was made, it stays as it was");
            if (page->services.tell) page->services.tell(u"errselcolor");
            return;
        }
        if (!page) return;
        // The old selection went into "Lastarea": the masks pane shows it.
        page->maskPage.RefreshList();
        page->maskPage.UpdateButtons();
    };
    const bool started = page && page->runner.Start("colour range", [work, placed](const std::atomic<bool>& stop) {
        std::function<bool()> place = work(stop);
        return EditRunner::Apply([place, placed] { placed(place); });
    });
    if (!started) {
        // No page or no thread to be had: here and now.
        const std::atomic<bool> never{false};
        placed(work(never));
    }
    return 0;
}
