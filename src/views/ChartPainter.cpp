#include "views/ChartPainter.h"

#include "views/ChartBitmap.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace {

const QColor kTickGrey(128, 128, 128);
const QColor kHoverBlue(64, 64, 228);

// The legend and axis titles: a song-style face of 10 points (13 pixels) with CJK coverage; where it is
// missing, a face whose Latin letters are half as wide as its CJK ones, as in the song faces.
QFont titleFont() {
    QFont font;
    font.setFamilies({QStringLiteral(u"\u5B8B\u4F53"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                      QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("WenQuanYi Zen Hei"),
                      QStringLiteral("Droid Sans Fallback")});
    font.setPixelSize(13);
    return font;
}

// Tick, time, limit and hover labels: a Times face of 7 points (9 pixels) where a hinted one is installed.
// The unhinted Times twins blur at this size, so without one a hinted sans face of nearly the same widths
// takes its place; every label still fits the room its position leaves.
QFont labelFont() {
    QFont font;
    font.setFamilies({QStringLiteral("times new roman"), QStringLiteral("Liberation Serif"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(9);
    return font;
}

// Black text on an opaque white cell, its top-left corner at (x, y).
void textOut(QPainter& painter, int x, int y, const QString& text) {
    const QFontMetrics metrics = painter.fontMetrics();
    painter.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()), Qt::white);
    painter.setPen(Qt::black);
    painter.drawText(x, y + metrics.ascent(), text);
}

QDateTime localTimeOf(const LoggerParameters& parameters, std::int64_t index) {
    return QDateTime::fromSecsSinceEpoch(sampleTime(parameters, index), Qt::LocalTime);
}

QPen solidPen(const QColor& color, int width = 1) {
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    return pen;
}

QPen dottedPen(const QColor& color) {
    return QPen(color, 1, Qt::DotLine, Qt::FlatCap, Qt::MiterJoin);
}

// Geometric pen of 3 pixels with flat ends and dashes of 8 pixels on, 8 off.
QPen limitPen(const QColor& color) {
    QPen pen(color, 3, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    const qreal unit = 8.0 / 3.0; // Qt counts dash lengths in pen widths
    pen.setDashPattern({unit, unit, unit, unit});
    return pen;
}

void drawLegend(QPainter& painter, int w, int h) {
    painter.setFont(titleFont());
    textOut(painter, 5, 3, QStringLiteral(u"Temperature\u2103"));
    textOut(painter, 110, 3, QStringLiteral("Normal"));
    painter.fillRect(QRect(155, 8, 15, 5), Qt::black);
    textOut(painter, 180, 3, QStringLiteral("Upper limit"));
    painter.fillRect(QRect(259, 7, 17, 7), Qt::red);
    textOut(painter, 295, 3, QStringLiteral("Lower limit"));
    painter.fillRect(QRect(374, 7, 17, 7), Qt::blue);
    textOut(painter, w + 30, h + 20, QStringLiteral("Time"));
}

void drawTicks(QPainter& painter, const ChartView& view) {
    const QPen grid = dottedPen(kTickGrey);
    for (const ChartTick& tick : view.ticks) {
        textOut(painter, tick.x1 + 10, tick.y1 + 15, QString::asprintf("%.1f", tick.value));
        painter.setPen(grid);
        painter.drawLine(tick.x1 + kChartImageLeft, tick.y1 + kChartImageTop, tick.x2 + kChartImageLeft,
                         tick.y2 + kChartImageTop);
    }
}

void drawTimeLabels(QPainter& painter, const ChartScene& scene) {
    const ChartView& view = *scene.view;
    const unsigned int span = view.span();
    for (unsigned int j = 0; j < 10; ++j) {
        const std::int64_t i = view.firstIndex + static_cast<std::int64_t>(span * j / 10);
        const QDateTime t = localTimeOf(scene.parameters, i);
        const int x = static_cast<int>(static_cast<unsigned int>(scene.plotWidth) * j / 10) + kChartImageLeft;
        const QDate d = t.date();
        const QTime c = t.time();
        textOut(painter, x, scene.plotHeight + 20, QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day()));
        textOut(painter, x, scene.plotHeight + 30,
                QString::asprintf("%02d:%02d:%02d", c.hour(), c.minute(), c.second()));
    }
}

// The curve: each segment takes the colour of the point where it ends (red beyond a limit, else black) and
// is drawn as a line of its own; a point outside the joining rule is skipped and the next segment starts
// from the last point joined.
void drawCurve(QPainter& painter, const ChartScene& scene, ChartTarget target) {
    const std::vector<ChartPoint>& points = scene.view->points;
    const int w = scene.plotWidth;
    const int h = scene.plotHeight;
    const ChartPoint& first = points.front();
    QPoint current(target == ChartTarget::Screen ? std::max(0, first.x) : first.x, std::max(0, first.y));
    current += QPoint(kChartImageLeft, kChartImageTop);

    const QPen black = solidPen(Qt::black);
    const QPen red = solidPen(Qt::red);
    int penRed = -1; // the pen changes only where the colour does
    for (const ChartPoint& p : points) {
        const bool joined =
            target == ChartTarget::Screen ? (p.x >= 0 && p.x <= w && p.y >= 0 && p.y <= h) : (p.y > 0 && p.y < h);
        if (!joined)
            continue;
        const int isRed = (p.alarmState == 1 || p.alarmState == -1) ? 1 : 0;
        if (isRed != penRed) {
            painter.setPen(isRed != 0 ? red : black);
            penRed = isRed;
        }
        const QPoint next(p.x + kChartImageLeft, p.y + kChartImageTop);
        painter.drawLine(current, next);
        current = next;
    }
}

void drawHover(QPainter& painter, const ChartScene& scene, ChartTarget target) {
    const ChartView& view = *scene.view;
    const int w = scene.plotWidth;
    const int h = scene.plotHeight;
    const int rx = scene.hoverX;
    const int ry = scene.hoverY;
    painter.setPen(dottedPen(kHoverBlue));
    painter.drawLine(rx + kChartImageLeft, kChartImageTop, rx + kChartImageLeft, h + kChartImageTop);

    const std::int64_t offset = w > 0 ? static_cast<std::int64_t>(view.span()) * std::max(0, rx) / w : 0;
    const std::int64_t i = view.firstIndex + offset;
    if (i < 0 || static_cast<std::size_t>(i) >= scene.samples->size())
        return; // a window without readings has nothing under the mouse
    const QDateTime t = localTimeOf(scene.parameters, i);
    const QDate d = t.date();
    const QTime c = t.time();
    const QStringList lines{QString::asprintf("ID:%d", static_cast<int>(i)),
                            QString::asprintf("Temp:%.1f", (*scene.samples)[static_cast<std::size_t>(i)].temperature) +
                                QStringLiteral(u"\u2103"),
                            QString::asprintf("Time:%04d-%02d-%02d", d.year(), d.month(), d.day()),
                            QString::asprintf("%02d:%02d:%02d", c.hour(), c.minute(), c.second())};

    QRect box;
    bool rightAligned = false;
    if (target == ChartTarget::Report) {
        box = QRect(QPoint(rx + 37, ry + 35), QPoint(rx + 185 - 1, ry + 105 - 1));
    } else {
        if (w - rx > 150) {
            box.setLeft(rx + 37);
            box.setRight(rx + 135 - 1);
        } else {
            box.setLeft(rx - 63);
            box.setRight(rx + 35 - 1);
            rightAligned = true;
        }
        if (h - ry > 85) {
            box.setTop(ry + 35);
            box.setBottom(ry + 105 - 1);
        } else {
            box.setTop(ry - 30);
            box.setBottom(ry + 20 - 1);
        }
    }

    painter.save();
    painter.setClipRect(box);
    const QFontMetrics metrics = painter.fontMetrics();
    int y = box.top();
    for (const QString& line : lines) {
        const int width = metrics.horizontalAdvance(line);
        const int x = rightAligned ? box.right() + 1 - width : box.left();
        textOut(painter, x, y, line);
        y += metrics.height();
    }
    painter.restore();
}

void drawLimit(QPainter& painter, const ChartScene& scene, const ChartLine& line, double value, const QColor& color) {
    const int w = scene.plotWidth;
    if (!(line.y1 > 0 && line.y1 < scene.plotHeight))
        return;
    textOut(painter, line.x1 + w + kChartImageLeft, line.y1 + 15, QString::asprintf("%.1f", value));
    painter.setPen(limitPen(color));
    painter.drawLine(line.x1 + kChartImageLeft, line.y1 + kChartImageTop, line.x2 + kChartImageLeft,
                     line.y2 + kChartImageTop);
}

} // namespace

void paintChart(QPainter& painter, const ChartScene& scene, ChartTarget target) {
    const int w = scene.plotWidth;
    const int h = scene.plotHeight;
    painter.save();
    painter.setClipRect(0, 0, w + 65, h + 50, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(0, 0, w + 65, h + 50, Qt::white);

    painter.setPen(solidPen(Qt::black));
    painter.setBrush(Qt::white);
    painter.drawRect(kChartImageLeft, kChartImageTop, w - 1, h - 1);
    painter.setBrush(Qt::NoBrush);

    drawLegend(painter, w, h);
    if (scene.view != nullptr && scene.samples != nullptr && !scene.view->points.empty()) {
        painter.setFont(labelFont());
        drawTicks(painter, *scene.view);
        // A grid line on the plot's top or bottom edge would leave the frame dotted: the frame goes over the
        // grid again, under the curve.
        painter.setPen(solidPen(Qt::black));
        painter.drawRect(kChartImageLeft, kChartImageTop, w - 1, h - 1);
        drawTimeLabels(painter, scene);
        drawCurve(painter, scene, target);
        if (scene.hoverActive)
            drawHover(painter, scene, target);
        drawLimit(painter, scene, scene.view->upperLimitLine, scene.upperLimit, Qt::red);
        drawLimit(painter, scene, scene.view->lowerLimitLine, scene.lowerLimit, Qt::blue);
    }
    painter.restore();
}

QImage drawChart(const ChartScene& scene, ChartTarget target) {
    QImage image(scene.plotWidth + 65, scene.plotHeight + 50, QImage::Format_RGB32);
    QPainter painter(&image);
    paintChart(painter, scene, target);
    return image;
}

QImage drawReportImage(const ChartScene& scene) {
    QImage image(kChartControlWidth, kChartControlHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // The chart as drawn for the screen, copied to (1, 1); the first and last column and row stay black.
    painter.translate(1, 1);
    paintChart(painter, scene, ChartTarget::Report);
    return image;
}
