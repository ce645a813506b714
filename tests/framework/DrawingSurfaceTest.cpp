/*
 * Draws on small in-memory images and reads the pixels back, to pin down which ones a drawing call
 * touches. The tests build a white Canvas, select pens, brushes or text colours on its surface,
 * draw, and compare whole rows and columns written as text, so a stray pixel fails a test as
 * surely as a missing one. The surface keeps its selected objects and current position between
 * calls, so a test selects before it draws and moves before its first line. The last test works on
 * a surface without an image.
 */
#include "framework/DrawingSurface.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

constexpr COLORREF kRed = MakeColor(255, 0, 0);
constexpr COLORREF kBlue = MakeColor(0, 0, 255);
// Has to equal the Qt::white that Canvas fills with, because Row, Column and CountNonWhite take
// every other colour for something drawn.
constexpr COLORREF kWhite = MakeColor(255, 255, 255);
constexpr COLORREF kBlack = MakeColor(0, 0, 0);

// A white image with a surface on it.
class Canvas {
public:
    // The surface is given the address of m_image, which is already constructed at that point
    // because it is declared first.
    Canvas(int width, int height)
        : m_image(width, height, QImage::Format_ARGB32_Premultiplied), m_surface(&m_image) {
        // QImage leaves the pixels of a new image uninitialised, so without this fill the
        // untouched ones would not reliably read as white.
        m_image.fill(Qt::white);
    }
    CDrawingSurface& surface() { return m_surface; }
    // Reads through the surface, so the result is already a COLORREF and compares directly with
    // the constants above.
    COLORREF at(int x, int y) const { return m_surface.GetPixel(x, y); }
    // The pixels of one row as '#' (not white) and '.' (white).
    std::string Row(int y) const {
        std::string row;
        for (int x = 0; x < m_image.width(); ++x) {
            // Tells only where something was drawn, not in which colour; tests that care about the
            // colour add a check with at().
            row += at(x, y) == kWhite ? '.' : '#';
        }
        return row;
    }
    // Runs from top to bottom, so the index in the string is the y coordinate.
    std::string Column(int x) const {
        std::string column;
        for (int y = 0; y < m_image.height(); ++y) {
            column += at(x, y) == kWhite ? '.' : '#';
        }
        return column;
    }
    // Shows that something was drawn at all where the exact pixels depend on the font.
    int CountNonWhite() const {
        int n = 0;
        for (int y = 0; y < m_image.height(); ++y) {
            for (int x = 0; x < m_image.width(); ++x) {
                n += at(x, y) != kWhite ? 1 : 0;
            }
        }
        return n;
    }

private:
    // Keep this above m_surface: members are destroyed in reverse order, so the surface goes
    // before the image it points to.
    QImage m_image;
    CDrawingSurface m_surface;
};

TEST(DrawingSurface, ThinLineLeavesItsEndPointOut) {
    Canvas canvas(10, 3);
    canvas.surface().SelectPen(CPen(1, kRed));
    canvas.surface().MoveTo(2, 1);
    canvas.surface().LineTo(7, 1);
    // From x = 2 to x = 7 the pixels 2 to 6 are painted, five in all; 7 is the end point and stays
    // white.
    EXPECT_EQ(canvas.Row(1), "..#####...");
    EXPECT_EQ(canvas.at(2, 1), kRed);
    EXPECT_EQ(canvas.Row(0), "..........");
}

TEST(DrawingSurface, LineToMovesTheCurrentPosition) {
    Canvas canvas(6, 6);
    canvas.surface().SelectPen(CPen(1, kRed));
    canvas.surface().MoveTo(1, 1);
    canvas.surface().LineTo(4, 1);
    // Starts at (4, 1), where the line before stopped without painting it. This one paints (4, 1)
    // to (4, 3) and leaves out its own end (4, 4).
    canvas.surface().LineTo(4, 4);
    EXPECT_EQ(canvas.Row(1), ".####.") << "the corner is drawn by the second line";
    EXPECT_EQ(canvas.Column(4), ".###..");
}

