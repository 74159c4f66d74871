// olvix-cli verify REPORT.pdf|REPORT.xls [FILE.bin]: whether a report belongs to a download and whether
// it is, byte for byte, the report this program makes from that download.
// olvix-cli verify JOURNEY.pdf: the same for the journey PDF of a batch (report/JourneyReport.h) and the
// downloads it carries.
//
// The download is FILE.bin when given, else the .bin file a PDF report carries. The report records how it
// was made beside the download (its maker, report date with the offset from UTC, time zone and audit
// trail head); olvix-report makes it again from the download with those, and the two files are compared.
// Whatever a viewer shows of an untouched report is then what this program drew; anything added, moved,
// hidden, relinked or appended is a difference, named in words. Two lines on standard output: the
// fingerprint (the SHA-256 the report names against that of the download) and the report (the same as
// made again, or its first difference). Exit code 0 when both agree, 1 when either differs or the report
// was made by another version, 2 when a file cannot be read, is not a report of this program or cannot
// be made again here (said on standard error).
//
// A journey PDF is known by its list of legs in the document information. Each attached download must be
// one whole download; the fingerprint line compares the journey fingerprint the report names with the
// one its attached downloads give (and each leg's listed fingerprint with its download's). The journey is
// put together again from those downloads, with the batch and the longest gap the report records, and its
// PDF made again here, in the report's time zone, with its report date and trail head, and compared.
#include "analysis/Journey.h"
#include "analysis/JourneyLegs.h"
#include "cli/CliCommands.h"
#include "cli/DecodedDownload.h"
#include "logdata/BinFile.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/Paths.h"
#include "config/ReferenceTableFile.h"
#include "report/JourneyReport.h"
#include "report/ReportInput.h"
#include "reportcheck/ReportEvidence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

constexpr int kExitDiffers = 1;
// A report larger than this is none of this program's (a report of a full logger is some megabytes).
constexpr qint64 kMaxReportSize = 256 * 1024 * 1024;

const QString kFingerprintPrefix = QStringLiteral("Download SHA-256: ");

void say(const QString& text) {
    std::fprintf(stderr, "olvix-cli verify: %s\n", qPrintable(text));
}

// The fingerprint a report names: its keywords, or its subject "Download SHA-256: <hex>"; empty when
// it names none.
QString namedFingerprint(const QString& keywords, const QString& subject) {
    const QString first = keywords.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (isSha256Hex(first))
        return first;
    if (subject.startsWith(kFingerprintPrefix) && isSha256Hex(subject.mid(kFingerprintPrefix.size()).trimmed()))
        return subject.mid(kFingerprintPrefix.size()).trimmed();
    return QString();
}

// The time zone the report's keywords name ("tz=<zone>"), when it is one this system knows; empty
// when they name none.
QByteArray namedTimeZone(const QString& keywords) {
    for (const QString& token : keywords.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!token.startsWith(QLatin1String("tz=")))
            continue;
        const QByteArray zone = token.mid(3).toLatin1();
        if (!zone.isEmpty() && QTimeZone(zone).isValid())
            return zone;
    }
    return QByteArray();
}

// Makes the report again from `download` with what `evidence` records, into `made`. False with why, in
// words, when olvix-report cannot make it here.
bool makeAgain(const LoggerImage& download, const ReportEvidence& evidence, QByteArray* made, QString* why) {
    const QString program = programDir() + QStringLiteral("/olvix-report");
    if (!QFileInfo(program).isExecutable()) {
        *why = QStringLiteral("%1 is missing").arg(program);
        return false;
    }
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/olvix-verify-XXXXXX"));
    if (!scratch.isValid()) {
        *why = QStringLiteral("no folder for it in %1: %2").arg(QDir::tempPath(), scratch.errorString());
        return false;
    }
    const QString bin = scratch.filePath(QStringLiteral("download.bin"));
    const QString out = scratch.filePath(evidence.kind == ReportKind::Pdf ? QStringLiteral("report.pdf")
                                                                          : QStringLiteral("report.xls"));
    QFile file(bin);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(download.data()), kImageSize) != kImageSize || !file.flush()) {
        *why = QStringLiteral("%1 cannot be written: %2").arg(bin, file.errorString());
        return false;
    }
    file.close();
    const QString head = evidence.property(kReportTrailHeadKey);
    QProcess process;
    process.setProgram(program);
    process.setArguments({bin, evidence.kind == ReportKind::Pdf ? QStringLiteral("--pdf") : QStringLiteral("--excel"),
                          out, QStringLiteral("--report-date"), evidence.property(kReportDateKey),
                          QStringLiteral("--trail-head"), head.isEmpty() ? QStringLiteral("none") : head,
                          QStringLiteral("--no-record")});
    // The report's local times are those of the zone it was made in, wherever the check runs.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (const QByteArray zone = namedTimeZone(evidence.property("Keywords")); !zone.isEmpty())
        environment.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted(-1)) {
        *why = QStringLiteral("%1 cannot be started: %2").arg(program, process.errorString());
        return false;
    }
    process.waitForFinished(-1);
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *why = said.isEmpty() ? QStringLiteral("%1 stopped without making it").arg(program) : said;
        return false;
    }
    QFile result(out);
    if (!result.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("%1 cannot be read: %2").arg(out, result.errorString());
        return false;
    }
    *made = result.readAll();
    return result.error() == QFileDevice::NoError;
}

