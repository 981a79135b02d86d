/*
 * Keeps one shared set of hooks, built on first use.
 */
#include "shell/album/AlbumDialogsHooks.h"

AlbumDialogHooks& AlbumDialogs()
{
    static AlbumDialogHooks hooks;
    return hooks;
}
