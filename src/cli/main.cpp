// olvix-cli: the download decoder for support staff and scripts.
//
//   olvix-cli dump FILE.bin               the decoded download as one JSON object
//   olvix-cli summary FILE.bin            the chart page's texts of the download
//   olvix-cli sample OUT.bin [--seed N]   writes a generated sample download
//
// The reference tables come from reftable/ beside the executable, as for the desktop program.
//
// Exit codes: 0 done; 1 usage; 2 the file cannot be read or written; 3 printed, but not to be trusted
// (a reference table is missing or damaged, so no reading was converted, or the file is not one whole
// 16384-byte download); the reason is on standard error.

#include "config/ProductList.h"
#include "config/ReferenceTableFile.h"
#include "device/SimulatedTrip.h"
#include "logdata/BinFile.h"
#include "logdata/LogData.h"
#include "platform/Paths.h"
#include "views/LogSummary.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitFile = 2;
constexpr int kExitUntrusted = 3;

struct Decoded {
    LogData log;
    QString serialText;
    int lowerLimit = 0;
    int upperLimit = 0;
    ProductList products;
    LogSummary summary;
};

// The steps a download takes after the image is read: calibrate, decode the limits with the
// calibrated table, build the readings and the summary, decode the products.
void decode(Decoded& d, const ReferenceTables& refs) {
    d.log.parameters = decodeLoggerParameters(d.log.image);
    d.log.transport = decodeTransportInfo(d.log.image);
    d.serialText = serialNumberText(d.log.parameters.serialNumber);
    ResistanceTable calibrated;
    calibrateTable(d.log.parameters.standardSampleValue, d.log.parameters.sensorSampleValue, refs, calibrated);
    d.lowerLimit = limitCodeToDegrees(d.log.parameters.lowerLimitCode, calibrated);
    d.upperLimit = limitCodeToDegrees(d.log.parameters.upperLimitCode, calibrated);
    unpackSampleArea(d.log.image, d.log.codes);
    buildSampleList(d.log.codes, d.lowerLimit, d.upperLimit, calibrated, d.log.samples);
    d.summary = ComputeLogSummary(d.log);
    d.products.DecodeProductList(d.log.image);
}

QJsonObject toJson(const Decoded& d) {
    const LoggerParameters& p = d.log.parameters;
    const TransportInfo& t = d.log.transport;
    QJsonObject o;
    o.insert("serialNumberText", d.serialText);
    o.insert("writeProtectFlag", p.writeProtectFlag);
    o.insert("startOffsetSeconds", static_cast<qint64>(p.startOffsetSeconds));
    o.insert("standardSampleValue", p.standardSampleValue);
    o.insert("sensorSampleValue", p.sensorSampleValue);
    o.insert("serialNumber", static_cast<qint64>(p.serialNumber));
    o.insert("logIntervalSeconds", p.logIntervalSeconds);
    o.insert("startDelaySeconds", p.startDelaySeconds);
    o.insert("lowerLimitCode", p.lowerLimitCode);
    o.insert("upperLimitCode", p.upperLimitCode);
    o.insert("alarmDelayCount", p.alarmDelayCount);
    o.insert("ledFlashInterval", p.ledFlashInterval);
    o.insert("programmingTime", static_cast<qint64>(p.programmingTime));
    o.insert("deliveryDate", static_cast<qint64>(t.deliveryDate));
    o.insert("deliveryCompany", t.deliveryCompany);
    o.insert("receivingCompany", t.receivingCompany);
    o.insert("transportCompany", t.transportCompany);
    o.insert("transportNumber", t.transportNumber);
    o.insert("lowerLimit", d.lowerLimit);
    o.insert("upperLimit", d.upperLimit);

    QJsonArray products;
    for (const ProductInfo& e : d.products.entries()) {
        QJsonObject po;
        po.insert("productId", e.productId);
        po.insert("unit", e.unit);
        po.insert("quantity", e.quantity);
        po.insert("validUntil", static_cast<qint64>(e.validUntil));
        po.insert("numberLength", e.numberLength);
        po.insert("number", e.number);
        po.insert("productNameLength", e.productNameLength);
        po.insert("productName", e.productName);
        po.insert("specificationModelLength", e.specificationModelLength);
        po.insert("specificationModel", e.specificationModel);
        po.insert("shipmentNumberLength", e.shipmentNumberLength);
        po.insert("shipmentNumber", e.shipmentNumber);
        po.insert("batchNumberLength", e.batchNumberLength);
        po.insert("batchNumber", e.batchNumber);
        products.append(po);
    }
    o.insert("products", products);

    const LogSummary& s = d.summary;
    QJsonObject so;
    so.insert("highestTemperature", s.highestTemperature);
    so.insert("lowestTemperature", s.lowestTemperature);
    so.insert("averageTemperature", s.averageTemperature);
    so.insert("dataPoints", s.dataPoints);
    so.insert("startTime", static_cast<qint64>(s.startTime));
    so.insert("stopTime", static_cast<qint64>(s.stopTime));
    so.insert("checkPassed", s.checkPassed);
    so.insert("checkResultText", FormatCheckResult(s));
    so.insert("deviceInformationText", FormatDeviceInformation(p, d.serialText, d.lowerLimit, d.upperLimit));
    so.insert("loggingSummaryText", FormatLoggingSummary(s));
    o.insert("summary", so);

    QJsonArray samples;
    for (const TemperatureSample& sample : d.log.samples) {
        samples.append(QJsonArray{sample.index, static_cast<qint64>(sampleTime(p, sample.index)), sample.temperature,
                                  sample.alarmState});
    }
    o.insert("samples", samples);
    return o;
}

