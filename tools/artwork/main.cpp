// Draws every picture of the desktop program and writes it as <folder>/<resource number>.png, and the
// program icon for the desktop menu as <icon folder>/olvix-<size>.png in the sizes of the icon theme.
//
//   olvix-artwork [folder]      (default: resources/bitmaps and resources/icons of the source tree;
//                               with a folder, the icons go into it too)
//   olvix-artwork --preview <file.png> [page background id] [folder]
//                               the window put together from the written pictures, one page shown
//
// All pictures are opaque. A button is stretched over its rectangle and shows its picture as it is, so
// each button picture starts from a copy of the background that lies under the button (the window
// frame, or the page background at the button's place) and is drawn on top of that: its rounded
// corners then blend into what surrounds them whatever way the button is painted. The areas under the
// buttons are kept uniform from left to right, so a button that moves sideways (the help button) still
// matches.
//
// The main window picture is exactly black (0, 0, 0) outside its rounded outline, where the window is
// transparent, and nowhere black inside it.
//
// The program icon (128) is the one picture with transparency: a rounded tile on a clear background, as
// window lists and menus show icons.

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextStream>
#include <QtMath>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The colours of the program. Dark navy for the frame, a brighter blue for the pages that carry white
// text, light grey-blue and white for the pages that carry black text, one blue accent.
const QColor kFrame(16, 38, 63);
const QColor kFrameLine(44, 76, 110);
const QColor kTile(26, 55, 87);
const QColor kTileEdge(39, 72, 108);
const QColor kIconOnDark(214, 228, 242);
const QColor kLabelOnDark(168, 192, 217);
const QColor kAccentTop(58, 150, 235);
const QColor kAccentBottom(29, 107, 189);
const QColor kAccentEdge(24, 92, 166);
const QColor kHeroTop(31, 93, 150);
const QColor kHeroBottom(17, 56, 96);
const QColor kHistoryTop(27, 78, 125);
const QColor kHistoryBottom(14, 45, 78);
const QColor kPageGrey(233, 238, 243);
const QColor kCard(255, 255, 255);
const QColor kCardEdge(210, 220, 231);
const QColor kSeparator(214, 223, 233);
const QColor kInk(28, 72, 115);
const QColor kButtonEdge(190, 204, 219);
const QColor kWarm(242, 160, 72);
const QColor kDanger(222, 68, 74);
const QColor kDangerDark(176, 44, 50);
const QColor kPdfRed(210, 52, 52);
const QColor kExcelGreen(30, 132, 76);
const QColor kUpperLimit(255, 138, 128);
const QColor kLowerLimit(140, 186, 255);

constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 768;
constexpr double kWindowRadius = 14.0;
const QRect kPageArea(140, 40, 860, 700);

QImage newImage(int width, int height, const QColor& fill) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

void prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

QFont uiFont(double pixelSize, QFont::Weight weight = QFont::Normal, int stretch = QFont::Unstretched) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    font.setStretch(stretch);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QPen linePen(const QColor& colour, double width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QLinearGradient vertical(double top, double bottom, const QColor& from, const QColor& to) {
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    return g;
}

QColor withAlpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

// A filled arrow head whose tip is at `tip`, pointing along `direction` (any length).
void arrowHead(QPainter& p, QPointF tip, QPointF direction, double length, double halfWidth, const QColor& colour) {
    const double norm = std::hypot(direction.x(), direction.y());
    const QPointF d = direction / norm;
    const QPointF n(-d.y(), d.x());
    const QPointF base = tip - d * length;
    const QPolygonF head({tip, base + n * halfWidth, base - n * halfWidth});
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(head);
}

// ---------------------------------------------------------------------------------------------------
// Icons, drawn in a 48 x 48 design square that the caller maps onto its box.

enum class Icon {
    SystemInformation,
    Parameters,
    Chart,
    Table,
    History,
    Pdf,
    Excel,
    Product,
    Transport,
    LateralMagnification,
    LateralReduction,
    OverallMagnification,
    OverallReduction,
    ShiftLeft,
    ShiftRight,
    Restore,
    Help,
    Reset,
    Thermometer,
};

struct IconColours {
    QColor ink;  // strokes
    QColor fill; // the colour behind the icon, for knobs and holes
};

void drawHistoryArrow(QPainter& p, const QPointF& centre, double radius, const QColor& ink, double width) {
    // An arc running counter-clockwise (back in time) from the lower left round to the upper left.
    const double startDeg = 205.0;
    const double spanDeg = 290.0;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    p.setPen(linePen(ink, width));
    p.setBrush(Qt::NoBrush);
    p.drawArc(box, qRound(startDeg * 16), qRound(spanDeg * 16));
    const double endRad = qDegreesToRadians(startDeg + spanDeg);
    const QPointF end(centre.x() + radius * std::cos(endRad), centre.y() - radius * std::sin(endRad));
    const QPointF tangent(-std::sin(endRad), -std::cos(endRad));
    arrowHead(p, end + tangent * 4.5, tangent, 9.0, 5.5, ink);
}

void drawDocument(QPainter& p, const IconColours& c, const QColor& badge, const QString& badgeText) {
    QPainterPath page;
    page.moveTo(12, 4);
    page.lineTo(29, 4);
    page.lineTo(39, 14);
    page.lineTo(39, 44);
    page.lineTo(12, 44);
    page.closeSubpath();
    p.setPen(linePen(c.ink, 3.0));
    p.setBrush(c.fill);
    p.drawPath(page);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(29, 4), QPointF(29, 14), QPointF(39, 14)}));
    // Lines of text below the badge.
    p.setPen(linePen(c.ink, 2.2));
    p.drawLine(QPointF(18, 37), QPointF(33, 37));
    // The badge that names the format.
    const QRectF badgeBox(3, 18, 32, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(badge);
    p.drawRoundedRect(badgeBox, 3, 3);
    p.setPen(Qt::white);
    p.setFont(uiFont(10.5, QFont::Bold, QFont::SemiCondensed));
    p.drawText(badgeBox, Qt::AlignCenter, badgeText);
}

