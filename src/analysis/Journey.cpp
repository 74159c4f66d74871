/*
 * Joins the downloads that name one batch into a single timeline and judges the whole transport.
 * The legs are first sorted and judged one by one; then a sweep cuts time at every reading
 * boundary and adds up, slice by slice, covered time, gaps, overlaps and time beyond the limits.
 * Whatever speaks against the journey is appended to failures, and the verdict is taken from that
 * list at the very end.
 */
#include "analysis/Journey.h"

#include "analysis/ColdChainAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// How far a reading lies beyond its leg's limits (degrees), or a negative value when within them.
double beyond(const JourneyReading& r, const JourneyLeg& leg) {
    if (r.alarmState > 0)
        return r.temperature - leg.upperLimit;
    if (r.alarmState < 0)
        return leg.lowerLimit - r.temperature;
    // The caller tests for >= 0, so a reading flagged as an alarm but lying exactly on the limit
    // still counts, with 0.
    return -1;
}

JourneyLegFigures figuresOf(const JourneyLeg& leg) {
    JourneyLegFigures f;
    f.passed = leg.temperaturesTrusted && !leg.readings.empty();
    // An empty leg leaves here as not passed, before the infinities below could end up in its
    // figures.
    if (leg.readings.empty())
        return f;
    f.minimum = std::numeric_limits<double>::infinity();
    f.maximum = -std::numeric_limits<double>::infinity();
    for (const JourneyReading& r : leg.readings) {
        f.minimum = std::min(f.minimum, r.temperature);
        f.maximum = std::max(f.maximum, r.temperature);
        if (r.alarmState > 0)
            f.secondsAboveUpper += leg.intervalSeconds;
        if (r.alarmState < 0)
            f.secondsBelowLower += leg.intervalSeconds;
    }
    f.passed = f.passed && f.secondsAboveUpper == 0 && f.secondsBelowLower == 0;
    return f;
}

// A leg whose readings cover time: trusted temperatures and a log interval.
bool covers(const JourneyLeg& leg) {
    // The interval test also guards the division in buildJourney, where only legs accepted here
    // become active.
    return leg.temperaturesTrusted && leg.intervalSeconds > 0 && !leg.readings.empty();
}

} // namespace

