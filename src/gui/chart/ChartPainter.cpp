#include "gui/chart/ChartPainter.h"

#include "gui/chart/ChartBitmap.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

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

} // namespace

std::vector<ChartSegment> curveSegments(const ChartScene& scene, ChartTarget target) {
    std::vector<ChartSegment> segments;
    if (scene.view == nullptr || scene.view->points.empty())
        return segments;
    const std::vector<ChartPoint>& points = scene.view->points;
    const int w = scene.plotWidth;
    const int h = scene.plotHeight;
    const ChartPoint& first = points.front();
    QPoint current(target == ChartTarget::Screen ? std::max(0, first.x) : first.x, std::max(0, first.y));
    current += QPoint(kChartImageLeft, kChartImageTop);
    segments.reserve(points.size());
    for (const ChartPoint& p : points) {
        const bool joined =
            target == ChartTarget::Screen ? (p.x >= 0 && p.x <= w && p.y >= 0 && p.y <= h) : (p.y > 0 && p.y < h);
        if (!joined)
            continue;
        const QPoint next(p.x + kChartImageLeft, p.y + kChartImageTop);
        segments.push_back({current, next, p.alarmState == 1 || p.alarmState == -1});
        current = next;
    }
    return segments;
}

namespace {

// The pen of the curve: one pixel, solid, flat ends.
QPen curvePen(bool red) {
    return solidPen(red ? Qt::red : Qt::black);
}

// Whether a one-pixel line from (x, a) to (x, b) sets exactly the rows min(a, b) to max(a, b) - 1 of
// column x (the single row a when a = b), in either direction, as the raster engine draws into an image.
// Asked once of the engine itself; the reduction below relies on it.
bool verticalLinesDrawAsExpected() {
    static const bool expected = [] {
        const struct {
            int from, to, top, bottom;
        } cases[] = {{3, 9, 3, 8}, {9, 3, 3, 8}, {3, 3, 3, 3}, {3, 4, 3, 3}, {4, 3, 3, 3}, {0, 15, 0, 14}};
        for (const auto& c : cases) {
            QImage image(4, 16, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setClipRect(image.rect(), Qt::IntersectClip);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(curvePen(false));
            painter.drawLine(QPoint(1, c.from), QPoint(1, c.to));
            painter.end();
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const bool set = (image.pixel(x, y) & 0xFFFFFF) == 0;
                    if (set != (x == 1 && y >= c.top && y <= c.bottom))
                        return false;
                }
            }
        }
        return true;
    }();
    return expected;
}

// Rows of one pixel column, as sorted disjoint closed ranges.
class RowSet {
public:
    void clear() { m_ranges.clear(); }

    // The parts of [top, bottom] outside the set, top to bottom.
    void appendMissing(int top, int bottom, std::vector<std::pair<int, int>>& missing) const {
        auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), top,
                                   [](const std::pair<int, int>& r, int row) { return r.second < row; });
        int row = top;
        for (; it != m_ranges.end() && it->first <= bottom && row <= bottom; ++it) {
            if (it->first > row)
                missing.emplace_back(row, it->first - 1);
            row = std::max(row, it->second + 1);
        }
        if (row <= bottom)
            missing.emplace_back(row, bottom);
    }

    void add(int top, int bottom) {
        // Merged with every range that overlaps or touches it.
        auto first = std::lower_bound(m_ranges.begin(), m_ranges.end(), top - 1,
                                      [](const std::pair<int, int>& r, int row) { return r.second < row; });
        auto last = first;
        while (last != m_ranges.end() && last->first <= bottom + 1) {
            top = std::min(top, last->first);
            bottom = std::max(bottom, last->second);
            ++last;
        }
        first = m_ranges.erase(first, last);
        m_ranges.insert(first, {top, bottom});
    }

private:
    std::vector<std::pair<int, int>> m_ranges;
};

} // namespace

