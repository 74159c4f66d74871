#pragma once

#include <QByteArray>
#include <QString>

// The file of one report. The writer writes a temporary file in the destination's folder; only a
// complete file is then renamed over the destination, so a failed export never leaves a half-written
// report under the user's name and never destroys an earlier report of that name. A temporary file
// that was not committed is removed when the object goes.
class ReportFile {
public:
    explicit ReportFile(const QString& destination);
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // False, with errorText() set, when the destination cannot be a file name here: empty, or not
    // representable in the local file-name encoding.
    bool isValid() const { return m_errorText.isEmpty(); }
    // The temporary file's name in the local file-name encoding (UTF-8), for the writing library.
    const QByteArray& temporaryName() const { return m_temporaryName; }
    QString destination() const { return m_destination; }

    // Flushes the temporary file to disk and renames it over the destination.
    bool commit();

    QString errorText() const { return m_errorText; }

private:
    QString m_destination;
    QString m_temporaryPath;
    QByteArray m_temporaryName;
    QString m_errorText;
    bool m_committed = false;
};