TEST(DrawingSurface, TwoPixelPenCoversBothEndsAndTheRowAbove) {
    Canvas canvas(10, 5);
    canvas.surface().SelectPen(CPen(2, kRed));
    canvas.surface().MoveTo(2, 2);
    canvas.surface().LineTo(6, 2);
    EXPECT_EQ(canvas.Row(0), "..........");
    // A pen of width 2 covers the given position and the one before it, in both directions. The
    // line from x = 2 to 6 at y = 2 therefore fills columns 1 to 6 of rows 1 and 2, its end point
    // included.
    EXPECT_EQ(canvas.Row(1), ".######...");
    EXPECT_EQ(canvas.Row(2), ".######...");
    EXPECT_EQ(canvas.Row(3), "..........");
}

TEST(DrawingSurface, TwoPixelFrameTwoPixelsInsideTheEdge) {
    // The frame of a readout: lines along the rectangle shrunk by 2.
    Canvas canvas(10, 8);
    CRect r{0, 0, 10, 8};
    // Turns 0, 0, 10, 8 into 2, 2, 8, 6. With the pen reaching one pixel up and left, the frame
    // covers columns 1 to 2 and 7 to 8 and rows 1 to 2 and 5 to 6, which leaves a margin of one
    // white pixel all round.
    r.DeflateRect(2);
    canvas.surface().SelectPen(CPen(2, kRed));
    canvas.surface().MoveTo(r.left, r.bottom);
    canvas.surface().LineTo(r.left, r.top);
    canvas.surface().LineTo(r.right, r.top);
    // Changing the pen keeps the current position, so the blue half goes on from the upper right
    // corner at (8, 2).
    canvas.surface().SelectPen(CPen(2, kBlue));
    canvas.surface().LineTo(r.right, r.bottom);
    canvas.surface().LineTo(r.left, r.bottom);
    EXPECT_EQ(canvas.Row(0), "..........");
    EXPECT_EQ(canvas.Row(1), ".########.");
    EXPECT_EQ(canvas.Row(3), ".##....##.");
    EXPECT_EQ(canvas.Row(6), ".########.");
    EXPECT_EQ(canvas.Row(7), "..........");
    // The four colour probes lie away from the corners, where a later line paints over an earlier
    // one.
    EXPECT_EQ(canvas.at(1, 3), kRed);
    EXPECT_EQ(canvas.at(8, 3), kBlue);
    EXPECT_EQ(canvas.at(4, 6), kBlue);
    EXPECT_EQ(canvas.at(4, 1), kRed);
}

TEST(DrawingSurface, RectangleOutlinesInsideAndFillsTheInterior) {
    Canvas canvas(8, 6);
    canvas.surface().SelectPen(CPen::BlackPen());
    canvas.surface().SelectBrush(CBrush(kBlue));
    // Right 7 and bottom 5 are exclusive: the outline runs along columns 1 and 6 and rows 1 and 4,
    // and the brush fills columns 2 to 5 of rows 2 and 3.
    canvas.surface().Rectangle({1, 1, 7, 5});
    EXPECT_EQ(canvas.Row(0), "........");
    EXPECT_EQ(canvas.Row(1), ".######.");
    EXPECT_EQ(canvas.at(1, 1), kBlack);
    EXPECT_EQ(canvas.at(6, 4), kBlack) << "right and bottom edges are the last pixels inside";
    EXPECT_EQ(canvas.at(2, 2), kBlue);
    EXPECT_EQ(canvas.at(5, 3), kBlue);
    EXPECT_EQ(canvas.Row(5), "........");
}

TEST(DrawingSurface, FillRectExcludesRightAndBottom) {
    Canvas canvas(6, 4);
    // Takes its brush as an argument and draws no outline. The rectangle is 3 wide and 2 high:
    // columns 1 to 3, rows 1 and 2.
    canvas.surface().FillRect({1, 1, 4, 3}, CBrush(kRed));
    EXPECT_EQ(canvas.Row(1), ".###..");
    EXPECT_EQ(canvas.Row(2), ".###..");
    EXPECT_EQ(canvas.Row(3), "......");
}

