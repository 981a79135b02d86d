#pragma once
// The toolkit's own controls for dialog templates: an "Edit" becomes an edit
// field, a "ListBox" a flat list, a trackbar a slider, a "SysTreeView32" a
// tree and a "PropertyList" a property list.  Static texts and buttons are
// always there; these join once the program (or a test) registers them.
//
// Each is made with the dialog as its parent, the template's control id,
// z level 2 and the record's rectangle; an edit field starts with the
// template's text and the default length limit.

// Registers the makers with the dialog control factory (a second call
// changes nothing).  UI thread, before the first dialog is created.
void RegisterToolkitDialogControls();
