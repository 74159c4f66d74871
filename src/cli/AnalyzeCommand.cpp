// olvix-cli analyze FILE.bin... [--json] [--activation-energy KJ_PER_MOL]: the cold-chain figures of
// each download, one tab-separated row per file under a header row, or one JSON object per line.

#include "analysis/ColdChainAnalysis.h"
#include "cli/CliCommands.h"
#include "cli/DecodedDownload.h"
#include "cli/JsonObject.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/NumberFormat.h"

#include <cstdio>

namespace {

// Both bounds are allowed values, in kJ/mol; the message in parseOptions repeats them as text and
// has to change with them.
constexpr double kMinActivationEnergy = 1.0;
constexpr double kMaxActivationEnergy = 1000.0;

struct AnalyzeOptions {
    QStringList files;
    bool json = false;
    double activationEnergy = kDefaultActivationEnergy;
};

// False sends runAnalyze to the usage text: a bad energy, an unknown option, or no file at all.
// Options and files may come in any order, and of a repeated energy the last one counts.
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
            // A name that starts with one dash still counts as a file; one that starts with two
            // needs a path before it, such as "./--a.bin".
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
    // Integer division gives each part: 90061 seconds are 90061 / 3600 = 25 hours, minute 1501 %
    // 60 = 1 and second 1, so "25:01:01".
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

// `sha256`: the fingerprint of the file, which analyze only takes whole (its image). One line into `out`.
void writeJson(QByteArray& out, const QString& path, const QString& sha256, const ColdChainAnalysis& a) {
    // Without trusted tables nothing that depends on a temperature or a limit is known: null.
    const bool known = a.temperaturesTrusted;
    // A trusted download may still hold no reading; its limits are known then, but it has no
    // minimum, maximum or mean, so these take the stricter test.
    const bool any = known && a.readings > 0;
    JsonObject json(out);
    const auto number = [&json, known](const char* name, long long value) {
        known ? json.integer(name, value) : json.null(name);
    };
    const auto flag = [&json, known](const char* name, bool value) {
        known ? json.flag(name, value) : json.null(name);
    };
    // The start time of an excursion without readings says nothing, so null is written in its
    // place.
    const auto excursionStart = [&json](const char* name, const Excursion& e) {
        e.readings > 0 ? json.text(name, formatIsoLocalTime(e.startTime)) : json.null(name);
    };
    json.text("file", path)
        .text("sha256", sha256)
        .integer("readings", a.readings)
        .text("startTime", formatIsoLocalTime(a.startTime))
        .text("stopTime", formatIsoLocalTime(a.stopTime));
    number("lowerLimit", a.lowerLimit);
    number("upperLimit", a.upperLimit);
    // Readings are multiples of 0.1 degrees: one decimal gives them as the program shows them.
    any ? json.fixed("minimum", a.minimum, 1) : json.null("minimum");
    any ? json.fixed("maximum", a.maximum, 1) : json.null("maximum");
    // Mean and kinetic temperature go out with no set number of decimals, where textRow rounds
    // them to 2.
    any ? json.number("mean", a.mean) : json.null("mean");
    any ? json.number("meanKineticTemperature", a.meanKineticTemperature) : json.null("meanKineticTemperature");
    number("secondsAboveUpper", a.secondsAboveUpper);
    number("secondsBelowLower", a.secondsBelowLower);
    number("excursionsAbove", a.excursionsAbove);
    number("excursionsBelow", a.excursionsBelow);
    excursionStart("longestAboveStart", a.longestAbove);
    number("longestAboveSeconds", a.longestAbove.seconds);
    excursionStart("longestBelowStart", a.longestBelow);
    number("longestBelowSeconds", a.longestBelow.seconds);
    // The delay is written even without trusted tables, unlike the two alarm results after it,
    // which rest on temperatures and limits.
    json.integer("alarmDelaySeconds", a.alarmDelaySeconds);
    flag("alarmConsecutive", a.alarmConsecutive);
    flag("alarmCumulative", a.alarmCumulative);
    json.finish();
    out += '\n';
}

// The names are in the order of the fields in textRow, 21 of each; "from" stands twice, each time
// for the start of the excursion whose length is before it.
const char kHeader[] = "file\treadings\tstart\tstop\tlower limit\tupper limit\tminimum\tmaximum\tmean\tMKT\t"
                       "above upper\tbelow lower\texcursions above\texcursions below\tlongest above\tfrom\t"
                       "longest below\tfrom\talarm delay\talarm (consecutive)\talarm (cumulative)\n";

QByteArray textRow(const QString& path, const ColdChainAnalysis& a) {
    const bool known = a.temperaturesTrusted;
    const bool any = known && a.readings > 0;
    // A lone dash fills an unknown field, so that each row keeps the same number of columns.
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
    QByteArray line;
    // With --json there is no header and the flag starts true; otherwise it starts with whether
    // the header went out.
    bool written = options.json || std::fputs(kHeader, stdout) >= 0;
    // The callback turns each decoded download it is given into one whole row and writes it there
    // and then, so no result is held back for the files after it.
    const int exitCode =
        decodeEach(options.files, ImageSize::Exactly, refs, false, [&](const QString& path, const DecodedDownload& d) {
            const ColdChainAnalysis a =
                AnalyzeColdChain(d.log, d.summary, d.lowerLimit, d.upperLimit, options.activationEnergy);
            QByteArray row;
            if (options.json)
                writeJson(row, path, downloadSha256(d.log.image), a);
            else
                row = textRow(path, a);
            // A short write only clears the flag and does not stop the work; finishOutput gets it
            // together with the exit code of the decoding.
            if (std::fwrite(row.constData(), 1, row.size(), stdout) != static_cast<std::size_t>(row.size()))
                written = false;
        });
    return finishOutput(written, exitCode);
}