TEST(DrawingSurface, EllipseStaysInsideItsRectangle) {
    Canvas canvas(24, 20);
    canvas.surface().SelectPen(CPen(1, kBlack));
    canvas.surface().SelectBrush(CBrush(kBlue));
    // Covers columns 2 to 21 and rows 0 to 19 at most. The checks below take the columns on both
    // sides of each limit, so a shift by one pixel either way is noticed.
    canvas.surface().Ellipse({2, 0, 22, 20});
    EXPECT_EQ(canvas.at(12, 10), kBlue) << "filled";
    EXPECT_EQ(canvas.at(2, 0), kWhite) << "corners stay";
    EXPECT_EQ(canvas.at(21, 19), kWhite);
    EXPECT_EQ(canvas.Column(0), std::string(20, '.'));
    EXPECT_EQ(canvas.Column(1), std::string(20, '.'));
    EXPECT_EQ(canvas.Column(22), std::string(20, '.'));
    EXPECT_NE(canvas.Column(2), std::string(20, '.')) << "touches its left edge";
    EXPECT_NE(canvas.Column(21), std::string(20, '.')) << "and its last column inside";
    EXPECT_NE(canvas.Row(19), std::string(24, '.'));
}

TEST(DrawingSurface, ArcRunsCounterclockwiseOnTheScreen) {
    // From the lower left to the upper right, counterclockwise: through the
    // bottom and the right side, as the lamp's shadow.
    Canvas canvas(21, 21);
    canvas.surface().SelectPen(CPen(1, kRed));
    // After the rectangle come the start and the end point. Since y grows downwards, (3, 17) is
    // the lower left and (17, 3) the upper right; exchanging them would draw the other half.
    canvas.surface().Arc({0, 0, 21, 21}, {3, 17}, {17, 3});
    EXPECT_NE(canvas.Row(20), std::string(21, '.')) << "the bottom is drawn";
    EXPECT_NE(canvas.Column(20), std::string(21, '.')) << "the right side is drawn";
    EXPECT_EQ(canvas.Row(0), std::string(21, '.')) << "the top is not";
    EXPECT_EQ(canvas.Column(0), std::string(21, '.')) << "the left side is not";
}

// The pixels of the colour, as "x,y" texts in row order.
std::set<std::string> PixelsOf(const Canvas& canvas, int width, int height, COLORREF color) {
    // The set sorts its texts by character, so "10,0" comes before "2,0". The test below relies
    // only on membership, size and equality.
    std::set<std::string> found;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (canvas.at(x, y) == color) {
                found.insert(std::to_string(x) + "," + std::to_string(y));
            }
        }
    }
    return found;
}

TEST(DrawingSurface, ArcCoversExactlyItsEllipsesOutlineInItsWedge) {
    const CRect box{2, 0, 22, 20};
    Canvas outline(24, 20);
    outline.surface().SelectPen(CPen(1, kRed));
    outline.surface().SelectBrush(CBrush());
    outline.surface().Ellipse(box);
    const auto ellipse = PixelsOf(outline, 24, 20, kRed);

    Canvas lower(24, 20);
    lower.surface().SelectPen(CPen(1, kRed));
    lower.surface().Arc(box, {4, 17}, {19, 2});
    const auto lowerRight = PixelsOf(lower, 24, 20, kRed);
    Canvas upper(24, 20);
    upper.surface().SelectPen(CPen(1, kRed));
    // The same two points in reverse order give the rest of the ellipse.
    upper.surface().Arc(box, {19, 2}, {4, 17});
    const auto upperLeft = PixelsOf(upper, 24, 20, kRed);

    for (const std::string& p : lowerRight) {
        EXPECT_EQ(ellipse.count(p), 1u) << p << " of the lower arc lies off the ellipse";
    }
    std::set<std::string> both = lowerRight;
    both.insert(upperLeft.begin(), upperLeft.end());
    EXPECT_EQ(both, ellipse) << "the two arcs of one ellipse make its outline";
    // With the union equal to the outline, the sizes add up only if no pixel belongs to both arcs;
    // a shared pixel at a cut would be counted twice.
    EXPECT_EQ(lowerRight.size() + upperLeft.size(), ellipse.size()) << "without overlap";
    // The box ends at 22 and 20, exclusive, so its last column is 21 and its last row 19.
    EXPECT_EQ(lowerRight.count("12,19"), 1u) << "the bottom";
    EXPECT_EQ(lowerRight.count("21,10"), 1u) << "the right side";
    EXPECT_EQ(upperLeft.count("12,0"), 1u) << "the top";
}

