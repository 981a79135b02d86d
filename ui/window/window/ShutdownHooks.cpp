/*
 * Runs the hooks from a detached list, so Add() during the loop cannot invalidate it.
 */
#include "ui/window/window/ShutdownHooks.h"

void ShutdownHooks::Run()
{
    std::vector<std::function<void()>> hooks;
    hooks.swap(hooks_);
    for (auto& stop : hooks) stop();
}
