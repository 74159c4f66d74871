#pragma once

#include <QJsonObject>
#include <QString>

// The audit trail: an append-only record of what the programs did with downloads, loggers and reports,
// kept in the data root's audit/ folder as one file a year ("<yyyy>.jsonl", the year of the record's
// local time). Each line is one JSON object:
//   time     the local time with its offset from UTC, "yyyy-MM-ddTHH:mm:ss.zzz+hh:mm"
//   user     the login name, host the host name, program and version the writer's
//   action   one of the kAudit* names below, facts an object with what the action did
//   prev     the SHA-256 (64 hex digits) of the line before it, without its line end; the first
//            line of the trail has 64 zeros. The first line of a year's file follows the last line of
//            the newest earlier year's file.
// A line is written and synced (the file, and its folder when the file is new) before append returns,
// under an exclusive lock, so two programs appending at once keep one chain. Nothing ever rewrites or
// shortens a file of the trail.
// The folder is made with mode 0700 and each year file with 0600, whatever the umask. A folder or year
// file that is a symbolic link, belongs to another user or may be written by others is refused: the
// record is written nowhere, and append says why. Once a record is synced, the trail's new head goes to
// the system journal as a witness (AuditWitness.h); a journal that does not take it fails nothing.

inline constexpr const char* kAuditTrailStarted = "trail-started";       // {downloads: [{file, sha256}]}
inline constexpr const char* kAuditDownloadSaved = "download-saved";     // {serial, file, sha256, readings, check}
inline constexpr const char* kAuditSettingsWritten = "settings-written"; // {serial, changes: [{field, old, new}]}
inline constexpr const char* kAuditLoggerCleared = "logger-cleared";     // {serial, readingsBefore}
inline constexpr const char* kAuditTemplateLoaded = "template-loaded";   // {file, sha256}
inline constexpr const char* kAuditReportExported =
    "report-exported"; // {format: "pdf"|"excel", path, sha256, download} or
                       // {format: "journey-pdf", path, sha256, batch, journey, downloads: [sha256]}
inline constexpr const char* kAuditCsvExported = "csv-exported"; // {path, sha256, download}
inline constexpr const char* kAuditFailed = "failed";            // {operation, error}
inline constexpr const char* kAuditCutLine = "cut-line";         // {file, line, sha256}

class AuditTrail {
public:
    // The trail of the data root `root` (its audit/ folder), written by `program` (e.g. "Olvix",
    // "olvix-cli"); the version is the build's.
    AuditTrail(QString root, QString program);

    // Appends one record. When the trail does not exist yet, a kAuditTrailStarted record listing the
    // downloads already in root/Data (file name and SHA-256) comes first. When the newest file ends in
    // a line cut by a crash (no line end), that fragment is ended and a kAuditCutLine record naming it
    // (file, line number, SHA-256 of the fragment) follows the last whole record before this one; the
    // fragment is never taken for a record. False with the reason ("<path>: <reason>") when the record
    // could not be written and synced.
    bool append(const QString& action, const QJsonObject& facts, QString* error = nullptr);

    // The trail's head: the SHA-256 of its newest whole line, empty when it has none. False with the
    // reason when the trail cannot be read.
    bool head(QString& sha256, QString* error = nullptr) const;

    QString folder() const;

private:
    QString m_root;
    QString m_program;
};