Journey buildJourney(const QString& batch, std::vector<JourneyLeg> legs, std::int64_t maxGapSeconds) {
    Journey j;
    j.batch = batch;
    j.maxGapSeconds = maxGapSeconds;
    // The sweep activates legs in order of start time, so this order is required. The source
    // breaks ties, which keeps the result independent of the order the legs came in.
    std::stable_sort(legs.begin(), legs.end(), [](const JourneyLeg& a, const JourneyLeg& b) {
        return a.startTime() != b.startTime() ? a.startTime() < b.startTime() : a.source < b.source;
    });
    j.legs = std::move(legs);
    for (const JourneyLeg& leg : j.legs) {
        j.figures.push_back(figuresOf(leg));
        if (!j.figures.back().passed) {
            // A trusted leg without readings has not passed either, and is reported as FAIL.
            j.failures.append(!leg.temperaturesTrusted
                                  ? QStringLiteral("leg %1: its temperatures cannot be trusted").arg(leg.source)
                                  : QStringLiteral("leg %1: FAIL").arg(leg.source));
        }
    }
    if (j.legs.empty())
        j.failures.append(QStringLiteral("no download names batch %1").arg(batch));

    // Every boundary of every reading's interval: between two of them, the same readings cover the time.
    std::vector<std::int64_t> points;
    for (const JourneyLeg& leg : j.legs) {
        if (!covers(leg))
            continue;
        for (const JourneyReading& r : leg.readings)
            points.push_back(r.time);
        points.push_back(leg.stopTime());
    }
    std::sort(points.begin(), points.end());
    // Without duplicates every slice is longer than zero, which the tests of gap.seconds and
    // overlap.seconds against 0 below depend on.
    points.erase(std::unique(points.begin(), points.end()), points.end());

    constexpr double kActivation = kDefaultActivationEnergy * 1000.0 / kGasConstant; // deltaH / R, kelvin
    double weighted = 0;
    double weights = 0;
    j.minimum = std::numeric_limits<double>::infinity();
    j.maximum = -std::numeric_limits<double>::infinity();
    std::size_t next = 0;            // the next leg (by start) not yet active
    std::vector<std::size_t> active; // legs that started and have not ended
    JourneyGap gap;
    JourneyOverlap overlap;
    // A length of zero means that nothing is open, so both closers may be called at any slice;
    // they store a run only if it has gathered time, then reset it.
    const auto closeGap = [&] {
        if (gap.seconds > 0)
            j.gaps.push_back(gap);
        gap = JourneyGap();
    };
    const auto closeOverlap = [&] {
        if (overlap.seconds > 0)
            j.overlaps.push_back(overlap);
        overlap = JourneyOverlap();
    };
    struct Covering {
        const JourneyReading* reading;
        const JourneyLeg* leg;
    };
    std::vector<Covering> covering;
    // Written as p + 1 because size() - 1 would wrap to a huge number when there are no points.
    for (std::size_t p = 0; p + 1 < points.size(); ++p) {
        const std::int64_t a = points[p];
        const std::int64_t length = points[p + 1] - a;
        while (next < j.legs.size() && j.legs[next].startTime() <= a) {
            if (covers(j.legs[next]))
                active.push_back(next);
            // Legs that cover no time are stepped over as well, otherwise one of them would keep
            // all later legs from becoming active.
            ++next;
        }
        // A leg's stop time is exclusive: a leg ending exactly where the slice starts no longer
        // covers it.
        active.erase(
            std::remove_if(active.begin(), active.end(), [&](std::size_t i) { return j.legs[i].stopTime() <= a; }),
            active.end());
        covering.clear();
        for (std::size_t i : active) {
            const JourneyLeg& leg = j.legs[i];
            // Finds the reading by arithmetic, taking the readings as evenly spaced. For a start
            // of 1000 and an interval of 300, a slice at 1700 gives 700 / 300 = 2, the third
            // reading.
            const std::int64_t k = (a - leg.startTime()) / leg.intervalSeconds;
            if (k >= 0 && k < static_cast<std::int64_t>(leg.readings.size()))
                covering.push_back({&leg.readings[static_cast<std::size_t>(k)], &leg});
        }
        if (covering.empty()) {
            if (gap.seconds == 0)
                gap.start = a;
            gap.seconds += length;
            closeOverlap();
            continue;
        }
        closeGap();
        j.coveredSeconds += length;
        const Covering* worst = &covering.front();
        double lowest = covering.front().reading->temperature;
        double highest = lowest;
        for (const Covering& c : covering) {
            // A slice counts once, for the reading furthest beyond its own leg's limits. With one
            // leg 1 degree above and another 2 degrees below, its length goes to the time below
            // only. On a tie the earlier leg wins.
            if (beyond(*c.reading, *c.leg) > beyond(*worst->reading, *worst->leg))
                worst = &c;
            lowest = std::min(lowest, c.reading->temperature);
            highest = std::max(highest, c.reading->temperature);
        }
        if (beyond(*worst->reading, *worst->leg) >= 0) {
            (worst->reading->alarmState > 0 ? j.secondsAboveUpper : j.secondsBelowLower) += length;
        }
        j.minimum = std::min(j.minimum, lowest);
        j.maximum = std::max(j.maximum, highest);
        // The warmest reading stands for the time in the mean kinetic temperature.
        weighted += static_cast<double>(length) * std::exp(-kActivation / (highest + 273.15));
        weights += static_cast<double>(length);
        if (covering.size() < 2) {
            closeOverlap();
            continue;
        }
        if (overlap.seconds == 0)
            overlap.start = a;
        overlap.seconds += length;
        for (const Covering& c : covering) {
            if (!overlap.legs.contains(c.leg->source))
                overlap.legs.append(c.leg->source);
        }
        // The first condition holds only for the first slice of an overlap, so differenceAt is set
        // even if the loggers agree exactly.
        if (overlap.seconds == length || highest - lowest > overlap.largestDifference) {
            overlap.largestDifference = highest - lowest;
            overlap.differenceAt = a;
        }
    }
    // An overlap that lasts up to the final point is still open when the loop ends and would be
    // lost without this.
    closeGap();
    closeOverlap();
    if (weights > 0) {
        j.meanKineticTemperature = kActivation / -std::log(weighted / weights) - 273.15;
    } else {
        // No time was covered, so the infinities are replaced before anyone reads them.
        j.minimum = 0;
        j.maximum = 0;
    }
    for (const JourneyGap& g : j.gaps) {
        // A gap of exactly maxGapSeconds is still accepted.
        if (g.seconds > maxGapSeconds)
            j.failures.append(
                QStringLiteral("a gap of %1 minutes, longer than %2").arg(g.seconds / 60).arg(maxGapSeconds / 60));
    }
    if (j.secondsAboveUpper > 0)
        j.failures.append(QStringLiteral("%1 seconds above the upper limit").arg(j.secondsAboveUpper));
    if (j.secondsBelowLower > 0)
        j.failures.append(QStringLiteral("%1 seconds below the lower limit").arg(j.secondsBelowLower));
    // Overlaps add no failure and so never affect the verdict; an empty journey fails through the
    // message added when there are no legs.
    j.passed = j.failures.isEmpty();
    return j;
}
