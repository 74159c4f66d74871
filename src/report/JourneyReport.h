#pragma once

#include "analysis/Journey.h"

#include <QDateTime>
#include <QString>

// The journey PDF of a product batch, in the style of the download report: the batch and its product,
// a table of the legs (source, serial, start, stop, companies, limits, readings, extremes, time above
// and below, check, and each leg's download fingerprint), the journey chart (JourneyChart.h), the
// gaps and overlaps, the journey's figures and its verdict. Every leg's download is attached.
//
// Like the download report it records how it was made (ReportInput.h: the maker, the report date with
// its offset and the audit trail's head, and the time zone in its keywords) together with the longest
// gap allowed, so that olvix-cli verify can make it again from the downloads it carries and compare.
struct JourneyReportInput {
    const Journey* journey = nullptr;
    QDateTime reportDate;
    QString trailHead; // empty: no trail
};

// Saved through saveReportFile (ReportFile.h): the file at `path` is the whole document or stays as it
// was. On a failure `errorText` says, in words, "<path>: <what failed>".
bool WriteJourneyPdf(const QString& path, const JourneyReportInput& input, QString* errorText = nullptr);
