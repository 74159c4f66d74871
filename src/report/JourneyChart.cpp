#include "report/JourneyChart.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Room around the plot: temperature labels on the left, the legend above, the time labels below.
constexpr double kLeft = 52;
constexpr double kRight = 16;
constexpr double kTop = 34;
constexpr double kBottom = 36;

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kGrid = 0xB0B0B0;
constexpr std::uint32_t kGapShade = 0xE2E2E2;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr double kLabelSize = 11;

// The advance of a text of digits, signs and Latin letters in the report font, close enough to place
// labels by their right edge or centre.
double textWidth(const QString& text, double pixelSize) {
    return 0.56 * pixelSize * text.size();
}

ChartDrawing::Step fill(const QRectF& rect, std::uint32_t rgb) {
    ChartDrawing::Step step;
    step.kind = ChartDrawing::Step::Kind::Fill;
    step.rect = rect;
    step.rgb = rgb;
    return step;
}

ChartDrawing::Step lines(std::uint32_t rgb, double width, std::vector<double> dashes = {}) {
    ChartDrawing::Step step;
    step.kind = ChartDrawing::Step::Kind::Lines;
    step.rgb = rgb;
    step.width = width;
    step.dashes = std::move(dashes);
    return step;
}

ChartDrawing::Step text(const QString& s, QPointF baseline, std::uint32_t rgb = kBlack, double size = kLabelSize) {
    ChartDrawing::Step step;
    step.kind = ChartDrawing::Step::Kind::Text;
    step.text = s;
    step.baseline = baseline;
    step.rgb = rgb;
    step.pixelSize = size;
    return step;
}

// A step of 1, 2 or 5 times a power of ten that gives at most about `count` intervals over `span`.
double niceStep(double span, int count) {
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw)
            return m * power;
    }
    return 10 * power;
}

QString degrees(double value) {
    // Whole steps print without decimals; the "C" text is plain ASCII, the same in every language.
    return std::fabs(value - std::round(value)) < 1e-9 ? QString::number(static_cast<long long>(std::llround(value)))
                                                       : QString::number(value, 'f', 1);
}

} // namespace

std::uint32_t journeyLegColour(int index) {
    static const std::uint32_t kColours[] = {0x1565C0, 0xE65100, 0x2E7D32, 0x6A1B9A, 0xC2185B,
                                             0x00838F, 0x795548, 0x827717, 0x455A64, 0xB71C1C};
    constexpr int kCount = sizeof(kColours) / sizeof(kColours[0]);
    return kColours[((index % kCount) + kCount) % kCount];
}