void drawIcon(QPainter& p, Icon icon, const QRectF& box, const IconColours& c) {
    p.save();
    p.translate(box.topLeft());
    p.scale(box.width() / 48.0, box.height() / 48.0);
    p.setBrush(Qt::NoBrush);
    const QPen pen = linePen(c.ink, 3.2);
    p.setPen(pen);
    switch (icon) {
    case Icon::SystemInformation:
        p.drawEllipse(QPointF(24, 24), 19, 19);
        p.setPen(Qt::NoPen);
        p.setBrush(c.ink);
        p.drawEllipse(QPointF(24, 14.5), 2.8, 2.8);
        p.setPen(linePen(c.ink, 4.0));
        p.drawLine(QPointF(24, 21.5), QPointF(24, 34));
        break;
    case Icon::Parameters: {
        const double ys[3] = {12, 24, 36};
        const double knobs[3] = {31, 16, 26};
        for (int i = 0; i < 3; ++i) {
            p.setPen(linePen(c.ink, 3.0));
            p.drawLine(QPointF(6, ys[i]), QPointF(42, ys[i]));
        }
        for (int i = 0; i < 3; ++i) {
            p.setPen(linePen(c.ink, 3.0));
            p.setBrush(c.fill);
            p.drawEllipse(QPointF(knobs[i], ys[i]), 4.6, 4.6);
        }
        break;
    }
    case Icon::Chart:
        p.drawPolyline(QPolygonF({QPointF(7, 6), QPointF(7, 41), QPointF(43, 41)}));
        p.setPen(QPen(kWarm, 2.4, Qt::DashLine, Qt::FlatCap));
        p.drawLine(QPointF(11, 13), QPointF(43, 13));
        p.setPen(linePen(c.ink, 3.2));
        p.drawPolyline(QPolygonF({QPointF(12, 33), QPointF(18.5, 25), QPointF(24.5, 29), QPointF(31, 18),
                                  QPointF(37, 22), QPointF(42, 16)}));
        break;
    case Icon::Table: {
        const QRectF frame(6, 8, 36, 32);
        QPainterPath outline;
        outline.addRoundedRect(frame, 4, 4);
        p.save();
        p.setClipPath(outline);
        p.fillRect(QRectF(frame.left(), frame.top(), frame.width(), 9), c.ink);
        p.restore();
        p.setPen(linePen(c.ink, 3.0));
        p.drawPath(outline);
        p.setPen(linePen(c.ink, 2.2));
        p.drawLine(QPointF(7.5, 25), QPointF(40.5, 25));
        p.drawLine(QPointF(7.5, 32.5), QPointF(40.5, 32.5));
        p.drawLine(QPointF(18, 17), QPointF(18, 38.5));
        break;
    }
    case Icon::History:
        drawHistoryArrow(p, QPointF(24, 25), 18, c.ink, 3.2);
        p.setPen(linePen(c.ink, 3.2));
        p.drawLine(QPointF(24, 25), QPointF(24, 15));
        p.drawLine(QPointF(24, 25), QPointF(31, 30));
        break;
    case Icon::Pdf:
        drawDocument(p, c, kPdfRed, QStringLiteral("PDF"));
        break;
    case Icon::Excel:
        drawDocument(p, c, kExcelGreen, QStringLiteral("XLS"));
        break;
    case Icon::Product: {
        p.setPen(linePen(c.ink, 3.0));
        const QPolygonF cube({QPointF(24, 5), QPointF(41, 13.5), QPointF(41, 34.5), QPointF(24, 43), QPointF(7, 34.5),
                              QPointF(7, 13.5)});
        p.drawPolygon(cube);
        p.drawPolyline(QPolygonF({QPointF(7, 13.5), QPointF(24, 22), QPointF(41, 13.5)}));
        p.drawLine(QPointF(24, 22), QPointF(24, 43));
        p.setPen(linePen(c.ink, 2.4));
        p.drawLine(QPointF(15.5, 9.3), QPointF(32.5, 17.8));
        break;
    }
    case Icon::Transport:
        p.setPen(linePen(c.ink, 3.0));
        p.drawRoundedRect(QRectF(4, 11, 25, 22), 2, 2);
        p.drawPolyline(
            QPolygonF({QPointF(29, 17), QPointF(37, 17), QPointF(44, 25), QPointF(44, 33), QPointF(29, 33)}));
        p.setBrush(c.fill);
        p.drawEllipse(QPointF(13, 36), 4.6, 4.6);
        p.drawEllipse(QPointF(36, 36), 4.6, 4.6);
        break;
    case Icon::LateralMagnification:
        // Stretch along the time axis: arrows pushing outwards to two stops.
        p.setPen(linePen(c.ink, 3.6));
        p.drawLine(QPointF(4, 10), QPointF(4, 38));
        p.drawLine(QPointF(44, 10), QPointF(44, 38));
        p.drawLine(QPointF(18, 24), QPointF(30, 24));
        arrowHead(p, QPointF(10, 24), QPointF(-1, 0), 11, 8.5, c.ink);
        arrowHead(p, QPointF(38, 24), QPointF(1, 0), 11, 8.5, c.ink);
        break;
    case Icon::LateralReduction:
        // Squeeze along the time axis: arrows pushing inwards to a centre stop.
        p.setPen(linePen(c.ink, 3.6));
        p.drawLine(QPointF(24, 10), QPointF(24, 38));
        p.drawLine(QPointF(2, 24), QPointF(9, 24));
        p.drawLine(QPointF(39, 24), QPointF(46, 24));
        arrowHead(p, QPointF(19, 24), QPointF(1, 0), 11, 8.5, c.ink);
        arrowHead(p, QPointF(29, 24), QPointF(-1, 0), 11, 8.5, c.ink);
        break;
    case Icon::OverallMagnification:
    case Icon::OverallReduction:
        p.setPen(linePen(c.ink, 3.2));
        p.drawEllipse(QPointF(20, 20), 13, 13);
        p.setPen(linePen(c.ink, 5.5));
        p.drawLine(QPointF(30, 30), QPointF(41, 41));
        p.setPen(linePen(c.ink, 3.2));
        p.drawLine(QPointF(14, 20), QPointF(26, 20));
        if (icon == Icon::OverallMagnification)
            p.drawLine(QPointF(20, 14), QPointF(20, 26));
        break;
    case Icon::ShiftLeft:
    case Icon::ShiftRight: {
        const double s = icon == Icon::ShiftLeft ? -1.0 : 1.0;
        p.drawLine(QPointF(24 - 15 * s, 24), QPointF(24 + 9 * s, 24));
        arrowHead(p, QPointF(24 + 17 * s, 24), QPointF(s, 0), 11, 8, c.ink);
        p.setPen(linePen(c.ink, 3.2));
        p.drawLine(QPointF(24 - 19 * s, 13), QPointF(24 - 19 * s, 35));
        break;
    }
    case Icon::Restore: {
        const double a = 10; // arm length of the corner marks
        p.drawPolyline(QPolygonF({QPointF(5, 5 + a), QPointF(5, 5), QPointF(5 + a, 5)}));
        p.drawPolyline(QPolygonF({QPointF(43 - a, 5), QPointF(43, 5), QPointF(43, 5 + a)}));
        p.drawPolyline(QPolygonF({QPointF(5, 43 - a), QPointF(5, 43), QPointF(5 + a, 43)}));
        p.drawPolyline(QPolygonF({QPointF(43 - a, 43), QPointF(43, 43), QPointF(43, 43 - a)}));
        p.setPen(linePen(c.ink, 2.8));
        p.drawPolyline(
            QPolygonF({QPointF(13, 31), QPointF(19, 23), QPointF(25, 28), QPointF(30, 19), QPointF(35, 17)}));
        break;
    }
    case Icon::Help:
        p.drawEllipse(QPointF(24, 24), 19, 19);
        p.setPen(linePen(c.ink, 4.0));
        {
            QPainterPath hook;
            hook.moveTo(17.5, 18.5);
            hook.cubicTo(17.5, 10.5, 31, 10.5, 31, 18);
            hook.cubicTo(31, 23.5, 24, 23.5, 24, 29);
            p.drawPath(hook);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(c.ink);
        p.drawEllipse(QPointF(24, 35.5), 2.8, 2.8);
        break;
    case Icon::Reset:
        // A bin: the recorded data goes.
        p.setPen(linePen(c.ink, 3.4));
        p.drawLine(QPointF(8, 12), QPointF(40, 12));
        p.drawPolyline(QPolygonF({QPointF(18, 12), QPointF(18, 6.5), QPointF(30, 6.5), QPointF(30, 12)}));
        {
            QPainterPath body;
            body.moveTo(12, 12);
            body.lineTo(14, 42);
            body.lineTo(34, 42);
            body.lineTo(36, 12);
            p.drawPath(body);
        }
        p.setPen(linePen(c.ink, 2.8));
        p.drawLine(QPointF(20, 19), QPointF(20.5, 35));
        p.drawLine(QPointF(28, 19), QPointF(27.5, 35));
        break;
    case Icon::Thermometer: {
        // Outline of stem and bulb as one shape, the mercury inside.
        QPainterPath stem;
        stem.addRoundedRect(QRectF(18.5, 3, 11, 30), 5.5, 5.5);
        QPainterPath bulb;
        bulb.addEllipse(QPointF(24, 35), 9.5, 9.5);
        p.setPen(linePen(c.ink, 3.2));
        p.drawPath(stem.united(bulb));
        p.setPen(Qt::NoPen);
        p.setBrush(c.ink);
        p.drawEllipse(QPointF(24, 35), 5, 5);
        p.drawRoundedRect(QRectF(22, 14, 4, 20), 2, 2);
        break;
    }
    }
    p.restore();
}

// ---------------------------------------------------------------------------------------------------
// The program icon (128): the thermometer of the window title on the accent tile, drawn for each size
// rather than scaled, so the small sizes stay sharp.

const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int kProgramIconResourceSize = 256;

QImage programIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    prepare(p);
    // A small margin, as the icons of the theme keep, and a radius that reads as a tile at every size.
    const double margin = size <= 24 ? 0.5 : size / 16.0;
    const QRectF tile(margin, margin, size - 2 * margin, size - 2 * margin);
    const double radius = tile.width() * 0.22;
    p.setPen(QPen(kAccentEdge, std::max(1.0, size / 64.0)));
    p.setBrush(vertical(tile.top(), tile.bottom(), kAccentTop, kAccentBottom));
    p.drawRoundedRect(tile, radius, radius);
    // The small sizes give the thermometer more of the tile, so its outline stays a pixel wide.
    const double inset = tile.width() * (size <= 24 ? 0.04 : 0.14);
    drawIcon(p, Icon::Thermometer, tile.adjusted(inset, inset, -inset, -inset), {Qt::white, kAccentBottom});
    p.end();
    return image;
}

