/*
 * Half-open integer rectangle arithmetic on four stored edges: sizes are derived from the edges,
 * and the operations return new values instead of changing the rectangle they are called on.
 */
#pragma once
// An integer rectangle: left and top inside, right and bottom outside.
#include <algorithm>
#include <cstdint>

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr Rect() = default;
    constexpr Rect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
    static constexpr Rect FromSize(int32_t x, int32_t y, int32_t w, int32_t h) { return {x, y, x + w, y + h}; }

    constexpr int32_t Width() const { return right - left; }
    constexpr int32_t Height() const { return bottom - top; }
    constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
    constexpr bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    constexpr Rect Offset(int32_t dx, int32_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    // Rectangles that do not meet give crossed edges, not a zero rectangle: x ranges 0..10 and
    // 20..30 give left 20, right 10 and a Width of -10. Test IsEmpty before using the sizes.
    constexpr Rect Intersect(const Rect& o) const
    {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
    constexpr Rect Union(const Rect& o) const
    {
        // An empty operand is passed over so that its coordinates cannot stretch the result.
        if (IsEmpty()) return o;
        if (o.IsEmpty()) return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    constexpr bool operator==(const Rect&) const = default;
};
