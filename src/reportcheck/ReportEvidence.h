#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <vector>

// What a report of this program says of itself, read through kept libraries (libqpdf for a PDF
// document, libzip for a workbook), and where a report differs from the one this program makes again
// from the same download. A report is trusted only when it is, byte for byte, the one the program makes:
// whatever a viewer shows (text moved, hidden or drawn over, a sheet relinked, an update appended) then
// is what the program drew.

enum class ReportKind { Pdf, Workbook };

// A file a PDF document carries (an embedded file of its catalog), under its name.
struct ReportAttachment {
    QString name;
    QByteArray content;
};

struct ReportEvidence {
    ReportKind kind = ReportKind::Pdf;
    // The document information of a PDF, or the core and custom document properties of a workbook, by
    // name: "Subject", "Keywords", "Creator" and the program's own keys (report/ReportInput.h).
    QMap<QString, QString> properties;
    std::vector<ReportAttachment> attachments; // a PDF's embedded files; a workbook has none

    QString property(const char* name) const { return properties.value(QLatin1String(name)); }
};

// Reads what `file` says of itself. False with why, in words, when it is neither a PDF document nor a
// workbook that can be read whole; no part of it is ever inflated beyond a bound.
bool readReportEvidence(const QByteArray& file, ReportEvidence& evidence, QString* error);

// Why `given` is not `made`, the report made again from the same download, the same recorded inputs and
// by the same program; empty when the two are the same bytes. Names the first difference a reader would
// care about: data appended after the report's end, a part or object added or missing, the first one
// that differs (with what it is: the drawing of page 2, the document information, an attached file, the
// sheet, its texts or formats), else the file's structure. `madeFrom` names what the report is made
// from in the words of a difference ("... is not what this program makes from this download").
QString reportDifference(const QByteArray& given, const QByteArray& made, ReportKind kind,
                         const QString& madeFrom = QStringLiteral("this download"));
