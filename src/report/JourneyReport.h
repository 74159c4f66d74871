#pragma once

#include "analysis/Journey.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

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

// A journey PDF holds at most this many legs: every leg's download is attached, and the document
// information lists them all.
constexpr int kMaxJourneyReportLegs = 500;

// The journey's fingerprint, which names the downloads it was made from: the SHA-256 (64 lowercase hex
// digits) of the legs' download fingerprints (each 64 lowercase hex digits) in leg order, joined by
// "\n" without a line end after the last. A journey without legs has the SHA-256 of no bytes.
QString journeyFingerprint(const QStringList& legSha256s);
QString journeyFingerprint(const Journey& journey);

// The line at the foot of every page of the journey PDF: "Journey SHA-256: <hex>".
QString journeyFingerprintLine(const QString& hex);

// The name of a leg in the report: "archive:<key>" as it is, a file by its name without its folder.
QString journeyLegName(const QString& source);

// The names the legs' downloads are attached under, in leg order: "<file name>" (with ".bin" added when
// it does not end so) or "<key>.bin" for the archive's; a character other than printable ASCII becomes
// '_', and a name taken by an earlier leg gets "-2", "-3", ... before its ".bin".
QStringList journeyAttachmentNames(const QStringList& sources);

// What the journey PDF records beside the report's own keys (ReportInput.h), in its document
// information, so that olvix-cli verify can make it again from the downloads it carries:
// the batch as asked for, the longest gap allowed in minutes, and the legs in order, each as its
// download fingerprint and its source (percent-encoded, "/" and ":" kept), all separated by spaces.
inline constexpr char kJourneyBatchKey[] = "OlvixJourneyBatch";
inline constexpr char kJourneyMaxGapKey[] = "OlvixJourneyMaxGapMinutes";
inline constexpr char kJourneyLegsKey[] = "OlvixJourneyLegs";

struct JourneyLegRecord {
    QString sha256;
    QString source;
};

QString journeyLegsRecord(const Journey& journey);
// False when `text` is not such a list.
bool parseJourneyLegsRecord(const QString& text, std::vector<JourneyLegRecord>& legs);
