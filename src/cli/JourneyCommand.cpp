// olvix-cli journey BATCH [--json] [--from T] [--to T] [--archive] [--config FILE] [--pdf OUT.pdf
// [--report-date STAMP]]: every download in the
// Data folder (and with --archive every download of the archive of [Archive] Connection=) whose product
// list names the batch (Product Batch Number, in any case), put together on one time line
// (analysis/Journey.h): each leg with its figures, the gaps no logger covered, the overlaps with the
// largest difference between two loggers, the time above and below the limits counted once, the
// extremes, the mean kinetic temperature and the verdict. A gap longer than [Journey] MaxGapMinutes of
// config.ini (60 when not set) fails the journey. Exit code 0 when it passes, 1 when it does not (a
// batch no download names included), 2 when the command line or config.ini is wrong, a file cannot be
// read or the archive cannot be asked (nothing is printed then), 3 when the reference tables are
// missing or a download came back from the archive damaged (the journey is printed without it).
//
// With --pdf the journey is also written as a PDF (report/JourneyReport.h) that carries every leg's
// download, dated now or at --report-date (as a report records it, "yyyy-MM-ddTHH:mm:ss+hh:mm"), with
// the audit trail's head, and recorded in the audit trail. It is written only for a whole journey: when
// a file was skipped or a download came back damaged, the PDF is not written and standard error says
// so. A PDF that cannot be written or recorded is said on standard error, and the exit code is 2.
//
// The archive files each download under the batch numbers its pusher decoded; the journey takes that
// as a list of candidates only: each one fetched is checked against its key and its own product list
// must name the batch, else it is left out with a line on standard error. A download both in the Data
// folder and in the archive is one leg, named by its file.

#include "analysis/Journey.h"
#include "analysis/JourneyLegs.h"
#include "analysis/JourneyText.h"
#include "analysis/LogSummary.h"
#include "archive/ArchiveClient.h"
#include "archive/ArchiveSetting.h"
#include "audit/AuditActions.h"
#include "cli/CliCommands.h"
#include "cli/DecodedDownload.h"
#include "cli/JsonObject.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/DestinationCheck.h"
#include "platform/NumberFormat.h"
#include "platform/Paths.h"
#include "report/JourneyReport.h"
#include "report/ReportInput.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct JourneyOptions {
    QString batch;
    bool json = false;
    bool archive = false;
    QDateTime from;
    QDateTime to;
    QString config;
    QString pdf;
    QDateTime reportDate; // invalid: now
};

bool parseOptions(const QStringList& args, JourneyOptions& options) {
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--json")) {
            options.json = true;
        } else if (arg == QLatin1String("--archive")) {
            options.archive = true;
        } else if (arg == QLatin1String("--from") || arg == QLatin1String("--to") || arg == QLatin1String("--config") ||
                   arg == QLatin1String("--pdf") || arg == QLatin1String("--report-date")) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "olvix-cli journey: %s needs a value\n", qPrintable(arg));
                return false;
            }
            const QString& value = args.at(++i);
            if (arg == QLatin1String("--config")) {
                options.config = value;
                continue;
            }
            if (arg == QLatin1String("--pdf")) {
                options.pdf = value;
                continue;
            }
            if (arg == QLatin1String("--report-date")) {
                options.reportDate = parseReportDateStamp(value);
                if (!options.reportDate.isValid()) {
                    std::fprintf(stderr,
                                 "olvix-cli journey: --report-date \"%s\" is not yyyy-MM-ddTHH:mm:ss+hh:mm\n",
                                 qPrintable(value));
                    return false;
                }
                continue;
            }
            const QDateTime time = parseLocalTime(value, arg == QLatin1String("--to"));
            if (!time.isValid()) {
                std::fprintf(stderr, "olvix-cli journey: %s \"%s\" is not yyyy-MM-dd or \"yyyy-MM-dd HH:mm:ss\"\n",
                             qPrintable(arg), qPrintable(value));
                return false;
            }
            (arg == QLatin1String("--from") ? options.from : options.to) = time;
        } else {
            rest.append(arg);
        }
    }
    if (rest.size() != 1 || rest.first().trimmed().isEmpty())
        return false;
    if (options.reportDate.isValid() && options.pdf.isEmpty()) {
        std::fprintf(stderr, "olvix-cli journey: --report-date dates the PDF: give --pdf too\n");
        return false;
    }
    options.batch = rest.first().trimmed();
    return true;
}

