#pragma once

#include "analysis/LogSummary.h"
#include "logdata/ProductList.h"
#include "logdata/LogData.h"
#include "logdata/ResistanceTable.h"

#include <QString>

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

// The limits as FormatDeviceInformation takes them: none when they are not known.
std::optional<double> knownLowerLimit(const DecodedDownload& d);
std::optional<double> knownUpperLimit(const DecodedDownload& d);

// The steps a download takes after its image (d.log.image) is read: the one decoding that
// olvix-cli analyze and the archive share.
void decodeDownload(DecodedDownload& d, const ReferenceTables& refs, bool withProducts);
