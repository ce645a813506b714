// A drawing surface with the platform's drawing model, drawing without
// antialiasing into a window's backing image: pens, brushes, lines with a
// current position, rectangles, ellipses, arcs, text and bitmaps.
#pragma once

#include "framework/Geometry.h"

#include <QFont>
#include <QImage>
#include <optional>
#include <string>

class CWindow;

class CPen {
public:
    CPen() = default; // no pen: outlines are not drawn
    CPen(int width, COLORREF color)
        : m_width(width < 1 ? 1 : width), m_color(color), m_null(false) {}
    // The stock black pen, one pixel wide.
    static CPen BlackPen() { return CPen(1, MakeColor(0, 0, 0)); }

    int Width() const { return m_width; }
    COLORREF Color() const { return m_color; }
    bool IsNull() const { return m_null; }

private:
    int m_width = 1;
    COLORREF m_color = 0;
    bool m_null = true;
};

class CBrush {
public:
    CBrush() = default; // no brush: interiors are not filled
    explicit CBrush(COLORREF color) : m_color(color), m_null(false) {}
    static CBrush WhiteBrush() { return CBrush(MakeColor(255, 255, 255)); }

    COLORREF Color() const { return m_color; }
    bool IsNull() const { return m_null; }

private:
    COLORREF m_color = 0;
    bool m_null = true;
};

class CFont {
public:
    CFont();
    CFont(const std::string& family, int pointSize);
    explicit CFont(const QFont& font);
    // The surface's default font, which a surface starts with.
    static CFont SystemFont();

    const QFont& Font() const { return m_font; }

private:
    QFont m_font;
};

// A bitmap from the program's resources.
class CBitmap {
public:
    bool LoadBitmap(unsigned id);
    CSize GetSize() const { return {m_image.width(), m_image.height()}; }
    const QImage& Image() const { return m_image; }

private:
    QImage m_image;
};

inline constexpr int TRANSPARENT_MODE = 1;
inline constexpr int OPAQUE_MODE = 2;

// Options of ExtTextOut.
inline constexpr unsigned ETO_OPAQUE = 0x2;
inline constexpr unsigned ETO_CLIPPED = 0x4;

class CDrawingSurface {
public:
    // Draws into the image; a null image makes every operation do nothing.
    explicit CDrawingSurface(QImage* image);
    virtual ~CDrawingSurface() = default;
    CDrawingSurface(const CDrawingSurface&) = delete;
    CDrawingSurface& operator=(const CDrawingSurface&) = delete;

    // Each returns what was selected before, to be selected again at the end.
    CPen SelectPen(const CPen& pen);
    CBrush SelectBrush(const CBrush& brush);
    CFont SelectFont(const CFont& font);
    // Selects the font that the window reports as its own.
    CFont SelectWindowFont(const CWindow* window);
    void SelectSystemFont();

    CPoint MoveTo(int x, int y);
    // Draws from the current position to the point and moves there. A 1-pixel
    // line leaves the end point out; a wider one covers a square of the
    // pen's width around every point of the line, both ends included.
    void LineTo(int x, int y);
    void FillRect(const CRect& rect, const CBrush& brush);
    void FillSolidRect(const CRect& rect, COLORREF color);
    // Outline with the pen inside the rectangle, interior with the brush.
    void Rectangle(const CRect& rect);
    // The ellipse inscribed in the rectangle.
    void Ellipse(const CRect& rect);
    // Counterclockwise on the screen, from the ray through `start` to the ray
    // through `end`, both rays from the rectangle's centre.
    void Arc(const CRect& rect, CPoint start, CPoint end);

    int SetBkMode(int mode);
    COLORREF SetBkColor(COLORREF color);
    COLORREF SetTextColor(COLORREF color);
    // The point is the top left of the text.
    void TextOut(int x, int y, const std::string& text);
    void ExtTextOut(int x, int y, unsigned options, const CRect& rect, const std::string& text);
    CSize GetTextExtent(const std::string& text) const;

    // Copies the bitmap at its own size, its top left at the point.
    void DrawBitmap(int x, int y, const CBitmap& bitmap);

    // The colour of a pixel, for tests; 0xFFFFFFFF outside the image.
    COLORREF GetPixel(int x, int y) const;

private:
    void FillPixels(int left, int top, int width, int height, COLORREF color);

    QImage* m_image;
    CPen m_pen = CPen::BlackPen();
    CBrush m_brush = CBrush::WhiteBrush();
    CFont m_font = CFont::SystemFont();
    CPoint m_position;
    int m_bkMode = OPAQUE_MODE;
    COLORREF m_bkColor = MakeColor(255, 255, 255);
    COLORREF m_textColor = MakeColor(0, 0, 0);
};

// The surface of a paint request of a window.
class CPaintSurface : public CDrawingSurface {
public:
    explicit CPaintSurface(CWindow* window);
};

// A surface on a window's client area outside a paint request; what it draws
// is shown when it is released.
class CClientSurface : public CDrawingSurface {
public:
    explicit CClientSurface(CWindow* window);
    ~CClientSurface() override;

private:
    CWindow* m_window;
};

// The colour of a pixel in a window's backing image, for tests.
COLORREF GetWindowPixel(const CWindow* window, int x, int y);
