/*
 * Holds the program's single MergeDialogHooks, created on first call, factories empty.
 */
#include "shell/album/MergeDialogsHooks.h"

MergeDialogHooks& MergeDialogs()
{
    static MergeDialogHooks hooks;
    return hooks;
}