// ---------------------------------------------------------------------------------------------------
// The main window (129): frame, title, sidebar, the page area.

QPainterPath windowOutline() {
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, kWindowWidth, kWindowHeight), kWindowRadius, kWindowRadius);
    return outline;
}

QImage mainWindow() {
    QImage image = newImage(kWindowWidth, kWindowHeight, QColor(0, 0, 0));
    QPainter p(&image);
    prepare(p);
    p.fillPath(windowOutline(), kFrame);
    // A fine edge just inside the outline, so the window reads crisply against any desktop.
    p.setPen(QPen(kFrameLine, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, kWindowWidth - 1, kWindowHeight - 1), kWindowRadius - 0.5, kWindowRadius - 0.5);

    // Title in the top strip, left of the close and minimise buttons.
    const QRectF mark(150, 9, 24, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(mark.top(), mark.bottom(), kAccentTop, kAccentBottom));
    p.drawRoundedRect(mark, 6, 6);
    drawIcon(p, Icon::Thermometer, mark.adjusted(3, 3, -3, -3), {Qt::white, kAccentBottom});
    QFont titleFont = uiFont(16, QFont::Bold);
    p.setFont(titleFont);
    p.setPen(QColor(240, 246, 252));
    const QString name = QStringLiteral("Olvix");
    p.drawText(QPointF(184, 27), name);
    const double nameWidth = QFontMetricsF(titleFont).horizontalAdvance(name);
    p.setFont(uiFont(13));
    p.setPen(kLabelOnDark);
    p.drawText(QPointF(184 + nameWidth + 12, 27), QStringLiteral("Temperature Data Logger"));

    // The page area: the pages cover it; a light panel with a fine edge in case one does not.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(kPageArea, kPageGrey);
    p.setPen(kFrameLine);
    p.setBrush(Qt::NoBrush);
    p.drawRect(kPageArea.adjusted(-1, -1, 0, 0));

    // A divider between the five page buttons and the two report buttons.
    p.setPen(kFrameLine);
    p.drawLine(38, 545, 104, 545);
    p.end();
    return image;
}

