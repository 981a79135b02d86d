#pragma once
// What the editor's page tests stand on: a headless window with the main
// tab strip holding an album page, where editor pages are added and shown
// as the main window shows them, and the toolkit's animations off.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/ControlHarness.h"
#include "ui/controls/CSTabFrame.h"
#include "ui/sprites/AnimationSwitch.h"

// Turns the toolkit's animations off for the length of a scope.
struct ScopedAnimationOff {
    ScopedAnimationOff() : saved(g_animationOn.exchange(0)) {}
    ~ScopedAnimationOff() { g_animationOn = saved; }
    ScopedAnimationOff(const ScopedAnimationOff&) = delete;
    ScopedAnimationOff& operator=(const ScopedAnimationOff&) = delete;
    int saved;
};

struct EditorPageStrip {
    EditorPageStrip()
    {
        h.MakeParent(0, 0, 1000, 700);
        EXPECT_EQ(frame.Create(&h.parent, &h.window, 20, 0, 0, 1000, 700, 1), 1);
        h.parent.AddChild(&frame);
        EXPECT_GE(frame.AddPage(&album), 0);
    }
    ~EditorPageStrip()
    {
        frame.Release(0);
        h.parent.children.clear();
    }
    EditorPageStrip(const EditorPageStrip&) = delete;
    EditorPageStrip& operator=(const EditorPageStrip&) = delete;

    ScopedAnimationOff animation;
    ControlHarness h{1000, 700};
    CSTabPage album{u"Album"};
    // The pages a test made: they outlive the strip that holds them.
    std::vector<std::unique_ptr<CSTabPage>> pages;
    CSTabFrame frame;
};
