#pragma once
// The render window's progress ring as a ProgressOwner: long work on the UI
// thread (a flatten for printing or for the host program) shows the turning
// rings with the percentage in their middle while it runs.
#include "core/algorithm/ProgressOwner.h"

class CRenderWindow;

class WindowProgressRing : public ProgressOwner {
public:
    explicit WindowProgressRing(CRenderWindow& window) : window_(window) {}
    void BeginProgress() override;
    void SetProgressPercent(int percent) override;
    void EndProgress() override;

private:
    CRenderWindow& window_;
};