// ---------------------------------------------------------------------------------------------------
// Page backgrounds.

// The system information page (158): the product's face, with a dark foot for the two white text lines.
constexpr int kInfoBandTop = 566;

QPainterPath temperatureCurve(double left, double right, double base, double amplitude) {
    // A calm, slightly wandering trace: a few cubic pieces through fixed points.
    const double ys[] = {0.55, 0.35, 0.48, 0.20, 0.42, 0.30, 0.62, 0.45, 0.52};
    const int n = int(sizeof(ys) / sizeof(ys[0]));
    const double step = (right - left) / (n - 1);
    QPainterPath path;
    path.moveTo(left, base - ys[0] * amplitude);
    for (int i = 1; i < n; ++i) {
        const double x0 = left + (i - 1) * step;
        const double x1 = left + i * step;
        const double y0 = base - ys[i - 1] * amplitude;
        const double y1 = base - ys[i] * amplitude;
        path.cubicTo(x0 + step * 0.5, y0, x1 - step * 0.5, y1, x1, y1);
    }
    return path;
}

void drawLogger(QPainter& p, const QPointF& centre) {
    const QRectF body(centre.x() - 120, centre.y() - 58, 240, 116);
    // Shadow on the page, then the USB plug, then the body.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(8, 28, 50, 90));
    p.drawRoundedRect(body.translated(0, 8), 26, 26);
    const QRectF plug(body.left() - 38, centre.y() - 17, 44, 34);
    p.setBrush(vertical(plug.top(), plug.bottom(), QColor(212, 221, 230), QColor(160, 174, 189)));
    p.drawRoundedRect(plug, 4, 4);
    p.setBrush(QColor(96, 112, 130));
    p.drawRect(QRectF(plug.left() + 9, centre.y() - 8, 8, 5));
    p.drawRect(QRectF(plug.left() + 9, centre.y() + 3, 8, 5));
    p.setBrush(vertical(body.top(), body.bottom(), QColor(248, 251, 253), QColor(214, 226, 238)));
    p.setPen(QPen(QColor(255, 255, 255, 160), 1.2));
    p.drawRoundedRect(body, 26, 26);

    // The display with a reading.
    const QRectF screen(body.left() + 24, body.top() + 24, 128, 68);
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(screen.top(), screen.bottom(), QColor(30, 60, 90), QColor(20, 44, 70)));
    p.drawRoundedRect(screen, 10, 10);
    p.setPen(QColor(132, 231, 204));
    p.setFont(uiFont(27, QFont::Bold));
    p.drawText(screen.adjusted(0, -6, 0, 0), Qt::AlignCenter, QStringLiteral("4.6°C"));
    p.setFont(uiFont(10, QFont::Bold));
    p.setPen(QColor(132, 231, 204, 170));
    p.drawText(screen.adjusted(0, 0, 0, -7), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("REC"));

    // Status light and the start button on the right of the body.
    const QPointF led(body.right() - 44, body.top() + 36);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(52, 199, 120, 70));
    p.drawEllipse(led, 10, 10);
    p.setBrush(QColor(52, 199, 120));
    p.drawEllipse(led, 5.5, 5.5);
    const QPointF key(body.right() - 44, body.bottom() - 32);
    p.setBrush(vertical(key.y() - 13, key.y() + 13, QColor(196, 210, 224), QColor(228, 236, 244)));
    p.setPen(QPen(QColor(170, 186, 203), 1.2));
    p.drawEllipse(key, 13, 13);
}

