/*
 * Forwards the progress calls of a long task to the render window, which shows, updates and hides
 * its ring layer.
 */
#include "ui/window/layers/WindowProgressRing.h"

#include "core/pixels/Rect.h"
#include "ui/window/layers/CSProgress.h"
#include "ui/window/window/CRenderWindow.h"

void WindowProgressRing::BeginProgress() { window_.ShowProgress(Rect()); }

void WindowProgressRing::SetProgressPercent(int percent) { window_.ProgressLayer()->SetPercent(percent); }

void WindowProgressRing::EndProgress() { window_.HideProgress(); }