// Makes the journey PDF again from the attached downloads `images` (in leg order, named by `legs`), with
// what `evidence` records, into `made`. False with why, in words, when it cannot be made here.
bool makeJourneyAgain(const std::vector<QByteArray>& images, const std::vector<JourneyLegRecord>& legs,
                      const QString& batch, int maxGapMinutes, const ReportEvidence& evidence, QByteArray* made,
                      QString* why) {
    auto refs = std::make_unique<ReferenceTables>();
    if (const QString tableErrors = LoadReferenceTables(programDir(), *refs); !tableErrors.isEmpty()) {
        *why = tableErrors;
        return false;
    }
    std::vector<JourneyLeg> found;
    // One object for every leg: each decoding fills all of it.
    auto d = std::make_unique<DecodedDownload>();
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::memcpy(d->log.image.bytes.data(), images[i].constData(), kImageSize);
        decodeDownload(*d, *refs, true);
        // A download that does not name the batch is no leg of it: the journey made again lacks it.
        if (std::optional<JourneyLeg> leg = journeyLegOf(legs[i].source, *d, batch))
            found.push_back(std::move(*leg));
    }
    const Journey journey = buildJourney(batch, std::move(found), std::int64_t(maxGapMinutes) * 60);
    // The report's local times are those of the zone it was made in, wherever the check runs.
    if (const QByteArray zone = namedTimeZone(evidence.property("Keywords")); !zone.isEmpty()) {
        qputenv("TZ", zone);
        tzset();
    }
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/olvix-verify-XXXXXX"));
    if (!scratch.isValid()) {
        *why = QStringLiteral("no folder for it in %1: %2").arg(QDir::tempPath(), scratch.errorString());
        return false;
    }
    JourneyReportInput input;
    input.journey = &journey;
    input.reportDate = parseReportDateStamp(evidence.property(kReportDateKey));
    input.trailHead = evidence.property(kReportTrailHeadKey);
    const QString out = scratch.filePath(QStringLiteral("journey.pdf"));
    if (!WriteJourneyPdf(out, input, why))
        return false;
    QFile result(out);
    if (!result.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("%1 cannot be read: %2").arg(out, result.errorString());
        return false;
    }
    *made = result.readAll();
    return result.error() == QFileDevice::NoError;
}

