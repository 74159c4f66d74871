// olvix-cli archive init|sync|query|get [--config FILE]: the central PostgreSQL archive of downloads
// named by [Archive] Connection= of config.ini (beside the program unless --config is given).

#include "analysis/LogSummary.h"
#include "archive/ArchiveClient.h"
#include "archive/ArchiveOutbox.h"
#include "archive/ArchiveSetting.h"
#include "audit/AuditActions.h"
#include "cli/CliCommands.h"
#include "cli/DecodedDownload.h"
#include "cli/JsonObject.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/AtomicFileWrite.h"
#include "platform/DestinationCheck.h"
#include "platform/NumberFormat.h"
#include "platform/Paths.h"

#include <QDir>

#include <cstdio>
#include <memory>

namespace {

constexpr int kExitWaiting = 1;    // sync: downloads are still waiting; get: the download is not there
constexpr int kExitKeyTaken = 4;   // sync: the archive holds other bytes under a download's key
constexpr int kDefaultLimit = 100; // query: rows listed when --limit is not given
constexpr int kMaxLimit = 10000;

// What the command line asks for, before it is checked against the action. Empty texts, invalid
// times and a limit of 0 mean that the option was not given; parseOptions relies on that to refuse
// options that do not fit the action.
struct ArchiveOptions {
    QString action;
    QString config;
    QStringList positional;
    QString output;
    ArchiveQuery query;
    QString before; // --before: a download's key or a time
    bool json = false;
};

void complain(const QString& text) {
    std::fprintf(stderr, "olvix-cli: %s\n", qPrintable(text));
}

// Reads the arguments in one pass, then checks that they fit the action, which has to come first;
// the options may follow in any order. False leads to the usage text, in some cases after a more
// exact complaint.
bool parseOptions(const QStringList& args, ArchiveOptions& options) {
    if (args.isEmpty())
        return false;
    options.action = args.at(0);
    options.config = programDir() + QStringLiteral("/config.ini");
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // Takes the next argument as a value and moves i past it. At the end of the list it gives
        // an empty text, which --limit, --before, --from and --to refuse at once and --config
        // after the pass.
        auto next = [&]() { return i + 1 < args.size() ? args.at(++i) : QString(); };
        if (arg == QLatin1String("--json")) {
            options.json = true;
        } else if (arg == QLatin1String("--alarm")) {
            options.query.alarmOnly = true;
        } else if (arg == QLatin1String("--config")) {
            options.config = next();
        } else if (arg == QLatin1String("--serial")) {
            options.query.serial = next().toUpper();
        } else if (arg == QLatin1String("--company")) {
            options.query.company = next();
        } else if (arg == QLatin1String("--transport")) {
            options.query.transport = next();
        } else if (arg == QLatin1String("--limit")) {
            const QString text = next();
            bool ok = false;
            options.query.limit = text.toInt(&ok);
            // 0 is refused here, which leaves it free to mean "not given" in runQuery.
            if (!ok || options.query.limit < 1 || options.query.limit > kMaxLimit) {
                complain(
                    QStringLiteral("--limit takes a number of rows from 1 to %1, not \"%2\"").arg(kMaxLimit).arg(text));
                return false;
            }
        } else if (arg == QLatin1String("--before")) {
            // Only emptiness is checked yet: whether the text is a key or a time is settled in
            // resolveBefore, because a key has to be looked up in the open archive.
            options.before = next();
            if (options.before.isEmpty()) {
                complain(QStringLiteral("--before takes a download's key (SHA-256) or a time"));
                return false;
            }
        } else if (arg == QLatin1String("-o")) {
            options.output = next();
        } else if (arg == QLatin1String("--from") || arg == QLatin1String("--to")) {
            const QString text = next();
            // A bare day covers the whole day: the same day given to --from and --to spans
            // 00:00:00 to 23:59:59.
            const QDateTime time = parseLocalTime(text, arg == QLatin1String("--to"));
            if (!time.isValid()) {
                complain(
                    QStringLiteral("%1 takes \"yyyy-MM-dd\" or \"yyyy-MM-dd HH:mm:ss\", not \"%2\"").arg(arg, text));
                return false;
            }
            (arg == QLatin1String("--from") ? options.query.from : options.query.to) = time;
        } else {
            // Everything else lands here, a mistyped option too; the actions other than get then
            // refuse it, because they take no positional argument.
            options.positional.append(arg);
        }
    }
    if (options.config.isEmpty())
        return false;
    const bool querying = options.action == QLatin1String("query");
    // True once any option that only a query can use was given, --json included; with another
    // action such an option is refused rather than ignored.
    const bool filters = !options.query.serial.isEmpty() || options.query.from.isValid() ||
                         options.query.to.isValid() || !options.query.company.isEmpty() ||
                         !options.query.transport.isEmpty() || options.query.alarmOnly || options.json ||
                         options.query.limit > 0 || !options.before.isEmpty();
    if (filters && !querying)
        return false;
    // get needs exactly one key and an -o file; the actions checked after it take neither.
    if (options.action == QLatin1String("get"))
        return options.positional.size() == 1 && !options.output.isEmpty();
    if (!options.output.isEmpty() || !options.positional.isEmpty())
        return false;
    // An action of another name ends here as false, so runArchive can treat whatever is not sync,
    // init or query as get.
    return querying || options.action == QLatin1String("init") || options.action == QLatin1String("sync");
}

