// olvix-cli audit verify [--config FILE] [ROOT] [--witness REPORT...] | show [--since DATE] [--serial S] [--json]
// [ROOT]: the audit trail of a data root (the user's when none is given) checked, or its records listed.

#include "archive/ArchiveClient.h"
#include "archive/ArchiveOutbox.h"
#include "archive/ArchiveSetting.h"
#include "audit/AuditCheck.h"
#include "audit/AuditFiles.h"
#include "audit/AuditRecord.h"
#include "cli/CliCommands.h"
#include "platform/Paths.h"
#include "report/ReportInput.h"
#include "reportcheck/ReportEvidence.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Differs from the 2 that kExitFile and kExitUsage share, so a caller can tell a trail with
// findings from a check that could not be made.
constexpr int kExitFindings = 1;
// No report of this program comes near this size.
constexpr qint64 kMaxWitnessReportSize = 256 * 1024 * 1024;

// Standard output, with every write checked.
class Output {
public:
    void line(const QString& text) { bytes(text.toUtf8() + '\n'); }
    // After one short write m_ok stays false and later calls write nothing, so the output ends at
    // the failure instead of going on with a gap.
    void bytes(const QByteArray& data) {
        if (m_ok && std::fwrite(data.constData(), 1, static_cast<std::size_t>(data.size()), stdout) !=
                        static_cast<std::size_t>(data.size()))
            m_ok = false;
    }
    // `exitCode`, or kExitFile when standard output could not be written.
    int finish(int exitCode) {
        // stdout is buffered, so a full disk may show only at the flush. A failure outranks the
        // caller's code: 0 and 1 both become 2.
        if (std::fflush(stdout) != 0)
            m_ok = false;
        if (m_ok)
            return exitCode;
        std::fputs("olvix-cli: standard output: cannot be written\n", stderr);
        return kExitFile;
    }

private:
    bool m_ok = true;
};

QString valueText(const QJsonValue& value);

// An object's members as "name=value", in the order of their names.
QString membersText(const QJsonObject& object, const QString& separator) {
    QStringList parts;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        parts.append(it.key() + QLatin1Char('=') + valueText(it.value()));
    return parts.join(separator);
}

// Serves the readable listing and the comparison with --serial in show, so a change of format here
// also changes which records that option finds.
QString valueText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // Fifteen significant digits keep a number such as 123456789 in plain digits; the default
        // of six would give 1.23457e+08.
        return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array: {
        QStringList items;
        // An object inside an array goes without braces, as the semicolon already parts the items:
        // [{"a":1},{"a":2}] becomes [a=1; a=2]. An object that is itself a member keeps them.
        for (const QJsonValue& item : value.toArray())
            items.append(item.isObject() ? membersText(item.toObject(), QStringLiteral(" ")) : valueText(item));
        return QLatin1Char('[') + items.join(QStringLiteral("; ")) + QLatin1Char(']');
    }
    case QJsonValue::Object:
        return QLatin1Char('{') + membersText(value.toObject(), QStringLiteral(" ")) + QLatin1Char('}');
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

// "2026-12-15 19:39:03 +01:00  anna@desk  Olvix 1.0.0  download-saved  file=... serial=..."
QString readableLine(const AuditRecord& record) {
    QString time = record.time;
    time.replace(QLatin1Char('T'), QLatin1Char(' '));
    // The UTC offset takes the last six characters: "2026-12-15T19:39:03+01:00" has 25, so the
    // space goes in at 19, before the "+". This relies on the time ending in such an offset.
    time.insert(time.size() - 6, QLatin1Char(' '));
    // One arg() call with all seven texts fills the places in a single pass, so a "%1" inside a
    // fact is printed as it stands.
    return QStringLiteral("%1  %2@%3  %4 %5  %6  %7")
        .arg(time, record.user, record.host, record.program, record.version, record.action,
             membersText(record.facts, QStringLiteral(" ")));
}