// verify for a journey PDF, after its maker was found to be this program.
int verifyJourney(const QString& reportPath, const QByteArray& content, const ReportEvidence& evidence) {
    const auto notOurs = [&reportPath](const QString& why) {
        reportFileError(reportPath, qPrintable(QStringLiteral("not a journey report of this program: ") + why));
        return kExitFile;
    };
    std::vector<JourneyLegRecord> legs;
    if (!parseJourneyLegsRecord(evidence.property(kJourneyLegsKey), legs))
        return notOurs(QStringLiteral("its list of legs (%1) cannot be read").arg(QLatin1String(kJourneyLegsKey)));
    const QString batch = evidence.property(kJourneyBatchKey);
    if (batch.trimmed().isEmpty())
        return notOurs(QStringLiteral("it names no batch"));
    bool number = false;
    const int maxGap = evidence.property(kJourneyMaxGapKey).toInt(&number);
    if (!number || maxGap < 0)
        return notOurs(QStringLiteral("it records no longest gap allowed"));

    // Each leg's download, found under the name it is attached as.
    QStringList sources;
    for (const JourneyLegRecord& leg : legs)
        sources.append(leg.source);
    const QStringList names = journeyAttachmentNames(sources);
    std::vector<QByteArray> images;
    QStringList actual;
    QStringList mismatched;
    for (std::size_t i = 0; i < legs.size(); ++i) {
        const QString& name = names.at(static_cast<int>(i));
        const ReportAttachment* found = nullptr;
        for (const ReportAttachment& a : evidence.attachments) {
            if (a.name == name)
                found = &a;
        }
        if (found == nullptr) {
            reportFileError(reportPath, qPrintable(QStringLiteral("the download of its leg %1 (%2) is not attached as %3")
                                                       .arg(i + 1)
                                                       .arg(legs[i].source, name)));
            return kExitFile;
        }
        if (found->content.size() != kImageSize) {
            reportFileError(reportPath, qPrintable(QStringLiteral("its attached download %1 is %2 bytes, not %3")
                                                       .arg(name)
                                                       .arg(found->content.size())
                                                       .arg(kImageSize)));
            return kExitFile;
        }
        images.push_back(found->content);
        actual.append(sha256Hex(found->content));
        if (actual.last() != legs[i].sha256) {
            mismatched.append(QStringLiteral("leg %1 (%2) lists %3, its attached download is %4")
                                  .arg(i + 1)
                                  .arg(name, legs[i].sha256, actual.last()));
        }
    }

    const QString named = namedFingerprint(evidence.property("Keywords"), QString());
    const QString computed = journeyFingerprint(actual);
    const bool fingerprintMatches = named == computed && mismatched.isEmpty();
    QString fingerprintLine;
    if (fingerprintMatches) {
        fingerprintLine = QStringLiteral("fingerprint: matches ") + computed;
    } else {
        fingerprintLine = QStringLiteral("fingerprint: differs: the report names %1, its attached downloads give %2")
                              .arg(named.isEmpty() ? QStringLiteral("none") : named, computed);
        if (!mismatched.isEmpty())
            fingerprintLine += QStringLiteral(": ") + mismatched.join(QStringLiteral(", "));
    }

    QString reportLine;
    bool same = false;
    const QString maker = evidence.property(kReportCreatorKey);
    if (maker != reportMaker()) {
        reportLine = QStringLiteral("report: made by %1; this is %2, which cannot make it again: check it with %1")
                         .arg(maker, reportMaker());
    } else {
        if (!parseReportDateStamp(evidence.property(kReportDateKey)).isValid())
            return notOurs(QStringLiteral("it records no report date"));
        QByteArray made;
        QString why;
        if (!makeJourneyAgain(images, legs, batch, maxGap, evidence, &made, &why)) {
            reportFileError(reportPath,
                            qPrintable(QStringLiteral("cannot be made again from its downloads here: ") + why));
            return kExitFile;
        }
        const QString difference = reportDifference(content, made, ReportKind::Pdf, QStringLiteral("these downloads"));
        same = difference.isEmpty();
        reportLine = same ? QStringLiteral("report: exactly the one %1 makes from these downloads").arg(reportMaker())
                          : QStringLiteral("report: differs from the one %1 makes from these downloads: %2")
                                .arg(reportMaker(), difference);
    }
    const bool written = std::printf("%s\n%s\n", qPrintable(fingerprintLine), qPrintable(reportLine)) >= 0;
    return finishOutput(written, fingerprintMatches && same ? 0 : kExitDiffers);
}

