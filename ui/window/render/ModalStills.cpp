/*
 * Keeps a z-ordered list of stills under one mutex, and hands out copies of the entries that meet
 * a rect.
 */
#include "ui/window/render/ModalStills.h"

#include <algorithm>
#include <utility>

void ModalStills::Add(StillUnder still)
{
    std::lock_guard<std::mutex> g(lock_);
    stills_.push_back(std::move(still));
    // Stable, so stills of equal z stay in the order they were added.
    std::stable_sort(stills_.begin(), stills_.end(), [](const StillUnder& a, const StillUnder& b) { return a.z < b.z; });
}

void ModalStills::Drop(int serial)
{
    std::lock_guard<std::mutex> g(lock_);
    std::erase_if(stills_, [&](const StillUnder& s) { return s.serial == serial; });
}

std::vector<StillUnder> ModalStills::Meeting(const Rect& r) const
{
    std::vector<StillUnder> meeting;
    std::lock_guard<std::mutex> g(lock_);
    for (const StillUnder& s : stills_)
        if (s.rect.Intersect(r).IsEmpty() == false) meeting.push_back(s);
    // The copies share ownership of their images, so a later Drop cannot free pixels still being
    // composed.
    return meeting;
}