std::vector<ChartSegment> visibleCurveSegments(const std::vector<ChartSegment>& segments) {
    if (!verticalLinesDrawAsExpected())
        return segments;
    // Each pixel shows the colour of the last line drawn over it. Walking backwards, a vertical line
    // keeps only the rows of its column that no later vertical line sets, cut into pieces that set exactly
    // those rows; lines of other slopes are kept whole. In a log whose readings jump across the plot, a
    // dozen long lines share each column and most of their rows are drawn again later.
    std::vector<std::vector<ChartSegment>> pieces(segments.size());
    std::vector<char> whole(segments.size(), 1);
    int column = std::numeric_limits<int>::min();
    RowSet later;
    std::vector<std::pair<int, int>> missing;
    for (std::size_t i = segments.size(); i-- > 0;) {
        const ChartSegment& s = segments[i];
        if (s.from.x() != s.to.x())
            continue;
        if (s.from.x() != column) {
            column = s.from.x();
            later.clear();
        }
        const int top = std::min(s.from.y(), s.to.y());
        const int bottom = top == std::max(s.from.y(), s.to.y()) ? top : std::max(s.from.y(), s.to.y()) - 1;
        missing.clear();
        later.appendMissing(top, bottom, missing);
        later.add(top, bottom);
        if (missing.size() == 1 && missing.front() == std::make_pair(top, bottom))
            continue; // nothing of it is drawn again: drawn as it is
        whole[i] = 0;
        for (const auto& [from, to] : missing)
            pieces[i].push_back({QPoint(column, from), QPoint(column, to + 1), s.red});
    }
    std::vector<ChartSegment> visible;
    visible.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (whole[i])
            visible.push_back(segments[i]);
        else
            visible.insert(visible.end(), pieces[i].begin(), pieces[i].end());
    }
    return visible;
}

namespace {

// The curve: each segment takes the colour of the point where it ends (red beyond a limit, else black) and
// is drawn as a line of its own; a point outside the joining rule is skipped and the next segment starts
// from the last point joined. Into an image, rows that later lines draw over are left out: the pixels
// are those of drawing every segment in order.
void drawCurve(QPainter& painter, const ChartScene& scene, ChartTarget target) {
    const QPen black = curvePen(false);
    const QPen red = curvePen(true);
    std::vector<ChartSegment> segments = curveSegments(scene, target);
    if (painter.device() != nullptr && painter.device()->devType() == QInternal::Image &&
        painter.transform().type() <= QTransform::TxTranslate)
        segments = visibleCurveSegments(segments);
    int penRed = -1; // the pen changes only where the colour does
    for (const ChartSegment& segment : segments) {
        if (int(segment.red) != penRed) {
            painter.setPen(segment.red ? red : black);
            penRed = int(segment.red);
        }
        painter.drawLine(segment.from, segment.to);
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

namespace {

bool hasPoints(const ChartScene& scene) {
    return scene.view != nullptr && scene.samples != nullptr && !scene.view->points.empty();
}

} // namespace

void paintChartBase(QPainter& painter, const ChartScene& scene, ChartTarget target) {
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
    if (hasPoints(scene)) {
        painter.setFont(labelFont());
        drawTicks(painter, *scene.view);
        // A grid line on the plot's top or bottom edge would leave the frame dotted: the frame goes over the
        // grid again, under the curve.
        painter.setPen(solidPen(Qt::black));
        painter.drawRect(kChartImageLeft, kChartImageTop, w - 1, h - 1);
        drawTimeLabels(painter, scene);
        drawCurve(painter, scene, target);
    }
    painter.restore();
}

void paintChartOverlay(QPainter& painter, const ChartScene& scene, ChartTarget target) {
    if (!hasPoints(scene))
        return;
    painter.save();
    painter.setClipRect(0, 0, scene.plotWidth + 65, scene.plotHeight + 50, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(labelFont());
    if (scene.hoverActive)
        drawHover(painter, scene, target);
    drawLimit(painter, scene, scene.view->upperLimitLine, scene.upperLimit, Qt::red);
    drawLimit(painter, scene, scene.view->lowerLimitLine, scene.lowerLimit, Qt::blue);
    painter.restore();
}

void paintChart(QPainter& painter, const ChartScene& scene, ChartTarget target) {
    paintChartBase(painter, scene, target);
    paintChartOverlay(painter, scene, target);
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
