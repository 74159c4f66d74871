// olvix-cli dump FILE.bin...: every file decoded as one JSON object on a line of its own, written as a
// stream. Files of another size than 16384 bytes are decoded as the program reads them (at most 16384
// bytes, zeros after a short file's end).

#include "cli/CliCommands.h"
#include "cli/DecodedDownload.h"
#include "cli/JsonWriter.h"
#include "logdata/DownloadFingerprint.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The end of a sample row, ",temperature,alarmState]", by sample code: within one download a code always
// converts to the same temperature and state, and a full log repeats a few hundred codes thousands of
// times.
class SampleRowTails {
public:
    void clear() { m_known.fill(false); }
    const QByteArray& tail(std::uint16_t code, const TemperatureSample& sample) {
        const std::size_t slot = code & 0x3FF; // codes are 10 bits
        if (!m_known[slot]) {
            m_tails[slot] =
                ',' + JsonWriter::number(sample.temperature) + ',' + QByteArray::number(sample.alarmState) + ']';
            m_known[slot] = true;
        }
        return m_tails[slot];
    }

private:
    std::array<QByteArray, 1024> m_tails;
    std::array<bool, 1024> m_known{};
};

void writeProducts(JsonWriter& json, const ProductList& products) {
    json.beginArray();
    for (const ProductInfo& e : products.entries()) {
        json.beginObject();
        json.key("productId");
        json.value(e.productId);
        json.key("unit");
        json.value(e.unit);
        json.key("quantity");
        json.value(e.quantity);
        json.key("validUntil");
        json.value(e.validUntil);
        json.key("numberLength");
        json.value(e.numberLength);
        json.key("number");
        json.value(e.number);
        json.key("productNameLength");
        json.value(e.productNameLength);
        json.key("productName");
        json.value(e.productName);
        json.key("specificationModelLength");
        json.value(e.specificationModelLength);
        json.key("specificationModel");
        json.value(e.specificationModel);
        json.key("shipmentNumberLength");
        json.value(e.shipmentNumberLength);
        json.key("shipmentNumber");
        json.value(e.shipmentNumber);
        json.key("batchNumberLength");
        json.value(e.batchNumberLength);
        json.key("batchNumber");
        json.value(e.batchNumber);
        json.endObject();
    }
    json.endArray();
}

void writeSummary(JsonWriter& json, const DecodedDownload& d) {
    const LogSummary& s = d.summary;
    // A temperature or check result that is not known is null, never a starting value.
    const bool temperatures = s.hasTemperatures();
    json.beginObject();
    json.key("highestTemperature");
    temperatures ? json.value(s.highestTemperature) : json.null();
    json.key("lowestTemperature");
    temperatures ? json.value(s.lowestTemperature) : json.null();
    json.key("averageTemperature");
    temperatures ? json.value(s.averageTemperature) : json.null();
    json.key("dataPoints");
    json.value(s.dataPoints);
    json.key("startTime");
    json.value(s.startTime);
    json.key("stopTime");
    json.value(s.stopTime);
    json.key("checkPassed");
    s.temperaturesTrusted ? json.value(s.checkPassed) : json.null();
    json.key("checkResultText");
    json.value(FormatCheckResult(s));
    json.key("deviceInformationText");
    json.value(FormatDeviceInformation(d.log.parameters, d.serialText, knownLowerLimit(d), knownUpperLimit(d)));
    json.key("loggingSummaryText");
    json.value(FormatLoggingSummary(s));
    json.endObject();
}

// `sha256`: the file's fingerprint, empty when it could not be taken (null).
void writeDownload(JsonWriter& json, const DecodedDownload& d, const QString& sha256, SampleRowTails& tails) {
    const LoggerParameters& p = d.log.parameters;
    const TransportInfo& t = d.log.transport;
    json.beginObject();
    json.key("sha256");
    sha256.isEmpty() ? json.null() : json.value(sha256);
    json.key("serialNumberText");
    json.value(d.serialText);
    json.key("writeProtectFlag");
    json.value(p.writeProtectFlag);
    json.key("startOffsetSeconds");
    json.value(p.startOffsetSeconds);
    json.key("standardSampleValue");
    json.value(p.standardSampleValue);
    json.key("sensorSampleValue");
    json.value(p.sensorSampleValue);
    json.key("serialNumber");
    json.value(p.serialNumber);
    json.key("logIntervalSeconds");
    json.value(p.logIntervalSeconds);
    json.key("startDelaySeconds");
    json.value(p.startDelaySeconds);
    json.key("lowerLimitCode");
    json.value(p.lowerLimitCode);
    json.key("upperLimitCode");
    json.value(p.upperLimitCode);
    json.key("alarmDelayCount");
    json.value(p.alarmDelayCount);
    json.key("ledFlashInterval");
    json.value(p.ledFlashInterval);
    json.key("programmingTime");
    json.value(p.programmingTime);
    json.key("deliveryDate");
    json.value(t.deliveryDate);
    json.key("deliveryCompany");
    json.value(t.deliveryCompany);
    json.key("receivingCompany");
    json.value(t.receivingCompany);
    json.key("transportCompany");
    json.value(t.transportCompany);
    json.key("transportNumber");
    json.value(t.transportNumber);
    json.key("lowerLimit");
    d.limitsKnown ? json.value(d.lowerLimit) : json.null();
    json.key("upperLimit");
    d.limitsKnown ? json.value(d.upperLimit) : json.null();
    json.key("products");
    writeProducts(json, d.products);
    json.key("summary");
    writeSummary(json, d);

    json.key("samples");
    json.beginArray();
    // [index, time, temperature, alarmState], each row formatted in one piece: a full log has 8772.
    tails.clear();
    char row[96];
    for (const TemperatureSample& sample : d.log.samples) {
        const QByteArray& tail = tails.tail(d.log.codes[sample.index], sample);
        char* const end = row + sizeof row - tail.size();
        char* at = row;
        *at++ = '[';
        at = std::to_chars(at, end, sample.index).ptr;
        *at++ = ',';
        at = std::to_chars(at, end, sampleTime(p, sample.index)).ptr;
        std::memcpy(at, tail.constData(), static_cast<std::size_t>(tail.size()));
        at += tail.size();
        json.raw(row, static_cast<std::size_t>(at - row));
    }
    json.endArray();
    json.endObject();
    json.endLine();
}

} // namespace

int runDump(const QStringList& args, const ReferenceTables& refs) {
    if (args.isEmpty())
        return usage();
    auto tails = std::make_unique<SampleRowTails>();
    JsonWriter json(stdout);
    bool fingerprintsTaken = true;
    int exitCode = decodeEach(args, ImageSize::Any, refs, true, [&](const QString& path, const DecodedDownload& d) {
        // A whole download's fingerprint is that of the bytes decoded; a file of another size is not all
        // decoded (or not all there), so its own bytes are read for it.
        QString sha256;
        QString error;
        if (d.complete) {
            sha256 = downloadSha256(d.log.image);
        } else if (!fileSha256(path, &sha256, &error)) {
            std::fprintf(stderr, "olvix-cli: %s (its SHA-256 cannot be taken)\n", qPrintable(error));
            sha256.clear();
            fingerprintsTaken = false;
        }
        writeDownload(json, d, sha256, *tails);
    });
    if (!fingerprintsTaken)
        exitCode = kExitFile;
    return finishOutput(json.ok(), exitCode);
}
