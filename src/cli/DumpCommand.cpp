// olvix-cli dump FILE.bin...: every file decoded as one JSON object on a line of its own, written as a
// stream. Files of another size than 16384 bytes are decoded as the program reads them (at most 16384
// bytes, zeros after a short file's end).

#include "cli/CliCommands.h"
#include "cli/DecodedDownload.h"
#include "cli/JsonWriter.h"

#include <array>
#include <cstdio>
#include <memory>

namespace {

// The temperature texts of one file, by sample code: one code always converts to one temperature
// within a download, and a full log repeats a few hundred codes thousands of times.
class TemperatureTexts {
public:
    void clear() { m_known.fill(false); }
    const QByteArray& text(std::uint16_t code, double temperature) {
        const std::size_t slot = code & 0x3FF;
        if (!m_known[slot]) {
            m_texts[slot] = JsonWriter::number(temperature);
            m_known[slot] = true;
        }
        return m_texts[slot];
    }

private:
    std::array<QByteArray, 1024> m_texts;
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
    json.beginObject();
    json.key("highestTemperature");
    json.value(s.highestTemperature);
    json.key("lowestTemperature");
    json.value(s.lowestTemperature);
    json.key("averageTemperature");
    json.value(s.averageTemperature);
    json.key("dataPoints");
    json.value(s.dataPoints);
    json.key("startTime");
    json.value(s.startTime);
    json.key("stopTime");
    json.value(s.stopTime);
    json.key("checkPassed");
    json.value(s.checkPassed);
    json.key("checkResultText");
    json.value(FormatCheckResult(s));
    json.key("deviceInformationText");
    json.value(FormatDeviceInformation(d.log.parameters, d.serialText, d.lowerLimit, d.upperLimit));
    json.key("loggingSummaryText");
    json.value(FormatLoggingSummary(s));
    json.endObject();
}

void writeDownload(JsonWriter& json, const DecodedDownload& d, TemperatureTexts& temperatures) {
    const LoggerParameters& p = d.log.parameters;
    const TransportInfo& t = d.log.transport;
    json.beginObject();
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
    json.value(d.lowerLimit);
    json.key("upperLimit");
    json.value(d.upperLimit);
    json.key("products");
    writeProducts(json, d.products);
    json.key("summary");
    writeSummary(json, d);

    json.key("samples");
    json.beginArray();
    temperatures.clear();
    for (const TemperatureSample& sample : d.log.samples) {
        json.beginArray();
        json.value(sample.index);
        json.value(static_cast<long long>(sampleTime(p, sample.index)));
        json.raw(temperatures.text(d.log.codes[sample.index], sample.temperature));
        json.value(sample.alarmState);
        json.endArray();
    }
    json.endArray();
    json.endObject();
    json.endLine();
}

} // namespace

int runDump(const QStringList& args, const ReferenceTables& refs) {
    if (args.isEmpty())
        return usage();
    auto decoded = std::make_unique<DecodedDownload>();
    auto temperatures = std::make_unique<TemperatureTexts>();
    JsonWriter json(stdout);
    int exitCode = 0;
    for (const QString& path : args) {
        if (!readDownload(path, ImageSize::Any, *decoded)) {
            exitCode = kExitFile;
            continue;
        }
        decodeDownload(*decoded, refs, true);
        writeDownload(json, *decoded, *temperatures);
    }
    if (!json.ok() || std::fflush(stdout) != 0) {
        std::fputs("olvix-cli: standard output: cannot be written\n", stderr);
        return kExitFile;
    }
    return exitCode;
}
