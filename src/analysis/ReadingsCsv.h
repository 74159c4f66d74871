#pragma once

#include "logdata/LoggerImage.h"
#include "logdata/TemperatureSample.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The readings of a download as CSV text (RFC 4180: comma separated, CR LF line ends, fields with a
// comma, quote or line break quoted), UTF-8. A header row, then one row per reading: its running
// number from 1, its time in local ISO 8601 with the offset from UTC, the temperature with one decimal
// and its state "high", "low" or "normal" (the reading's alarmState, as the chart and table colour it).

// One field as it goes into a row.
QByteArray csvField(const QString& text);

QByteArray readingsCsv(const std::vector<TemperatureSample>& samples, const LoggerParameters& parameters);

// Writes readingsCsv to `path` through a temporary file renamed over it when complete, so that a failed
// or interrupted export leaves no cut-off file under that name (nor touches a file already there).
// False on any failure, with the reason in `error`.
bool writeReadingsCsv(const QString& path, const std::vector<TemperatureSample>& samples,
                      const LoggerParameters& parameters, QString& error);