QByteArray json(const Journey& j) {
    QByteArray out;
    JsonObject top(out);
    top.text("batch", j.batch);
    QByteArray& legs = top.member("legs");
    legs += '[';
    for (std::size_t i = 0; i < j.legs.size(); ++i) {
        const JourneyLeg& leg = j.legs[i];
        const JourneyLegFigures& f = j.figures[i];
        if (i > 0)
            legs += ',';
        JsonObject o(legs);
        o.text("source", leg.source)
            .text("sha256", leg.sha256)
            .text("serial", leg.serial)
            .text("start", formatIsoLocalTime(leg.startTime()))
            .text("stop", formatIsoLocalTime(leg.stopTime()))
            .text("deliveryCompany", leg.deliveryCompany)
            .text("receivingCompany", leg.receivingCompany)
            .text("transportCompany", leg.transportCompany)
            .integer("lowerLimit", leg.lowerLimit)
            .integer("upperLimit", leg.upperLimit)
            .integer("readings", static_cast<long long>(leg.readings.size()))
            .fixed("minimum", f.minimum, 1)
            .fixed("maximum", f.maximum, 1)
            .integer("secondsAboveUpper", f.secondsAboveUpper)
            .integer("secondsBelowLower", f.secondsBelowLower)
            .text("check", f.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
        o.finish();
    }
    legs += ']';
    QByteArray& gaps = top.member("gaps");
    gaps += '[';
    for (std::size_t i = 0; i < j.gaps.size(); ++i) {
        if (i > 0)
            gaps += ',';
        JsonObject o(gaps);
        o.text("start", formatIsoLocalTime(j.gaps[i].start)).integer("seconds", j.gaps[i].seconds);
        o.finish();
    }
    gaps += ']';
    QByteArray& overlaps = top.member("overlaps");
    overlaps += '[';
    for (std::size_t i = 0; i < j.overlaps.size(); ++i) {
        const JourneyOverlap& v = j.overlaps[i];
        if (i > 0)
            overlaps += ',';
        JsonObject o(overlaps);
        o.text("start", formatIsoLocalTime(v.start)).integer("seconds", v.seconds);
        QByteArray& names = o.member("legs");
        names += '[';
        for (int k = 0; k < v.legs.size(); ++k)
            names += (k > 0 ? "," : "") + jsonText(v.legs.at(k));
        names += ']';
        o.fixed("largestDifference", v.largestDifference, 1).text("differenceAt", formatIsoLocalTime(v.differenceAt));
        o.finish();
    }
    overlaps += ']';
    top.integer("secondsAboveUpper", j.secondsAboveUpper).integer("secondsBelowLower", j.secondsBelowLower);
    if (j.coveredSeconds > 0) {
        top.fixed("minimum", j.minimum, 1)
            .fixed("maximum", j.maximum, 1)
            .fixed("meanKineticTemperature", j.meanKineticTemperature, 2);
    } else {
        top.null("minimum").null("maximum").null("meanKineticTemperature");
    }
    top.text("verdict", j.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    QByteArray& failures = top.member("failures");
    failures += '[';
    for (int k = 0; k < j.failures.size(); ++k)
        failures += (k > 0 ? "," : "") + jsonText(j.failures.at(k));
    failures += ']';
    top.finish();
    out += '\n';
    return out;
}

// Whether the leg covers time in the range asked for.
bool inRange(const JourneyLeg& leg, const JourneyOptions& options) {
    return !(options.from.isValid() && leg.stopTime() <= options.from.toSecsSinceEpoch()) &&
           !(options.to.isValid() && leg.startTime() > options.to.toSecsSinceEpoch());
}

void complain(const QString& text) {
    std::fprintf(stderr, "olvix-cli journey: %s\n", qPrintable(text));
}

enum class ArchiveLegs { Complete, Damaged, Failed };

// Adds the legs of the archive's downloads of the batch that `legs` does not hold yet. Failed (said on
// standard error) when the archive cannot be asked; Damaged when a download came back damaged and was
// left out.
ArchiveLegs addArchiveLegs(const JourneyOptions& options, const QString& config, const ReferenceTables& refs,
                           std::vector<JourneyLeg>& legs) {
    ArchiveSetting setting;
    QString error;
    if (!readArchiveSetting(config, setting, &error)) {
        complain(error);
        return ArchiveLegs::Failed;
    }
    if (setting.connection.isEmpty()) {
        complain(QStringLiteral("--archive: no archive is set: [Archive] Connection= in %1 is empty").arg(config));
        return ArchiveLegs::Failed;
    }
    ArchiveClient client(setting.connection);
    const int version = client.serverSchemaVersion(&error);
    if (version < 0) {
        complain(error);
        return ArchiveLegs::Failed;
    }
    if (version < 4) {
        complain(QStringLiteral("the archive's schema is at version %1; finding a batch in it needs version 4: have "
                                "its administrator run olvix-cli archive init")
                     .arg(version));
        return ArchiveLegs::Failed;
    }
    QStringList keys;
    if (!client.batchKeys(options.batch, options.from, options.to, keys, &error)) {
        complain(error);
        return ArchiveLegs::Failed;
    }
    QSet<QString> held;
    for (const JourneyLeg& leg : legs)
        held.insert(leg.sha256);
    ArchiveLegs result = ArchiveLegs::Complete;
    auto d = std::make_unique<DecodedDownload>();
    for (const QString& key : keys) {
        if (held.contains(key))
            continue;
        QByteArray bytes;
        switch (client.fetch(key, bytes, &error)) {
        case ArchiveClient::Fetch::Fetched:
            break;
        case ArchiveClient::Fetch::Failed:
            complain(error);
            return ArchiveLegs::Failed;
        case ArchiveClient::Fetch::Absent:
            complain(QStringLiteral("archive:%1: left out: %2").arg(key, error));
            continue;
        case ArchiveClient::Fetch::Damaged:
            complain(QStringLiteral("archive:%1: left out: %2").arg(key, error));
            result = ArchiveLegs::Damaged;
            continue;
        }
        std::memcpy(d->log.image.data(), bytes.constData(), kImageSize);
        decodeDownload(*d, refs, true);
        if (!namesBatch(d->products, options.batch)) {
            complain(QStringLiteral("archive:%1: left out: the archive files it under batch %2, but its own product "
                                    "list does not name that batch")
                         .arg(key, options.batch));
            continue;
        }
        std::optional<JourneyLeg> leg = journeyLegOf(QStringLiteral("archive:") + key, *d, options.batch);
        if (!leg || !inRange(*leg, options))
            continue;
        held.insert(key);
        legs.push_back(std::move(*leg));
    }
    return result;
}

// Writes the journey PDF to options.pdf and records it in the audit trail. False after saying why.
bool writePdf(const Journey& journey, const JourneyOptions& options) {
    QStringList files;
    QStringList downloads;
    for (const JourneyLeg& leg : journey.legs) {
        if (!leg.source.startsWith(QLatin1String("archive:")))
            files.append(leg.source);
        downloads.append(leg.sha256);
    }
    if (const QString refused = destinationDestroysSource(options.pdf, files, dataFolder()); !refused.isEmpty()) {
        complain(refused);
        return false;
    }
    JourneyReportInput input;
    input.journey = &journey;
    input.reportDate = options.reportDate.isValid() ? options.reportDate : QDateTime::currentDateTime();
    // The trail as it stands before the report's own record; a trail that cannot be read leaves the
    // report without a head, and its record then says what failed.
    if (QString head; programAuditTrail().head(head))
        input.trailHead = head;
    QString error;
    if (!WriteJourneyPdf(options.pdf, input, &error)) {
        complain(error);
        if (const QString unrecorded = auditFailed(QStringLiteral("journey report"), error, options.pdf);
            !unrecorded.isEmpty())
            complain(QStringLiteral("the failure is not in the audit trail: ") + unrecorded);
        return false;
    }
    if (const QString unrecorded =
            auditJourneyReportExported(options.pdf, journey.batch, journeyFingerprint(journey), downloads);
        !unrecorded.isEmpty()) {
        complain(QStringLiteral("%1 (written) is not in the audit trail: %2").arg(options.pdf, unrecorded));
        return false;
    }
    return true;
}

} // namespace

int runJourney(const QStringList& args, const ReferenceTables& refs) {
    JourneyOptions options;
    if (!parseOptions(args, options))
        return usage();
    const QString config = options.config.isEmpty() ? programDir() + QStringLiteral("/config.ini") : options.config;
    const int maxGap = journeyMaxGapMinutes(config);
    if (maxGap < 0) {
        std::fprintf(stderr, "olvix-cli journey: %s: [Journey] MaxGapMinutes=%d is not a number of minutes\n",
                     qPrintable(config), maxGap);
        return kExitUsage;
    }
    QStringList files;
    const QDir data(dataFolder());
    for (const QFileInfo& file : data.entryInfoList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name))
        files.append(file.filePath());
    std::vector<JourneyLeg> legs;
    const int read =
        decodeEach(files, ImageSize::Exactly, refs, true, [&](const QString& path, const DecodedDownload& d) {
            std::optional<JourneyLeg> leg = journeyLegOf(path, d, options.batch);
            if (leg && inRange(*leg, options))
                legs.push_back(std::move(*leg));
        });
    // Nothing is printed when the archive cannot be asked: a journey without its legs would look whole.
    const ArchiveLegs archived = options.archive ? addArchiveLegs(options, config, refs, legs) : ArchiveLegs::Complete;
    if (archived == ArchiveLegs::Failed)
        return kExitFile;
    const Journey journey = buildJourney(options.batch, std::move(legs), std::int64_t(maxGap) * 60);
    const QByteArray out = options.json ? json(journey) : journeyText(journey).toUtf8();
    const bool written = std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout) ==
                         static_cast<std::size_t>(out.size());
    int exitCode = read != 0                          ? read
                   : archived == ArchiveLegs::Damaged ? kExitUntrusted
                                                      : (journey.passed ? 0 : 1);
    if (!options.pdf.isEmpty()) {
        // A PDF of a journey that lacks a leg would look whole: it carries no word of what was left out.
        if (read != 0 || archived == ArchiveLegs::Damaged) {
            complain(QStringLiteral("%1: not written: a download was left out (see above), so the journey is not "
                                    "whole")
                         .arg(options.pdf));
            exitCode = kExitFile;
        } else if (!writePdf(journey, options)) {
            exitCode = kExitFile;
        }
    }
    return finishOutput(written, exitCode);
}
