#pragma once

#include <QByteArray>
#include <QString>

// The save of a finished report. The document is made in memory first; this writes it in one piece
// through writeFileAtomically, so a full disk, a file-size limit, a read-only or missing folder or a kill
// leave an earlier report of that name as it was, and a report is only said to be written when every
// byte of it is on the disk. Save temporaries that a killed save left in the destination's folder are
// removed first.
//
// On failure returns false and sets `errorText` (when given) to "<path>: <reason>", with the path as
// the user gave it and the reason in words.
bool saveReportFile(const QString& path, const QByteArray& content, QString* errorText);

// "<path>: <reason>"; a reason that already starts with the path is kept as it is.
QString reportErrorText(const QString& path, const QString& reason);