void usage() {
    std::fputs("usage: olvix-cli dump FILE.bin\n"
               "       olvix-cli summary FILE.bin\n"
               "       olvix-cli sample OUT.bin [--seed N]\n",
               stderr);
}

// Reads the file for decoding; a file of another length than a download is decoded as far as it goes,
// with a warning (`complete` false).
bool readImage(const QString& path, LoggerImage& image, bool& complete) {
    const QFileInfo info(path);
    if (!info.exists()) {
        std::fprintf(stderr, "olvix-cli: %s: no such file\n", qPrintable(path));
        return false;
    }
    if (!info.isFile()) {
        std::fprintf(stderr, "olvix-cli: %s: not a regular file\n", qPrintable(path));
        return false;
    }
    qint64 size = -1;
    const BinFileRead result = readBinFile(path, image, &size, true);
    if (result == BinFileRead::NotReadable) {
        std::fprintf(stderr, "olvix-cli: %s: cannot be read\n", qPrintable(path));
        return false;
    }
    complete = result == BinFileRead::Complete;
    if (!complete)
        std::fprintf(stderr, "olvix-cli: warning: %s: not a complete download (%lld bytes, not %d)\n", qPrintable(path),
                     static_cast<long long>(size), kImageSize);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        usage();
        return kExitUsage;
    }
    const QString command = args.at(0);
    const QString path = args.at(1);

    auto refs = std::make_unique<ReferenceTables>();
    const QString tableErrors = LoadReferenceTables(programDir(), *refs);

    if (command == QLatin1String("sample")) {
        TripOptions options;
        for (int i = 2; i + 1 < args.size(); i += 2) {
            if (args.at(i) == QLatin1String("--seed"))
                options.seed = args.at(i + 1).toUInt();
        }
        QString error;
        if (!tableErrors.isEmpty()) {
            std::fprintf(stderr, "olvix-cli: %s\n", qPrintable(tableErrors));
            return kExitUntrusted;
        }
        if (!writeBinFile(path, makeSimulatedTrip(options, *refs), &error)) {
            std::fprintf(stderr, "olvix-cli: %s: cannot be written (%s)\n", qPrintable(path), qPrintable(error));
            return kExitFile;
        }
        return 0;
    }

    if (command != QLatin1String("dump") && command != QLatin1String("summary")) {
        usage();
        return kExitUsage;
    }
    auto decoded = std::make_unique<Decoded>();
    bool complete = true;
    if (!readImage(path, decoded->log.image, complete))
        return kExitFile;
    decode(*decoded, *refs);

    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    if (command == QLatin1String("dump")) {
        out << QJsonDocument(toJson(*decoded)).toJson(QJsonDocument::Compact) << '\n';
    } else {
        const Decoded& d = *decoded;
        out << "File: " << QFileInfo(path).fileName() << "\r\n"
            << FormatCheckResult(d.summary) << "\r\n"
            << FormatDeviceInformation(d.log.parameters, d.serialText, d.lowerLimit, d.upperLimit)
            << FormatLoggingSummary(d.summary);
    }
    out.flush();
    if (!tableErrors.isEmpty())
        std::fprintf(stderr, "olvix-cli: %s\nolvix-cli: no reading was converted\n", qPrintable(tableErrors));
    return tableErrors.isEmpty() && complete ? 0 : kExitUntrusted;
}