// The heads the archive of config.ini keeps for this root, when an archive is set (false when none is).
bool archiveWitness(const QString& root, const QString& config, AuditWitnessSource& source) {
    ArchiveSetting setting;
    QString error;
    source.name = QStringLiteral("archive");
    // An unreadable setting still returns true with the reason in `why`, so verify passes the
    // archive on as a witness that could not be asked, not as one never set.
    if (!readArchiveSetting(config, setting, &error)) {
        source.why = error;
        return true;
    }
    if (setting.connection.isEmpty())
        return false;
    ArchiveClient client(setting.connection);
    std::vector<ArchiveHead> heads;
    if (!client.witnessedHeads(archiveAuditRoot(root), heads, &error)) {
        source.why = error + QStringLiteral("; the chain is not checked against it");
        return true;
    }
    // Set only once the query has succeeded, so an archive that answers with no heads still counts
    // as reached, with no entries.
    source.reached = true;
    for (const ArchiveHead& head : heads)
        source.entries.push_back(AuditWitnessEntry{head.witnessedAt, head.head});
    return true;
}

// The head a report recorded when it was made (its trail head and report date), as a witness of the
// trail: the report has left the user's hands, so a trail rewritten since no longer holds that head.
AuditWitnessSource reportWitness(const QString& path) {
    AuditWitnessSource source;
    source.name = QStringLiteral("report ") + path;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        source.why = QStringLiteral("it cannot be read") +
                     (file.errorString().isEmpty() ? QString() : QStringLiteral(": ") + file.errorString());
        return source;
    }
    ReportEvidence evidence;
    QString error;
    // Takes at most 256 MiB into memory, whatever the size of the file. A failed read can give an
    // empty array, just as an empty file does, so file.error() has to tell the two apart.
    const QByteArray content = file.read(kMaxWitnessReportSize);
    if (file.error() != QFileDevice::NoError) {
        source.why = QStringLiteral("it cannot be read: ") + file.errorString();
        return source;
    }
    if (!readReportEvidence(content, evidence, &error)) {
        source.why = QStringLiteral("not a report of this program: ") + error;
        return source;
    }
    const QString head = evidence.property(kReportTrailHeadKey);
    if (head.isEmpty()) {
        source.why = QStringLiteral("it records no audit trail head");
        return source;
    }
    source.reached = true;
    source.entries.push_back(AuditWitnessEntry{parseReportDateStamp(evidence.property(kReportDateKey)), head});
    return source;
}

// The root named after the options, or the user's data root; false when more than one is named.
bool takeRoot(const QStringList& rest, QString& root) {
    if (rest.size() > 1)
        return false;
    root = rest.isEmpty() ? dataRoot() : rest.first();
    // "/data//" becomes "/data", so a root is passed on in one spelling; the size test keeps "/"
    // itself from being cut to nothing.
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return true;
}

int verify(const QStringList& args) {
    QString root;
    QString config = programDir() + QStringLiteral("/config.ini");
    QStringList rest;
    QStringList reports;
    bool witnessesFollow = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // Without a value after it, --config falls through to the branch for unknown options and
        // is refused. Given after --witness it still takes its value, and the list of reports goes
        // on behind it.
        if (arg == QLatin1String("--config") && i + 1 < args.size()) {
            config = args.at(++i);
        } else if (arg == QLatin1String("--witness")) {
            // From here on an argument without a leading dash is a report, so the root has to come
            // first: "/data --witness a.pdf b.pdf" checks /data against two reports, while
            // "--witness a.pdf /data" takes /data as a report.
            witnessesFollow = true;
        } else if (witnessesFollow && !arg.startsWith(QLatin1Char('-'))) {
            reports << arg;
        } else if (arg.startsWith(QLatin1Char('-'))) {
            std::fprintf(stderr, "olvix-cli audit verify: takes no option %s\n", qPrintable(arg));
            return usage();
        } else {
            rest << arg;
        }
    }
    // --witness without a report is a usage error, so a check that was asked to use a report does
    // not run without one.
    if (!takeRoot(rest, root) || (witnessesFollow && reports.isEmpty()))
        return usage();
    std::vector<AuditWitnessSource> witnesses;
    if (AuditWitnessSource archive; archiveWitness(root, config, archive))
        witnesses.push_back(archive);
    for (const QString& report : reports)
        witnesses.push_back(reportWitness(report));
    const AuditCheckResult result = checkAuditTrail(root, witnesses);
    // Nothing has gone to standard output yet, so an unreadable trail leaves only this message and
    // no partial verdict.
    if (!result.readable) {
        std::fprintf(stderr, "olvix-cli audit: %s\n", qPrintable(result.error));
        return kExitFile;
    }
    Output out;
    out.line(
        QStringLiteral("%1: %2 records and %3 downloads checked").arg(root).arg(result.records).arg(result.downloads));
    for (const QString& note : result.notes)
        out.line(QStringLiteral("note: ") + note);
    // What each witness said comes after the verdict, which it is part of.
    const auto printWitnesses = [&] {
        for (const QString& witness : result.witnesses)
            out.line(QStringLiteral("witness: ") + witness);
    };
    if (result.intact()) {
        out.line(QStringLiteral("intact: the chain is whole and every download matches its record"));
        printWitnesses();
        return out.finish(0);
    }
    out.line(QStringLiteral("first finding: ") + result.findings.first());
    out.line(QStringLiteral("NOT INTACT: %1 finding(s)").arg(result.findings.size()));
    printWitnesses();
    return out.finish(kExitFindings);
}

