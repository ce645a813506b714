// Draws the program's bitmaps and icons at build time, from vector shapes and one font file.
//
//   sfp_artwork FONT-FILE OUTPUT-DIR
//
// writes into OUTPUT-DIR the three resources as palette images of at most 16 colours,
//   maker-logo-104.png     103 x 24   the maker's emblem and word mark
//   standard-logo-105.png   77 x 41   the badge of the VXI plug&play standard
//   app-icon-2.png          32 x 32   the maker's emblem
// and the application icon in full colour at the sizes a desktop asks for,
//   app-icon-<N>.png        N x N     N = 16, 24, 32, 48, 64, 128, 256.
//
// The font is read from the file given, not looked up by family, so that the machine's
// font configuration cannot change the artwork; the same inputs give the same bytes.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRawFont>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The logos sit on the light grey header of the main panel.
const QColor kBackground(0xC0, 0xC0, 0xC0);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kInk(0x12, 0x35, 0x6B);    // deep blue of the marks and texts
const QColor kAccent(0xE8, 0x78, 0x1E); // signal orange

QColor Mix(const QColor& from, const QColor& to, double t) {
    auto channel = [t](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * t));
    };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()), channel(from.alpha(), to.alpha()));
}

QColor WithAlpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

// The colours of the logos: the flat colours of the art and steps between the pairs that
// meet at its edges, so that antialiased edges keep their shape after the reduction.
QList<QRgb> OpaquePalette() {
    return {
        kBackground.rgba(),
        kWhite.rgba(),
        kInk.rgba(),
        Mix(kInk, kBackground, 0.25).rgba(),
        Mix(kInk, kBackground, 0.5).rgba(),
        Mix(kInk, kBackground, 0.75).rgba(),
        Mix(kInk, kWhite, 0.35).rgba(),
        Mix(kInk, kWhite, 0.7).rgba(),
        kAccent.rgba(),
        Mix(kAccent, kBackground, 0.5).rgba(),
        Mix(kAccent, kWhite, 0.5).rgba(),
        Mix(kAccent, kInk, 0.5).rgba(),
    };
}

// The icon's 16: the same colours and, for its rim on transparency, four more.
QList<QRgb> IconPalette() {
    QList<QRgb> palette = OpaquePalette();
    palette << qRgba(0, 0, 0, 0) << WithAlpha(kInk, 90).rgba() << WithAlpha(kInk, 180).rgba()
            << WithAlpha(kAccent, 128).rgba();
    return palette;
}

// Each pixel takes the nearest palette colour, compared premultiplied so that transparency
// weighs like colour. No dithering: flat areas stay flat.
QImage Quantise(const QImage& art, const QList<QRgb>& palette) {
    QList<QRgb> premultiplied;
    for (QRgb colour : palette) {
        premultiplied << qPremultiply(colour);
    }
    const QImage source = art.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(source.size(), QImage::Format_Indexed8);
    out.setColorTable(palette);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* indexes = out.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            qsizetype best = 0;
            long bestDistance = std::numeric_limits<long>::max();
            for (qsizetype i = 0; i < premultiplied.size(); ++i) {
                const QRgb entry = premultiplied[i];
                if (qAlpha(in[x]) == 255 && qAlpha(entry) != 255) {
                    continue; // an opaque pixel stays opaque
                }
                // Weighted after the eye's sensitivity; alpha counts like green.
                auto square = [](int d) {
                    return static_cast<long>(d) * d;
                };
                const long distance = 3 * square(qRed(in[x]) - qRed(entry)) +
                                      4 * square(qGreen(in[x]) - qGreen(entry)) +
                                      2 * square(qBlue(in[x]) - qBlue(entry)) +
                                      4 * square(qAlpha(in[x]) - qAlpha(entry));
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = i;
                }
            }
            indexes[x] = static_cast<uchar>(best);
        }
    }
    return out;
}

// Hinted at its pixel size, so that stems and bars fall on whole pixels.
std::optional<QRawFont> LoadFont(const QString& file, double pixelSize) {
    QRawFont font(file, pixelSize, QFont::PreferFullHinting);
    if (!font.isValid()) {
        return std::nullopt;
    }
    return font;
}

// A line of text as one outline, from the baseline point `origin`, with `tracking`
// pixels added between letters.
QPainterPath TextPath(const QRawFont& font, const QString& text, QPointF origin,
                      double tracking = 0) {
    const QList<quint32> glyphs = font.glyphIndexesForString(text);
    const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances);
    QPainterPath path;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        path.addPath(font.pathForGlyph(glyphs[i]).translated(origin));
        origin.rx() += advances[i].x() + tracking;
    }
    return path;
}

// The shape moved sideways so that its ink begins at `left`.
QPainterPath Placed(const QPainterPath& shape, double left) {
    return shape.translated(left - shape.boundingRect().left(), 0);
}

