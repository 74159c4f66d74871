#pragma once

#include "logdata/LogData.h"

#include <QString>

#include <cstdint>

// The figures of the current log that the chart page and the reports show.
struct LogSummary {
    double highestTemperature = -30.0;
    double lowestTemperature = 70.0;
    double averageTemperature = 0.0;
    int dataPoints = 0;
    std::int64_t startTime = 0;
    std::int64_t stopTime = 0;
    bool checkPassed = true;
};

// One pass over the samples in log order. Never fails; a log without samples gives -30.0, 70.0, 0.0.
LogSummary ComputeLogSummary(const LogData& log);

// "Check Result：PASS" or "Check Result：FAIL".
QString FormatCheckResult(const LogSummary& summary);

// Device S/N, limits, start delay, log interval, alarm delay and log cycle, as the chart page shows them.
QString FormatDeviceInformation(const LoggerParameters& parameters, const QString& serialNumberText, double lowerLimit,
                                double upperLimit);

// Highest, average and lowest temperature, data points, start and stop time in local time.
QString FormatLoggingSummary(const LogSummary& summary);

// "yyyy-MM-dd HH:mm:ss" of seconds since 1970 in local time.
QString formatLocalTime(std::int64_t secondsSinceEpoch);

// ISO 8601 local time with its offset from UTC, "yyyy-MM-ddTHH:mm:ss+hh:mm" (also "+00:00" for UTC).
QString formatIsoLocalTime(std::int64_t secondsSinceEpoch);
