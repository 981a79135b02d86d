#include "ui/window/layers/WindowProgressRing.h"

#include "core/pixels/Rect.h"
#include "ui/window/window/CRenderWindow.h"

void WindowProgressRing::BeginProgress() { window_.ShowProgress(Rect()); }

void WindowProgressRing::SetProgressPercent(int percent) { window_.SetProgressPercent(percent); }

void WindowProgressRing::EndProgress() { window_.HideProgress(); }