// The client for the setting of the config file, connected; null after saying why.
std::unique_ptr<ArchiveClient> connect(const ArchiveOptions& options) {
    ArchiveSetting setting;
    QString error;
    if (!readArchiveSetting(options.config, setting, &error)) {
        complain(error);
        return nullptr;
    }
    if (setting.connection.isEmpty()) {
        complain(QStringLiteral("no archive is set: [Archive] Connection= in %1 is empty").arg(options.config));
        return nullptr;
    }
    auto client = std::make_unique<ArchiveClient>(setting.connection);
    if (!client->open(&error)) {
        complain(error);
        return nullptr;
    }
    return client;
}

// 15 significant digits give a decimal such as 2.3 back as it was typed; 17 would show
// 2.2999999999999998.
QString optionalNumber(const std::optional<double>& value) {
    return value ? QString::number(*value, 'g', 15) : QStringLiteral("-");
}

// An invalid time becomes "-", in the JSON fields as well, which then hold that text rather than
// null.
QString utcToLocal(const QDateTime& time) {
    return time.isValid() ? formatIsoLocalTime(time.toSecsSinceEpoch()) : QStringLiteral("-");
}

// One record as one line.
QByteArray jsonLine(const ArchiveRecord& r) {
    // The lower limit decides for the seconds and alarms too. Those are written from plain values
    // that have no empty state of their own, so without this test an unknown one would read as a
    // real figure or as no alarm.
    const bool known = r.lowerLimit.has_value();
    QByteArray out;
    JsonObject json(out);
    const auto optional = [&json](const char* name, const std::optional<double>& value) {
        value ? json.number(name, *value) : json.null(name);
    };
    const auto fixed = [&json](const char* name, const std::optional<double>& value) {
        value ? json.fixed(name, *value, 1) : json.null(name);
    };
    json.text("sha256", r.sha256)
        .text("serial", r.serial)
        .integer("readings", r.readings)
        .text("startTime", utcToLocal(r.startTime))
        .text("stopTime", utcToLocal(r.stopTime))
        .text("deliveryCompany", r.deliveryCompany)
        .text("receivingCompany", r.receivingCompany)
        .text("transportCompany", r.transportCompany)
        .text("transportNumber", r.transportNumber);
    r.deliveryDate ? json.text("deliveryDate", r.deliveryDate->toString(Qt::ISODate)) : json.null("deliveryDate");
    optional("lowerLimit", r.lowerLimit);
    optional("upperLimit", r.upperLimit);
    fixed("minimum", r.minimum);
    fixed("maximum", r.maximum);
    optional("mean", r.mean);
    optional("meanKineticTemperature", r.mkt);
    known ? json.integer("secondsAboveUpper", r.secondsAbove) : json.null("secondsAboveUpper");
    known ? json.integer("secondsBelowLower", r.secondsBelow) : json.null("secondsBelowLower");
    known ? json.flag("alarmConsecutive", r.alarmSingle) : json.null("alarmConsecutive");
    known ? json.flag("alarmCumulative", r.alarmCumulative) : json.null("alarmCumulative");
    json.text("check", r.check).text("site", r.site).text("user", r.user).text("savedAt", utcToLocal(r.savedAt));
    json.finish();
    return out + '\n';
}

// 24 names in the order of the 24 fields of textRow; a field added to one has to be added at the
// same place in the other.
const char kHeader[] = "sha256\tserial\tstart\tstop\tdelivery company\treceiving company\ttransport company\t"
                       "transport number\tdelivery date\tlower limit\tupper limit\treadings\tminimum\tmaximum\tmean\t"
                       "MKT\tseconds above\tseconds below\talarm (consecutive)\talarm (cumulative)\tcheck\tsite\t"
                       "user\tsaved\n";

