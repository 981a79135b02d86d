#pragma once
// The workers that must end before the render window goes: each hook's
// `stop` returns once its worker has ended.  The hooks run once, in the
// order added.  UI thread.
#include <functional>
#include <vector>

class ShutdownHooks {
public:
    void Add(std::function<void()> stop) { hooks_.push_back(std::move(stop)); }
    // Runs every hook added so far and forgets them; a hook added while
    // they run waits for the next call.
    void Run();
    size_t Count() const { return hooks_.size(); }

private:
    std::vector<std::function<void()>> hooks_;
};
