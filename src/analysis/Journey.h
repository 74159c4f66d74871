#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// A product batch's whole journey: every download whose product list names the batch is one leg, and
// the legs are put together on one time line. Each reading covers one log interval from its time; a
// leg covers its readings' intervals. Where loggers overlap, every second is counted once, by the
// worst logger: the reading farthest beyond its own leg's limits (else, for the mean kinetic
// temperature, the warmest). Time no logger covers is a gap.

// The default of [Journey] MaxGapMinutes: a longer gap fails the journey.
constexpr int kDefaultMaxGapMinutes = 60;

struct JourneyReading {
    std::int64_t time = 0; // seconds since the epoch, start of the interval it covers
    double temperature = 0;
    int alarmState = 0; // +1 above the leg's upper limit, -1 below its lower limit
};

struct JourneyLeg {
    QString source; // the file, or the archive's key
    QString sha256;
    QString serial;
    QString deliveryCompany;
    QString receivingCompany;
    QString transportCompany;
    QString productName;  // the product the leg's list names under the batch
    QByteArray download;  // the 16384 bytes of the download
    int lowerLimit = 0;
    int upperLimit = 0;
    int intervalSeconds = 0;
    bool temperaturesTrusted = true;      // false: the reference tables cannot be trusted for this logger
    std::vector<JourneyReading> readings; // in time order, one interval apart

    std::int64_t startTime() const { return readings.empty() ? 0 : readings.front().time; }
    // The end of the last reading's interval.
    std::int64_t stopTime() const { return readings.empty() ? 0 : readings.back().time + intervalSeconds; }
};

// The leg's own figures, as its download's check gives them.
struct JourneyLegFigures {
    double minimum = 0;
    double maximum = 0;
    std::int64_t secondsAboveUpper = 0;
    std::int64_t secondsBelowLower = 0;
    bool passed = false; // every reading within the limits, and the temperatures trusted
};

struct JourneyGap {
    std::int64_t start = 0;
    std::int64_t seconds = 0;
};

struct JourneyOverlap {
    std::int64_t start = 0;
    std::int64_t seconds = 0;
    QStringList legs;              // the sources of the legs that overlap in it
    double largestDifference = 0;  // between two loggers at one time, in degrees
    std::int64_t differenceAt = 0; // when
};

struct Journey {
    QString batch;
    std::vector<JourneyLeg> legs; // ordered by start time
    std::vector<JourneyLegFigures> figures;
    std::vector<JourneyGap> gaps;
    std::vector<JourneyOverlap> overlaps;
    std::int64_t coveredSeconds = 0;
    std::int64_t secondsAboveUpper = 0;
    std::int64_t secondsBelowLower = 0;
    double minimum = 0;
    double maximum = 0;
    double meanKineticTemperature = 0; // degrees Celsius, over the covered time
    std::int64_t maxGapSeconds = 0;
    bool passed = false;
    // Why it did not pass, in words; empty when it passed.
    QStringList failures;
};

// Puts the legs together (any order). A journey without legs does not pass.
Journey buildJourney(const QString& batch, std::vector<JourneyLeg> legs, std::int64_t maxGapSeconds);
