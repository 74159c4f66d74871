#pragma once

#include "analysis/DownloadDecoder.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What a command accepts as a saved download.
enum class ImageSize {
    Any,     // the decoder's view: at most 16384 bytes are read, a shorter file reads as zeros after its end
    Exactly, // a whole logger image; anything else is refused, since its figures would be wrong
};

// Reads `path` into d.log.image (cleared first). On failure prints "olvix-cli: <path>: <reason>" on
// standard error and returns false. A file of another size than 16384 bytes read with ImageSize::Any
// is decoded with a warning on standard error, and `complete` (when given) becomes false.
bool readDownload(const QString& path, ImageSize size, DecodedDownload& d, bool* complete = nullptr);

// "olvix-cli: <path>: <reason>" on standard error.
void reportFileError(const QString& path, const char* reason);

// True when `path` names an existing regular file; else says "no such file" or "not a regular file"
// for it through reportFileError.
bool isExistingRegularFile(const QString& path);

// Reads and decodes the files one after the other into one DecodedDownload and hands each to `use`.
// A file that cannot be taken is named on standard error and skipped. Returns 0, kExitFile when a
// file was skipped, or else kExitUntrusted when a file was not one whole download.
int decodeEach(const QStringList& paths, ImageSize size, const ReferenceTables& refs, bool withProducts,
               const std::function<void(const QString& path, const DecodedDownload& d)>& use);

// The end of a command that printed on standard output: flushes it and returns exitCode, or reports
// the failed output and returns kExitFile when `written` is false or the flush fails.
int finishOutput(bool written, int exitCode);
