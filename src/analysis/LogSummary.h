#pragma once

#include "logdata/LogData.h"

#include <QString>

#include <cstdint>
#include <optional>

// The figures of the current log that the chart page and the reports show.
struct LogSummary {
    double highestTemperature = -30.0;
    double lowestTemperature = 70.0;
    double averageTemperature = 0.0;
    int dataPoints = 0;
    std::int64_t startTime = 0;
    std::int64_t stopTime = 0;
    bool checkPassed = true;
    // False when the readings could not be converted because the reference tables cannot be trusted:
    // no temperature and no check result of this log is known (dataPoints and the times still are).
    bool temperaturesTrusted = true;

    // Highest, lowest and average are readings of the log, not the starting values of the search: a
    // log without readings, or one whose readings could not be converted, has none.
    bool hasTemperatures() const { return temperaturesTrusted && dataPoints > 0; }
};

// The text shown in place of a temperature, limit or check result that is not known.
inline const QString kUnknownValueText = QStringLiteral("--");

// One pass over the samples in log order. Never fails; a log without samples gives -30.0, 70.0, 0.0.
LogSummary ComputeLogSummary(const LogData& log);

// The same for readings converted with `calibrated`. When that table is not usable (built from damaged
// reference tables) the summary has temperaturesTrusted false and counts the readings from the codes.
LogSummary ComputeLogSummary(const LogData& log, const ResistanceTable& calibrated);

// "Check Result：PASS" or "Check Result：FAIL"; "Check Result：--" when the temperatures are not trusted.
QString FormatCheckResult(const LogSummary& summary);

// Device S/N, limits, start delay, log interval, alarm delay and log cycle, as the chart page shows them.
// A limit that is not known (the reference tables cannot be trusted) is shown as "--".
QString FormatDeviceInformation(const LoggerParameters& parameters, const QString& serialNumberText,
                                std::optional<double> lowerLimit, std::optional<double> upperLimit);

// Highest, average and lowest temperature, data points, start and stop time in local time. Without
// temperatures (hasTemperatures false) the three temperatures are shown as "--".
QString FormatLoggingSummary(const LogSummary& summary);

// "yyyy-MM-dd HH:mm:ss" of seconds since 1970 in local time, followed by " +hh:mm" (the offset from
// UTC) only when that local time occurs twice (platform/LocalTimeText.h).
QString formatLocalTime(std::int64_t secondsSinceEpoch);

// ISO 8601 local time with its offset from UTC, "yyyy-MM-ddTHH:mm:ss+hh:mm" (also "+00:00" for UTC).
QString formatIsoLocalTime(std::int64_t secondsSinceEpoch);
