#pragma once

#include "analysis/LogSummary.h"
#include "config/ParameterState.h"
#include "logdata/LogData.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

// The chart picture of the reports: the chart control's size, 840 x 480 pixels.
constexpr int kReportChartWidth = 840;
constexpr int kReportChartHeight = 480;

// Everything a report reads, at the moment of the export: the current log (readings and the settings
// decoded from its image), its summary, the parameter page's working copy (transport texts, serial
// text, alarm limits, products), the report date and the headings of the readings table.
struct ReportInput {
    const LogData* log = nullptr;
    const LogSummary* summary = nullptr;
    const ParameterState* state = nullptr;
    QDateTime reportDate;
    QStringList readingHeadings; // the data table's column headings, in column order
    // The audit trail's head when the report was made (the SHA-256 of its newest record): the report
    // carries it as a witness of the trail that the trail's user cannot take back. Empty: no trail.
    QString trailHead;
};

// What a report records of how it was made, beside the download it carries or names, so that the same
// program can make it again byte for byte and compare: its maker ("Olvix <version>"), the report date
// with its offset from UTC, and the trail's head. The PDF keeps them in its document information
// (Creator and two entries of this program's own), the workbook in its custom document properties.
inline constexpr char kReportCreatorKey[] = "Creator";
inline constexpr char kReportDateKey[] = "OlvixReportDate";
inline constexpr char kReportTrailHeadKey[] = "OlvixTrailHead";

// "Olvix <version>" of this build.
QString reportMaker();

// The report date as the report records it: ISO 8601 local time with its offset, "yyyy-MM-ddTHH:mm:ss+hh:mm",
// which names one instant also in the hour a change of daylight saving time repeats.
QString reportDateStamp(const QDateTime& reportDate);
QDateTime parseReportDateStamp(const QString& stamp);

// The device settings as both reports print them. All divisions are integer divisions.
struct ReportSettings {
    int startDelayMinutes = 0;
    bool logIntervalInSeconds = true; // "%dsec" when the interval is 30 s or less, else "%dmin"
    int logIntervalValue = 0;
    int alarmDelayMinutes = 0;
    int logCycleDays = 0;
};

ReportSettings reportSettings(const LoggerParameters& parameters);

// The texts of the alarm limits and the summary temperatures as both reports print them: one decimal
// and "℃", or "--" when the value is not known (the reference tables cannot be trusted, or the log has
// no readings).
struct ReportTemperatures {
    QString upperLimit;
    QString lowerLimit;
    QString highest;
    QString average;
    QString lowest;
};

ReportTemperatures reportTemperatures(const ParameterState& state, const LogSummary& summary);

// "yyyy-MM-dd HH:mm:ss" of the report date in local time.
QString reportDateText(const QDateTime& reportDate);

// The time of reading `index` in local time, "yyyy-MM-dd HH:mm:ss".
QString readingTimeText(const LoggerParameters& parameters, std::int64_t index);

// A product's "valid until" as the local date "yyyy-MM-dd".
QString validUntilText(std::uint32_t validUntil);

// The line by which both reports name their download: "Download SHA-256: <sha256>", the fingerprint
// of the download's 16384 bytes (logdata/DownloadFingerprint.h).
QString fingerprintLine(const QString& sha256);

// The line by which both reports witness the audit trail: "Audit trail head: <sha256>".
QString trailHeadLine(const QString& head);

// The keywords of both reports: the fingerprint, then "tz=<zone>", the time zone the report's local
// times are written in (an IANA name such as "Europe/Berlin"), so that they can be checked anywhere;
// the fingerprint alone when the zone has no such name.
QString reportKeywords(const QString& sha256);