QByteArray textRow(const ArchiveRecord& r) {
    const bool known = r.lowerLimit.has_value();
    // A tab inside a name would push the fields after it one column to the right, so it becomes a
    // space.
    auto clean = [](QString text) { return text.replace(QLatin1Char('\t'), QLatin1Char(' ')); };
    const QStringList fields{
        r.sha256,
        r.serial,
        utcToLocal(r.startTime),
        utcToLocal(r.stopTime),
        clean(r.deliveryCompany),
        clean(r.receivingCompany),
        clean(r.transportCompany),
        clean(r.transportNumber),
        r.deliveryDate ? r.deliveryDate->toString(Qt::ISODate) : QStringLiteral("-"),
        optionalNumber(r.lowerLimit),
        optionalNumber(r.upperLimit),
        QString::number(r.readings),
        r.minimum ? QString::number(*r.minimum, 'f', 1) : QStringLiteral("-"),
        r.maximum ? QString::number(*r.maximum, 'f', 1) : QStringLiteral("-"),
        r.mean ? QString::number(*r.mean, 'f', 2) : QStringLiteral("-"),
        r.mkt ? QString::number(*r.mkt, 'f', 2) : QStringLiteral("-"),
        known ? QString::number(r.secondsAbove) : QStringLiteral("-"),
        known ? QString::number(r.secondsBelow) : QStringLiteral("-"),
        known ? QString::fromLatin1(r.alarmSingle ? "yes" : "no") : QStringLiteral("-"),
        known ? QString::fromLatin1(r.alarmCumulative ? "yes" : "no") : QStringLiteral("-"),
        r.check,
        clean(r.site),
        clean(r.user),
        utcToLocal(r.savedAt),
    };
    return fields.join(QLatin1Char('\t')).toUtf8() + '\n';
}

int runInit(ArchiveClient& client) {
    QStringList done;
    QString error;
    if (!client.initSchema(&done, &error)) {
        complain(error);
        return kExitFile;
    }
    for (const QString& line : done)
        std::printf("%s\n", qPrintable(line));
    return finishOutput(true, 0);
}

// Where the listing goes on: after the download with that key, or before that time.
bool resolveBefore(ArchiveClient& client, const QString& text, ArchiveCursor& cursor) {
    QString error;
    if (isSha256Hex(text.toLower())) {
        if (client.cursorAfter(text, cursor, &error))
            return true;
        complain(QStringLiteral("--before %1: %2").arg(text, error));
        return false;
    }
    // A bare day means its first second here, 00:00:00, so the downloads that started during that
    // day do not lie before the cursor.
    cursor.startTime = parseLocalTime(text, false);
    if (!cursor.startTime.isValid()) {
        complain(QStringLiteral("--before takes a download's key (64 hexadecimal digits), \"yyyy-MM-dd\" or "
                                "\"yyyy-MM-dd HH:mm:ss\", not \"%1\"")
                     .arg(text));
        return false;
    }
    return true;
}

int runQuery(ArchiveClient& client, const ArchiveOptions& options) {
    ArchiveQuery query = options.query;
    if (query.limit == 0)
        query.limit = kDefaultLimit;
    // Without --from and --to the listing covers the last months only, and says so.
    const bool defaultRange = !query.from.isValid() && !query.to.isValid();
    // defaultRange is worked out before this line because setting from would make it false, and
    // the message after the query still needs it. With only --to given, no start is set.
    if (defaultRange)
        query.from = archiveDefaultFrom(QDateTime::currentDateTime());
    // A cursor that cannot be settled, be it a bad time or a key whose lookup fails, ends the
    // command as a usage error before anything is listed.
    if (!options.before.isEmpty() && !resolveBefore(client, options.before, query.before))
        return kExitUsage;
    std::vector<ArchiveRow> rows;
    bool more = false;
    QString error;
    if (!client.query(query, rows, &error, &more)) {
        complain(error);
        return kExitFile;
    }
    // Notes go to stderr so that stdout holds only the listing, and this one waits until the query
    // has succeeded so that it does not precede a failure.
    if (defaultRange)
        std::fprintf(stderr,
                     "olvix-cli: downloads that started since %s (the last %d months; --from and --to choose "
                     "another range)\n",
                     qPrintable(formatIsoLocalTime(query.from.toSecsSinceEpoch())), kArchiveDefaultMonths);
    bool written = options.json || std::fputs(kHeader, stdout) >= 0;
    for (const ArchiveRow& row : rows) {
        const QByteArray line = options.json ? jsonLine(row.record) : textRow(row.record);
        if (std::fwrite(line.constData(), 1, line.size(), stdout) != static_cast<std::size_t>(line.size()))
            written = false;
    }
    // The last row listed is where the next call goes on: with --limit 100 and more matches, the
    // key of row 100 is the one to pass to --before.
    if (more)
        std::fprintf(stderr,
                     "olvix-cli: more downloads match than the %d listed; the next ones: the same query with "
                     "--before %s\n",
                     query.limit, qPrintable(rows.back().record.sha256));
    return finishOutput(written, 0);
}

