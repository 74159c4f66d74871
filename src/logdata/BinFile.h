#pragma once

#include "logdata/LoggerImage.h"

#include <QString>

#include <cstdint>

// Name of a saved download: serial text, then the start time in local time as
// "_yyyy-MM-dd_HH-mm-ss", then ".bin".
QString binFileName(const QString& serialText, std::int64_t startTime);

enum class BinFileRead {
    Complete,    // a regular file of exactly 16384 bytes, read whole
    WrongSize,   // a regular file of another length: not one whole download
    NotReadable, // missing, not a regular file (a folder, a pipe, a device), or unreadable
};

// Reads a .bin file into the image. Only a complete download is taken: for any other result the image
// keeps its content, unless `acceptOtherSize` is set, in which case a file of another length fills the
// image up to its length (the rest keeps its content) and still gives WrongSize. `size` receives the
// file's length when it could be taken (else -1). The file is opened without blocking and only read
// when it is a regular file; `path` may hold names of decodeFileName (platform/FileNames.h).
BinFileRead readBinFile(const QString& path, LoggerImage& image, qint64* size = nullptr, bool acceptOtherSize = false);

// Writes the 16384 bytes through writeFileAtomically: every byte or the old file. False with the reason
// in `error` ("<path>: <reason>") on failure.
bool writeBinFile(const QString& path, const LoggerImage& image, QString* error = nullptr);

// Saves a download into the Data folder: only with a serial text and a programming time. Returns the
// path written; an empty string when nothing was saved, with `error` set (to the path and the reason)
// when the save failed and left empty when the download is not one to keep.
QString saveDownload(const LoggerImage& image, const QString& serialText, QString* error = nullptr);
