// olvix-cli dump FILE.bin...: every file decoded as one JSON object on a line of its own, written as a
// stream. Files of another size than 16384 bytes are decoded as the program reads them (at most 16384
// bytes, zeros after a short file's end).

#include "cli/CliCommands.h"
#include "cli/DecodedDownload.h"
#include "cli/JsonObject.h"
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
            m_tails[slot] = ',' + jsonNumber(sample.temperature) + ',' + QByteArray::number(sample.alarmState) + ']';
            m_known[slot] = true;
        }
        return m_tails[slot];
    }

private:
    std::array<QByteArray, 1024> m_tails;
    std::array<bool, 1024> m_known{};
};

void writeProducts(QByteArray& out, const ProductList& products) {
    out += '[';
    bool first = true;
    for (const ProductInfo& e : products.entries()) {
        if (!first)
            out += ',';
        first = false;
        JsonObject(out)
            .integer("productId", e.productId)
            .text("unit", e.unit)
            .integer("quantity", e.quantity)
            .integer("validUntil", e.validUntil)
            .integer("numberLength", e.numberLength)
            .text("number", e.number)
            .integer("productNameLength", e.productNameLength)
            .text("productName", e.productName)
            .integer("specificationModelLength", e.specificationModelLength)
            .text("specificationModel", e.specificationModel)
            .integer("shipmentNumberLength", e.shipmentNumberLength)
            .text("shipmentNumber", e.shipmentNumber)
            .integer("batchNumberLength", e.batchNumberLength)
            .text("batchNumber", e.batchNumber)
            .finish();
    }
    out += ']';
}

void writeSummary(QByteArray& out, const DecodedDownload& d) {
    const LogSummary& s = d.summary;
    // A temperature or check result that is not known is null, never a starting value.
    const bool temperatures = s.hasTemperatures();
    JsonObject json(out);
    const auto temperature = [&](const char* name, double value) {
        temperatures ? json.number(name, value) : json.null(name);
    };
    temperature("highestTemperature", s.highestTemperature);
    temperature("lowestTemperature", s.lowestTemperature);
    temperature("averageTemperature", s.averageTemperature);
    json.integer("dataPoints", s.dataPoints).integer("startTime", s.startTime).integer("stopTime", s.stopTime);
    s.temperaturesTrusted ? json.flag("checkPassed", s.checkPassed) : json.null("checkPassed");
    json.text("checkResultText", FormatCheckResult(s))
        .text("deviceInformationText",
              FormatDeviceInformation(d.log.parameters, d.serialText, knownLowerLimit(d), knownUpperLimit(d)))
        .text("loggingSummaryText", FormatLoggingSummary(s))
        .finish();
}

// One download as one line into `out`. `sha256`: the file's fingerprint, empty when it could not be
// taken (null).
void writeDownload(QByteArray& out, const DecodedDownload& d, const QString& sha256, SampleRowTails& tails) {
    const LoggerParameters& p = d.log.parameters;
    const TransportInfo& t = d.log.transport;
    JsonObject json(out);
    sha256.isEmpty() ? json.null("sha256") : json.text("sha256", sha256);
    json.text("serialNumberText", d.serialText)
        .integer("writeProtectFlag", p.writeProtectFlag)
        .integer("startOffsetSeconds", p.startOffsetSeconds)
        .integer("standardSampleValue", p.standardSampleValue)
        .integer("sensorSampleValue", p.sensorSampleValue)
        .integer("serialNumber", p.serialNumber)
        .integer("logIntervalSeconds", p.logIntervalSeconds)
        .integer("startDelaySeconds", p.startDelaySeconds)
        .integer("lowerLimitCode", p.lowerLimitCode)
        .integer("upperLimitCode", p.upperLimitCode)
        .integer("alarmDelayCount", p.alarmDelayCount)
        .integer("ledFlashInterval", p.ledFlashInterval)
        .integer("programmingTime", p.programmingTime)
        .integer("deliveryDate", t.deliveryDate)
        .text("deliveryCompany", t.deliveryCompany)
        .text("receivingCompany", t.receivingCompany)
        .text("transportCompany", t.transportCompany)
        .text("transportNumber", t.transportNumber);
    d.limitsKnown ? json.integer("lowerLimit", d.lowerLimit) : json.null("lowerLimit");
    d.limitsKnown ? json.integer("upperLimit", d.upperLimit) : json.null("upperLimit");
    writeProducts(json.member("products"), d.products);
    writeSummary(json.member("summary"), d);

    // [index, time, temperature, alarmState], each row formatted in one piece: a full log has 8772. No
    // JSON library serves here: building them as values and writing them takes over ten times as long as
    // the whole command may (bench/bench_cli.cpp).
    QByteArray& samples = json.member("samples");
    samples += '[';
    tails.clear();
    char row[96];
    bool first = true;
    for (const TemperatureSample& sample : d.log.samples) {
        const QByteArray& tail = tails.tail(d.log.codes[sample.index], sample);
        char* const end = row + sizeof row - tail.size();
        char* at = row;
        if (!first)
            *at++ = ',';
        first = false;
        *at++ = '[';
        at = std::to_chars(at, end, sample.index).ptr;
        *at++ = ',';
        at = std::to_chars(at, end, sampleTime(p, sample.index)).ptr;
        std::memcpy(at, tail.constData(), static_cast<std::size_t>(tail.size()));
        at += tail.size();
        samples.append(row, at - row);
    }
    samples += ']';
    json.finish();
    out += '\n';
}

} // namespace

int runDump(const QStringList& args, const ReferenceTables& refs) {
    if (args.isEmpty())
        return usage();
    auto tails = std::make_unique<SampleRowTails>();
    // One line a file, written whole; the text keeps its room from one file to the next.
    QByteArray line;
    bool written = true;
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
        line.resize(0);
        writeDownload(line, d, sha256, *tails);
        if (written && std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout) !=
                           static_cast<std::size_t>(line.size()))
            written = false;
    });
    if (!fingerprintsTaken)
        exitCode = kExitFile;
    return finishOutput(written, exitCode);
}
