#pragma once

#include "config/ProductList.h"
#include "logdata/LogData.h"
#include "logdata/ResistanceTable.h"
#include "views/LogSummary.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One saved download decoded as the program decodes a download: calibrated table, alarm limits in whole
// degrees, readings with their alarm state, summary and (when asked for) the products. One object
// serves every file of a command in turn, so its buffers are allocated once.
struct DecodedDownload {
    LogData log;
    ResistanceTable calibrated;
    QString serialText;
    int lowerLimit = 0;
    int upperLimit = 0;
    // False when the calibrated table cannot be trusted: the limits above mean nothing, no reading was
    // converted, and nothing converted may be printed (limits, temperatures, check result).
    bool limitsKnown = true;
    LogSummary summary;
    ProductList products;
    // True when the image is the whole file: exactly 16384 bytes were read.
    bool complete = true;
};

// What a command accepts as a saved download.
enum class ImageSize {
    Any,     // the decoder's view: at most 16384 bytes are read, a shorter file reads as zeros after its end
    Exactly, // a whole logger image; anything else is refused, since its figures would be wrong
};

// Reads `path` into d.log.image (cleared first). On failure prints "olvix-cli: <path>: <reason>" on
// standard error and returns false. A file of another size than 16384 bytes read with ImageSize::Any
// is decoded with a warning on standard error, and `complete` (when given) becomes false.
bool readDownload(const QString& path, ImageSize size, DecodedDownload& d, bool* complete = nullptr);

// The limits as FormatDeviceInformation takes them: none when they are not known.
std::optional<double> knownLowerLimit(const DecodedDownload& d);
std::optional<double> knownUpperLimit(const DecodedDownload& d);

// The steps a download takes after the image is read.
void decodeDownload(DecodedDownload& d, const ReferenceTables& refs, bool withProducts);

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
