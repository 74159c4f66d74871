// olvix-cli analyze FILE.bin... [--json] [--activation-energy KJ_PER_MOL]: the cold-chain figures of
// each download, one tab-separated row per file under a header row, or one JSON object per line.

#include "analysis/ColdChainAnalysis.h"
#include "cli/CliCommands.h"
#include "cli/DecodedDownload.h"
#include "cli/JsonWriter.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/NumberFormat.h"

#include <cstdio>

namespace {

constexpr double kMinActivationEnergy = 1.0;
constexpr double kMaxActivationEnergy = 1000.0;

struct AnalyzeOptions {
    QStringList files;
    bool json = false;
    double activationEnergy = kDefaultActivationEnergy;
};

bool parseOptions(const QStringList& args, AnalyzeOptions& options) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--json")) {
            options.json = true;
        } else if (arg == QLatin1String("--activation-energy")) {
            bool ok = false;
            options.activationEnergy = i + 1 < args.size() ? args.at(++i).toDouble(&ok) : 0.0;
            // Far outside the energies of real products (about 40 to 200 kJ/mol) the sum of exponentials
            // loses its precision, and the result would look right without being so.
            if (!ok || !(options.activationEnergy >= kMinActivationEnergy) ||
                !(options.activationEnergy <= kMaxActivationEnergy)) {
                std::fputs("olvix-cli: --activation-energy takes kJ/mol from 1 to 1000\n", stderr);
                return false;
            }
        } else if (arg.startsWith(QLatin1String("--"))) {
            std::fprintf(stderr, "olvix-cli: unknown option %s\n", qPrintable(arg));
            return false;
        } else {
            options.files.append(arg);
        }
    }
    return !options.files.isEmpty();
}

QByteArray fixed(double value, int precision) {
    QByteArray out;
    appendFixed(out, value, precision);
    return out;
}

// "H:MM:SS", hours not wrapped at a day.
QByteArray duration(std::int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

// `sha256`: the fingerprint of the file, which analyze only takes whole (its image).
void writeJson(JsonWriter& json, const QString& path, const QString& sha256, const ColdChainAnalysis& a) {
    // Without trusted tables nothing that depends on a temperature or a limit is known: null.
    const bool known = a.temperaturesTrusted;
    const bool any = known && a.readings > 0;
    const auto number = [&json, known](long long value) { known ? json.value(value) : json.null(); };
    const auto flag = [&json, known](bool value) { known ? json.value(value) : json.null(); };
    json.beginObject();
    json.key("file");
    json.value(path);
    json.key("sha256");
    json.value(sha256);
    json.key("readings");
    json.value(a.readings);
    json.key("startTime");
    json.value(formatIsoLocalTime(a.startTime));
    json.key("stopTime");
    json.value(formatIsoLocalTime(a.stopTime));
    json.key("lowerLimit");
    number(a.lowerLimit);
    json.key("upperLimit");
    number(a.upperLimit);
    // Readings are multiples of 0.1 degrees: one decimal gives them as the program shows them.
    json.key("minimum");
    any ? json.valueFixed(a.minimum, 1) : json.null();
    json.key("maximum");
    any ? json.valueFixed(a.maximum, 1) : json.null();
    json.key("mean");
    any ? json.value(a.mean) : json.null();
    json.key("meanKineticTemperature");
    any ? json.value(a.meanKineticTemperature) : json.null();
    json.key("secondsAboveUpper");
    number(a.secondsAboveUpper);
    json.key("secondsBelowLower");
    number(a.secondsBelowLower);
    json.key("excursionsAbove");
    number(a.excursionsAbove);
    json.key("excursionsBelow");
    number(a.excursionsBelow);
    json.key("longestAboveStart");
    a.longestAbove.readings > 0 ? json.value(formatIsoLocalTime(a.longestAbove.startTime)) : json.null();
    json.key("longestAboveSeconds");
    number(a.longestAbove.seconds);
    json.key("longestBelowStart");
    a.longestBelow.readings > 0 ? json.value(formatIsoLocalTime(a.longestBelow.startTime)) : json.null();
    json.key("longestBelowSeconds");
    number(a.longestBelow.seconds);
    json.key("alarmDelaySeconds");
    json.value(static_cast<long long>(a.alarmDelaySeconds));
    json.key("alarmConsecutive");
    flag(a.alarmConsecutive);
    json.key("alarmCumulative");
    flag(a.alarmCumulative);
    json.endObject();
    json.endLine();
}

const char kHeader[] = "file\treadings\tstart\tstop\tlower limit\tupper limit\tminimum\tmaximum\tmean\tMKT\t"
                       "above upper\tbelow lower\texcursions above\texcursions below\tlongest above\tfrom\t"
                       "longest below\tfrom\talarm delay\talarm (consecutive)\talarm (cumulative)\n";

QByteArray textRow(const QString& path, const ColdChainAnalysis& a) {
    const bool known = a.temperaturesTrusted;
    const bool any = known && a.readings > 0;
    const QByteArray none("-");
    auto from = [&](const Excursion& e) { return e.readings > 0 ? formatIsoLocalTime(e.startTime).toUtf8() : none; };
    // Without trusted tables every field that depends on a temperature or a limit is "-".
    auto ifKnown = [&](const QByteArray& text) { return known ? text : none; };
    const QList<QByteArray> fields{
        path.toUtf8(),
        QByteArray::number(a.readings),
        formatIsoLocalTime(a.startTime).toUtf8(),
        formatIsoLocalTime(a.stopTime).toUtf8(),
        ifKnown(QByteArray::number(a.lowerLimit)),
        ifKnown(QByteArray::number(a.upperLimit)),
        any ? fixed(a.minimum, 1) : none,
        any ? fixed(a.maximum, 1) : none,
        any ? fixed(a.mean, 2) : none,
        any ? fixed(a.meanKineticTemperature, 2) : none,
        ifKnown(duration(a.secondsAboveUpper)),
        ifKnown(duration(a.secondsBelowLower)),
        ifKnown(QByteArray::number(a.excursionsAbove)),
        ifKnown(QByteArray::number(a.excursionsBelow)),
        ifKnown(duration(a.longestAbove.seconds)),
        from(a.longestAbove),
        ifKnown(duration(a.longestBelow.seconds)),
        from(a.longestBelow),
        duration(a.alarmDelaySeconds),
        ifKnown(a.alarmConsecutive ? "yes" : "no"),
        ifKnown(a.alarmCumulative ? "yes" : "no"),
    };
    return fields.join('\t') + '\n';
}

} // namespace

int runAnalyze(const QStringList& args, const ReferenceTables& refs) {
    AnalyzeOptions options;
    if (!parseOptions(args, options))
        return usage();
    JsonWriter json(stdout);
    bool written = options.json || std::fputs(kHeader, stdout) >= 0;
    const int exitCode =
        decodeEach(options.files, ImageSize::Exactly, refs, false, [&](const QString& path, const DecodedDownload& d) {
            const ColdChainAnalysis a =
                AnalyzeColdChain(d.log, d.summary, d.lowerLimit, d.upperLimit, options.activationEnergy);
            if (options.json) {
                writeJson(json, path, downloadSha256(d.log.image), a);
                return;
            }
            const QByteArray row = textRow(path, a);
            if (std::fwrite(row.constData(), 1, row.size(), stdout) != static_cast<std::size_t>(row.size()))
                written = false;
        });
    return finishOutput(written && json.ok(), exitCode);
}
