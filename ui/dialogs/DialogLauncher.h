#pragma once
// How a command opens a dialog: the dialog is a local object of the
// launcher; the launcher makes its checks, sets the values that must be in
// place before creation, creates the dialog from its template with an empty
// rectangle (which centres it), sets the values that need the created
// controls, and runs it modally.  Whatever happens, the dialog (and an
// algorithm it holds in place) is destroyed when the launcher returns.
#include <functional>
#include <utility>

template <class Dialog>
struct DialogLaunchSteps {
    // Before creation; false ends the launch without creating the dialog.
    std::function<bool(Dialog&)> check;
    std::function<void(Dialog&)> before;
    // After a successful creation, before the modal run.
    std::function<void(Dialog&)> after;
};

// What DoModal returned, or -1 when a check refused or Create failed.
template <class Dialog, class... Args>
int LaunchDialog(int resourceId, const DialogLaunchSteps<Dialog>& steps, Args&&... constructorArguments)
{
    Dialog dialog(std::forward<Args>(constructorArguments)...);
    if (steps.check && !steps.check(dialog)) return -1;
    if (steps.before) steps.before(dialog);
    if (!dialog.Create(resourceId)) return -1;
    if (steps.after) steps.after(dialog);
    return dialog.DoModal();
}
