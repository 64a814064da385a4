// A rectangle given by its edges, both inclusive: (0, 0, 99, 49) is 100 by 50 pixels, and its
// Width() is 99. The invalid rectangle (0, 0, -1, -1) stands for no rectangle and contains no
// point.
#pragma once

#include <algorithm>

#include <interface/Point.h>

// Stores four float edges and derives sizes, tests and new rectangles from them, without putting
// crossed edges in order. Crossed edges make a rectangle invalid, so the containment and
// intersection tests check IsValid() first. Methods that return a reference change the rectangle
// itself and can be chained; the Copy variants leave it alone.
struct BRect {
    float left = 0;
    float top = 0;
    float right = -1;
    float bottom = -1;

    constexpr BRect() = default;
    constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    constexpr BRect(BPoint leftTop, BPoint rightBottom)
        : left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y) {}

    void Set(float l, float t, float r, float b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    // Equal edges are valid: a Width() of 0 still covers one column of pixels.
    constexpr bool IsValid() const { return left <= right && top <= bottom; }
    constexpr float Width() const { return right - left; }
    constexpr float Height() const { return bottom - top; }
    // The cast drops the fraction, so 9.8 becomes 9; add 1 for a count of pixels.
    constexpr int32_t IntegerWidth() const { return int32_t(right - left); }
    constexpr int32_t IntegerHeight() const { return int32_t(bottom - top); }
    constexpr BPoint LeftTop() const { return {left, top}; }
    constexpr BPoint RightBottom() const { return {right, bottom}; }
    constexpr BPoint LeftBottom() const { return {left, bottom}; }
    constexpr BPoint RightTop() const { return {right, top}; }

    constexpr bool Contains(BPoint p) const {
        return IsValid() && p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
    constexpr bool Contains(const BRect& r) const {
        return IsValid() && r.IsValid() && r.left >= left && r.right <= right && r.top >= top &&
               r.bottom <= bottom;
    }
    // Sharing an edge is enough: (0, 0, 10, 10) and (10, 0, 20, 10) meet in the column x = 10.
    constexpr bool Intersects(const BRect& r) const {
        return IsValid() && r.IsValid() && !(r.left > right || r.right < left || r.top > bottom ||
                                             r.bottom < top);
    }
    // Without overlap the edges cross: (0, 0, 9, 9) & (20, 0, 29, 9) gives (20, 0, 9, 9), which
    // IsValid() rejects.
    constexpr BRect operator&(const BRect& r) const {
        return {std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
                std::min(bottom, r.bottom)};
    }
    constexpr BRect operator|(const BRect& r) const {
        return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
                std::max(bottom, r.bottom)};
    }

    BRect& OffsetBy(float dx, float dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    BRect& OffsetBy(BPoint d) { return OffsetBy(d.x, d.y); }
    // Moves by the distance from the current corner, so the size stays.
    BRect& OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }
    BRect& OffsetTo(BPoint p) { return OffsetTo(p.x, p.y); }
    constexpr BRect OffsetByCopy(float dx, float dy) const {
        return {left + dx, top + dy, right + dx, bottom + dy};
    }
    // Each side moves, so the width shrinks by twice dx: (0, 0, 99, 49) inset by (10, 5) is (10,
    // 5, 89, 44). Negative values grow it.
    BRect& InsetBy(float dx, float dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    constexpr BRect InsetByCopy(float dx, float dy) const {
        return {left + dx, top + dy, right - dx, bottom - dy};
    }
    constexpr bool operator==(const BRect&) const = default;
};
