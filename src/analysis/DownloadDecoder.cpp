/*
 * Turns the raw image of a download into parameters, limits, readings and a summary, all stored in
 * the caller's object. Each step reads what earlier ones stored: the table needs the parameters,
 * the limits need the table, and the readings need both.
 */
#include "analysis/DownloadDecoder.h"

std::optional<double> knownLowerLimit(const DecodedDownload& d) {
    return d.limitsKnown ? std::optional<double>(d.lowerLimit) : std::nullopt;
}

std::optional<double> knownUpperLimit(const DecodedDownload& d) {
    return d.limitsKnown ? std::optional<double>(d.upperLimit) : std::nullopt;
}

void decodeDownload(DecodedDownload& d, const ReferenceTables& refs, bool withProducts) {
    LogData& log = d.log;
    log.parameters = decodeLoggerParameters(log.image);
    log.transport = decodeTransportInfo(log.image);
    d.serialText = serialNumberText(log.parameters.serialNumber);
    calibrateTable(log.parameters.standardSampleValue, log.parameters.sensorSampleValue, refs, d.calibrated);
    checkLimitsFitTable(log.parameters.lowerLimitCode, log.parameters.upperLimitCode, d.calibrated);
    d.lowerLimit = limitCodeToDegrees(log.parameters.lowerLimitCode, d.calibrated);
    d.upperLimit = limitCodeToDegrees(log.parameters.upperLimitCode, d.calibrated);
    d.limitsKnown = d.calibrated.usable;
    unpackSampleArea(log.image, log.codes);
    buildSampleList(log.codes, d.lowerLimit, d.upperLimit, d.calibrated, log.samples);
    d.summary = ComputeLogSummary(log, d.calibrated);
    // Without this step products is left untouched, so an object reused for several files still
    // holds what it held before.
    if (withProducts)
        d.products.DecodeProductList(log.image);
}
