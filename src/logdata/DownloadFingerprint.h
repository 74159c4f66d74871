#pragma once

#include "logdata/LoggerImage.h"

#include <QByteArray>
#include <QString>

// Fingerprints: the SHA-256 of a download's 16384 bytes (what its .bin file holds) and of files the
// programs write, as 64 lowercase hexadecimal digits.

QString sha256Hex(const QByteArray& bytes);

// The fingerprint of a download: the SHA-256 of its image, the same as that of its .bin file.
QString downloadSha256(const LoggerImage& image);

// The SHA-256 of the file at `path`, read in pieces. False with "<path>: <reason>" in `error` when the
// file cannot be opened or read (a folder, a pipe or a device is refused, never waited on).
bool fileSha256(const QString& path, QString* hex, QString* error = nullptr);

// True when `text` is 64 lowercase hexadecimal digits.
bool isSha256Hex(const QString& text);
