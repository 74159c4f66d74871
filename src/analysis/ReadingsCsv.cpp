/*
 * Builds the CSV export of a log in memory and hands it to the atomic file writer as one block.
 * Header names and times go through csvField, while running numbers and state words are appended
 * directly, as they never need quoting.
 */
#include "analysis/ReadingsCsv.h"

#include "analysis/LogSummary.h"
#include "platform/AtomicFileWrite.h"
#include "platform/NumberFormat.h"

namespace {

const char* stateText(int alarmState) {
    return alarmState > 0 ? "high" : alarmState < 0 ? "low" : "normal";
}

} // namespace

QByteArray csvField(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    const bool quote = utf8.contains(',') || utf8.contains('"') || utf8.contains('\r') || utf8.contains('\n');
    if (!quote)
        return utf8;
    // Inner quotes are doubled before the outer pair is added, or the outer ones would be doubled
    // too: a"b becomes "a""b".
    utf8.replace("\"", "\"\"");
    return '"' + utf8 + '"';
}

QByteArray readingsCsv(const std::vector<TemperatureSample>& samples, const LoggerParameters& parameters) {
    QByteArray out;
    out.reserve(64 + static_cast<int>(samples.size()) * 48);
    out += csvField(QStringLiteral("Number")) + ',' + csvField(QStringLiteral("Time")) + ',' +
           csvField(QStringLiteral(u"Temperature (\u00B0C)")) + ',' + csvField(QStringLiteral("State")) + "\r\n";
    for (const TemperatureSample& sample : samples) {
        // The sample's index counts from 0, the printed number from 1.
        out += QByteArray::number(sample.index + 1);
        out += ',';
        out += csvField(formatIsoLocalTime(sampleTime(parameters, sample.index)));
        out += ',';
        appendFixed(out, sample.temperature, 1);
        out += ',';
        out += stateText(sample.alarmState);
        out += "\r\n";
    }
    return out;
}

bool writeReadingsCsv(const QString& path, const std::vector<TemperatureSample>& samples,
                      const LoggerParameters& parameters, QString& error) {
    return writeFileAtomically(path, readingsCsv(samples, parameters), &error);
}