bool readReport(const QString& path, QByteArray* content) {
    if (!isExistingRegularFile(path))
        return false;
    const QFileInfo info(path);
    if (info.size() > kMaxReportSize) {
        reportFileError(path, "not a report of this program: it is too large");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reportFileError(path, qPrintable(QStringLiteral("cannot be read: ") + file.errorString()));
        return false;
    }
    *content = file.read(kMaxReportSize + 1);
    if (file.error() != QFileDevice::NoError) {
        reportFileError(path, qPrintable(QStringLiteral("cannot be read: ") + file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int runVerify(const QStringList& args, const ReferenceTables&) {
    if (args.isEmpty() || args.size() > 2)
        return usage();
    const QString& reportPath = args.at(0);
    QByteArray content;
    if (!readReport(reportPath, &content))
        return kExitFile;

    auto evidence = std::make_unique<ReportEvidence>();
    QString why;
    if (!readReportEvidence(content, *evidence, &why)) {
        reportFileError(reportPath, qPrintable(QStringLiteral("not a report of this program: ") + why));
        return kExitFile;
    }
    const bool isPdf = evidence->kind == ReportKind::Pdf;
    const QString maker = evidence->property(kReportCreatorKey);
    if (!maker.startsWith(QLatin1String("Olvix "))) {
        reportFileError(reportPath,
                        qPrintable(QStringLiteral("not a report of this program: it names %1 as its maker")
                                       .arg(maker.isEmpty() ? QStringLiteral("no program")
                                                            : QLatin1Char('"') + maker + QLatin1Char('"'))));
        return kExitFile;
    }
    if (isPdf && evidence->properties.contains(QLatin1String(kJourneyLegsKey))) {
        if (args.size() == 2) {
            say(QStringLiteral("%1 is a journey report: it is checked against the downloads it carries, give no FILE.bin")
                    .arg(reportPath));
            return kExitFile;
        }
        return verifyJourney(reportPath, content, *evidence);
    }
    const QString named = namedFingerprint(evidence->property("Keywords"), evidence->property("Subject"));

    // The download: FILE.bin, or the one the PDF carries.
    auto download = std::make_unique<DecodedDownload>();
    bool attached = false;
    if (args.size() == 2) {
        if (!readDownload(args.at(1), ImageSize::Exactly, *download))
            return kExitFile;
    } else if (!isPdf) {
        say(QStringLiteral("a workbook carries no download: give FILE.bin"));
        return kExitFile;
    } else {
        const ReportAttachment* bin = nullptr;
        for (const ReportAttachment& a : evidence->attachments) {
            if (a.name.endsWith(QLatin1String(".bin")))
                bin = &a;
        }
        if (bin == nullptr) {
            say(QStringLiteral("%1 carries no download: give FILE.bin").arg(reportPath));
            return kExitFile;
        }
        if (bin->content.size() != kImageSize) {
            reportFileError(reportPath, qPrintable(QStringLiteral("its attached download %1 is %2 bytes, not %3")
                                                       .arg(bin->name)
                                                       .arg(bin->content.size())
                                                       .arg(kImageSize)));
            return kExitFile;
        }
        std::memcpy(download->log.image.bytes.data(), bin->content.constData(), kImageSize);
        attached = true;
    }

    const QString actual = downloadSha256(download->log.image);
    const bool fingerprintMatches = named == actual;
    QString fingerprintLine;
    if (fingerprintMatches) {
        fingerprintLine = QStringLiteral("fingerprint: matches ") + actual;
    } else {
        fingerprintLine =
            QStringLiteral("fingerprint: differs: the report names %1, %2 %3")
                .arg(named.isEmpty() ? QStringLiteral("none") : named,
                     attached ? QStringLiteral("its attached download is") : QStringLiteral("the download is"), actual);
    }

    QString reportLine;
    bool same = false;
    if (maker != reportMaker()) {
        reportLine = QStringLiteral("report: made by %1; this is %2, which cannot make it again: check it with %1")
                         .arg(maker, reportMaker());
    } else {
        if (!parseReportDateStamp(evidence->property(kReportDateKey)).isValid()) {
            reportFileError(reportPath, "not a report of this program: it records no report date");
            return kExitFile;
        }
        QByteArray made;
        if (!makeAgain(download->log.image, *evidence, &made, &why)) {
            reportFileError(reportPath,
                            qPrintable(QStringLiteral("cannot be made again from the download here: ") + why));
            return kExitFile;
        }
        const QString difference = reportDifference(content, made, evidence->kind);
        same = difference.isEmpty();
        reportLine = same ? QStringLiteral("report: exactly the one %1 makes from this download").arg(reportMaker())
                          : QStringLiteral("report: differs from the one %1 makes from this download: %2")
                                .arg(reportMaker(), difference);
    }

    const bool written = std::printf("%s\n%s\n", qPrintable(fingerprintLine), qPrintable(reportLine)) >= 0;
    return finishOutput(written, fingerprintMatches && same ? 0 : kExitDiffers);
}
