/*
 * Writes a finished journey out as plain lines, without computing any of its figures anew.
 * journeyText works from the verdict through legs, gaps and overlaps to the totals and failures,
 * and journeyMinutes gives every duration the same form. Each line ends with a newline, the last
 * one too.
 */
#include "analysis/JourneyText.h"

#include "analysis/LogSummary.h"
#include "platform/NumberFormat.h"

// Whole minutes, with the seconds added only when some remain: 125 gives "2 min 5 s", 120 gives "2
// min".
QString journeyMinutes(std::int64_t seconds) {
    return QStringLiteral("%1 min").arg(seconds / 60) +
           (seconds % 60 ? QStringLiteral(" %1 s").arg(seconds % 60) : QString());
}

QString journeyText(const Journey& j) {
    QString out;
    const auto line = [&out](const QString& s) { out += s + QLatin1Char('\n'); };
    // One arg() a line: a text that holds "%1" is then never taken for a place of the next one.
    line(QStringLiteral("batch %1: %2 leg(s), %3")
             .arg(j.batch, QString::number(j.legs.size()), j.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL")));
    // legs and figures run in parallel: figures[i] belongs to legs[i], so the journey must hold a
    // figure for each leg in the same order.
    for (std::size_t i = 0; i < j.legs.size(); ++i) {
        const JourneyLeg& leg = j.legs[i];
        const JourneyLegFigures& f = j.figures[i];
        line(QStringLiteral("leg %1: %2  serial %3  %4 to %5  %6 -> %7  limits %8..%9  %10 readings  %11..%12  "
                            "above %13  below %14  %15  sha256 %16")
                 .arg(QString::number(i + 1), leg.source, leg.serial, formatIsoLocalTime(leg.startTime()),
                      formatIsoLocalTime(leg.stopTime()), leg.deliveryCompany, leg.receivingCompany,
                      QString::number(leg.lowerLimit), QString::number(leg.upperLimit),
                      QString::number(leg.readings.size()), formatFixed(f.minimum, 1), formatFixed(f.maximum, 1),
                      journeyMinutes(f.secondsAboveUpper), journeyMinutes(f.secondsBelowLower),
                      f.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"), leg.sha256));
    }
    for (const JourneyGap& g : j.gaps)
        line(QStringLiteral("gap: %1 for %2").arg(formatIsoLocalTime(g.start), journeyMinutes(g.seconds)));
    for (const JourneyOverlap& o : j.overlaps) {
        line(QStringLiteral("overlap: %1 for %2: %3; largest difference %4 at %5")
                 .arg(formatIsoLocalTime(o.start), journeyMinutes(o.seconds), o.legs.join(QStringLiteral(", ")),
                      formatFixed(o.largestDifference, 1), formatIsoLocalTime(o.differenceAt)));
    }
    line(QStringLiteral("covered %1, above the upper limit %2, below the lower limit %3")
             .arg(journeyMinutes(j.coveredSeconds), journeyMinutes(j.secondsAboveUpper), journeyMinutes(j.secondsBelowLower)));
    // Without covered time the extremes and the mean kinetic temperature describe no reading, so
    // the line is left out instead of showing their starting values as degrees.
    if (j.coveredSeconds > 0) {
        line(QStringLiteral("lowest %1, highest %2, mean kinetic temperature %3")
                 .arg(formatFixed(j.minimum, 1), formatFixed(j.maximum, 1), formatFixed(j.meanKineticTemperature, 2)));
    }
    for (const QString& failure : j.failures)
        line(QStringLiteral("failure: ") + failure);
    return out;
}

