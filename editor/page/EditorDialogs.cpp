#include "editor/page/EditorDialogs.h"

#include <utility>

EditorDialogRegistry& EditorDialogs()
{
    static EditorDialogRegistry registry;
    return registry;
}

ScopedEditorDialogs::ScopedEditorDialogs() : saved_(std::exchange(EditorDialogs(), EditorDialogRegistry{})) {}

ScopedEditorDialogs::~ScopedEditorDialogs() { EditorDialogs() = std::move(saved_); }
