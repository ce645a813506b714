// Points, sizes, rectangles and colour values in the platform's conventions:
// a rectangle holds its left and top edges and excludes its right and bottom.
#pragma once

#include <cstdint>

// A colour: red in bits 0-7, green 8-15, blue 16-23, a flag byte in 24-31
// (2 marks a palette-relative colour, shown as its red, green and blue).
using COLORREF = std::uint32_t;

constexpr COLORREF MakeColor(int red, int green, int blue) {
    return static_cast<COLORREF>(red & 0xFF) | (static_cast<COLORREF>(green & 0xFF) << 8) |
           (static_cast<COLORREF>(blue & 0xFF) << 16);
}
constexpr int RedOf(COLORREF color) {
    return static_cast<int>(color & 0xFF);
}
constexpr int GreenOf(COLORREF color) {
    return static_cast<int>((color >> 8) & 0xFF);
}
constexpr int BlueOf(COLORREF color) {
    return static_cast<int>((color >> 16) & 0xFF);
}

struct CPoint {
    int x = 0;
    int y = 0;
    bool operator==(const CPoint&) const = default;
};

struct CSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const CSize&) const = default;
};

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CPoint TopLeft() const { return {left, top}; }
    // Left and top edges inside, right and bottom outside.
    bool PtInRect(CPoint p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    void DeflateRect(int d) { InflateRect(-d); }
    void InflateRect(int d) {
        left -= d;
        top -= d;
        right += d;
        bottom += d;
    }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    bool operator==(const CRect&) const = default;
};