QImage systemInformationBackground() {
    QImage image = newImage(860, 700, kHeroBottom);
    QPainter p(&image);
    prepare(p);
    p.fillRect(image.rect(), vertical(0, 700, kHeroTop, kHeroBottom));

    // Name and purpose.
    p.setPen(Qt::white);
    p.setFont(uiFont(46, QFont::Bold));
    p.drawText(QRectF(0, 42, 860, 64), Qt::AlignCenter, QStringLiteral("Olvix"));
    p.setPen(QColor(196, 218, 240));
    p.setFont(uiFont(18));
    p.drawText(QRectF(0, 106, 860, 30), Qt::AlignCenter, QStringLiteral("USB Temperature Data Logger"));

    // A quiet chart behind the logger: grid, both limits, a trace.
    const double left = 70, right = 790, top = 186, bottom = 446;
    p.setPen(QPen(QColor(255, 255, 255, 22), 1.0));
    for (double y = top; y <= bottom + 0.5; y += 52)
        p.drawLine(QPointF(left, y), QPointF(right, y));
    QPen upper(withAlpha(kUpperLimit, 150), 2.0, Qt::CustomDashLine, Qt::FlatCap);
    upper.setDashPattern({5, 4});
    p.setPen(upper);
    p.drawLine(QPointF(left, top + 18), QPointF(right, top + 18));
    QPen lower(withAlpha(kLowerLimit, 150), 2.0, Qt::CustomDashLine, Qt::FlatCap);
    lower.setDashPattern({5, 4});
    p.setPen(lower);
    p.drawLine(QPointF(left, bottom - 18), QPointF(right, bottom - 18));
    const QPainterPath trace = temperatureCurve(left, right, bottom - 40, 190);
    QPainterPath area = trace;
    area.lineTo(right, bottom);
    area.lineTo(left, bottom);
    area.closeSubpath();
    QLinearGradient areaFill(0, top, 0, bottom);
    areaFill.setColorAt(0, QColor(255, 255, 255, 46));
    areaFill.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.fillPath(area, areaFill);
    p.setPen(linePen(QColor(255, 255, 255, 200), 2.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(trace);

    drawLogger(p, QPointF(448, 318));

    // The band under the two lines of product and company text.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(0, kInfoBandTop, 860, 700 - kInfoBandTop), QColor(14, 47, 82));
    p.setPen(QColor(255, 255, 255, 40));
    p.drawLine(0, kInfoBandTop, 859, kInfoBandTop);
    p.end();
    return image;
}

// The chart page (159): one white card for the summary texts and the chart, the zoom buttons below it.
QImage chartBackground() {
    QImage image = newImage(860, 700, kPageGrey);
    QPainter p(&image);
    prepare(p);
    p.setPen(QPen(kCardEdge, 1.0));
    p.setBrush(kCard);
    p.drawRoundedRect(QRectF(4.5, 4.5, 851, 638), 10, 10);
    p.setPen(QPen(kSeparator, 1.0));
    p.drawLine(QPointF(16, 155.5), QPointF(844, 155.5));
    p.end();
    return image;
}

// The parameter page (172, 884 x 768, shown squeezed to 860 x 700): one white card, three section
// icons with room for the section titles below them, two separator lines. Drawn in page coordinates
// so that everything lands on the page's controls after the squeeze.
QImage parameterBackground() {
    QImage image = newImage(884, 768, kPageGrey);
    QPainter p(&image);
    prepare(p);
    p.scale(884.0 / 860.0, 768.0 / 700.0);
    p.setPen(QPen(kCardEdge, 1.0));
    p.setBrush(kCard);
    p.drawRoundedRect(QRectF(4.5, 4.5, 851, 691), 10, 10);
    p.setPen(QPen(kSeparator, 1.0));
    p.drawLine(QPointF(20, 133.5), QPointF(840, 133.5));
    p.drawLine(QPointF(20, 496.5), QPointF(840, 496.5));

    struct Section {
        Icon icon;
        QPointF topLeft; // the badge sits above the section title, aligned with its left edge
    };
    const Section sections[] = {
        {Icon::Parameters, QPointF(35, 38)},
        {Icon::Product, QPointF(25, 273)},
        {Icon::Transport, QPointF(25, 548)},
    };
    for (const Section& s : sections) {
        const QRectF badge(s.topLeft, QSizeF(44, 44));
        p.setPen(Qt::NoPen);
        p.setBrush(vertical(badge.top(), badge.bottom(), kAccentTop, kAccentBottom));
        p.drawRoundedRect(badge, 10, 10);
        drawIcon(p, s.icon, badge.adjusted(9, 9, -9, -9), {Qt::white, kAccentBottom});
    }
    p.end();
    return image;
}

// The history page (179): dark blue for the white texts of the query area, a white mat around the
// list, a faint clock in the free corner.
QImage historyBackground() {
    QImage image = newImage(860, 700, kHistoryBottom);
    QPainter p(&image);
    prepare(p);
    p.fillRect(image.rect(), vertical(0, 700, kHistoryTop, kHistoryBottom));

    drawIcon(p, Icon::History, QRectF(20, 9, 22, 22), {Qt::white, kHistoryTop});
    p.setPen(Qt::white);
    p.setFont(uiFont(15, QFont::Bold));
    p.drawText(QPointF(50, 26), QStringLiteral("Download History"));

    p.setPen(QPen(QColor(255, 255, 255, 60), 1.0));
    p.setBrush(kCard);
    p.drawRoundedRect(QRectF(14.5, 34.5, 831, 471), 7, 7);

    const QRectF watermark(722, 556, 110, 110);
    drawIcon(p, Icon::History, watermark, {QColor(255, 255, 255, 16), Qt::transparent});
    p.end();
    return image;
}

// ---------------------------------------------------------------------------------------------------
// Buttons.

enum class Look { Normal, Active };

// A page button of the left column (86 x 86): icon and a short name on a rounded tile.
QImage pageButton(const QImage& window, QPoint at, Icon icon, const QString& label, Look look) {
    QImage image = window.copy(QRect(at, QSize(86, 86)));
    QPainter p(&image);
    prepare(p);
    const QRectF tile(3.5, 3.5, 79, 79);
    QColor ink = kIconOnDark;
    QColor text = kLabelOnDark;
    QColor fill = kTile;
    if (look == Look::Active) {
        p.setPen(QPen(kAccentEdge, 1.0));
        p.setBrush(vertical(tile.top(), tile.bottom(), kAccentTop, kAccentBottom));
        ink = Qt::white;
        text = Qt::white;
        fill = kAccentBottom;
    } else {
        p.setPen(QPen(kTileEdge, 1.0));
        p.setBrush(kTile);
    }
    p.drawRoundedRect(tile, 15, 15);
    drawIcon(p, icon, QRectF(23, 11, 40, 40), {ink, fill});
    p.setPen(text);
    p.setFont(uiFont(11, QFont::Bold, QFont::SemiCondensed));
    p.drawText(QRectF(4, 56, 78, 20), Qt::AlignCenter, label);
    p.end();
    return image;
}

enum class Glyph { Close, Minimise };

// Close and minimise (38 x 38) in the top strip.
QImage captionButton(const QImage& window, QPoint at, Glyph glyph, const QColor& fill, const QColor& edge,
                     const QColor& ink) {
    QImage image = window.copy(QRect(at, QSize(38, 38)));
    QPainter p(&image);
    prepare(p);
    p.setPen(QPen(edge, 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(3.5, 3.5, 31, 31), 8, 8);
    p.setPen(linePen(ink, 2.4));
    if (glyph == Glyph::Close) {
        p.drawLine(QPointF(14, 14), QPointF(24, 24));
        p.drawLine(QPointF(24, 14), QPointF(14, 24));
    } else {
        p.drawLine(QPointF(13.5, 19), QPointF(24.5, 19));
    }
    // The lowest rows reach below the top strip, over the edge of the page area; keep them frame.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(0, kPageArea.top() - at.y(), 38, 38), kFrame);
    p.end();
    return image;
}

// A zoom button of the chart page (51 x 51).
QImage chartButton(const QImage& page, QPoint at, Icon icon, Look look) {
    QImage image = page.copy(QRect(at, QSize(51, 51)));
    QPainter p(&image);
    prepare(p);
    const QRectF tile(2.5, 2.5, 46, 46);
    QColor ink = kInk;
    QColor fill = kCard;
    if (look == Look::Active) {
        p.setPen(QPen(kAccentEdge, 1.0));
        p.setBrush(vertical(tile.top(), tile.bottom(), kAccentTop, kAccentBottom));
        ink = Qt::white;
        fill = kAccentBottom;
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(214, 223, 233));
        p.drawRoundedRect(tile.translated(0, 1.5), 10, 10);
        p.setPen(QPen(kButtonEdge, 1.0));
        p.setBrush(kCard);
    }
    p.drawRoundedRect(tile, 10, 10);
    drawIcon(p, icon, QRectF(10.5, 10.5, 30, 30), {ink, fill});
    p.end();
    return image;
}

// Help and Reset of the system information page (96 x 53): a word and an icon on a pill.
QImage wordButton(const QImage& page, QPoint at, Icon icon, const QString& word, const QColor& fill,
                  const QColor& ink) {
    QImage image = page.copy(QRect(at, QSize(96, 53)));
    QPainter p(&image);
    prepare(p);
    const QRectF pill(3, 5, 90, 42);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(6, 22, 40, 80));
    p.drawRoundedRect(pill.translated(0, 2.5), 12, 12);
    p.setBrush(fill);
    p.setPen(QPen(fill.darker(112), 1.0));
    p.drawRoundedRect(pill, 12, 12);

    const QFont font = uiFont(15, QFont::Bold);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(word);
    const double iconSize = 18;
    const double gap = 6;
    const double x = pill.left() + (pill.width() - (iconSize + gap + textWidth)) / 2.0;
    drawIcon(p, icon, QRectF(x, pill.center().y() - iconSize / 2.0, iconSize, iconSize), {ink, fill});
    p.setPen(ink);
    p.setFont(font);
    p.drawText(QRectF(x + iconSize + gap, pill.top(), textWidth + 2, pill.height()), Qt::AlignVCenter | Qt::AlignLeft,
               word);
    p.end();
    return image;
}

// ---------------------------------------------------------------------------------------------------
// Preview: the window as the program puts it together from the written pictures, with one page shown.

QImage preview(const QDir& folder, int pageBackground) {
    const auto load = [&folder](int id) {
        return QImage(folder.filePath(QString::number(id) + QStringLiteral(".png")));
    };
    QImage canvas = newImage(kWindowWidth, kWindowHeight, QColor(128, 128, 128));
    QPainter p(&canvas);
    p.drawImage(0, 0, load(129));
    const QImage page = load(pageBackground);
    p.drawImage(kPageArea, page);
    const int checkedPage = pageBackground == 158   ? 151
                            : pageBackground == 172 ? 145
                            : pageBackground == 159 ? 133
                                                    : 149;
    const struct {
        int normal, checked, x, y;
    } column[] = {{150, 151, 28, 20},  {144, 145, 28, 125}, {132, 133, 28, 230}, {152, 153, 28, 335},
                  {148, 149, 30, 450}, {146, 147, 28, 555}, {130, 131, 28, 660}};
    for (const auto& b : column)
        p.drawImage(b.x, b.y, load(b.checked == checkedPage ? b.checked : b.normal));
    p.drawImage(980, 5, load(155));
    p.drawImage(935, 5, load(175));
    if (pageBackground == 158) {
        p.drawImage(kPageArea.topLeft() + QPoint(340, 500), load(177));
        p.drawImage(kPageArea.topLeft() + QPoint(440, 500), load(178));
    }
    if (pageBackground == 159) {
        const int ids[] = {166, 160, 169, 170, 174};
        for (int i = 0; i < 5; ++i)
            p.drawImage(kPageArea.topLeft() + QPoint(270 + 80 * i, 645), load(ids[i]));
    }
    p.end();
    return canvas;
}

bool saveAs(const QImage& image, const QString& path, const QString& label) {
    QImageWriter writer(path, "png");
    writer.setQuality(0); // smallest file
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    std::printf("%4s  %4d x %3d  %s\n", qPrintable(label), image.width(), image.height(), qPrintable(path));
    return true;
}

bool save(const QImage& image, const QDir& folder, int id) {
    return saveAs(image, folder.filePath(QString::number(id) + QStringLiteral(".png")), QString::number(id));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args.at(0) == QStringLiteral("--preview")) {
        // olvix-artwork --preview <file.png> [page background id] [folder]
        const int page = args.size() > 2 ? args.at(2).toInt() : 158;
        const QDir from(args.size() > 3 ? args.at(3) : QStringLiteral(OLVIX_ARTWORK_DEFAULT_DIR));
        return preview(from, page).save(args.at(1)) ? 0 : 1;
    }
    const QString out = args.isEmpty() ? QStringLiteral(OLVIX_ARTWORK_DEFAULT_DIR) : args.at(0);
    const QString iconOut = args.isEmpty() ? QStringLiteral(OLVIX_ARTWORK_ICON_DIR) : args.at(0);
    for (const QString& path : {out, iconOut}) {
        if (!QDir(path).exists() && !QDir().mkpath(path)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
            return 1;
        }
    }
    const QDir folder(out);
    const QDir iconFolder(iconOut);

    const QImage window = mainWindow();
    const QImage info = systemInformationBackground();
    const QImage chart = chartBackground();

    struct Entry {
        int id;
        std::function<QImage()> draw;
    };
    // The page buttons at their places in the left column.
    struct PageButton {
        int normalId;
        int activeId;
        QPoint at;
        Icon icon;
        const char* label;
    };
    const PageButton pageButtons[] = {
        {150, 151, QPoint(28, 20), Icon::SystemInformation, "System Info"},
        {144, 145, QPoint(28, 125), Icon::Parameters, "Parameters"},
        {132, 133, QPoint(28, 230), Icon::Chart, "Chart"},
        {152, 153, QPoint(28, 335), Icon::Table, "Data Table"},
        {148, 149, QPoint(30, 450), Icon::History, "History"},
        {146, 147, QPoint(28, 555), Icon::Pdf, "Save PDF"},
        {130, 131, QPoint(28, 660), Icon::Excel, "Save Excel"},
    };
    struct ChartButton {
        int normalId;
        int pressedId;
        QPoint at;
        Icon icon;
    };
    const ChartButton chartButtons[] = {
        {166, 167, QPoint(270, 645), Icon::LateralReduction},
        {160, 161, QPoint(350, 645), Icon::LateralMagnification},
        {168, 169, QPoint(430, 645), Icon::OverallMagnification},
        {170, 171, QPoint(510, 645), Icon::OverallReduction},
        {162, 163, QPoint(270, 645), Icon::ShiftLeft}, // never shown; drawn on the same strip
        {164, 165, QPoint(350, 645), Icon::ShiftRight},
        {174, 173, QPoint(590, 645), Icon::Restore},
    };

    QList<Entry> entries;
    entries.append({128, [] { return programIcon(kProgramIconResourceSize); }});
    entries.append({129, [&] { return window; }});
    for (const PageButton& b : pageButtons) {
        const QString label = QString::fromLatin1(b.label);
        entries.append(
            {b.normalId, [&window, b, label] { return pageButton(window, b.at, b.icon, label, Look::Normal); }});
        entries.append(
            {b.activeId, [&window, b, label] { return pageButton(window, b.at, b.icon, label, Look::Active); }});
    }
    const QPoint closeAt(980, 5);
    const QPoint minimiseAt(935, 5);
    entries.append({155, [&] { return captionButton(window, closeAt, Glyph::Close, kTile, kTileEdge, kIconOnDark); }});
    entries.append({156, [&] { return captionButton(window, closeAt, Glyph::Close, kDanger, kDanger, Qt::white); }});
    entries.append(
        {154, [&] { return captionButton(window, closeAt, Glyph::Close, kDangerDark, kDangerDark, Qt::white); }});
    entries.append(
        {175, [&] { return captionButton(window, minimiseAt, Glyph::Minimise, kTile, kTileEdge, kIconOnDark); }});
    entries.append(
        {176,
         [&] { return captionButton(window, minimiseAt, Glyph::Minimise, kAccentBottom, kAccentEdge, Qt::white); }});
    entries.append({158, [&] { return info; }});
    entries.append({159, [&] { return chart; }});
    entries.append({172, [] { return parameterBackground(); }});
    entries.append({179, [] { return historyBackground(); }});
    for (const ChartButton& b : chartButtons) {
        entries.append({b.normalId, [&chart, b] { return chartButton(chart, b.at, b.icon, Look::Normal); }});
        entries.append({b.pressedId, [&chart, b] { return chartButton(chart, b.at, b.icon, Look::Active); }});
    }
    entries.append({177, [&] {
                        return wordButton(info, QPoint(340, 500), Icon::Help, QStringLiteral("Help"),
                                          QColor(246, 250, 253), kInk);
                    }});
    entries.append(
        {178,
         [&] { return wordButton(info, QPoint(440, 500), Icon::Reset, QStringLiteral("Reset"), kDanger, Qt::white); }});

    bool ok = true;
    for (const Entry& e : entries)
        ok = save(e.draw(), folder, e.id) && ok;
    for (int size : kIconSizes)
        ok = saveAs(programIcon(size), iconFolder.filePath(QStringLiteral("olvix-%1.png").arg(size)),
                    QStringLiteral("icon")) &&
             ok;
    return ok ? 0 : 1;
}