// "yyyy-MM-dd" or "yyyy-MM-dd HH:mm:ss", local time.
QDateTime parseSince(const QString& text) {
    // The whole text has to match, so "2026-12-15" fails here and goes to the second format, which
    // gives the start of that day. Text that fits neither comes back as an invalid time, which
    // show refuses.
    QDateTime since = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!since.isValid())
        since = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return since;
}

int show(const QStringList& args) {
    QDateTime since;
    QString serial;
    bool json = false;
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--json")) {
            json = true;
        } else if (arg == QLatin1String("--since") || arg == QLatin1String("--serial")) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "olvix-cli audit show: %s needs a value\n", qPrintable(arg));
                return usage();
            }
            const QString& value = args.at(++i);
            if (arg == QLatin1String("--serial")) {
                serial = value;
                continue;
            }
            since = parseSince(value);
            if (!since.isValid()) {
                std::fprintf(stderr,
                             "olvix-cli audit show: --since %s: not a date as \"yyyy-MM-dd\" or \"yyyy-MM-dd "
                             "HH:mm:ss\"\n",
                             qPrintable(value));
                return usage();
            }
        } else {
            rest.append(arg);
        }
    }
    QString root;
    if (!takeRoot(rest, root))
        return usage();

    const QString folder = auditFolderOf(root);
    QStringList files;
    if (const int code = listAuditYearFiles(folder, files); code != 0) {
        std::fprintf(stderr, "olvix-cli audit: %s: %s\n", qPrintable(folder),
                     code == ENOENT ? "there is no audit trail" : std::strerror(code));
        return kExitFile;
    }
    Output out;
    int notRecords = 0;
    QString error;
    const bool read = readAuditLines(
        folder, files,
        [&](const AuditLine& line) {
            AuditRecord record;
            // A line without its end is left out even if its bytes would parse, since parse() is
            // not tried on it. The listing goes on with the next line.
            if (!line.ended || !record.parse(line.bytes)) {
                ++notRecords;
                std::fprintf(stderr, "olvix-cli audit: %s line %lld: not a whole record (left out)\n",
                             qPrintable(line.file), static_cast<long long>(line.number));
                return;
            }
            // The bound is inclusive: a record made exactly at `since` is listed.
            if (since.isValid() && record.when() < since)
                return;
            // Compared as text, so --serial 123 finds a serial stored as the number 123 or as the
            // string "123". A record without a serial fact does not match.
            if (!serial.isEmpty() && (!record.facts.contains(QLatin1String("serial")) ||
                                      valueText(record.facts.value(QLatin1String("serial"))) != serial))
                return;
            // JSON output hands on the stored bytes of the line instead of serializing the record
            // again, so member order and number format stay as they are in the trail.
            if (json)
                out.bytes(line.bytes + '\n');
            else
                out.line(readableLine(record));
        },
        &error);
    if (!read) {
        // Flushes the records already listed before the error is printed. Its result can be
        // dropped, as the exit code is kExitFile either way.
        out.finish(0);
        std::fprintf(stderr, "olvix-cli audit: %s\n", qPrintable(error));
        return kExitFile;
    }
    // Left-out lines do not change the exit code; this message is the summary that sends the user
    // to verify.
    if (notRecords > 0)
        std::fprintf(stderr, "olvix-cli audit: %d line(s) were not whole records: run \"olvix-cli audit verify\"\n",
                     notRecords);
    return out.finish(0);
}

} // namespace

int runAudit(const QStringList& args, const ReferenceTables&) {
    if (args.isEmpty())
        return usage();
    if (args.first() == QLatin1String("verify"))
        return verify(args.mid(1));
    if (args.first() == QLatin1String("show"))
        return show(args.mid(1));
    std::fprintf(stderr, "olvix-cli audit: unknown action %s\n", qPrintable(args.first()));
    return usage();
}