ChartDrawing drawJourneyChart(const Journey& journey, int width, int height) {
    ChartDrawing d;
    d.width = width;
    d.height = height;
    const QRectF plot(kLeft, kTop, std::max(1.0, width - kLeft - kRight), std::max(1.0, height - kTop - kBottom));
    d.steps.push_back(fill(QRectF(0, 0, width, height), kWhite));

    // The time axis spans every leg; the temperature axis every trusted reading and every limit.
    std::int64_t t0 = 0;
    std::int64_t t1 = 0;
    bool anyReadings = false;
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < journey.legs.size(); ++i) {
        const JourneyLeg& leg = journey.legs[i];
        if (leg.readings.empty())
            continue;
        t0 = anyReadings ? std::min(t0, leg.startTime()) : leg.startTime();
        t1 = anyReadings ? std::max(t1, leg.stopTime()) : leg.stopTime();
        anyReadings = true;
        if (!leg.temperaturesTrusted)
            continue;
        low = std::min(low, double(leg.lowerLimit));
        high = std::max(high, double(leg.upperLimit));
        for (const JourneyReading& r : leg.readings) {
            low = std::min(low, r.temperature);
            high = std::max(high, r.temperature);
        }
    }
    if (!(low <= high)) {
        low = 0;
        high = 10;
    }
    const double step = niceStep(std::max(high - low, 1.0), 8);
    low = std::floor(low / step) * step - (low - std::floor(low / step) * step < step / 4 ? step : 0);
    high = std::ceil(high / step) * step + (std::ceil(high / step) * step - high < step / 4 ? step : 0);
    const bool hasTime = t1 > t0;
    const auto x = [&](std::int64_t t) {
        return hasTime ? plot.left() + plot.width() * double(t - t0) / double(t1 - t0) : plot.left();
    };
    const auto y = [&](double temperature) {
        return plot.bottom() - plot.height() * (temperature - low) / (high - low);
    };

    // Gaps first, so that everything else is drawn over their shade.
    for (const JourneyGap& gap : journey.gaps) {
        if (hasTime)
            d.steps.push_back(fill(QRectF(QPointF(x(gap.start), plot.top()),
                                          QPointF(x(gap.start + gap.seconds), plot.bottom())),
                                   kGapShade));
    }

    // Temperature grid and labels.
    ChartDrawing::Step grid = lines(kGrid, 0.5, {2, 2});
    for (double v = low; v <= high + step / 1000; v += step) {
        const double yy = y(v);
        if (v > low + step / 1000 && v < high - step / 1000)
            grid.lines.emplace_back(plot.left(), yy, plot.right(), yy);
        const QString label = degrees(v);
        d.steps.push_back(text(label, QPointF(plot.left() - 5 - textWidth(label, kLabelSize), yy + kLabelSize * 0.35)));
    }
    d.steps.push_back(text(QStringLiteral("\u00B0C"), QPointF(6, kTop - 8)));

    // Time grid and labels: about six, each "MM-dd HH:mm" in local time.
    if (hasTime) {
        const int count = std::max(2, std::min(6, static_cast<int>(plot.width() / 110)));
        for (int k = 0; k <= count; ++k) {
            const std::int64_t t = t0 + (t1 - t0) * k / count;
            const double xx = x(t);
            if (k > 0 && k < count)
                grid.lines.emplace_back(xx, plot.top(), xx, plot.bottom());
            const QDateTime local = QDateTime::fromSecsSinceEpoch(t, Qt::LocalTime);
            const QString date = local.toString(QStringLiteral("yyyy-MM-dd"));
            const QString time = local.toString(QStringLiteral("HH:mm"));
            const double dateLeft =
                std::clamp(xx - textWidth(date, kLabelSize) / 2, 2.0, width - 2 - textWidth(date, kLabelSize));
            d.steps.push_back(text(time, QPointF(dateLeft + (textWidth(date, kLabelSize) - textWidth(time, kLabelSize)) / 2,
                                               plot.bottom() + 14)));
            d.steps.push_back(text(date, QPointF(dateLeft, plot.bottom() + 28)));
        }
    }
    d.steps.push_back(std::move(grid));

    // Each leg: its limits dashed over its own time, then its curve, in its colour. A reading's point
    // stands at the start of its interval; points that fall into one pixel column are drawn as the
    // column's span, so a long leg gives lines of the plot's width, not of its readings.
    for (std::size_t i = 0; i < journey.legs.size(); ++i) {
        const JourneyLeg& leg = journey.legs[i];
        if (!leg.temperaturesTrusted || leg.readings.empty() || !hasTime)
            continue;
        const std::uint32_t colour = journeyLegColour(static_cast<int>(i));
        ChartDrawing::Step limits = lines(colour, 1.2, {6, 3});
        const double left = x(leg.startTime());
        const double right = x(leg.stopTime());
        limits.lines.emplace_back(left, y(leg.upperLimit), right, y(leg.upperLimit));
        limits.lines.emplace_back(left, y(leg.lowerLimit), right, y(leg.lowerLimit));
        d.steps.push_back(std::move(limits));

        ChartDrawing::Step curve = lines(colour, 1.5);
        QPointF last(x(leg.readings.front().time), y(leg.readings.front().temperature));
        double column = std::floor(last.x());
        double columnLow = last.y();
        double columnHigh = last.y();
        const auto flushColumn = [&] {
            if (columnHigh > columnLow)
                curve.lines.emplace_back(QPointF(column + 0.5, columnLow), QPointF(column + 0.5, columnHigh));
        };
        for (std::size_t k = 1; k < leg.readings.size(); ++k) {
            const QPointF p(x(leg.readings[k].time), y(leg.readings[k].temperature));
            if (std::floor(p.x()) == column) {
                columnLow = std::min(columnLow, p.y());
                columnHigh = std::max(columnHigh, p.y());
                last = p;
                continue;
            }
            flushColumn();
            curve.lines.emplace_back(last, p);
            last = p;
            column = std::floor(p.x());
            columnLow = columnHigh = p.y();
        }
        flushColumn();
        if (curve.lines.empty()) // one reading: a short mark over its interval
            curve.lines.emplace_back(last, QPointF(std::max(right, last.x() + 2), last.y()));
        d.steps.push_back(std::move(curve));
    }

    // The frame over everything in the plot.
    ChartDrawing::Step frame = lines(kBlack, 1);
    frame.lines = {QLineF(plot.topLeft(), plot.topRight()), QLineF(plot.topRight(), plot.bottomRight()),
                   QLineF(plot.bottomRight(), plot.bottomLeft()), QLineF(plot.bottomLeft(), plot.topLeft())};
    d.steps.push_back(std::move(frame));

    // The legend above the plot: a colour mark and "n serial" for each leg while they fit one line, then
    // how many more there are (the lists under the chart name every leg with its number and colour).
    double lx = plot.left() + 24;
    const double ly = kTop - 12;
    for (std::size_t i = 0; i < journey.legs.size(); ++i) {
        const QString label = QStringLiteral("%1 %2").arg(i + 1).arg(journey.legs[i].serial);
        const double entry = 14 + textWidth(label, kLabelSize) + 12;
        const QString more = QStringLiteral("+%1 more").arg(journey.legs.size() - i);
        if (lx + entry > plot.right() - (i + 1 < journey.legs.size() ? textWidth(more, kLabelSize) : 0)) {
            d.steps.push_back(text(more, QPointF(lx, ly)));
            break;
        }
        d.steps.push_back(fill(QRectF(lx, ly - 8, 10, 8), journeyLegColour(static_cast<int>(i))));
        d.steps.push_back(text(label, QPointF(lx + 14, ly)));
        lx += entry;
    }
    if (!journey.gaps.empty()) {
        const QString label = QStringLiteral("no logger");
        const double gx = plot.right() - textWidth(label, kLabelSize) - 14;
        if (gx > lx) {
            d.steps.push_back(fill(QRectF(gx, ly - 8, 10, 8), kGapShade));
            d.steps.push_back(text(label, QPointF(gx + 14, ly)));
        }
    }
    return d;
}