// The maker's emblem in the square `box`: a disc that one period of a sine wave divides,
// deep blue above and orange below, the wave itself a white line that meets the rim.
void DrawEmblem(QPainter& painter, const QRectF& box) {
    const double size = box.width();
    const QPointF centre = box.center();
    QPainterPath disc;
    disc.addEllipse(box);

    // Level beyond the disc, so that the line meets the rim square on.
    QPainterPath wave;
    constexpr int kSteps = 64;
    wave.moveTo(box.left() - size, centre.y());
    for (int i = 0; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps;
        wave.lineTo(box.left() + size * (0.1 + 0.8 * t),
                    centre.y() - size * 0.2 * std::sin(2 * kPi * t));
    }
    wave.lineTo(box.right() + size, centre.y());
    QPainterPath below = wave;
    below.lineTo(box.right() + size, box.bottom() + size);
    below.lineTo(box.left() - size, box.bottom() + size);
    below.closeSubpath();
    QPainterPathStroker stroker;
    stroker.setWidth(size * 0.09);
    stroker.setJoinStyle(Qt::RoundJoin);

    painter.fillPath(disc, kInk);
    painter.fillPath(disc.intersected(below), kAccent);
    painter.fillPath(disc.intersected(stroker.createStroke(wave)), kWhite);
}

// An image of `size` filled with `fill`, then drawn on by `draw` with antialiasing.
template <class Drawing>
QImage Drawn(QSize size, const QColor& fill, Drawing draw) {
    QImage art(size, QImage::Format_ARGB32_Premultiplied);
    art.fill(fill);
    QPainter painter(&art);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return art;
}

// Bitmap 104: the emblem and the word mark with an orange rule, all inside the left 84
// columns, where the control that shows the bitmap ends.
QImage MakerLogo(const QRawFont& font) {
    return Drawn({103, 24}, kBackground, [&](QPainter& painter) {
        DrawEmblem(painter, QRectF(1, 2, 20, 20));
        const QPainterPath word = Placed(TextPath(font, "VELMORAN", {0, 15}), 24);
        painter.fillPath(word, kInk);
        const QRectF ink = word.boundingRect();
        const double left = std::floor(ink.left());
        painter.fillRect(QRectF(left, 17, std::ceil(ink.right()) - left, 1), kAccent);
    });
}

// Bitmap 105: a badge inside the left 60 columns and top 39 rows, where the control that
// shows the bitmap ends: a plug and "VXI" in white on a deep blue band, "plug&play" on white.
QImage StandardLogo(const QRawFont& titleFont, const QRawFont& textFont) {
    return Drawn({77, 41}, kBackground, [&](QPainter& painter) {
        constexpr double kWidth = 60;
        QPainterPath outline;
        outline.addRoundedRect(QRectF(0.5, 0.5, kWidth - 1, 38), 4, 4);
        QPainterPath band;
        band.addRect(QRectF(0, 0, kWidth, 22));
        painter.fillPath(outline, kWhite);
        painter.fillPath(outline.intersected(band), kInk);
        painter.strokePath(outline, QPen(kInk, 1));

        // The plug and the name, centred together on the band.
        constexpr double kPlugWidth = 15;
        constexpr double kGap = 4;
        const QPainterPath title = TextPath(titleFont, "VXI", {0, 16}, 1);
        const double left =
            std::round((kWidth - kPlugWidth - kGap - title.boundingRect().width()) / 2);
        // Cable, body with a rounded back, two pins.
        QPainterPath plug;
        plug.setFillRule(Qt::WindingFill);
        plug.addRect(QRectF(left, 10, 4, 2));
        plug.addRoundedRect(QRectF(left + 3, 6, 8, 10), 2, 2);
        plug.addRect(QRectF(left + 7, 6, 4, 10));
        plug.addRect(QRectF(left + 11, 8, 4, 2));
        plug.addRect(QRectF(left + 11, 12, 4, 2));
        painter.fillPath(plug, kWhite);
        painter.fillPath(Placed(title, left + kPlugWidth + kGap), kWhite);

        const QPainterPath text = TextPath(textFont, "plug&play", {0, 32});
        painter.fillPath(Placed(text, std::round((kWidth - text.boundingRect().width()) / 2)),
                         kInk);
    });
}

// The application icon: the emblem alone on transparency, with a margin of a 32nd.
QImage Icon(int size) {
    return Drawn({size, size}, Qt::transparent, [size](QPainter& painter) {
        const double margin = size / 32.0;
        DrawEmblem(painter, QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
    });
}

bool Save(const QImage& image, const QDir& dir, const QString& name) {
    if (!image.save(dir.filePath(name), "PNG")) {
        std::fprintf(stderr, "sfp_artwork: cannot write %s\n", qPrintable(dir.filePath(name)));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sfp_artwork FONT-FILE OUTPUT-DIR\n");
        return 2;
    }
    // The tool runs during the build, where there may be no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    const QString fontFile = QString::fromLocal8Bit(argv[1]);
    const std::optional<QRawFont> wordmark = LoadFont(fontFile, 10);
    const std::optional<QRawFont> title = LoadFont(fontFile, 15);
    if (!wordmark || !title) {
        std::fprintf(stderr, "sfp_artwork: cannot read the font %s\n", argv[1]);
        return 1;
    }
    const QDir dir(QString::fromLocal8Bit(argv[2]));
    if (!dir.mkpath(".")) {
        std::fprintf(stderr, "sfp_artwork: cannot make the folder %s\n", argv[2]);
        return 1;
    }

    bool written =
        Save(Quantise(MakerLogo(*wordmark), OpaquePalette()), dir, "maker-logo-104.png") &&
        Save(Quantise(StandardLogo(*title, *wordmark), OpaquePalette()), dir,
             "standard-logo-105.png") &&
        Save(Quantise(Icon(32), IconPalette()), dir, "app-icon-2.png");
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        written = written && Save(Icon(size), dir, QString("app-icon-%1.png").arg(size));
    }
    return written ? 0 : 1;
}
