/*
 * Draws shapes, text and bitmaps straight into a QImage borrowed from a window's widget. The
 * surface keeps the selected tools, colours and current position between calls, while each drawing
 * step opens its own short-lived painter, so a clip or painter pen never carries over to the next
 * one. Rectangles and lines are built from solid pixel fills; ellipses and arcs stroke a shared
 * kind of path. A client surface also asks its widget to repaint when it is destroyed.
 */
#include "framework/DrawingSurface.h"

#include "framework/Widgets.h"
#include "res/Images.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kPi = 3.14159265358979323846;

QColor ToQColor(COLORREF color) {
    return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

// The CFont constructors pass their font through here, so GetTextExtent measures the same font
// that ExtTextOut draws with.
QFont WithoutAntialiasing(QFont font) {
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// A painter with the platform's rules: no antialiasing of shapes or text.
class SurfacePainter : public QPainter {
public:
    explicit SurfacePainter(QImage* image) : QPainter(image) {
        setRenderHint(QPainter::Antialiasing, false);
        setRenderHint(QPainter::TextAntialiasing, false);
    }
};

// The ellipse and arc outlines cover the rectangle without its right and
// bottom edges, as the platform's do.
// Ellipse and arc go through the same path, so that an arc lies on its ellipse.
QRectF InscribedBox(const CRect& rect) {
    // The half pixel puts the outline on pixel centres. A side from 0 to 10 becomes 0.5 to 9.5, so
    // a 1-pixel pen covers pixels 0 to 9. An empty or reversed rectangle gets size 0 instead of a
    // negative one.
    return QRectF(rect.left + 0.5, rect.top + 0.5, std::max(0, rect.Width() - 1),
                  std::max(0, rect.Height() - 1));
}

// The angle of a point seen from the centre, counterclockwise on the screen, in degrees.
double ScreenAngle(double cx, double cy, CPoint p) {
    // The y difference is negated because y grows downwards: a point straight above the centre
    // gives 90, one straight below gives -90. Results stay within -180 to 180, so Arc has to
    // unwrap their differences.
    return std::atan2(-(p.y - cy), p.x - cx) * 180.0 / kPi;
}

CSurfaceWidget* SurfaceOf(CWindow* window) {
    // Null both for a null window and for one whose widget is not a CSurfaceWidget.
    return window != nullptr ? dynamic_cast<CSurfaceWidget*>(window->GetWidget()) : nullptr;
}

QImage* ImageOf(CWindow* window) {
    CSurfaceWidget* surface = SurfaceOf(window);
    return surface != nullptr ? &surface->Image() : nullptr;
}

} // namespace

CFont::CFont() : m_font(WithoutAntialiasing(QFont())) {}

CFont::CFont(const std::string& family, int pointSize)
    : m_font(WithoutAntialiasing(QFont(QString::fromStdString(family), pointSize))) {}

CFont::CFont(const QFont& font) : m_font(WithoutAntialiasing(font)) {}

CFont CFont::SystemFont() {
    return CFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

bool CBitmap::LoadBitmap(unsigned id) {
    // The old image is replaced even when loading fails; the bitmap is then null and DrawBitmap
    // skips it.
    m_image = QImage(QString::fromStdString(BitmapResourcePath(id)));
    return !m_image.isNull();
}

CDrawingSurface::CDrawingSurface(QImage* image) : m_image(image) {}

CPen CDrawingSurface::SelectPen(const CPen& pen) {
    const CPen previous = m_pen;
    m_pen = pen;
    return previous;
}

CBrush CDrawingSurface::SelectBrush(const CBrush& brush) {
    const CBrush previous = m_brush;
    m_brush = brush;
    return previous;
}

CFont CDrawingSurface::SelectFont(const CFont& font) {
    const CFont previous = m_font;
    m_font = font;
    return previous;
}

CFont CDrawingSurface::SelectWindowFont(const CWindow* window) {
    // A null window selects the system font instead of leaving the current one in place.
    return SelectFont(window != nullptr ? window->GetFont() : CFont::SystemFont());
}

void CDrawingSurface::SelectSystemFont() {
    m_font = CFont::SystemFont();
}

CPoint CDrawingSurface::MoveTo(int x, int y) {
    const CPoint previous = m_position;
    m_position = {x, y};
    return previous;
}

void CDrawingSurface::FillPixels(int left, int top, int width, int height, COLORREF color) {
    // Empty and negative sizes end here, so callers need not check. Rectangle relies on it: 3
    // pixels wide with a 2-pixel pen leaves an interior of 3 - 4 = -1.
    if (m_image == nullptr || width <= 0 || height <= 0) {
        return;
    }
    SurfacePainter painter(m_image);
    painter.fillRect(QRect(left, top, width, height), ToQColor(color));
}

void CDrawingSurface::LineTo(int x, int y) {
    const CPoint from = m_position;
    // Moved before the early return, so that a null pen still advances the position for the next
    // LineTo.
    m_position = {x, y};
    if (m_image == nullptr || m_pen.IsNull()) {
        return;
    }
    const int width = m_pen.Width();
    // Centres the pen's square on the point. Width 3 gives 1, one pixel on each side; width 2 also
    // gives 1, so its extra pixel lies to the left and above.
    const int offset = width / 2;
    SurfacePainter painter(m_image);
    const QColor color = ToQColor(m_pen.Color());
    // Bresenham's walk; every point gets the pen's square.
    int x0 = from.x;
    int y0 = from.y;
    const int dx = std::abs(x - x0);
    const int dy = -std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1;
    const int sy = y0 < y ? 1 : -1;
    // dx is kept positive and dy negative, so one error term serves all directions. From (0,0) to
    // (3,1) it starts at 3 - 1 = 2 and the walk visits (0,0), (1,0), (2,1) and (3,1).
    int error = dx + dy;
    while (true) {
        // For a line of zero length this holds at once: a thin pen draws nothing, a wider one
        // draws a single square.
        const bool atEnd = x0 == x && y0 == y;
        if (atEnd && width == 1) {
            break; // a thin line leaves its end point out
        }
        painter.fillRect(QRect(x0 - offset, y0 - offset, width, width), color);
        if (atEnd) {
            break;
        }
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

void CDrawingSurface::FillRect(const CRect& rect, const CBrush& brush) {
    if (!brush.IsNull()) {
        FillPixels(rect.left, rect.top, rect.Width(), rect.Height(), brush.Color());
    }
}

void CDrawingSurface::FillSolidRect(const CRect& rect, COLORREF color) {
    FillPixels(rect.left, rect.top, rect.Width(), rect.Height(), color);
}

void CDrawingSurface::Rectangle(const CRect& rect) {
    if (m_image == nullptr) {
        return;
    }
    const int w = m_pen.IsNull() ? 0 : m_pen.Width();
    if (!m_brush.IsNull()) {
        // The interior is inset by the pen's width: 10 x 10 with a 2-pixel pen fills 6 x 6.
        // Without a pen, w is 0 and the brush fills the whole rectangle.
        FillPixels(rect.left + w, rect.top + w, rect.Width() - 2 * w, rect.Height() - 2 * w,
                   m_brush.Color());
    }
    if (w > 0) {
        const COLORREF c = m_pen.Color();
        // Four bars, all inside the rectangle. They overlap at the corners, which does not show
        // because they share one solid colour.
        FillPixels(rect.left, rect.top, rect.Width(), w, c);
        FillPixels(rect.left, rect.bottom - w, rect.Width(), w, c);
        FillPixels(rect.left, rect.top, w, rect.Height(), c);
        FillPixels(rect.right - w, rect.top, w, rect.Height(), c);
    }
}

void CDrawingSurface::Ellipse(const CRect& rect) {
    if (m_image == nullptr) {
        return;
    }
    SurfacePainter painter(m_image);
    // The null pen must be set explicitly, since a new QPainter starts with a black pen and would
    // draw an outline.
    painter.setPen(m_pen.IsNull() ? QPen(Qt::NoPen) : QPen(ToQColor(m_pen.Color()), m_pen.Width()));
    painter.setBrush(m_brush.IsNull() ? QBrush(Qt::NoBrush) : QBrush(ToQColor(m_brush.Color())));
    QPainterPath path;
    path.addEllipse(InscribedBox(rect));
    painter.drawPath(path);
}

void CDrawingSurface::Arc(const CRect& rect, CPoint start, CPoint end) {
    if (m_image == nullptr || m_pen.IsNull()) {
        return;
    }
    // This is also the centre of InscribedBox: for sides 0 and 10 both give 5, so the rays start
    // from the middle of the drawn ellipse.
    const double cx = (rect.left + rect.right) / 2.0;
    const double cy = (rect.top + rect.bottom) / 2.0;
    const double from = ScreenAngle(cx, cy, start);
    double span = ScreenAngle(cx, cy, end) - from;
    // Brings the span above 0 and up to 360. From 170 to -170 the difference is -340, which
    // becomes 20; two equal rays give 0, which becomes 360, the whole ellipse.
    while (span <= 0) {
        span += 360.0;
    }
    // The arc is the ellipse's own outline, stroked on the very same path and
    // cut to the wedge between the two rays, so that it covers exactly the
    // pixels the ellipse's outline has there. The wedge reaches well past the
    // rectangle; its rays are counterclockwise on the screen (y grows down).
    const double reach = 2.0 * (std::abs(rect.Width()) + std::abs(rect.Height())) + 8.0;
    QPainterPath wedge;
    wedge.moveTo(cx, cy);
    // Steps of 45 degrees keep the wedge's outer edges clear of the ellipse, where one long chord
    // could cut through it. The minimum puts the last point on the end ray: from 0 with a span of
    // 100 the points lie at 0, 45, 90 and 100.
    for (double angle = from;; angle += 45.0) {
        const double a = std::min(angle, from + span) * kPi / 180.0;
        wedge.lineTo(cx + reach * std::cos(a), cy - reach * std::sin(a));
        if (angle >= from + span) {
            break;
        }
    }
    wedge.closeSubpath();
    QPainterPath ellipse;
    ellipse.addEllipse(InscribedBox(rect));
    SurfacePainter painter(m_image);
    painter.setClipPath(wedge);
    painter.setPen(QPen(ToQColor(m_pen.Color()), m_pen.Width()));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ellipse);
}

int CDrawingSurface::SetBkMode(int mode) {
    const int previous = m_bkMode;
    m_bkMode = mode;
    return previous;
}

COLORREF CDrawingSurface::SetBkColor(COLORREF color) {
    const COLORREF previous = m_bkColor;
    m_bkColor = color;
    return previous;
}

COLORREF CDrawingSurface::SetTextColor(COLORREF color) {
    const COLORREF previous = m_textColor;
    m_textColor = color;
    return previous;
}

CSize CDrawingSurface::GetTextExtent(const std::string& text) const {
    // Needs only the selected font, so it also works without an image. The height is the font's,
    // so empty text still has one.
    const QFontMetrics metrics(m_font.Font());
    return {metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
}

void CDrawingSurface::TextOut(int x, int y, const std::string& text) {
    ExtTextOut(x, y, 0, CRect{}, text);
}

void CDrawingSurface::ExtTextOut(int x, int y, unsigned options, const CRect& rect,
                                 const std::string& text) {
    if (m_image == nullptr) {
        return;
    }
    SurfacePainter painter(m_image);
    // Set before any filling, so that it limits the text's background box as well as the glyphs.
    if ((options & ETO_CLIPPED) != 0) {
        painter.setClipRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
    }
    if ((options & ETO_OPAQUE) != 0) {
        painter.fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()),
                         ToQColor(m_bkColor));
    }
    const QString string = QString::fromStdString(text);
    const QFontMetrics metrics(m_font.Font());
    // Independent of ETO_OPAQUE: that option fills the caller's rectangle, this mode fills the
    // text's own box. Both come before drawText, or they would cover the glyphs.
    if (m_bkMode == OPAQUE_MODE) {
        painter.fillRect(QRect(x, y, metrics.horizontalAdvance(string), metrics.height()),
                         ToQColor(m_bkColor));
    }
    painter.setFont(m_font.Font());
    painter.setPen(ToQColor(m_textColor));
    // drawText takes the baseline, so the ascent is added to make y the top: y 20 with an ascent
    // of 11 draws at 31.
    painter.drawText(QPoint(x, y + metrics.ascent()), string);
}

void CDrawingSurface::DrawBitmap(int x, int y, const CBitmap& bitmap) {
    if (m_image == nullptr || bitmap.Image().isNull()) {
        return;
    }
    SurfacePainter painter(m_image);
    painter.drawImage(QPoint(x, y), bitmap.Image());
}

COLORREF CDrawingSurface::GetPixel(int x, int y) const {
    if (m_image == nullptr || !m_image->rect().contains(x, y)) {
        return 0xFFFFFFFFu;
    }
    const QColor c = m_image->pixelColor(x, y);
    return MakeColor(c.red(), c.green(), c.blue());
}

CPaintSurface::CPaintSurface(CWindow* window) : CDrawingSurface(ImageOf(window)) {}

CClientSurface::CClientSurface(CWindow* window)
    : CDrawingSurface(ImageOf(window)), m_window(window) {}

CClientSurface::~CClientSurface() {
    // The widget is looked up again here, so the window object must outlive the surface. update()
    // only schedules a repaint; the pixels are already in the image.
    if (CSurfaceWidget* surface = SurfaceOf(m_window)) {
        surface->update();
    }
}

COLORREF GetWindowPixel(const CWindow* window, int x, int y) {
    const QImage* image = window != nullptr ? window->GetSurfaceImage() : nullptr;
    if (image == nullptr || !image->rect().contains(x, y)) {
        return 0xFFFFFFFFu;
    }
    const QColor c = image->pixelColor(x, y);
    // GetPixel has no such check: it drops the alpha and reports a transparent pixel as a colour.
    if (c.alpha() == 0) {
        return 0xFFFFFFFFu; // nothing drawn there
    }
    return MakeColor(c.red(), c.green(), c.blue());
}