TEST(DrawingSurface, OpaqueTextFillsItsRectangleAndIsClipped) {
    Canvas canvas(60, 20);
    CDrawingSurface& s = canvas.surface();
    s.SetBkColor(kBlue);
    s.SetTextColor(kRed);
    s.SetBkMode(TRANSPARENT_MODE);
    // ETO_OPAQUE fills the rectangle although the background mode is transparent. The text starts
    // at (0, 0), outside the rectangle, so the clipping has to cut off its beginning as well as
    // what runs past the right edge.
    s.ExtTextOut(0, 0, ETO_OPAQUE | ETO_CLIPPED, {10, 5, 20, 15}, "WWWWWWWW");
    EXPECT_EQ(canvas.at(10, 5), kBlue) << "the rectangle's corner is filled";
    EXPECT_EQ(canvas.at(19, 14), kBlue);
    // Without this check a surface that dropped the clipped text altogether would pass too.
    bool anyRed = false;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 60; ++x) {
            const bool inside = x >= 10 && x < 20 && y >= 5 && y < 15;
            if (!inside) {
                EXPECT_EQ(canvas.at(x, y), kWhite) << x << "," << y;
            }
            anyRed = anyRed || canvas.at(x, y) == kRed;
        }
    }
    EXPECT_TRUE(anyRed) << "the clipped text shows inside";
}

TEST(DrawingSurface, TransparentTextLeavesTheBackground) {
    Canvas canvas(60, 20);
    CDrawingSurface& s = canvas.surface();
    s.SetBkMode(TRANSPARENT_MODE);
    // Set to a colour that must not show up anywhere, which makes a wrongly filled background
    // visible.
    s.SetBkColor(kBlue);
    s.SetTextColor(kRed);
    s.TextOut(2, 2, "Ix");
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 60; ++x) {
            EXPECT_NE(canvas.at(x, y), kBlue);
        }
    }
    // The loop above would also pass on an empty image.
    EXPECT_GT(canvas.CountNonWhite(), 0);
    // No background mode is set here, so this also pins down that a new surface starts out opaque.
    Canvas opaque(60, 20);
    opaque.surface().SetBkColor(kBlue);
    opaque.surface().TextOut(2, 2, "Ix");
    EXPECT_EQ(opaque.at(2, 2), kBlue) << "an opaque background fills the text's cell";
}

TEST(DrawingSurface, TextIsDrawnWithoutAntialiasing) {
    Canvas canvas(80, 30);
    canvas.surface().SetBkMode(TRANSPARENT_MODE);
    canvas.surface().SetTextColor(kBlack);
    canvas.surface().TextOut(1, 1, "Antialiasing@08");
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 80; ++x) {
            // Black on white would give greys wherever an edge is smoothed, so two exact colours
            // are enough to tell.
            const COLORREF c = canvas.at(x, y);
            EXPECT_TRUE(c == kWhite || c == kBlack) << "a blended pixel at " << x << "," << y;
        }
    }
}

TEST(DrawingSurface, SelectReturnsThePreviousObject) {
    Canvas canvas(4, 4);
    const CPen first = canvas.surface().SelectPen(CPen(2, kRed));
    EXPECT_EQ(first.Color(), kBlack);
    // Puts the starting pen back and gets the red one in return, which is how drawing code
    // restores what it found. The first call has shown that a new surface starts with a black pen.
    const CPen second = canvas.surface().SelectPen(first);
    EXPECT_EQ(second.Width(), 2);
    EXPECT_EQ(second.Color(), kRed);
}

TEST(DrawingSurface, NoImageDrawsNothing) {
    CDrawingSurface surface(nullptr);
    surface.MoveTo(0, 0);
    surface.LineTo(5, 5);
    surface.Ellipse({0, 0, 5, 5});
    surface.TextOut(0, 0, "x");
    // White is 0x00FFFFFF as a COLORREF, so this value cannot be mistaken for a white pixel.
    EXPECT_EQ(surface.GetPixel(0, 0), 0xFFFFFFFFu);
}

} // namespace