// The destination is checked before the fetch and the file written only after the fetch has
// succeeded, so neither a refused path nor a failed fetch touches it.
int runGet(ArchiveClient& client, const ArchiveOptions& options) {
    // The fetched download never replaces a download kept in the Data folder.
    if (const QString refused = destinationDestroysSource(options.output, {}, dataFolder()); !refused.isEmpty()) {
        complain(refused);
        return kExitFile;
    }
    QByteArray bytes;
    QString error;
    if (!client.get(options.positional.at(0), bytes, &error)) {
        complain(error);
        return kExitWaiting;
    }
    if (!writeFileAtomically(options.output, bytes, &error)) {
        complain(QStringLiteral("%1: %2").arg(options.output, error));
        return kExitFile;
    }
    return 0;
}

// Queues first and connects second, so that new downloads are in the outbox even when the archive
// cannot be reached. The exit code goes by weight: a taken key replaces any other, a file that
// could not be queued comes next, and waiting downloads count only if nothing else went wrong.
int runSync(const ArchiveOptions& options, const ReferenceTables& refs) {
    ArchiveSetting setting;
    QString error;
    if (!readArchiveSetting(options.config, setting, &error)) {
        complain(error);
        return kExitUsage;
    }
    if (setting.connection.isEmpty()) {
        complain(QStringLiteral("no archive is set: [Archive] Connection= in %1 is empty").arg(options.config));
        return kExitUsage;
    }
    // Every download of the Data folder not archived yet, also those saved before the setting existed.
    ArchiveOutbox outbox(dataRoot());
    int exitCode = 0;
    const QDir data(dataFolder());
    for (const QString& name : data.entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name)) {
        // A file that cannot be queued is complained about and the loop goes on, so one bad file
        // does not hold back the others; the exit code keeps the failure.
        if (!outbox.enqueue(data.filePath(name), &error)) {
            complain(error);
            exitCode = kExitFile;
        }
    }
    ArchiveClient client(setting.connection);
    ArchiveSyncResult result;
    // Without a connection nothing is pushed and the whole outbox is reported as waiting: with 3
    // queued downloads the last line says "waiting 3", and the exit code is 1 unless queueing
    // failed before.
    if (client.open(&error)) {
        result = pushOutbox(client, outbox, refs);
    } else {
        result.waiting = outbox.waitingCount();
        result.error = error;
    }
    if (!result.error.isEmpty())
        complain(result.error);
    // A download whose key the archive holds with other bytes is never "already archived": it is said,
    // recorded in the audit trail, and the command fails.
    if (result.keyTaken > 0) {
        const QString what = QStringLiteral("%1 download(s) NOT archived: the archive holds other bytes under their "
                                            "keys (see above); tell the archive's administrator")
                                 .arg(result.keyTaken);
        complain(what);
        // An empty text back means there is nothing to complain about; a record that could not be
        // written is said, but the exit code stays that of the taken key.
        if (const QString unrecorded = auditFailed(QStringLiteral("archive sync"), result.error); !unrecorded.isEmpty())
            complain(QStringLiteral("the audit trail could not be written either: %1").arg(unrecorded));
        exitCode = kExitKeyTaken;
    }
    std::printf("pushed %d, already archived %d, waiting %d\n", result.stored, result.alreadyStored, result.waiting);
    if (result.waiting > 0 && exitCode == 0)
        exitCode = kExitWaiting;
    return finishOutput(true, exitCode);
}

} // namespace

int runArchive(const QStringList& args, const ReferenceTables& refs) {
    ArchiveOptions options;
    if (!parseOptions(args, options))
        return usage();
    // sync is taken out before connect, because there a failed connection ends the command, while
    // sync still has to fill the outbox and report what waits.
    if (options.action == QLatin1String("sync"))
        return runSync(options, refs);
    const std::unique_ptr<ArchiveClient> client = connect(options);
    if (!client)
        return kExitUsage;
    if (options.action == QLatin1String("init"))
        return runInit(*client);
    if (options.action == QLatin1String("query"))
        return runQuery(*client, options);
    return runGet(*client, options);
}

// The full form is tried first and taken as it stands, so endOfDay changes only a bare day. The
// result is in the local time zone; a text of neither form, the empty one too, gives an invalid
// time, which the callers in this command test for.
QDateTime parseLocalTime(const QString& text, bool endOfDay) {
    QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (time.isValid())
        return time;
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return QDateTime();
    return endOfDay ? QDateTime(date, QTime(23, 59, 59)) : QDateTime(date, QTime(0, 0));
}
