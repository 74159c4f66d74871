#pragma once

#include <QString>

// [Archive] Connection= of a config.ini: a libpq connection string or URI, or "service=NAME".
// Empty: no archive (the default; nothing changes without the setting).
struct ArchiveSetting {
    QString connection;
};

// Reads the setting from the config.ini at `configPath`. False with a message in words when the value
// holds a password (a password= keyword, a URI with user:password@, or a password in any form libpq
// takes) — "the archive connection holds a password: keep it in ~/.pgpass or the libpq service file
// (pg_service.conf), never in config.ini" — or when libpq cannot parse it (its own reason).
bool readArchiveSetting(const QString& configPath, ArchiveSetting& setting, QString* error);

// The same check on a connection text (used by the reader and by tests).
bool connectionHoldsPassword(const QString& connection);

// The message for a connection that holds a password.
QString archivePasswordMessage();

// Checks a connection text as the reader does: true when libpq can parse it and it holds no password;
// otherwise false with the reason in `error`. An empty text is fine (no archive).
bool checkArchiveConnection(const QString& connection, QString* error);
