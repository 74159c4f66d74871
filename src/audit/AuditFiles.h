#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// The files the audit trail is about: its year files in root/audit and the downloads in root/Data.
// Names are those of the file system as decodeFileName gives them; the helpers return 0 or an errno
// value (ENOENT when the folder does not exist).

// The folder of the trail of the data root `root`.
QString auditFolderOf(const QString& root);

// The year files of the trail ("<yyyy>.jsonl", four digits), oldest first. Other names are no part of it.
int listAuditYearFiles(const QString& folder, QStringList& names);

// The year a year file's name stands for.
int auditFileYear(const QString& name);

// The downloads in `dataFolder`: the regular files whose names end in ".bin", sorted by name.
int listDownloads(const QString& dataFolder, QStringList& names);

// The whole content of a regular file. False with "<path>: <reason>".
bool readWholeFile(const QString& path, QByteArray& bytes, QString* error);

// The prev of the first line of the trail.
QString auditChainStart();

// One line of a year file: the file as "audit/<yyyy>.jsonl", its number from 1, its bytes without the
// line end, and whether it has one (the last line of a file cut by a crash has none).
struct AuditLine {
    QString file;
    qint64 number = 0;
    QByteArray bytes;
    bool ended = true;
};

// Calls `visit` for every line of the year files `names` of `folder`, in order, a file read at a time.
// False with "<path>: <reason>" when a file cannot be read (the lines before it were visited).
bool readAuditLines(const QString& folder, const QStringList& names, const std::function<void(const AuditLine&)>& visit,
                    QString* error);
