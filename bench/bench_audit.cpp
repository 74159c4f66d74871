// What the audit trail costs: synced records per second, and the time one record adds to the save of
// a download, against a floor measured in the same run and folder (one write and fdatasync of a buffer
// the size of a record). Target: at most 5 ms per action.
//
//   bench_audit [FOLDER]
//
// FOLDER (default: a temporary folder in the current one) should be on the disk the data root is on:
// on a tmpfs every sync is free and the figures say nothing.

#include "BenchTables.h"
#include "BenchTiming.h"
#include "audit/AuditFiles.h"
#include "audit/AuditRecord.h"
#include "audit/AuditTrail.h"
#include "device/SimulatedTrip.h"
#include "logdata/BinFile.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr int kRuns = 200;

QJsonObject downloadFacts(const QString& path, const QString& sha256) {
    return QJsonObject{{"serial", "0012ABCD"},
                       {"file", path.mid(path.lastIndexOf('/') + 1)},
                       {"sha256", sha256},
                       {"readings", 8772},
                       {"check", "Pass"}};
}

int fail(const QString& what) {
    std::fprintf(stderr, "bench_audit: %s\n", qPrintable(what));
    return 1;
}

// Years of records: `count` lines of a whole chain written straight into the year file.
bool fillTrail(const QString& root, int count) {
    const QString folder = auditFolderOf(root);
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/%1.jsonl").arg(QDate::currentDate().year()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    AuditRecord record{auditTimeText(QDateTime::currentDateTime()),
                       "bench",
                       "host",
                       "bench_audit",
                       "1.0.0",
                       kAuditDownloadSaved,
                       downloadFacts("0012ABCD_2018-07-03_12-05-09.bin", sha256Hex("x")),
                       auditChainStart()};
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        const QByteArray line = record.toLine();
        text += line + '\n';
        record.prev = sha256Hex(line);
    }
    return file.write(text) == text.size() && file.flush();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary(QDir::currentPath() + QStringLiteral("/bench_audit-XXXXXX"));
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    if (!QDir().mkpath(root + QStringLiteral("/Data")))
        return fail(root + QStringLiteral(": cannot be made"));
    qputenv("NIMBREL_ROOT", root.toLocal8Bit());
    struct statfs disk {};
    if (::statfs(root.toLocal8Bit().constData(), &disk) == 0 && disk.f_type == 0x01021994)
        std::printf("warning: %s is on a tmpfs: the syncs cost nothing there\n", qPrintable(root));

    const std::unique_ptr<ReferenceTables> refs = benchTables();
    if (refs == nullptr)
        return 1;
    const LoggerImage image = makeSimulatedTrip(TripOptions{}, *refs);
    const QString sha256 = downloadSha256(image);
    AuditTrail trail(root, QStringLiteral("bench_audit"));
    QString error;
    bool ok = true;

    // The floor: a record-sized write and fdatasync into a file of the same folder.
    if (!trail.append(kAuditTemplateLoaded, QJsonObject{{"file", "first"}}, &error))
        return fail(error);
    const QByteArray line = AuditRecord{auditTimeText(QDateTime::currentDateTime()),
                                        "bench",
                                        "host",
                                        "bench_audit",
                                        "1.0.0",
                                        kAuditDownloadSaved,
                                        downloadFacts("X.bin", sha256),
                                        auditChainStart()}
                                .toLine() +
                            '\n';
    const QByteArray floorPath = (trail.folder() + QStringLiteral("/floor")).toLocal8Bit();
    const int fd = ::open(floorPath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(QStringLiteral("%1: cannot be opened").arg(QString::fromLocal8Bit(floorPath)));
    const double floor = medianMicroseconds(kRuns, [&] {
        ok = ok && ::write(fd, line.constData(), static_cast<size_t>(line.size())) == line.size() &&
             ::fdatasync(fd) == 0;
    });
    ::close(fd);
    ::unlink(floorPath.constData());

    const double append = medianMicroseconds(
        kRuns, [&] { ok = ok && trail.append(kAuditDownloadSaved, downloadFacts("X.bin", sha256), &error); });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i)
        ok = ok && trail.append(kAuditDownloadSaved, downloadFacts("X.bin", sha256), &error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    QString saved;
    const double save = medianMicroseconds(kRuns, [&] {
        saved = saveDownload(image, QStringLiteral("0012ABCD"), &error);
        ok = ok && !saved.isEmpty();
    });
    const double saveAndAppend = medianMicroseconds(kRuns, [&] {
        saved = saveDownload(image, QStringLiteral("0012ABCD"), &error);
        ok = ok && !saved.isEmpty() && trail.append(kAuditDownloadSaved, downloadFacts(saved, sha256), &error);
    });

    // Years of records before it: the writer reads only the end of the newest file.
    const int kYears = 200000;
    ok = ok && fillTrail(root, kYears);
    const double appendAfterYears = medianMicroseconds(
        kRuns, [&] { ok = ok && trail.append(kAuditDownloadSaved, downloadFacts("X.bin", sha256), &error); });
    // A record of 10 MB (a long error text) and the record after it: the writer reads the long line
    // once to find the line before, in time that grows with its length, not with its square.
    const QString longText(10 * 1024 * 1024, QLatin1Char('x'));
    std::vector<double> afterLong;
    for (int i = 0; i < 5 && ok; ++i) {
        ok = trail.append(kAuditFailed, QJsonObject{{"operation", "save"}, {"error", longText}}, &error);
        const auto t0 = std::chrono::steady_clock::now();
        ok = ok && trail.append(kAuditDownloadSaved, downloadFacts("X.bin", sha256), &error);
        afterLong.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(afterLong.begin(), afterLong.end());
    if (!ok)
        return fail(error.isEmpty() ? QStringLiteral("a step failed") : error);

    std::printf("folder: %s\n", qPrintable(root));
    printFigure("floor: write + fdatasync of one record-sized line", floor);
    printFigure("append (lock, read the end, write, fdatasync)", append);
    std::printf("%-58s %10.0f /s\n", "synced records per second (200 in a row)", kRuns / seconds);
    printFigure("saveDownload alone", save);
    printFigure("saveDownload + append", saveAndAppend);
    printFigure("added to a download save by its record", saveAndAppend - save);
    printFigure("append after 200000 records in the year file", appendAfterYears);
    printFigure("append after a 10 MB record (median of 5)", afterLong[afterLong.size() / 2]);
    std::printf("target: at most 5000 us per action\n");
    return 0;
}
